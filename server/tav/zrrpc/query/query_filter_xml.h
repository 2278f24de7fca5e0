// The filter tree of a query definition as CTG: XML, read into the object model's query definition:
//
//   <CTG:filtering>                       nothing, or one of the two below
//   <CTG:filtering-expression>            CTG:and or CTG:or first, then one or more expressions
//   <CTG:comparison-expression>           [operator element] field (CTG:field-path or
//                                          CTG:unique-key-field-path), then CTG:prompt or values
//
// Values: CTG:constant-value, CTG:date-only, CTG:date-time-target (date-time fields only), and the empty
// variables CTG:user, CTG:today, CTG:tomorrow, CTG:yesterday. Operators are the fifteen empty elements of
// AdCompOp_t 0..14 (CTG:unspecified-comparison, CTG:is-equal, ... CTG:is-not-in-set).
//
// Every refusal is a Kesh::TAVException reason 4 with a message of the zrrpc catalogue; errors of the
// field-path reader pass unchanged. A refusal stops the reading; what was built stays in the definition.
#ifndef ZRRPC_QUERY_FILTER_XML_H
#define ZRRPC_QUERY_FILTER_XML_H

#include "lib/keshxml/dom_parser.h"
#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class LoginSession;

// Builds the tree under CTG:filtering into the definition; no child leaves it without a filter.
void parse_filter_tree(LoginSession& login, const Kesh::DomParser::Elem& filtering,
                       const AdQueryDefPtr& query);
// Reads a CTG:filtering-expression into a boolean node already built.
void parse_filter_node(LoginSession& login, const AdQueryDefPtr& query, AdFilterNode* node,
                       const Kesh::DomParser::Elem& expression);
// Reads a CTG:comparison-expression into a new field filter under `parent`, or as the top filter when
// `parent` is null.
void parse_comparison(LoginSession& login, const AdQueryDefPtr& query, AdFilterNode* parent,
                      const Kesh::DomParser::Elem& comparison);

// The operator table. Values outside 0..14 and other tags raise an internal error (reason 40, message 65).
Kesh::XmlTag::Id comp_op_to_tag(int comp_op);
int tag_to_comp_op(Kesh::XmlTag::Id tag);
bool is_comparison_tag(Kesh::XmlTag::Id tag);
bool is_filter_value_tag(Kesh::XmlTag::Id tag);

// The text of a tag in messages: its namespace URI, "/" and its local name.
Kesh::UString tag_text(Kesh::XmlTag::Id tag);
// Raises reason 4 with message 7 naming the element's tag.
[[noreturn]] void raise_unexpected_tag(Kesh::XmlTag::Id tag);

}  // namespace ZrRpc

#endif

// The display fields of a query definition as CTG: XML, read into the object model's query definition:
//
//   <CTG:display-fields>
//     <CTG:column>  in this order, each at most once:
//       CTG:field-path (steps) or CTG:unique-key-field-path   required first
//       CTG:not-visible, CTG:title (text), CTG:sort-info (CTG:reverse-sort, CTG:sort-index), CTG:group-by,
//       CTG:aggregate-column (one of CTG:agt-count, -sum, -average, -minimum, -maximum),
//       CTG:column-function (one of CTG:day, CTG:week, CTG:month, CTG:year); other children are skipped.
//
// Display fields are added at positions 1, 2, ... in column order. Refusals are Kesh::TAVException reason 4
// with a message of the zrrpc catalogue; a child of CTG:display-fields other than CTG:column fails the XML
// layer's element match. A refusal stops the reading; columns read before stay in the definition.
#ifndef ZRRPC_DISPLAY_FIELDS_XML_H
#define ZRRPC_DISPLAY_FIELDS_XML_H

#include "lib/keshxml/dom_parser.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class LoginSession;

void parse_display_fields(LoginSession& login, const Kesh::DomParser::Elem& display_fields,
                          const AdQueryDefPtr& query);

}  // namespace ZrRpc

#endif

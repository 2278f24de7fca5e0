// Field paths on the wire. The object model names a field path as dotted text (step names joined by ".",
// the first step a field of the starting record type, each later one a field of the record type the step
// before references); requests and replies carry it as an element holding one CTG:field per step:
//
//   <CTG:field><CTG:definition>selector of the field</CTG:definition>
//              <TEAM:display-name>step name</TEAM:display-name></CTG:field>
//
// The writer always names a field by database ids: an object-id selector of type RES:zr-field whose name is
// "<record type dbid>/<field dbid>", domain zr, the login's repository. The reader also takes any other
// selector whose name is "<record type name>/<field name>".
#ifndef ZRRPC_FIELD_PATH_ELEMENT_H
#define ZRRPC_FIELD_PATH_ELEMENT_H

#include <string>

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/xml_doc_elem.h"
#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class LoginSession;

// The dotted path of a field-path element, each step resolved to its field in the login's session (so that
// a field renamed since the path was written reads under its new name). Empty when the element has no step,
// or has a child other than CTG:field or a CTG:field without CTG:definition; callers take an empty path as
// invalid. A definition that is no selector, a selector name without a usable "/" ("Malformed URI", also
// for ids that are no numbers) or a field that does not exist raise reason 4 with a not-found exception as
// cause; other failures of the resolution pass unchanged.
std::u16string field_path_text(LoginSession& login, const Kesh::DomParser::Elem& element);

// Appends one CTG:field per segment of a dotted path to `element`, starting at `record_type` and following
// the reference fields (types 5, 6, 7 and 10) to the next record type. Writing stops silently at the first
// segment that names no field; an empty path writes nothing.
void add_field_reference_elem(LoginSession& login, const AdEntityDef* record_type,
                              Kesh::XmlDoc::Elem& element, Kesh::UString path);

}  // namespace ZrRpc

#endif

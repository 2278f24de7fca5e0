// The navigation errors the DOM and the SAX parser share.
#ifndef KESHXML_XML_NAV_ERRORS_H
#define KESHXML_XML_NAV_ERRORS_H

#include "lib/pellutil/xmltag.h"

// Every one is a Kesh::StateException whose message names the operation and the tags involved.

namespace Kesh {

// operation is the full name of the operation, such as "DomParser::Elem::tag()".
[[noreturn]] void xml_nav_raise_nil_element(const char* operation);
[[noreturn]] void xml_nav_raise_nil_attribute(const char* operation);
[[noreturn]] void xml_nav_raise_is_empty_mismatch(XmlTag::Id tag, bool expected, bool actual);
[[noreturn]] void xml_nav_raise_missing_child(XmlTag::Id wanted, XmlTag::Id under);
[[noreturn]] void xml_nav_raise_no_children(XmlTag::Id tag);
[[noreturn]] void xml_nav_raise_elem_mismatch(XmlTag::Id expected, XmlTag::Id actual);
[[noreturn]] void xml_nav_raise_attr_mismatch(XmlTag::Id expected, XmlTag::Id actual);

}  // namespace Kesh

#endif

/*
 * Splits a property element into its name and a cursor over its other children, parsed one level
 * at a time.
 */
#include "applets/webcm/wqweb/lib/props/wqw_nested_prop.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/props/wqw_prop_error.h"
#include "applets/webcm/wqweb/lib/props/wqw_xml_rpc.h"

int WQW_NestedProp::parse(const XML_Element& element, WQW_NestedProp& out) {
  if (std::strcmp(element.name(), "property") != 0) return WQW_PROP_INTERNAL_ERROR();
  // The name is taken from a copy, so that only the nested children remain in it.
  XML_Element rest = element;
  const XML_Element name = WQW_XmlRpc::take_child_element(rest, "property:name");
  if (*name.text() == '\0') return WQW_PROP_INTERNAL_ERROR();
  out.name_ = SUM_String(name.text());
  out.nested_ = rest.children();
  out.cursor_ = 0;
  return 0;
}

int WQW_NestedProp::next(WQW_NestedProp& out) {
  if (!has_more()) return WQW_PROP_INTERNAL_ERROR();
  // The cursor advances even if parsing fails.
  return parse(nested_.at(cursor_++), out);
}

// WQW_PropEvaluation: one requested property evaluated on one resource, written into the response document
// of the general-properties request as "property" elements, each flushed into a part of its own:
//
//   value           property:name, property:value, property:type, [property:status-messages], resource
//   list header     the value form with an empty value of type "list" (never with messages)
//   exception       property:name, property:exception (empty), [property:status-messages], resource
//   not supported   property:name, property:prop-not-supported (empty), resource
//
// A single-valued property gives one value or exception element; a list-valued one its header, then a value
// or exception element per entry (a failing fetch leaves the header alone). After each value element come
// the elements of the property's nested properties, evaluated on the resource that value designates, to any
// depth. The messages the libraries print while a handler works are captured and go with the element that
// follows. A failure of the evaluation never changes the request's status; a failure to write ends it.
#ifndef WQWEB_PROPS_WQW_PROP_EVALUATION_H
#define WQWEB_PROPS_WQW_PROP_EVALUATION_H

#include <string>

#include "applets/webcm/wqweb/lib/props/wqw_nested_prop.h"
#include "applets/webcm/wqweb/lib/props/wqw_resource.h"

class WQW_PropValue;
class WQW_SingleValuedPropHandler;
class WQW_ListValuedPropHandler;
class XmlResponseElement;

class WQW_PropEvaluation {
 public:
  WQW_PropEvaluation(const WQW_Resource& resource, const WQW_NestedProp& property, const SUM_View& view,
                     XmlResponseElement* root)
      : resource_(resource), property_(property), view_(view), root_(root) {}

  // 0, or the first failure that stopped it (a failed write, or a failure among the nested properties).
  int evaluate();

 private:
  int evaluate_single(WQW_SingleValuedPropHandler& handler);
  int evaluate_list(WQW_ListValuedPropHandler& handler);
  int write_value(const WQW_PropValue& value, const std::string& messages, bool nesting_allowed);
  int write_list_header();
  int write_exception(const std::string& messages);
  int write_not_supported();
  // Writes the element as a child of the root and flushes it.
  int write(const XML_Element& element);

  WQW_Resource resource_;
  WQW_NestedProp property_;
  SUM_View view_;
  XmlResponseElement* root_;  // not owned
};

#endif  // WQWEB_PROPS_WQW_PROP_EVALUATION_H

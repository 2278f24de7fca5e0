// WQW_NestedProp: a requested property read from its "property" element,
//
//   <property> <property:name>stream:project</property:name> <property> ... </property> ... </property>
//
// its name (the first "property:name" child's text) and the element's other children, the properties to be
// asked of each value it gives, taken in order by next. A copy has its own place among them.
#ifndef WQWEB_PROPS_WQW_NESTED_PROP_H
#define WQWEB_PROPS_WQW_NESTED_PROP_H

#include "platform/vcstore/base/xml_element.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_NestedProp {
 public:
  // 0; 1072 (an internal error) for an element not named "property" or without a non-empty name.
  static int parse(const XML_Element& element, WQW_NestedProp& out);
  // The next nested property parsed into `out`; 1072 when there is none left or it is malformed (a child
  // that is no "property" element fails when it is reached).
  int next(WQW_NestedProp& out);
  bool has_more() const { return cursor_ < nested_.count(); }

  const SUM_String& name() const { return name_; }
  // The number of nested property elements, taken or not.
  int nested_count() const { return nested_.count(); }

 private:
  SUM_String name_;
  XML_ElementList nested_;
  int cursor_ = 0;
};

#endif  // WQWEB_PROPS_WQW_NESTED_PROP_H

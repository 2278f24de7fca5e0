// WQW_Resource: one thing the XML property requests speak about, resolved: an object of a repository, a view
// or a repository, with its resource type (wqw_resource_type.h). A made resource has exactly one of the three
// set; an empty one has none and no type. On the wire a resource is the element
//
//   <resource> <resource:type>view</resource:type> <resource:selector>viewuuid:...</resource:selector> </...>
//
// read in either order of its two children, which must both be there with text and be its only children.
#ifndef WQWEB_PROPS_WQW_RESOURCE_H
#define WQWEB_PROPS_WQW_RESOURCE_H

#include "platform/vcstore/vob/sum/sum_vob_object.h"

class WQW_ResourceType;
class XML_Element;

class WQW_Resource {
 public:
  WQW_Resource() = default;
  WQW_Resource(const SUM_VobObject& object, const WQW_ResourceType* type) : object_(object), type_(type) {}
  // A repository resource (type "vob") and a view resource (type "view").
  explicit WQW_Resource(const SUM_Vob& vob);
  explicit WQW_Resource(const SUM_View& view);

  bool is_empty() const { return object_.is_null() && view_.is_null() && vob_.is_null(); }
  const SUM_VobObject& object() const { return object_; }
  const SUM_View& view() const { return view_; }
  const SUM_Vob& vob() const { return vob_; }
  const WQW_ResourceType* type() const { return type_; }

  // The resource of a "resource" element (its own name is not looked at): 1072 (an internal error) for a
  // missing or empty child or a third child; 1001 for a type name no type has; else the type's resolution.
  static int construct_from_xml(const XML_Element& element, WQW_Resource& out);
  // The resource a selector designates: "viewuuid:" selectors are views, selectors of the kind 41 prefix
  // repositories, anything else the libraries resolve (a repository object gives its repository, other
  // objects their kind's type, 1001 when it has none).
  static int construct_from_selector(const char* selector, WQW_Resource& out);
  // Through the type; an empty resource is an internal error (1072).
  int to_selector(SUM_String& out) const;
  // The "resource" element; an empty resource is an internal error (1072); a failed selector is answered
  // and `out` left as it was.
  int to_xml(XML_Element& out) const;

 private:
  // Destroyed in the reverse order: the repository, the view, then the object; the type is left alone.
  SUM_VobObject object_;
  SUM_View view_;
  SUM_Vob vob_;
  const WQW_ResourceType* type_ = nullptr;  // not owned: types live for the process
};

#endif  // WQWEB_PROPS_WQW_RESOURCE_H

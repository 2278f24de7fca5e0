// WQW_Resource: one thing the XML property requests speak about, resolved: an object of a repository, a view
// or a repository, with its resource type (below). A made resource has exactly one of the three
// set; an empty one has none and no type. On the wire a resource is the element
//
//   <resource> <resource:type>view</resource:type> <resource:selector>viewuuid:...</resource:selector> </...>
//
// read in either order of its two children, which must both be there with text and be its only children.
//
// The resource types (WQW_ResourceType) of the XML property requests: each converts between a resource and
// the selector text that designates it on the wire.
//
//   "vob"      a repository, by the selector of its replica: vob_utl_create_objsel (41, replica oid text)
//   "view"     a view: "viewuuid:" and its uuid text
//   object     an object of a repository, one type per object kind, named by the libraries' word of the
//              kind (and "element", "version"): vob_utl_create_objsel (3, the id in decimal, the "vob"
//              selector of its repository), at most 256 bytes
//
// The table of the 19 types is filled at the first find and kept for the process (one request runs at a
// time, so nothing guards the filling): the object types of the selector kinds 18, 7, 39, 32, 8, 38, 9, 34,
// 5, 10, 11, 35, 33, 36 and 13, "element", "version", then "vob" and "view". A type name no type has prints
// "wqw_prop" message 1 (an error) naming it.
#ifndef WQWEB_PROPS_WQW_RESOURCE_H
#define WQWEB_PROPS_WQW_RESOURCE_H

#include "platform/vcstore/view/sum_view.h"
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

class WQW_ResourceType {
 public:
  explicit WQW_ResourceType(const char* name) : name_(name) {}
  virtual ~WQW_ResourceType();
  WQW_ResourceType(const WQW_ResourceType&) = delete;
  WQW_ResourceType& operator=(const WQW_ResourceType&) = delete;

  // The selector of a resource of this type; 0 or a status.
  virtual int to_selector(const WQW_Resource& resource, SUM_String& selector) const = 0;
  // The resource a selector designates, as a resource of this type; 0 or a status.
  virtual int from_selector(const char* selector, WQW_Resource& resource) const = 0;
  SUM_String name() const { return name_; }

  // The type of that name (exact comparison), or NULL after message 1.
  static const WQW_ResourceType* find(const char* name);
  // The type of a repository object by its kind, or NULL (message 1 when its kind names no type).
  static const WQW_ResourceType* for_vob_object(const SUM_VobObject& object);
  // The process's "vob" and "view" types.
  static const WQW_ResourceType* vob_type();
  static const WQW_ResourceType* view_type();
  // "viewuuid:", and the libraries' word of the selector kind 41 that every "vob" selector begins with.
  static const char* view_prefix();
  static const char* vob_prefix();

 private:
  SUM_String name_;
};

class VobResourceType : public WQW_ResourceType {
 public:
  VobResourceType() : WQW_ResourceType("vob") {}
  int to_selector(const WQW_Resource& resource, SUM_String& selector) const override;
  int from_selector(const char* selector, WQW_Resource& resource) const override;
};

class ViewResourceType : public WQW_ResourceType {
 public:
  ViewResourceType() : WQW_ResourceType("view") {}
  int to_selector(const WQW_Resource& resource, SUM_String& selector) const override;
  int from_selector(const char* selector, WQW_Resource& resource) const override;
};

class VobObjectResourceType : public WQW_ResourceType {
 public:
  using WQW_ResourceType::WQW_ResourceType;
  int to_selector(const WQW_Resource& resource, SUM_String& selector) const override;
  // The object the selector resolves to, with this type: the object's own kind is not compared with it.
  int from_selector(const char* selector, WQW_Resource& resource) const override;
};

#endif  // WQWEB_PROPS_WQW_RESOURCE_H

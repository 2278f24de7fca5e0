// The resource types of the XML property requests: each converts between a resource (wqw_resource.h) and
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
#ifndef WQWEB_PROPS_WQW_RESOURCE_TYPE_H
#define WQWEB_PROPS_WQW_RESOURCE_TYPE_H

#include "platform/vcstore/view/sum_view.h"

class SUM_VobObject;
class WQW_Resource;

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

#endif  // WQWEB_PROPS_WQW_RESOURCE_TYPE_H

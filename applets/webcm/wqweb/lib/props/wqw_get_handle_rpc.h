// "GetHandle" (version "1.0"): the resource ("handle") of an object a client knows by selector or by its path
// in a view. Request children, the first of each name counting, a missing one read as empty:
//
//   object-selector      when not empty, the object's selector ("/" may stand for "\"); the others are
//                        then not looked at
//   view-relative-path   the object's path below the view's root ("/" or "\" separators); it must stay
//                        inside the view: a ".." name or a link leading out of it is refused (1072)
//   view-tag             the view, by tag, when not empty
//   view-selector        else the view by selector ("viewuuid:" and its uuid)
//
// The root of the response document holds one child, flushed: the "resource" element; "object-not-found"
// when the resolution found nothing (1002); otherwise "exception", its text the messages printed during the
// resolution. A failed resolution leaves the request's status good.
#ifndef WQWEB_RPCS_WQW_GET_HANDLE_RPC_H
#define WQWEB_RPCS_WQW_GET_HANDLE_RPC_H

#include "applets/webcm/wqweb/lib/props/wqw_xml_rpc.h"

class WQW_Resource;

class WQW_GetHandleRpc : public WQW_XmlRpc {
 public:
  WQW_GetHandleRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                   std::ostream* out, WQW_WQase* facade)
      : WQW_XmlRpc(rpc_name(), request, context, pool, status, out, facade) {}
  static const char* rpc_name() { return "GetHandle"; }

  void handle_request(XML_Element& request, const SUM_String& name, const SUM_String& version,
                      XmlResponseElement& root) override;
  // Each fills the resource and answers a status.
  int handle_object_selector(const char* selector, WQW_Resource& resource);
  int handle_view_relative_path(const char* view_tag, const char* view_selector, const char* path,
                                WQW_Resource& resource);
};

#endif  // WQWEB_RPCS_WQW_GET_HANDLE_RPC_H

// "GetGeneralProperties" (version "1.0"): named properties of one resource. Request children, each found by
// name wherever it stands:
//
//   resource             required (the first): the resource asked about (wqw_resource.h)
//   name-resolver-view   optional (the first): a resource of type "view", in which objects get path names
//   property             zero or more, evaluated in document order: "property:name" and nested "property"
//                        elements asked of each value (wqw_prop_evaluation.h)
//
// A wrong name or version, a missing resource or a name-resolver view that is no view is an internal error
// (1072) and nothing is evaluated; a resource that cannot be read gives its status. A property element
// without a name ends the request with 1072 after the properties before it. What a handler fails at is
// answered inside the document and leaves the status alone.
#ifndef WQWEB_PROPS_WQW_GET_GENERAL_PROPERTIES_RPC_H
#define WQWEB_PROPS_WQW_GET_GENERAL_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/props/wqw_xml_rpc.h"

class WQW_GetGeneralPropertiesRpc : public WQW_XmlRpc {
 public:
  WQW_GetGeneralPropertiesRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                              std::ostream* out, WQW_WQase* facade)
      : WQW_XmlRpc(rpc_name(), request, context, pool, status, out, facade) {}
  static const char* rpc_name() { return "GetGeneralProperties"; }

  void handle_request(XML_Element& request, const SUM_String& name, const SUM_String& version,
                      XmlResponseElement& root) override;

 private:
  SUM_View name_resolver_view_;
};

#endif  // WQWEB_PROPS_WQW_GET_GENERAL_PROPERTIES_RPC_H

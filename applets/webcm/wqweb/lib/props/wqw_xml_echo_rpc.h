// "XmlEcho" (version "1.0"), a diagnostic XML request: the response document holds the request's children
// (all but its name and version) as they were read, in order, in the response document's text form. A
// wrong name or version is an internal error (1072) and nothing is written into the root.
#ifndef WQWEB_PROPS_WQW_XML_ECHO_RPC_H
#define WQWEB_PROPS_WQW_XML_ECHO_RPC_H

#include "applets/webcm/wqweb/lib/props/wqw_xml_rpc.h"

class WQW_XmlEchoRpc : public WQW_XmlRpc {
 public:
  WQW_XmlEchoRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                 std::ostream* out, WQW_WQase* facade)
      : WQW_XmlRpc(rpc_name(), request, context, pool, status, out, facade) {}
  static const char* rpc_name() { return "XmlEcho"; }

  void handle_request(XML_Element& request, const SUM_String& name, const SUM_String& version,
                      XmlResponseElement& root) override;
};

#endif  // WQWEB_PROPS_WQW_XML_ECHO_RPC_H

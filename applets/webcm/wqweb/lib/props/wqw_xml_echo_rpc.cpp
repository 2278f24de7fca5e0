#include "applets/webcm/wqweb/lib/props/wqw_xml_echo_rpc.h"

#include "applets/webcm/wqweb/lib/props/xml_response_element.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void WQW_XmlEchoRpc::handle_request(XML_Element& request, const SUM_String& name, const SUM_String& version,
                                    XmlResponseElement& root) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_XmlEchoRpc", "handle_request");
  if (!(name == SUM_String(rpc_name())) || !(version == SUM_String("1.0"))) {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  // Not flushed: the echo leaves in the one part that closing the root sends.
  for (int i = 0; i < request.children().count(); ++i) root.write_child(request.children().at(i));
}

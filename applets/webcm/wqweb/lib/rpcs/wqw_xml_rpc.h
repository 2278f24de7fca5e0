// The base of the operations that take an XML request document and answer with one (the general-properties,
// handle and echo requests): send_response_body is shared by them and hands the document to handle_request.
#ifndef WQWEB_RPCS_WQW_XML_RPC_H
#define WQWEB_RPCS_WQW_XML_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/wqw_abstract_rpc.h"

class WQW_XmlRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_XmlRpc() override = default;

  // Shared by the subclasses: comes with the property requests.
  void send_response_body() override;
  virtual void handle_request() = 0;
};

#endif  // WQWEB_RPCS_WQW_XML_RPC_H

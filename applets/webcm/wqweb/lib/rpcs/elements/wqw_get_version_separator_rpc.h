// "WQW_WQase::get_version_separator_rpc": the version-extended naming separator ("^^"). No arguments. Part
// "Separator" with the header Separator.
#ifndef WQWEB_RPCS_WQW_GET_VERSION_SEPARATOR_RPC_H
#define WQWEB_RPCS_WQW_GET_VERSION_SEPARATOR_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetVersionSeparatorRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_version_separator_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_GET_VERSION_SEPARATOR_RPC_H

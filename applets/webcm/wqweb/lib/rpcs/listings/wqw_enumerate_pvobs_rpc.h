// "WQW_WQase::get_pvobs_rpc": the project VOBs of the default registry region, in registry order, one part
// "PvobFound" each: Pvob (the tag, "/" separators) and Uuid (the replica uuid). Entries that cannot be read
// are passed over without a message. No arguments are read.
#ifndef WQWEB_RPCS_WQW_ENUMERATE_PVOBS_RPC_H
#define WQWEB_RPCS_WQW_ENUMERATE_PVOBS_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_EnumeratePvobsRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_pvobs_rpc"; }
  void send_response_body() override;

 private:
  void get_and_send_pvobs();
  void send_pvob(const char* tag, const char* uuid);
};

#endif  // WQWEB_RPCS_WQW_ENUMERATE_PVOBS_RPC_H

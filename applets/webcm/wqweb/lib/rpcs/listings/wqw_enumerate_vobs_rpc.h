// "WQW_WQase::enumerate_vobs_rpc": the VOB tags of the default registry region, in registry order, whose
// global-form tag ("/" separators) holds NameFilter (either separator form; empty: every tag), only project
// VOBs with ShowOnlyProjectVobs "1", only public ones with ShowOnlyPublicVobs "1". One part "VobFound" each:
// Tag (global form), Uuid (the replica uuid), Kind ("SUM_PVOB" or "STD_VOB"), MountAccess ("PUBLIC_VOB" or
// "PRIVATE_VOB"). An entry that cannot be read adds its message and status and the listing goes on.
#ifndef WQWEB_RPCS_WQW_ENUMERATE_VOBS_RPC_H
#define WQWEB_RPCS_WQW_ENUMERATE_VOBS_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/site/rgy.h"

class WQW_EnumerateVobsRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::enumerate_vobs_rpc"; }
  void send_response_body() override;

 private:
  struct Filter {
    const char* name = nullptr;  // global form
    bool project_only = false;
    bool public_only = false;
  };
  void unmarshal_args(Filter& filter);
  void get_and_send_vobs(const Filter& filter);
  // One registry entry: false when the response can no longer be written.
  bool handle_entry(rgy_entry_t entry, const Filter& filter);
  void send_one_vob(const char* tag, const char* uuid, bool is_project, bool is_public);
};

#endif  // WQWEB_RPCS_WQW_ENUMERATE_VOBS_RPC_H

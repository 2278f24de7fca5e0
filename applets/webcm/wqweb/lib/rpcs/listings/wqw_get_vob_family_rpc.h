// "WQW_WQase::get_vob_family_rpc": from the registry alone, the tags of every replica of a repository family.
// Argument: VobFamilyUuid (the family uuid; a text that is no uuid is refused with 1001). One part
// "ReplicaFound" per tag of a replica of the family, in every region: Uuid (the replica's uuid) and Replica
// (the tag with "/" separators). A family the registry does not know gives no part and status 0.
#ifndef WQWEB_RPCS_WQW_GET_VOB_FAMILY_RPC_H
#define WQWEB_RPCS_WQW_GET_VOB_FAMILY_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/tbs/tbs_types.h"

class WQW_GetVobFamilyRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_vob_family_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args(tbs_uuid_t& family);
  void send_family(const tbs_uuid_t& family);
  // The "ReplicaFound" parts of the tags of one replica; false when the walk must end (status set).
  bool send_replica_tags(const tbs_uuid_t& replica);
};

#endif  // WQWEB_RPCS_WQW_GET_VOB_FAMILY_RPC_H

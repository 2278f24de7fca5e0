// "WQW_WQase::get_vob_properties_rpc": one repository (VOB) for the client's property page. Arguments: Scope
// (optional: a path below a view's root that lies in the repository) followed by ViewUuid, or, without
// Scope, VobUuid (the replica uuid of the repository); then WhichCategories. Groups in this order, each when
// its bit is set (WQW_PropertyGroups):
//   0x01 "GeneralProps": the creation headers (Name is the tag, Kind the repository object's kind), then
//        DbSchemaVersion
//   0x02 "VobTag": Tag, Region (the default region), Host, HostPath, GlobalPath, MountAccess, MountOptions,
//        Description, from the default region's tag entry; no part when that region has no such tag
//   0x04 "CustomAttrTypeValue" and "CustomHLink"
//   0x08 "LockProps", then "LockExcludedUser" per exempt user
//   0x10 "Mastership"
//   0x20 "Replicas" per replica of the repository (ReplicaName, ReplicaDeleted), only for a replicated one;
//        whether it is replicated is asked whatever the mask, and a failure there is the status. A replica
//        whose deleted mark cannot be read is left out.
//
// process_elem_scope and process_vob_uuid turn a path in a view or a replica uuid into the repository; the
// operations that make types and set repository properties use them too.
#ifndef WQWEB_RPCS_WQW_GET_VOB_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_GET_VOB_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_GetVobPropertiesRpc : public WQW_AbstractRpc {
 public:
  WQW_GetVobPropertiesRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                          std::ostream* out, WQW_WQase* facade);
  static const char* rpc_name() { return "WQW_WQase::get_vob_properties_rpc"; }
  void send_response_body() override;

  // The repository of the object at `path` (below the root of the view whose uuid text is `view_uuid`),
  // with the view: 0, or the failing code. A path that does not resolve gives its code; its message does not
  // reach the request.
  static int process_elem_scope(WQW_WQase& facade, const char* path, const char* view_uuid, SUM_Vob& vob,
                                SUM_View& view);
  // Whether a Scope leaves the view whose uuid text is `view_uuid` (wqw_path_leaves_view): then the status is
  // 1001 with the argument's message, as every operation refuses such a path before anything is resolved.
  static bool refuse_scope_leaving_view(const char* view_uuid, const char* scope, WCM_Status& status);
  // The repository whose replica uuid is `uuid_text`: 0, or the failing code (1072 for a text that is no
  // uuid).
  static int process_vob_uuid(const char* uuid_text, SUM_Vob& vob);

 private:
  void unmarshal_args();
  void sendVobProperties();
  void send_general_properties();
  void send_tag_properties();
  void send_custom_properties();
  void send_lock_properties();
  void send_mastership_properties();
  void send_replicas_properties();

  WQW_WQase::VobObjectInfo object_info_;
  SUM_Vob vob_;
  SUM_String selector_;  // "vob:<tag>"
  int mask_;
};

#endif  // WQWEB_RPCS_WQW_GET_VOB_PROPERTIES_RPC_H

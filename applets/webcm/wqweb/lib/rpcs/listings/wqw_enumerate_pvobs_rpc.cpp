/*
 * Walks the repository tags of the default region and sends a part for each one whose replica is a
 * project VOB. What a part needs is taken out of the registry entry first, then the entry is
 * deleted, and only then is the part sent. The loop ends when the walk has no more entries, when
 * the tag cannot be copied, or when a send leaves the stop status.
 */
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_pvobs_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_vob_tag_walk.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"

namespace {

const char k_class[] = "WQW_EnumeratePvobsRpc";
// wqw_rpcs text of a walk that ended early.
constexpr int k_msg_incomplete = 31;
// Compared with the status after each part. Any other status left by a send lets the next entry be
// tried.
constexpr int k_status_stop = 1055;

}  // namespace

void WQW_EnumeratePvobsRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  get_and_send_pvobs();
}

void WQW_EnumeratePvobsRpc::get_and_send_pvobs() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_and_send_pvobs");
  const char* region = nullptr;
  if (!status()->set_status(rgy_get_default_region(&region))) return;
  WQW_VobTagWalk walk(region);
  while (rgy_entry_t entry = walk.next()) {
    tbs_uuid_t replica;
    const char* text = nullptr;
    char* tag = nullptr;
    // The order matters: is_project_vob needs the uuid read just before it, and the tag is fetched
    // only for project VOBs. A failed step leaves tag null, which passes the entry over below.
    if (rgy_getuuid_from_entry_fast(entry, WQW_VobTagWalk::k_fld_replica_uuid, &replica) == 0 &&
        WQW_VobTagWalk::is_project_vob(replica) == 1 &&
        rgy_getstring_from_entry_const(entry, WQW_VobTagWalk::k_fld_tag, &text) == 0 && text != nullptr) {
      // The pool copy outlives the entry and gives convert_pname_to_global a buffer it may
      // rewrite.
      tag = WQW_RPC_STRDUP(*pool(), text, *status());
      if (tag == nullptr) {
        rgy_delete_entry(entry);
        return;
      }
    }
    rgy_delete_entry(entry);
    if (tag == nullptr) continue;
    WQW_WQase::convert_pname_to_global(tag);
    char uuid[TBS_UUID_STR_SIZE];
    send_pvob(tag, tbs_uuid_to_str(&replica, uuid));
    if (status()->status() == k_status_stop) return;
  }
  if (walk.failed()) {
    status()->set_status(walk.code());
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_incomplete, tbs_strerror(walk.code()));
  }
}

void WQW_EnumeratePvobsRpc::send_pvob(const char* tag, const char* uuid) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_pvob");
  WQW_ResultPart part("PvobFound");
  part.add_header("Pvob", tag);
  part.add_header("Uuid", uuid);
  WQW_PropertyGroups::write(*this, part, *status());
}

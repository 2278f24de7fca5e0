/*
 * Walks the repository tags of the default region, drops the entries that the request's filters
 * exclude and sends a part for each of the others. get_and_send_vobs owns the loop and the
 * entries; handle_entry reads and judges one entry and answers whether to go on; send_one_vob
 * builds the part. An unreadable entry leaves its message and code in the status while the walk
 * continues, so a bad status at the end does not mean that nothing was sent.
 */
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_vobs_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_vob_tag_walk.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"

namespace {

const char k_class[] = "WQW_EnumerateVobsRpc";

// wqw_rpcs texts.
enum {
  k_msg_incomplete = 31,
  k_msg_no_region = 107,
  k_msg_lookup_failed = 108,
  k_msg_no_uuid = 109,
  k_msg_no_mount_access = 110,
  k_msg_no_tag = 114,
};

}  // namespace

void WQW_EnumerateVobsRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  Filter filter;
  unmarshal_args(filter);
  if (status()->is_ok()) get_and_send_vobs(filter);
}

void WQW_EnumerateVobsRpc::unmarshal_args(Filter& filter) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  // Either separator form filters alike: the tags are compared in their global form.
  filter.name = args.path("NameFilter");
  filter.project_only = args.flag("ShowOnlyProjectVobs");
  filter.public_only = args.flag("ShowOnlyPublicVobs");
}

void WQW_EnumerateVobsRpc::get_and_send_vobs(const Filter& filter) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_and_send_vobs");
  const void* rpcs = _wqw_rpcs_lib_msg_table_adr();
  const char* region = nullptr;
  const int code = rgy_get_default_region(&region);
  if (code != 0) {
    status()->format(rpcs, k_msg_no_region);
    status()->set_status(code);
    return;
  }
  WQW_VobTagWalk walk(region);
  while (rgy_entry_t entry = walk.next()) {
    // The entry is deleted whatever the answer is, so handle_entry must neither delete it nor keep
    // pointers into it.
    const bool go_on = handle_entry(entry, filter);
    rgy_delete_entry(entry);
    if (!go_on) return;
  }
  if (walk.failed()) {
    status()->format(rpcs, k_msg_lookup_failed);
    status()->set_status(walk.code());
    status()->format(rpcs, k_msg_incomplete, tbs_strerror(walk.code()));
  }
}

// Returns false only when the tag cannot be copied or the send leaves status 1055; filtered and
// unreadable entries return true. The mount access is tested first, which spares a private VOB the
// other reads when only public ones are wanted.
bool WQW_EnumerateVobsRpc::handle_entry(rgy_entry_t entry, const Filter& filter) {
  const void* rpcs = _wqw_rpcs_lib_msg_table_adr();
  // A single entry that cannot be read adds its message and code; the listing goes on.
  const auto entry_failed = [&](int message, int code) {
    status()->format(rpcs, message);
    status()->set_status(code);
    return true;
  };
  const char* access = nullptr;
  int code = rgy_getstring_from_entry_const(entry, WQW_VobTagWalk::k_fld_mount_access, &access);
  // A read may succeed and still give no string. Its code 0 would then record no error, so 1002 is
  // used in its place; the tag below is treated the same way.
  if (code != 0 || access == nullptr) return entry_failed(k_msg_no_mount_access, code != 0 ? code : 1002);
  const bool is_public = std::strcmp(access, "public") == 0;
  if (!is_public && filter.public_only) return true;
  tbs_uuid_t replica;
  code = rgy_getuuid_from_entry_fast(entry, WQW_VobTagWalk::k_fld_replica_uuid, &replica);
  if (code != 0) return entry_failed(k_msg_no_uuid, code);
  const int project = WQW_VobTagWalk::is_project_vob(replica);
  // A negative answer drops the entry whatever the filter says. An answer of 0, not a project VOB,
  // drops it only when project VOBs alone are wanted.
  if (project < 0 || (project == 0 && filter.project_only)) return true;
  const char* text = nullptr;
  code = rgy_getstring_from_entry_const(entry, WQW_VobTagWalk::k_fld_tag, &text);
  if (code != 0 || text == nullptr) return entry_failed(k_msg_no_tag, code != 0 ? code : 1002);
  // The copy is made because the conversion rewrites the tag in place, and the registry's text is
  // const.
  char* tag = WQW_RPC_STRDUP(*pool(), text, *status());
  if (tag == nullptr) return false;
  WQW_WQase::convert_pname_to_global(tag);
  // The name is tried against the converted tag, not the registry's text, so the conversion has to
  // come first. A null or empty filter lets every tag through.
  if (filter.name != nullptr && filter.name[0] != '\0' &&
      strutl_find_str(tag, 0, filter.name, nullptr) == 0) {
    return true;
  }
  char uuid[TBS_UUID_STR_SIZE];
  send_one_vob(tag, tbs_uuid_to_str(&replica, uuid), project == 1, is_public);
  return status()->status() != 1055;
}

void WQW_EnumerateVobsRpc::send_one_vob(const char* tag, const char* uuid, bool is_project, bool is_public) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_one_vob");
  WQW_ResultPart part("VobFound");
  part.add_header("Tag", tag);
  part.add_header("Uuid", uuid);
  part.add_header("Kind", is_project ? "SUM_PVOB" : "STD_VOB");
  part.add_header("MountAccess", is_public ? "PUBLIC_VOB" : "PRIVATE_VOB");
  WQW_PropertyGroups::write(*this, part, *status());
}

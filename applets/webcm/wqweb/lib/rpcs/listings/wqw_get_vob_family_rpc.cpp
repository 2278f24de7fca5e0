/*
 * Answers a request for one repository family with two nested registry walks: the outer one goes
 * through the VOB objects that carry the family uuid, the inner one through the VOB tags of each
 * replica found. Both fetch in batches through a cursor held by a Batch, and a part is written as
 * soon as its tag is read, so parts already sent stay sent when a later step fails. The status
 * decides whether the outer walk goes on; a replica without a readable tag list does not touch it.
 */
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_get_vob_family_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/rgy.h"

namespace {

const char k_class[] = "WQW_GetVobFamilyRpc";

// Fields and batch size of the registry walks.
enum { k_fld_tag = 10, k_fld_family = 15, k_fld_replica = 16 };
constexpr int k_batch = 50;

// The entries of one batch not yet handed on, freed when the batch goes; the cursor, when still open, is
// closed on every way out of a walk.
class Batch {
 public:
  Batch() = default;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() {
    release();
    if (cursor != nullptr) rgy_close_cursor(&cursor);
  }
  // Frees from next on, since take() has already passed the earlier entries to the caller: with
  // count 3 and one entry taken, entries 1 and 2 are freed here. Resetting both counts lets a
  // second call, such as the destructor's, free nothing twice.
  void release() {
    for (int i = next; i < count; ++i) rgy_delete_entry(entries[i]);
    count = next = 0;
  }
  rgy_entry_t take() { return entries[next++]; }
  bool more() const { return next < count; }

  rgy_cursor_t cursor = nullptr;
  rgy_entry_t entries[k_batch] = {};
  int count = 0;
  int next = 0;
};

}  // namespace

// family is filled only when the status stays good, so the caller must test the status before
// using it.
void WQW_GetVobFamilyRpc::unmarshal_args(tbs_uuid_t& family) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* text = args.text("VobFamilyUuid");
  if (!args.ok()) return;
  // A text that is no uuid names no family: the walk would run on whatever the parse left.
  if (tbs_dstr_to_uuid(text, &family) != 0) args.invalid("VobFamilyUuid");
}

void WQW_GetVobFamilyRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  tbs_uuid_t family;
  unmarshal_args(family);
  if (status()->is_ok()) send_family(family);
}

void WQW_GetVobFamilyRpc::send_family(const tbs_uuid_t& family) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_family");
  Batch replicas;
  for (;;) {
    replicas.release();
    const int code = rgy_findbyuuid_entry(RGY_VOB_OBJECT, 0, nullptr, k_fld_family, &family, &replicas.cursor,
                                          k_batch, replicas.entries, &replicas.count);
    // A closed cursor with code 0 is the normal end, so the same line stores either the failure or
    // the 0 of a finished walk.
    if (code != 0 || replicas.cursor == nullptr) {
      status()->set_status(code);
      return;
    }
    while (replicas.more()) {
      rgy_entry_t entry = replicas.take();
      tbs_uuid_t replica;
      const int read = rgy_getuuid_from_entry_fast(entry, k_fld_replica, &replica);
      // The entry is freed before the read is judged, so neither outcome leaks it.
      rgy_delete_entry(entry);
      if (!status()->set_status(read) || !send_replica_tags(replica)) return;
    }
  }
}

bool WQW_GetVobFamilyRpc::send_replica_tags(const tbs_uuid_t& replica) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_replica_tags");
  char uuid[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(&replica, uuid);
  Batch tags;
  for (;;) {
    tags.release();
    // A replica whose tags cannot be listed is passed over.
    if (rgy_findbyuuid_entry(RGY_VOB_TAG, 0, nullptr, k_fld_replica, &replica, &tags.cursor, k_batch,
                             tags.entries, &tags.count) != 0 ||
        tags.cursor == nullptr) {
      return true;
    }
    while (tags.more()) {
      rgy_entry_t entry = tags.take();
      const char* text = nullptr;
      // The copy has to be made before the entry is freed, as text may point into the entry; it
      // also gives convert_pname_to_global a buffer it can rewrite.
      char* tag = status()->set_status(rgy_getstring_from_entry_const(entry, k_fld_tag, &text))
                      ? WQW_RPC_STRDUP(*pool(), text, *status())
                      : nullptr;
      rgy_delete_entry(entry);
      if (tag == nullptr) return false;
      WQW_WQase::convert_pname_to_global(tag);
      WQW_ResultPart part("ReplicaFound");
      part.add_header("Uuid", uuid);
      part.add_header("Replica", tag);
      if (!WQW_PropertyGroups::write(*this, part, *status())) return false;
    }
  }
}

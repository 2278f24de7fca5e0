#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_uncheckout_rpc.h"

#include <cstring>
#include <set>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_downloads.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_view_confined_path.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/view_inval.h"
#include "platform/vcstore/view/ws_follow_up_session.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"

namespace {

const char k_class[] = "WQW_UncheckoutRpc";
enum { k_msg_failed = 14, k_msg_item_failed = 16 };
// The items of a chunk, which share one batch of changes (cmd_change_batch.h): a chunk's commit costs about
// what one item's would, and another process changing the same repository waits for a chunk at most, a
// fraction of a second at a millisecond an item; past some hundred items the commits' share is small.
constexpr size_t k_chunk_items = 128;
// The lines of one item: BeginItem, Scope, CurVerId, EndItem.
constexpr int k_item_lines = 4;

bool is_null_oid(const tbs_oid_t& oid) {
  const tbs_oid_t null = {};
  return std::memcmp(&oid, &null, sizeof oid) == 0;
}

}  // namespace

void WQW_UncheckoutRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  // A request of thousands of items reads one snapshot and opens its copy area once (vob_read_snapshot.h).
  const VobReadSnapshot snapshot;
  unmarshal_args();
  if (status()->is_ok()) uncheckout_items();
}

void WQW_UncheckoutRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view_to_change(view_);
  if (!args.ok() || !status()->set_status(view_.view_root(view_root_))) return;
  const char* series = args.text("SeriesId");
  if (series != nullptr) {
    std::strncpy(series_id_, series, VOB_UTL_SERIES_ID_MAX);
    series_id_[VOB_UTL_SERIES_ID_MAX] = '\0';
  }
  series_is_first_ = args.flag("SeriesIsFirst");
  series_is_last_ = args.flag("SeriesIsLast");
  const int count = args.count("NumItems", k_item_lines, -1);
  std::set<std::string> named;
  for (int i = 0; i < count && args.ok(); ++i) {
    args.marker("BeginItem");
    Item item;
    item.path = args.path("Scope");
    // One element named twice would be undone twice: refused before anything changes.
    if (item.path != nullptr && !named.insert(wqw_view_path_key(item.path)).second) args.invalid("Scope");
    const char* version = args.text("CurVerId");
    args.marker("EndItem");
    if (!args.ok()) return;
    char full[1024];
    if (!WQW_WQase::get_view_pname(view_root_.string(), item.path, full, *status())) return;
    if (tbs_str_to_oid(version, &item.client_version) != 0)
      std::memset(&item.client_version, 0, sizeof(tbs_oid_t));
    items_.push_back(item);
  }
}

void WQW_UncheckoutRpc::uncheckout_items() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "uncheckout_items");
  const size_t count = items_.size();
  // Every item lies in the view's copy area: asking for the root answers for them all.
  WCM_Status probe;
  snapshot_ = count > 0 && WQW_WQase::is_snapshot_path(view_root_.string(), probe);
  for (size_t i = 0; i < count; ++i) {
    // The layers an item passes check its path once between the server's own changes (copy_area_confine.h).
    const vcstore::ConfinedPathsStep step;
    const Item& item = items_[i];
    const bool is_directory = facade()->is_directory(view_root_.string(), item.path, *status());
    if (!status()->is_ok()) {
      any_failed_ = true;
      continue;
    }
    bool outside_load_rules = false;
    if (is_directory) {
      outside_load_rules = !facade()->is_within_load_rule_scopes(item.path, view_root_, *status());
    }
    const bool first = series_is_first_ && i == 0;
    const bool last = series_is_last_ && i == count - 1;
    vob_utl_set_series_next_op_cached(first ? 1 : 0, last ? 1 : 0, series_id_);
    if (first && !series_is_last_) {
      WQW_ResultPart part("SeriesId");
      part.add_header("SeriesId", series_id_);
      write_part(part, false);
    }
    if (!batch_) batch_.reset(new CmdChangeBatch);
    Undone undone{i, is_directory, outside_load_rules, 0, false};
    if (!uncheckout_item_at_server(item.path, undone)) {
      any_failed_ = true;
      continue;
    }
    chunk_.push_back(undone);
    if (chunk_.size() >= k_chunk_items) end_chunk();
  }
  end_chunk();
  if (any_failed_) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_failed);
  }
}

void WQW_UncheckoutRpc::end_chunk() {
  if (!batch_) return;
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "end_chunk");
  std::vector<int> results;
  const int code = batch_->commit(results);
  batch_.reset();
  // The items' follow-up downloads share one load session of the copy area (ws_follow_up_session.h), each
  // still answered by a download of its own.
  const WsFollowUpSession downloads;
  for (size_t k = 0; k < chunk_.size(); ++k) {
    const int result = code != 0 ? code : k < results.size() ? results[k] : WCM_STATUS_ERROR;
    if (result != 0) {
      // The commit failed, or the restored file could not take its name: the item fails as an uncheckout
      // that failed would.
      char full[1024];
      if (WQW_WQase::get_view_pname(view_root_.string(), items_[chunk_[k].index].path, full, *status())) {
        status()->set_status(result);
        status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_item_failed, full);
      }
      any_failed_ = true;
      continue;
    }
    status()->set_ok();
    follow_item(chunk_[k]);
  }
  chunk_.clear();
}

void WQW_UncheckoutRpc::follow_item(const Undone& undone) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "follow_item");
  const Item& item = items_[undone.index];
  char full[1024];
  if (!WQW_WQase::get_view_pname(view_root_.string(), item.path, full, *status())) {
    any_failed_ = true;
    return;
  }
  bool changed = false;
  if (undone.before != 0) {
    WCM_Status kept = *status();
    const uint32_t after = selected_checksum(item.path);
    changed = after != undone.before;
    // The comparison only decides what is sent; the uncheckout's own result stays the status.
    *status() = kept;
  }
  SUM_String tag;
  if (status()->set_status(view_.tag(tag, 0))) {
    int out = 0;
    status()->set_status(view_inval_view(tag.string(), 1, &out));
  }
  if (!status()->is_ok()) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_item_failed, full);
    any_failed_ = true;
    return;
  }
  // The server's copy of a web view's file is not kept: the command removed it, or it goes here.
  if (!undone.is_directory && !undone.removed && snapshot_ && fileutl_exists(full, 0)) {
    fileutl_rm(full, 0);
  }
  send_item_state_and_cleartext(item, changed);
  if (!status()->is_ok()) {
    any_failed_ = true;
    return;
  }
  if (undone.is_directory) {
    facade()->handle_namespace_changes(item.path, undone.outside_load_rules,
                                       request()->accept_compressed_cleartext(), *this, view_root_, *status(),
                                       *pool(), true);
    if (!status()->is_ok()) any_failed_ = true;
  }
}

uint32_t WQW_UncheckoutRpc::selected_checksum(const char* path) {
  void* handle = nullptr;
  const char* cleartext = facade()->get_cleartext(view_root_.string(), path, &handle, *status());
  uint32_t crc = 0;
  if (status()->is_ok() && cleartext != nullptr && fileutl_crc(cleartext, &crc) != 0) crc = 0;
  if (handle != nullptr) facade()->free_cleartext(handle);
  return crc;
}

bool WQW_UncheckoutRpc::uncheckout_item_at_server(const char* path, Undone& undone) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "uncheckout_item_at_server");
  undone.before = 0;
  undone.removed = false;
  char full[1024];
  if (!WQW_WQase::get_view_pname(view_root_.string(), path, full, *status())) return false;
  wqw_check_cmd_area(*pool());
  cmd_checkin_args_t record{};
  record.kind = CMD_UNCHECKOUT_KIND;
  record.area = pool()->get_area();
  record.path = full;
  // The contents the view selects afterwards are read from the repository, so the file need not be restored
  // first.
  record.flags = snapshot_ && !undone.is_directory ? CMD_CHECKIN_REMOVE_FILE : 0;
  undone.before = undone.is_directory ? 0 : selected_checksum(path);
  if (!status()->set_status(cmd_uncheckout(&record))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_item_failed, full);
    return false;
  }
  undone.removed = record.removed != 0;
  return true;
}

void WQW_UncheckoutRpc::send_item_state_and_cleartext(const Item& item, bool changed) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_item_state_and_cleartext");
  bool client_has_right_data = true;
  if (!changed) {
    tbs_oid_t selected = {};
    char full[1024];
    WQW_WQase::VobObjectInfo info;
    bool found = WQW_WQase::get_view_pname(view_root_.string(), item.path, full, *status());
    if (found) {
      WQW_WQase::resolve_vob_obj(full, true, info, *status());
      found = status()->is_ok() && status()->set_status(vob_obj_get_oid(info.vob, info.dbid, &selected));
    }
    if (!found) {
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
        trace.writeTrace("Falling back to unoptimized download for \"%s\".\n", item.path);
      }
      std::memset(&selected, 0, sizeof selected);
    }
    client_has_right_data = !is_null_oid(item.client_version) &&
                            std::memcmp(&item.client_version, &selected, sizeof selected) == 0;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("force_download %d, client_has_correct_ver_data %d\n", changed ? 1 : 0,
                     client_has_right_data ? 1 : 0);
  }
  download_uncheckout_state(facade(), view_root_.string(), item.path, changed || !client_has_right_data,
                            request()->accept_compressed_cleartext(), *this, *pool(), *status());
}

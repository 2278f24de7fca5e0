#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_checkin_atomic_rpc.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_file_stamp.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_downloads.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_trash_folder.h"
#include "applets/webcm/wqweb/lib/rpcs/checkin/upload_bundle_reader.h"
#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_checkin_merge_record.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_view_confined_path.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/view/sum_string_list.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"

namespace {

const char k_class[] = "WQW_CheckinAtomicRpc";

// "wqw_rpcs" texts (0-based).
enum {
  k_msg_no_upload = 5,
  k_msg_needs_merge = 28,
  k_msg_cannot_set_time = 182,
  k_msg_atomic_failed = 187,
  k_msg_atomic_not_mastered = 188,
};

enum { k_status_needs_merge = 100006, k_status_not_mastered = 100019 };

const void* rpcs_msgs() { return _wqw_rpcs_lib_msg_table_adr(); }

}  // namespace

void WQW_CheckinAtomicRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  if (!check_upload(true, status())) return;
  // A request of thousands of items reads one snapshot and opens its copy area once (vob_read_snapshot.h).
  const VobReadSnapshot snapshot;
  if (unmarshal_args()) checkin();
}

bool WQW_CheckinAtomicRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view_to_change(view_);
  comment_ = args.text_lines("Comment");
  identical_ = args.flag("Identical");
  const int count = args.count("NumItems", 1);
  std::set<std::string> named;
  for (int i = 0; i < count && args.ok(); ++i) {
    Item item{args.path("Scope"), 0, false};
    // One element named twice would be checked in twice from its one checkout: refused before anything
    // changes.
    if (item.scope != nullptr && !named.insert(wqw_view_path_key(item.scope)).second) args.invalid("Scope");
    const char* time = args.more() ? args.optional_text("ModifiedTime") : nullptr;
    if (time != nullptr) {
      const long value = text_to_long(time);
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
        trace.writeTrace("Modified time string is %s (%lld)\n", time, static_cast<long long>(value));
      }
      // A signed 32-bit count of seconds on the wire; one beyond it is no time.
      if (value < INT32_MIN || value > INT32_MAX) args.invalid("ModifiedTime");
      item.modified_time = static_cast<int32_t>(value);
      item.has_modified_time = true;
    }
    if (args.ok()) items_.push_back(item);
  }
  if (!args.ok()) return false;
  if (!status()->set_status(view_.view_root(view_root_))) return false;
  // Nothing is written through a link or outside the view, and nothing at all once a scope is refused.
  for (const Item& item : items_) {
    if (!wqw_view_confined_path(view_root_.string(), item.scope)) {
      args.invalid("Scope");
      return false;
    }
  }
  const char* upload = request()->upload_pname();
  if (upload != nullptr && upload[0] != '\0') {
    bundle_.reset(new UploadBundleReader(upload, view_root_.string(), *status()));
    bundle_->unpack();
    if (!status()->is_ok()) return false;
    std::set<std::string> keys;
    for (const Item& item : items_) keys.insert(wqw_view_path_key(item.scope));
    if (!bundle_->names_only(keys)) {
      status()->set_status(WCM_STATUS_ERROR);
      status()->format(rpcs_msgs(), k_msg_no_upload);
      return false;
    }
  }
  return status()->is_ok();
}

bool WQW_CheckinAtomicRpc::merge_found_after(const std::vector<const char*>& view_paths,
                                             const std::vector<WQW_WQase::VobObjectInfo>& objects) {
  // The command decides again once it holds the repositories: a check-in another user made meanwhile on a
  // branch is a merge the test before the command would have asked for, and is answered as that test does.
  const char* root = view_root_.string();
  const char* first_merge_scope = nullptr;
  for (size_t i = 0; i < items_.size(); ++i) {
    WCM_Status local;
    const bool needs_merge = WQW_WQase::needs_latest_merge(view_paths[i], &objects[i], local);
    if (!local.is_ok() || !needs_merge) continue;
    if (first_merge_scope == nullptr) status()->set_status(0);
    const char* scope = items_[i].scope;
    wqw_write_merge_input_record(*facade(), *this, view_, root, scope, scope, *pool(), *status());
    if (!status()->is_ok()) return true;
    if (first_merge_scope == nullptr) first_merge_scope = scope;
  }
  if (first_merge_scope == nullptr) return false;
  status()->format(rpcs_msgs(), k_msg_needs_merge, first_merge_scope);
  status()->set_status(k_status_needs_merge);
  return true;
}

void WQW_CheckinAtomicRpc::checkin() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "checkin");
  const char* root = view_root_.string();
  const size_t n = items_.size();
  std::vector<const char*> view_paths(n, nullptr);
  // Each item's new text: its bundle entry, or without one its file in the view.
  std::vector<const char*> sources(n, nullptr);
  std::vector<std::unique_ptr<WQW_FileStamp>> stamps(n);
  std::vector<WQW_WQase::VobObjectInfo> objects(n);
  bool any_merge = false;
  const char* first_merge_scope = nullptr;
  bool keep_times = false;
  for (size_t i = 0; i < n; ++i) {
    const Item& item = items_[i];
    char view_path[1024];
    if (!WQW_WQase::get_view_pname(root, item.scope, view_path, *status())) return;
    view_paths[i] = pool()->strdup(view_path);
    const char* entry = bundle_ ? bundle_->contents_of(item.scope) : nullptr;
    sources[i] = entry != nullptr ? entry : view_paths[i];
    WQW_WQase::resolve_vob_obj(view_path, true, objects[i], *status());
    if (!status()->is_ok()) return;
    const bool needs_merge = WQW_WQase::needs_latest_merge(view_path, &objects[i], *status());
    if (!status()->is_ok()) return;
    if (needs_merge) {
      any_merge = true;
      wqw_write_merge_input_record(*facade(), *this, view_, root, item.scope, item.scope, *pool(), *status());
      if (!status()->is_ok()) return;
      if (first_merge_scope == nullptr) first_merge_scope = item.scope;
      continue;
    }
    if (any_merge) continue;
    if (item.has_modified_time) {
      const int64_t when = item.modified_time;
      if (unix_nt_utime(sources[i], when, when) != 0) {
        status()->set_status(WCM_STATUS_ERROR);
        status()->format(rpcs_msgs(), k_msg_cannot_set_time, view_path);
        return;
      }
      keep_times = true;
    }
  }
  if (any_merge) {
    status()->format(rpcs_msgs(), k_msg_needs_merge, first_merge_scope);
    status()->set_status(k_status_needs_merge);
    return;
  }
  // The server's copies of checked-in files are not kept: the client holds the contents. Every item lies in
  // the view's copy area, so asking for the root answers for them all.
  WCM_Status local;
  const bool snapshot = n > 0 && WQW_WQase::is_snapshot_path(root, local);
  // Where no trigger may run a program that changes a file, the command removes the web view's files instead
  // of writing their checked-in texts, and each file's contents are what the client sent: nothing changed
  // them, and no stamp is needed to tell.
  bool remove = snapshot;
  std::vector<vob_vob_h_t> looked_at;
  for (size_t i = 0; i < n && remove; ++i) {
    if (std::find(looked_at.begin(), looked_at.end(), objects[i].vob) != looked_at.end()) continue;
    looked_at.push_back(objects[i].vob);
    remove = !CmdChangeBatch::watched(objects[i].vob, VOB_TRTYPE_ON_CHECKIN);
  }
  for (size_t i = 0; i < n && !remove; ++i) {
    // The resolved object says what is_directory would: 3 is a folder's version.
    // The stamp holds what was sent: the view's file holds it after the check-in unless a trigger changed it.
    if (objects[i].kind != WQW_WQase::VobObjectInfo::k_kind_directory_version) {
      stamps[i].reset(new WQW_FileStamp(view_paths[i]));
      stamps[i]->set_stamp(sources[i] != view_paths[i] ? sources[i] : nullptr);
    }
  }
  cmd_checkin_args_t args{};
  args.kind = CMD_CHECKIN_KIND;
  args.area = pool()->get_area();
  args.comment = comment_ != nullptr && comment_[0] != '\0' ? comment_ : nullptr;
  args.flags = CMD_CHECKIN_SWITCHES | CMD_CHECKIN_ATOMIC | (identical_ ? CMD_CHECKIN_IDENTICAL : 0) |
               (keep_times ? CMD_CHECKIN_PTIME : 0) | (remove ? CMD_CHECKIN_REMOVE_FILE : 0);
  args.paths = view_paths.data();
  args.path_count = static_cast<int>(n);
  args.contents = sources.data();
  const int code = n > 0 ? cmd_checkin(&args) : 0;
  status()->set_status(code);
  if (code == TBS_ST_CHECKOUTS_IN_THE_WAY && merge_found_after(view_paths, objects)) return;
  if (code != 0) {
    for (size_t i = 0; i < n; ++i) {
      WCM_Status local;
      const bool here = facade()->has_local_mastership(objects[i], local);
      if (local.is_ok() && !here) {
        status()->set_status(k_status_not_mastered);
        status()->format(rpcs_msgs(), k_msg_atomic_not_mastered);
        break;
      }
    }
    if (status()->status() != k_status_not_mastered) {
      status()->set_status(code);
      status()->format(rpcs_msgs(), k_msg_atomic_failed);
    }
    return;
  }
  // A command that wrote the files after all (a trigger type came meanwhile) leaves no stamp to compare
  // with: the contents are sent as changed.
  bool changed = remove && args.removed == 0;
  for (size_t i = 0; i < n && !changed; ++i) changed = stamps[i] && stamps[i]->contents_changed();
  // Each copy the command wrote leaves the view at once into the process's trash folder, emptied once the
  // response is sent; one that cannot move is removed in place.
  SUM_StringList scopes;
  for (size_t i = 0; i < n; ++i) {
    const bool written =
        !remove ? stamps[i] != nullptr
                : args.removed == 0 && objects[i].kind != WQW_WQase::VobObjectInfo::k_kind_directory_version;
    if (snapshot && written && unix_nt_access(view_paths[i], F_OK) == 0 &&
        !WQW_TrashFolder::take(view_paths[i])) {
      fileutl_rm(view_paths[i], 16);
    }
    scopes.append(SUM_String(items_[i].scope));
  }
  // The check-in landed: states that could not be sent are told by the download's own message alone.
  const WCM_Status landed = *status();
  download_checkin_state_list(facade(), root, scopes, changed, request()->accept_compressed_cleartext(),
                              *this, *pool(), *status());
  if (!status()->is_ok()) *status() = landed;
}

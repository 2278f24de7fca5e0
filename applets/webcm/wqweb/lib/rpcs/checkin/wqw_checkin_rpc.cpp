#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_checkin_rpc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_file_stamp.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_downloads.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_checkin_merge_record.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_view_confined_path.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_utl_series.h"

namespace {

const char k_class[] = "WQW_CheckinRpc";

// "wqw_rpcs" texts (0-based).
enum {
  k_msg_no_view_tag = 20,
  k_msg_cspec_not_in_sync = 21,
  k_msg_needs_merge = 28,
  k_msg_checkin_failed = 30,
  k_msg_cannot_set_time = 182,
  k_msg_not_mastered = 186,
};

enum { k_status_needs_merge = 100006, k_status_not_mastered = 100019 };

const void* rpcs_msgs() { return _wqw_rpcs_lib_msg_table_adr(); }

}  // namespace

void WQW_CheckinRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  if (!check_upload(true, status())) return;
  unmarshal_args();
  if (!status()->is_ok()) return;
  // The checkout's own comment is wanted: the request's goes.
  if (use_co_comment_) comment_ = nullptr;
  checkin();
}

void WQW_CheckinRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view_to_change(view_);
  use_co_comment_ = args.flag("UseCoComment");
  comment_ = args.text_lines("Comment");
  char* activity = args.text("Activity");
  if (!args.ok()) return;
  for (char* c = activity; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
  if (!status()->set_status(WQW_CommonActivity::construct_from_selector(activity, activity_, &view_))) return;
  identical_ = args.flag("Identical");
  scope_ = args.path("Scope");
  const char* series = args.text("SeriesId");
  if (series != nullptr) strutl_cpy_buf(series_id_, series, sizeof series_id_);
  series_is_first_ = args.flag("SeriesIsFirst");
  series_is_last_ = args.flag("SeriesIsLast");
  if (args.ok() && args.more()) {
    const char* time = args.optional_text("ModifiedTime");
    if (time != nullptr) {
      const long value = text_to_long(time);
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
        trace.writeTrace("Modified time string is %s (%lld)\n", time, static_cast<long long>(value));
      }
      // The time is a signed 32-bit count of seconds on the wire; one beyond it is no time.
      if (value < INT32_MIN || value > INT32_MAX) {
        args.invalid("ModifiedTime");
      } else {
        modified_time_ = static_cast<int32_t>(value);
      }
    }
  }
  if (!args.ok()) return;
  if (!status()->set_status(view_.view_root(view_root_))) return;
  // Nothing is written through a link or outside the view.
  if (!wqw_view_confined_path(view_root_.string(), scope_)) {
    args.invalid("Scope");
    return;
  }
  const char* upload = request()->upload_pname();
  if (upload == nullptr || upload[0] == '\0') return;
  char target[1024];
  if (!WQW_WQase::get_view_pname(view_root_.string(), scope_, target, *status())) return;
  struct stat before;
  if (::lstat(target, &before) == 0) {
    // A name that differs from the scope in letter case only takes the scope's spelling first.
    char true_name[1024];
    if (fileutl_get_true_pname(target, true_name, sizeof true_name) == 0 &&
        std::strcmp(true_name, target) != 0) {
      facade()->rename_path(true_name, target, *status());
      if (!status()->is_ok()) return;
    }
  }
  // The upload is the request's own file until the response is written: the check-in reads it in place.
  upload_ = upload;
}

void WQW_CheckinRpc::checkin() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "checkin");
  const char* root = view_root_.string();
  char view_path[1024];
  if (!WQW_WQase::get_view_pname(root, scope_, view_path, *status())) return;
  SUM_String tag;
  if (!status()->set_status(view_.tag(tag))) {
    SUM_String name;
    view_.any_name(name);
    status()->format(rpcs_msgs(), k_msg_no_view_tag, name.string());
    return;
  }
  const bool in_sync = facade()->view_cspec_in_sync(tag.string(), *pool(), *status());
  if (!status()->is_ok()) return;
  if (!in_sync) {
    SUM_String name;
    view_.any_name(name);
    status()->format(rpcs_msgs(), k_msg_cspec_not_in_sync, name.string());
    status()->set_status(WCM_STATUS_VIEW_CONFIG_CHANGED);
    return;
  }
  WQW_WQase::VobObjectInfo object{};
  WQW_WQase::resolve_vob_obj(view_path, true, object, *status());
  if (!status()->is_ok()) return;
  const bool needs_merge = WQW_WQase::needs_latest_merge(view_path, &object, *status());
  if (!status()->is_ok()) return;
  if (needs_merge) {
    wqw_write_merge_input_record(*facade(), *this, view_, root, scope_, nullptr, *pool(), *status());
    if (!status()->is_ok()) return;
    status()->format(rpcs_msgs(), k_msg_needs_merge, scope_);
    status()->set_status(k_status_needs_merge);
    return;
  }
  if (const int code = move_to_activity(view_path)) {
    undo_move();
    status()->set_status(code);
    return;
  }
  const char* comment = comment_ != nullptr && comment_[0] != '\0' ? comment_ : nullptr;
  if (comment == nullptr && use_co_comment_) {
    WQW_WQase::CheckoutInfo* checkouts = nullptr;
    int count = 0;
    WCM_Status local;
    facade()->get_checkouts(root, scope_, nullptr, true, true, *pool(), &checkouts, count, local);
    if (local.is_ok() && count > 0 && checkouts[0].comment != nullptr && checkouts[0].comment[0] != '\0') {
      comment = checkouts[0].comment;
    }
  }
  const bool first = series_is_first_;
  if (!status()->set_status(
          vob_utl_set_series_next_op_cached(first ? 1 : 0, series_is_last_ ? 1 : 0, series_id_))) {
    undo_move();
    return;
  }
  if (first && !series_is_last_) {
    WQW_ResultPart part("SeriesId");
    part.add_header("SeriesId", series_id_);
    write_part(part, false);
  }
  const bool is_dir = facade()->is_directory(root, scope_, *status());
  if (!status()->is_ok()) {
    undo_move();
    return;
  }
  // The text checked in: the upload, or without one the view's file.
  const char* source = upload_ != nullptr && !is_dir ? upload_ : view_path;
  bool keep_times = false;
  if (modified_time_ > 0) {
    keep_times = true;
    const int64_t when = modified_time_;
    // The check-in goes on without the time; the message stays with the check-in's result, whose code
    // replaces the failure's.
    if (unix_nt_utime(source, when, when) != 0)
      status()->format(rpcs_msgs(), k_msg_cannot_set_time, view_path);
  }
  // The server's copy of a checked-in file is not kept: the client holds the contents. Where no trigger may
  // run a program that changes the file, the command removes it instead of writing its checked-in text, and
  // its contents are what the client sent: no stamp is needed to tell.
  WCM_Status local;
  const bool snapshot = !is_dir && WQW_WQase::is_snapshot_path(view_path, local);
  const bool remove = snapshot && !CmdChangeBatch::watched(object.vob, VOB_TRTYPE_ON_CHECKIN);
  // The stamp holds what was sent: the view's file holds it after the check-in unless a trigger changed it.
  std::unique_ptr<WQW_FileStamp> stamp;
  if (!is_dir && !remove) {
    stamp.reset(new WQW_FileStamp(view_path));
    stamp->set_stamp(source != view_path ? source : nullptr);
  }
  cmd_checkin_args_t args{};
  args.kind = CMD_CHECKIN_KIND;
  args.area = pool()->get_area();
  args.path = view_path;
  args.comment = comment;
  args.flags = CMD_CHECKIN_SWITCHES | (identical_ ? CMD_CHECKIN_IDENTICAL : 0) |
               (keep_times ? CMD_CHECKIN_PTIME : 0) | (remove ? CMD_CHECKIN_REMOVE_FILE : 0);
  const char* const contents[1] = {source};
  if (source != view_path) args.contents = contents;
  const int code = cmd_checkin(&args);
  status()->set_status(code);
  if (code != 0) {
    undo_move();
    // The command decides again once it holds the repository: a check-in another user made meanwhile on the
    // branch is the merge the test above would have asked for.
    WCM_Status merge_status;
    if (code == TBS_ST_CHECKOUTS_IN_THE_WAY &&
        WQW_WQase::needs_latest_merge(view_path, &object, merge_status) && merge_status.is_ok()) {
      status()->set_status(0);
      wqw_write_merge_input_record(*facade(), *this, view_, root, scope_, nullptr, *pool(), *status());
      if (!status()->is_ok()) return;
      status()->format(rpcs_msgs(), k_msg_needs_merge, scope_);
      status()->set_status(k_status_needs_merge);
      return;
    }
    WCM_Status mastership;
    const bool here = facade()->has_local_mastership(object, mastership);
    if (mastership.is_ok() && !here) {
      status()->set_status(k_status_not_mastered);
      status()->format(rpcs_msgs(), k_msg_not_mastered, view_path);
    } else {
      status()->set_status(code);
      status()->format(rpcs_msgs(), k_msg_checkin_failed, view_path);
    }
    return;
  }
  // A command that wrote the file after all (a trigger type came meanwhile) leaves no stamp to compare with:
  // the contents are sent as changed.
  const bool written = !remove || args.removed == 0;
  const bool changed = (remove && written) || (stamp && stamp->contents_changed());
  if (snapshot && written && unix_nt_access(view_path, F_OK) == 0) {
    fileutl_rm(view_path, 16);
  }
  // The check-in landed: a state that could not be sent is told by the download's own message alone.
  const WCM_Status landed = *status();
  download_checkin_state(facade(), root, scope_, changed, request()->accept_compressed_cleartext(), *this,
                         *pool(), *status());
  if (!status()->is_ok()) *status() = landed;
}

int WQW_CheckinRpc::move_to_activity(const char* view_path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "move_to_activity");
  if (activity_.is_null()) return 0;
  WCM_Status local;
  WQW_WQase::VobObjectInfo object{};
  WQW_WQase::resolve_vob_obj(view_path, true, object, local);
  if (!local.is_ok()) return local.status();
  const SUM_Version version(object.vob, object.dbid);
  SUM_Activity current;
  int code = version.activity(current);
  if (code == TBS_ST_NOT_FOUND) return 0;
  if (code != 0) return code;
  WQW_CommonActivity checkout_activity(current, &view_);
  bool equivalent = false;
  if ((code = activity_.is_equivalent_to(checkout_activity, equivalent)) != 0) return code;
  if (equivalent) return 0;
  SUM_Activity target;
  if (activity_.kind() == WQW_CommonActivity::KIND_ZR_ENTITY) {
    SUM_Activity before;
    code = view_.current_activity(before);
    if (code != 0 && code != TBS_ST_NOT_FOUND) return code;
    WCM_MemPool own;
    facade()->set_activity(view_path, activity_, own, local);
    if (!local.is_ok()) return local.status();
    moved_.view_activity_set = true;
    moved_.view_activity_before = code == 0 ? before : SUM_Activity();
    code = view_.current_activity(target);
  } else {
    code = activity_.oxa_activity(target);
  }
  if (code != 0) return code;
  SUM_String tag;
  if ((code = view_.tag(tag)) != 0) return code;
  code = current.move_change_set_version(version, target, tag.string(), nullptr);
  if (code == 0) {
    moved_.version_moved = true;
    moved_.version = version;
    moved_.from = current;
    moved_.to = target;
  }
  return code;
}

void WQW_CheckinRpc::undo_move() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "undo_move");
  SUM_String tag;
  if (moved_.version_moved && view_.tag(tag) == 0)
    moved_.to.move_change_set_version(moved_.version, moved_.from, tag.string(), nullptr);
  if (moved_.view_activity_set) {
    if (moved_.view_activity_before.is_null())
      view_.unset_activity(0, nullptr);
    else
      view_.set_activity(moved_.view_activity_before, nullptr);
  }
  moved_ = Moved();
}

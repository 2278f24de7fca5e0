/*
 * Fills the argument structure for cmd_utl_mkelem(), calls it and cleans up after it. prepare()
 * must come first: it joins the path, sets times, makes a missing folder, stamps the upload and
 * sets the activity. The caller then adds its own flags through args() and calls run(), and may
 * call remove_server_copy() after a success.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mkelem_record.h"

#include <cerrno>
#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"
#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/vob/vob_utl_series.h"

namespace {

enum { k_msg_no_folder = 35, k_msg_not_made = 36, k_msg_no_time = 182 };

}  // namespace

// paths_ points at this object's own full_, and prepare() points args_ at paths_, so a bytewise
// copy would still refer to the first object's buffers.
WQW_MkelemRecord::WQW_MkelemRecord() : full_(), paths_{full_}, args_() {}

bool WQW_MkelemRecord::prepare(const char* view_root, const char* path, bool directory, const char* upload,
                               const char* eltype, const char* comment, long modified_time,
                               const WQW_CommonActivity& activity, WQW_WQase& facade, WCM_MemPool& pool,
                               WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_MkelemRecord", "prepare");
  if (!WQW_WQase::get_view_pname(view_root, path, full_, status)) return false;
  wqw_check_cmd_area(pool);
  // This clears every field, so flags that a caller sets through args() must be set after
  // prepare(), not before.
  std::memset(&args_, 0, sizeof args_);
  args_.kind = CMD_MKELEM_KIND;
  args_.area = pool.get_area();
  args_.paths = paths_;
  args_.count = 1;
  args_.contents = directory ? nullptr : upload;
  // The text put under control takes the time: the upload, or a folder's own.
  const char* timed = args_.contents != nullptr ? args_.contents : full_;
  // A time of 0 or less leaves both the file times and preserve_time untouched.
  if (modified_time > 0) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("Modified time is %ld", modified_time);
    if (unix_nt_utime(timed, static_cast<int64_t>(modified_time), static_cast<int64_t>(modified_time)) != 0) {
      status.set_status(WCM_STATUS_ERROR);
      status.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_time, full_);
    }
    args_.preserve_time = 1;
  }
  if (directory) {
    args_.directory = 1;
    if (unix_nt_access(full_, 0) != 0) {
      // mkpath's error is read from errno, so what the access test left there must go first; if
      // errno is still 0 after a failure, the general error is used.
      errno = 0;
      if (fileutl_mkpath(full_, 0775, 1) != 0) {
        status.set_status(errno != 0 ? tbs_errno2status(errno) : WCM_STATUS_ERROR);
        status.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_folder, full_, tbs_strerror(status.status()));
        return false;
      }
    }
  } else {
    if (eltype != nullptr && *eltype != '\0') args_.eltype = eltype;
    // What was sent: the view's file holds it after the making unless a trigger changed it.
    stamp_.reset(new WQW_FileStamp(full_));
    stamp_->set_stamp(args_.contents);
  }
  if (comment != nullptr && *comment != '\0') {
    args_.comment = comment;
    args_.comment_mode = CMD_MKELEM_COMMENT_GIVEN;
  } else {
    args_.comment_mode = CMD_MKELEM_NO_COMMENT;
  }
  if (!activity.is_null()) {
    // Without this reset, an earlier failure to set the time would be taken for a failure of
    // set_activity() and end the preparation.
    status.set_status(0);
    facade.set_activity(full_, activity, pool, status);
    if (!status.is_ok()) return false;
  }
  return true;
}

void WQW_MkelemRecord::run(cmd_co_action_proc_t co_proc, void* co_data, bool single_series,
                           WCM_Status& status) {
  if (single_series) {
    char id[VOB_UTL_SERIES_ID_MAX + 1] = "";
    vob_utl_set_series_next_op_cached(1, 1, id);
  }
  // The result replaces whatever status prepare() left, so callers must judge prepare() by its
  // return value and the making by the status after this call.
  status.set_status(cmd_utl_mkelem(&args_, co_proc, co_data));
  if (!status.is_ok()) status.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_not_made, full_);
}

void WQW_MkelemRecord::remove_server_copy(WQW_WQase& facade) const {
  // Both probes use local statuses, so nothing found here can turn a successful making into a
  // failed request. Folders and paths outside a snapshot view are left alone.
  WCM_Status probe;
  if (!WQW_WQase::is_snapshot_path(full_, probe)) return;
  WCM_Status kind;
  if (fileutl_exists(full_, 0) && !facade.is_directory("", full_, kind)) fileutl_rm(full_, 0);
}

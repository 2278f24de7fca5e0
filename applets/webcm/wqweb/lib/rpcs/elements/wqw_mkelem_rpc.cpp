/*
 * Makes one element and reports its state to the client while the making is still running.
 * send_response_body() reads the arguments, handles a name that is already an element, and passes
 * the rest to mkelem(). That method prepares a WQW_MkelemRecord, attaches an observer and runs the
 * making; the observer writes a state into this response for each step it handles. Afterwards the
 * state is sent again if a trigger changed the contents, and the observer's own failures are
 * merged into the request's status.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mkelem_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_co_act.h"
#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_downloads.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mkelem_observer_data.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mkelem_record.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

const char k_class[] = "WQW_MkelemRpc";
enum { k_msg_directory_exists = 26, k_msg_exists = 27 };
// The libraries' internal-error text "Internal error in %s: unexpected value."
constexpr int k_tbs_unexpected = 38;

}  // namespace

void WQW_MkelemRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true) || !check_upload(true, status())) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view_to_change(view_);
  SUM_String root;
  if (args.ok()) status()->set_status(view_.view_root(root));
  const char* comment = args.text_lines("Comment");
  char* activity_text = args.text("Activity");
  const bool no_checkout = args.flag("NoCheckout");
  const bool ci_parent = args.flag("CiParent");
  const char* eltype = args.text("FileEltype");
  const char* scope = args.path("Scope");
  const bool directory = args.flag("IsDir");
  const long execute_permissions = args.optional_integer("ExecutePermissions", 0);
  modified_time_ = args.optional_integer("ModifiedTime", 0);
  if (!args.ok()) return;
  char full[1024];
  if (!WQW_WQase::get_view_pname(root.string(), scope, full, *status())) return;
  WQW_CommonActivity activity;
  if (!status()->set_status(WQW_CommonActivity::construct_from_selector(activity_text, activity, &view_)))
    return;

  WCM_Status own;
  const bool is_element = facade()->is_element(root.string(), scope, own);
  if (is_element) {
    // Asking for a folder that is already a folder element only adds text 26 and leaves the status
    // unset here. A file over a folder, or a folder over a file, goes to the other branch and
    // fails with 1001.
    if (directory && facade()->is_directory(root.string(), scope, own)) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_directory_exists, scope);
    } else {
      status()->set_status(WCM_STATUS_ERROR);
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_exists, scope);
    }
    return;
  }
  if (!directory) {
    const char* upload = request()->upload_pname();
    if (upload == nullptr || *upload == '\0') {
      imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_unexpected,
                 "WQW_MkelemRpc::send_response_body");
      status()->set_status(WCM_STATUS_ERROR);
      return;
    }
    // The making reads the upload itself, inside its hold; the upload goes with the request.
    upload_ = upload;
  }
  // The request's NoCheckout does not become the no_checkout parameter, which is false here; it is
  // inverted into checkout. So NoCheckout 1 gives no_checkout 0, checkin 1 and checkout 0, and the
  // new element is still checked in.
  mkelem(root.string(), scope, comment, activity, directory, false, !no_checkout, true, ci_parent, false,
         eltype != nullptr && *eltype != '\0' ? eltype : nullptr, execute_permissions);
}

void WQW_MkelemRpc::mkelem(const char* view_root, const char* path, const char* comment,
                           const WQW_CommonActivity& activity, bool directory, bool no_checkout,
                           bool checkout, bool checkin, bool ci_parent, bool word44, const char* eltype,
                           long execute_permissions) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "mkelem");
  WQW_MkelemRecord record;
  if (!record.prepare(view_root, path, directory, upload_, eltype, comment, modified_time_, activity,
                      *facade(), *pool(), *status())) {
    return;
  }
  cmd_utl_mkelem_args_t& args = record.args();
  args.no_checkout = no_checkout ? 1 : 0;
  args.checkin = no_checkout ? 0 : (checkin ? 1 : 0);
  args.reserved44 = word44 ? 1 : 0;
  args.make_path = 1;
  args.ci_parent = ci_parent ? 1 : 0;
  args.checkout = checkout ? 1 : 0;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2))
    trace.writeTrace("Ptime setting is %d", args.preserve_time);
  // The observer gets raw pointers to this local structure, to view_root and to observed, so all
  // of them must stay alive until run() returns.
  WQW_MkelemObserverData data;
  data.view = view_;
  data.view_root = view_root;
  data.execute_permissions = execute_permissions;
  data.accept_compressed = request()->accept_compressed_cleartext();
  data.response = this;
  data.facade = facade();
  data.pool = pool();
  // The observer's steps keep their own status: the routine's result would otherwise hide their failures.
  WCM_Status observed;
  data.status = &observed;
  args.observer = &wqw_mkelem_observer;
  args.observer_data = &data;
  WQW_ForcedLatestCoAct co_act(true);
  // The series of one operation is announced (true) before the call, and the observer announces
  // another before each state it sends.
  record.run(co_act.proc(), co_act.proc_data(), true, *status());
  // If the making failed, its own status is kept, and what the observer collected is dropped.
  if (!status()->is_ok()) return;
  // The observer sends its states with the contents marked as unchanged, so contents that a
  // trigger altered need this further download, which passes true.
  if (record.contents_changed()) {
    // The element landed: a state that could not be sent is told by the download's own message alone.
    const WCM_Status landed = *status();
    download_mkelem_state(facade(), view_root, path, record.full_path(), true, 0, false,
                          request()->accept_compressed_cleartext(), *this, *pool(), *status());
    if (!status()->is_ok()) *status() = landed;
  }
  // This comes after the download so that its status handling cannot hide an observer failure. If
  // the element was made but its permissions could not be set, the request reports that failure
  // although the element exists.
  if (!observed.is_ok()) *status() = observed;
  // The server's copy goes only after the download above, which is given the same full path, and
  // only if a checkin was asked for.
  if (args.checkin) record.remove_server_copy(*facade());
}

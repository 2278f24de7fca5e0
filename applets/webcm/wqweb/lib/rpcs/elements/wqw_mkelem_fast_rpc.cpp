/*
 * Makes one element and sends its state to the client once, after the making is over.
 * send_response_body() reads the arguments, refuses a name that is already an element and picks up
 * the upload for a file; mkelem() then has a WQW_MkelemRecord prepare and run the making. On
 * success the execute permissions are set, the state is sent and the server's copy removed, in
 * that order. On failure, if the checkout step left a branch name, the mastership of that branch
 * type is looked up to give a clearer error.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mkelem_fast_rpc.h"

#include <cstdio>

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
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_class[] = "WQW_MkelemFastRpc";
enum { k_msg_exists = 27, k_msg_not_mastered = 189 };
constexpr int k_tbs_unexpected = 38;
constexpr int k_status_not_mastered = 100020;

}  // namespace

void WQW_MkelemFastRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true) || !check_upload(true, status())) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view_to_change(view_);
  SUM_String root;
  if (args.ok()) status()->set_status(view_.view_root(root));
  const char* comment = args.text_lines("Comment");
  char* activity_text = args.text("Activity");
  const char* eltype = args.text("FileEltype");
  const char* scope = args.path("Scope");
  const bool directory = args.flag("IsDir");
  execute_permissions_ = args.optional_integer("ExecutePermissions", 0);
  modified_time_ = args.optional_integer("ModifiedTime", 0);
  if (args.ok() && args.more()) {
    // Each of the four is taken when its line is the next one, in this order; one not given keeps its
    // default.
    no_checkout_ = args.optional_flag("NoCheckout", no_checkout_ != 0) ? 1 : 0;
    // With lines only for Checkin and MakePath, NoCheckout and Master keep their default 0 and the
    // other two take the values sent.
    checkin_ = args.optional_flag("Checkin", checkin_ != 0) ? 1 : 0;
    master_ = args.optional_flag("Master", master_ != 0) ? 1 : 0;
    make_path_ = args.optional_flag("MakePath", make_path_ != 0) ? 1 : 0;
  }
  if (!args.ok()) return;
  char full[1024];
  // The joined name is not used further here: the call stops the request on a scope that cannot be
  // joined to the view root, before the activity and element lookups. The record makes its own
  // join in prepare().
  if (!WQW_WQase::get_view_pname(root.string(), scope, full, *status())) return;
  WQW_CommonActivity activity;
  if (!status()->set_status(WQW_CommonActivity::construct_from_selector(activity_text, activity, &view_)))
    return;

  // The lookup has its own status, so its result does not become the request's when the name is
  // not an element.
  WCM_Status own;
  if (facade()->is_element(root.string(), scope, own)) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_exists, scope);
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
  mkelem(root.string(), scope, comment, activity, directory,
         eltype != nullptr && *eltype != '\0' ? eltype : nullptr);
}

void WQW_MkelemFastRpc::mkelem(const char* view_root, const char* path, const char* comment,
                               const WQW_CommonActivity& activity, bool directory, const char* eltype) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  WQW_MkelemRecord record;
  if (!record.prepare(view_root, path, directory, upload_, eltype, comment, modified_time_, activity,
                      *facade(), *pool(), *status())) {
    return;
  }
  cmd_utl_mkelem_args_t& args = record.args();
  args.no_checkout = no_checkout_;
  // NoCheckout overrides Checkin. A request with NoCheckout 1 and no Checkin line still has
  // checkin_ at its default 1, but 0 is passed.
  args.checkin = no_checkout_ != 0 ? 0 : checkin_;
  args.master = master_;
  args.make_path = make_path_;
  WQW_ForcedLatestCoAct co_act(true);
  // The series is not announced here (false), and no observer is set, so the state is sent below
  // instead of during the call.
  record.run(co_act.proc(), co_act.proc_data(), false, *status());
  if (status()->is_ok()) {
    wqw_set_execute_permissions(view_, execute_permissions_, record.full_path(), *pool(), *status());
    // The element landed: a state that could not be sent is told by the download's own message alone.
    const WCM_Status protection = *status();
    download_mkelem_state(facade(), view_root, path, record.full_path(), record.contents_changed(), 0,
                          !directory, request()->accept_compressed_cleartext(), *this, *pool(), *status());
    // The result of setting the permissions wins over the download's. If the permissions failed
    // and the download worked, the failure is put back; if only the download failed, the good
    // status is put back.
    if (!status()->is_ok() || !protection.is_ok()) *status() = protection;
    record.remove_server_copy(*facade());
  } else if (co_act.branch_name() != nullptr) {
    // Each lookup step runs only if the one before it succeeded: the element's path gives the
    // object, the object and branch name give the type's selector, and the selector gives the type
    // whose mastership is asked.
    WQW_WQase::VobObjectInfo info;
    WCM_Status look;
    WQW_WQase::resolve_vob_obj(record.full_path(), true, info, look);
    char selector[1024];
    if (look.is_ok()) WQW_WQase::get_branch_type_selector(info, co_act.branch_name(), selector, look);
    WQW_WQase::VobObjectInfo type;
    if (look.is_ok()) WQW_WQase::resolve_vob_obj(selector, false, type, look);
    int mastered = 1;
    if (look.is_ok()) look.set_status(SUM_VobObject(type.vob, type.dbid).has_local_mastership(&mastered));
    // A failed lookup replaces the making's status with its own; a mastered type leaves the
    // making's status as it is.
    if (!look.is_ok()) {
      status()->set_status(look.status());
      return;
    }
    if (!mastered) {
      // The selector holds at most 1023 characters, so with the two brackets and the final null it
      // needs 1026 bytes and is not cut.
      char shown[1030];
      std::snprintf(shown, sizeof shown, "<%s>", selector);
      status()->set_status(k_status_not_mastered);
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_not_mastered, record.full_path(), shown);
    }
  }
}

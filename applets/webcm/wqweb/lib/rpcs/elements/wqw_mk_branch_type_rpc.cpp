/*
 * Turns a request's argument lines into one vob_brtype_create() call. send_response_body() clears
 * the status and checks the arguments, then unmarshal_args() finds the repository and fills the
 * fields, and make_branch_type() checks the two numeric choices and creates the type. The steps
 * share only those fields and the request's status, and an error status after the reading stops
 * the making.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mk_branch_type_rpc.h"

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_vob_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/vob/types/vob_brtype.h"
#include "platform/vcstore/vob/vob_obj_change.h"

namespace {

const char k_class[] = "WQW_MkBranchTypeRpc";

// "wqw_rpcs" texts.
enum { k_msg_globalness = 121, k_msg_occurrence = 122, k_msg_vob_tag = 124 };

}  // namespace

void WQW_MkBranchTypeRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (status()->is_ok()) make_branch_type();
}

void WQW_MkBranchTypeRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* tag = args.optional_text("VobTag");
  if (!args.ok()) return;
  if (tag != nullptr) {
    if (!status()->set_status(SUM_Vob::construct_from_pname_or_tag(tag, 1, vob_))) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_vob_tag, tag);
      return;
    }
  } else {
    const char* uuid = args.text("VobUuid");
    if (!args.ok() || !status()->set_status(WQW_GetVobPropertiesRpc::process_vob_uuid(uuid, vob_))) return;
  }
  // These reads are not tested one by one: a failure shows in the request's status, which
  // send_response_body() tests before make_branch_type() uses the fields.
  name_ = args.text("Name");
  comment_ = args.text_lines("Comment");
  globalness_ = args.integer("Globalness");
  acquire_ = args.flag("Acquire");
  occurrence_ = args.integer("Occurrence");
}

void WQW_MkBranchTypeRpc::make_branch_type() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "make_branch_type");
  vob_event_info_t event;
  if (!status()->set_status(vob_event_info_get_curr(0, pool()->get_area(), &event))) return;
  event.comment = const_cast<char*>(comment_);
  // Occurrence is tested before Globalness and each failure returns, so a request with Occurrence
  // 4 and Globalness 3 reports only text 122 and creates nothing.
  if (occurrence_ < 1 || occurrence_ > 3) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_occurrence, occurrence_);
    status()->set_status(WCM_STATUS_ERROR);
    return;
  }
  if (globalness_ < 0 || globalness_ > 2) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_globalness, globalness_);
    status()->set_status(WCM_STATUS_ERROR);
    return;
  }
  tbs_oid_t oid;
  status()->set_status(
      vob_brtype_create(vob_.handle(), name_, occurrence_, globalness_, acquire_ ? 1 : 0, 0, &event, &oid));
}

/*
 * Deletes a branch type or a label type, finding out which of the two the selector names by trying
 * to look it up as each in turn. send_response_body decodes the arguments first and goes on to the
 * deletion only with a good status. The deletion is recorded with an event built from the current
 * command area and the request's comment.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_rm_metadata_type_rpc.h"

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "platform/vcstore/vob/types/vob_brtype.h"
#include "platform/vcstore/vob/types/vob_lbtype.h"
#include "platform/vcstore/vob/vob_obj_change.h"

namespace {

const char k_class[] = "WQW_RmMetadataTypeRpc";

// "wqw_rpcs" 125: a selector that names no branch or label type.
enum { k_msg_no_type = 125 };

}  // namespace

WQW_RmMetadataTypeRpc::~WQW_RmMetadataTypeRpc() = default;

void WQW_RmMetadataTypeRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (status()->is_ok()) removeMetadataType();
}

void WQW_RmMetadataTypeRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  // selector_ and comment_ keep the pointers they are given, without copying the text, and are
  // used later in the same request. A missing Selector fails the status, so the look-up never sees
  // it.
  selector_ = args.text("Selector");
  comment_ = args.optional_text_lines("Comment");
  all_ = args.optional_flag("All", false) ? 1 : 0;
}

void WQW_RmMetadataTypeRpc::removeMetadataType() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "removeMetadataType");
  SUM_BranchType branch_type;
  SUM_LabelType label_type;
  // A failed branch type look-up is not yet an error: its code is replaced by that of the label
  // type look-up, so a label type continues with a good status.
  const bool is_branch_type =
      status()->set_status(SUM_BranchType::construct_from_selector(selector_, SUM_Vob(), 0, branch_type));
  if (!is_branch_type &&
      !status()->set_status(SUM_LabelType::construct_from_selector(selector_, SUM_Vob(), 0, label_type))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_type, selector_);
    return;
  }
  vob_event_info_t event;
  if (!status()->set_status(vob_event_info_get_curr(0, pool()->get_area(), &event))) return;
  // The event wants a writable pointer, hence the cast, and gets an empty text when no comment was
  // sent.
  event.comment = const_cast<char*>(comment_ != nullptr ? comment_ : "");
  if (is_branch_type) {
    status()->set_status(vob_brtype_delete(branch_type.vob(), branch_type.dbid(), all_, 0, &event));
  } else {
    status()->set_status(vob_lbtype_delete(label_type.vob(), label_type.dbid(), all_, 0, &event));
  }
}

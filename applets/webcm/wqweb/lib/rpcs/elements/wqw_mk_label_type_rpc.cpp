/*
 * Creates a label type from a request's arguments. unmarshal_args() resolves the repository into
 * vob_ and stores the other values in fields, and make_label_type() runs only if that left the
 * status good. It then fills the event with the comment, checks the three numeric choices against
 * a table of ranges, and passes everything to vob_lbtype_create(), whose result becomes the
 * request's status.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mk_label_type_rpc.h"

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_vob_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/vob/types/vob_lbtype.h"
#include "platform/vcstore/vob/vob_obj_change.h"

namespace {

const char k_class[] = "WQW_MkLabelTypeRpc";

// "wqw_rpcs" texts.
enum { k_msg_globalness = 121, k_msg_occurrence = 122, k_msg_master_kind = 123, k_msg_vob_tag = 124 };

}  // namespace

WQW_MkLabelTypeRpc::~WQW_MkLabelTypeRpc() = default;

void WQW_MkLabelTypeRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (status()->is_ok()) make_label_type();
}

void WQW_MkLabelTypeRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* tag = args.optional_text("VobTag");
  // A null tag counts as an absent VobTag only once a failed read is ruled out; otherwise the code
  // would go on to ask for VobUuid after an error.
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
  name_ = args.text("Name");
  comment_ = args.text("Comment");
  globalness_ = args.integer("Globalness");
  acquire_ = args.flag("Acquire");
  occurrence_ = args.integer("Occurrence");
  master_kind_ = args.integer("MasterKind");
}

void WQW_MkLabelTypeRpc::make_label_type() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "make_label_type");
  vob_event_info_t event;
  if (!status()->set_status(vob_event_info_get_curr(0, pool()->get_area(), &event))) return;
  // A null comment is copied as an empty string, so a null result here means that the copy failed,
  // not that no comment was given.
  event.comment = WQW_RPC_STRDUP(*pool(), comment_ != nullptr ? comment_ : "", *status());
  if (event.comment == nullptr) return;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1))
    trace.writeTrace("Occurrence = %d, globalness = %d, master kind = %d", occurrence_, globalness_,
                     master_kind_);
  struct Range {
    int value, lowest, highest, message;
  };
  // The table order decides which error is reported. With Occurrence 2, Globalness 3 and
  // MasterKind 0, the first row passes, the second fails (3 > 2) with text 121, and MasterKind is
  // never looked at.
  for (const Range& r :
       {Range{occurrence_, 1, 3, k_msg_occurrence}, Range{globalness_, 0, 2, k_msg_globalness},
        Range{master_kind_, 1, 2, k_msg_master_kind}}) {
    if (r.value < r.lowest || r.value > r.highest) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), r.message, r.value);
      status()->set_status(WCM_STATUS_ERROR);
      return;
    }
  }
  tbs_oid_t oid;
  status()->set_status(vob_lbtype_create(vob_.handle(), name_, occurrence_, globalness_, acquire_ ? 1 : 0,
                                         master_kind_, 0, &event, &oid));
}

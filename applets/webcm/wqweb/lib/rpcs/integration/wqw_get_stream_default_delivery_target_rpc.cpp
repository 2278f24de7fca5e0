/*
 * Follows a stream to its default delivery target and answers with that target's identity. The
 * selector is read and checked first, then one chain of library calls collects everything the
 * reply needs, and the single part is built last. A failure anywhere leaves its code in the
 * request's status and sends no part.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_stream_default_delivery_target_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_oxa_property_parts.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_GetStreamDefaultDeliveryTargetRpc";

}  // namespace

void WQW_GetStreamDefaultDeliveryTargetRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* selector = args.text("Selector");
  if (!args.ok()) return;
  sendDEfaultStreamStream(selector);
}

void WQW_GetStreamDefaultDeliveryTargetRpc::sendDEfaultStreamStream(const char* selector) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendDEfaultStreamStream");
  // The calls must keep this order, as each uses what an earlier one filled in: the selector gives
  // `stream`, that gives `target`, the target's handle gives `vob`, and that gives `replica`. The
  // || chain stops at the first failure, so no unfilled object is used.
  SUM_Stream stream;
  SUM_Stream target;
  SUM_String name;
  SUM_Vob vob;
  tbs_oid_t replica;
  // The stand-in answers a stream without a default target with its not-found code, which goes to the
  // client as it is.
  if (!status()->set_status(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream)) ||
      !status()->set_status(stream.deliver_stream(target)) || !status()->set_status(target.name(name)) ||
      !status()->set_status(SUM_Vob::construct_from_handle(target.vob(), vob)) ||
      !status()->set_status(vob.replica_oid(replica))) {
    return;
  }
  WQW_ResultPart part("StreamDefDeliveryTarget");
  part.add_header_ulong("Dbid", target.dbid());
  part.add_header_oid("Uuid", replica);
  part.add_header_string("Name", name);
  WQW_OxaPropertyParts::write(*this, part, *status());
}

/*
 * Resolves both views before any reset is tried, so a bad argument leaves the deliver alone. The
 * first attempt's code is dropped without touching the status, which is why a request that needs
 * the second mode still answers 0.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_deliver_reset_rpc.h"

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

const char k_class[] = "WQW_DeliverResetRpc";
enum { k_msg_reset_failed = 183 };

}  // namespace

void WQW_DeliverResetRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  SUM_View view;
  SUM_Stream stream;
  if (!unmarshal_args(view, stream)) return;
  if (SUM_Deliver::reset_deliver_view(stream, view, 0) == 0) return;
  const int code = SUM_Deliver::reset_deliver_view(stream, view, 1);
  if (code == 0) return;
  status()->set_status(code);
  SUM_String name;
  stream.any_name(name);
  status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_reset_failed, name.string(), tbs_strerror(code));
}

// Resolves the target view before it reads the second argument, so a bad ViewUuid is reported
// ahead of a missing DevViewUuid. The development view is only a step to its stream and is not
// kept.
bool WQW_DeliverResetRpc::unmarshal_args(SUM_View& view, SUM_Stream& stream) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* target_uuid = args.text("ViewUuid");
  if (!args.ok()) return false;
  SUM_Uuid uuid;
  if (!status()->set_status(SUM_Uuid::construct_from_string(target_uuid, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view))) {
    return false;
  }
  const char* dev_uuid = args.text("DevViewUuid");
  if (!args.ok()) return false;
  SUM_View dev_view;
  return status()->set_status(SUM_Uuid::construct_from_string(dev_uuid, uuid)) &&
         status()->set_status(SUM_View::construct_from_uuid(uuid, dev_view)) &&
         status()->set_status(dev_view.stream(stream));
}

/*
 * Seeds the C generator from the clock, then sets the request's status to 100002 on an even draw
 * and 0 on an odd one.
 */
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_timeout_randomly_rpc.h"

#include <cstdlib>

#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/unix_nt.h"

void WQW_TimeoutRandomlyRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_TimeoutRandomlyRpc", "send_response_body");
  std::srand(static_cast<unsigned>(unix_nt_time(nullptr)));
  status()->set_status(std::rand() % 2 == 0 ? 100002 : 0);
}

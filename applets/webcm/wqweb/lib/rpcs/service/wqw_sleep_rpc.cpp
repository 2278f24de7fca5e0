/*
 * Reads a number of seconds from the request's arguments, holds the request for that long, and
 * then answers with one part that gives the process id in a header.
 */
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_sleep_rpc.h"

#include <unistd.h>

#include <cstdlib>

#include "applets/webcm/wqweb/lib/request/wqw_client_wait.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void WQW_SleepRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_SleepRpc", "send_response_body");
  WQW_ReqArgsParser args(request()->rpcargs());
  char* seconds_text = nullptr;
  args.get_arg("SleepTimeSeconds", &seconds_text, *status());
  if (!status()->is_ok()) return;
  // atoi gives 0 for text without leading digits and 12 for "12abc", so odd text does not fail the
  // request here.
  const int seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 0;
  // Nobody is left to read the part when the client went during the wait.
  if (!wqw_client_wait(seconds)) return;
  WQW_MultipartData part("Pid", wqw_mp::TEXT_PLAIN, nullptr, "", 0);
  part.add_header_int("Pid", static_cast<int>(getpid()));
  write_part(part, true);
}

/*
 * Answers a request with a text that lists a view's loaded objects and their states.
 * send_response_body has unmarshal_args fill the view and the folder set, passes both to
 * compute_state_text, and writes the finished string as a single part. The text is built
 * completely before the part is made, so an exception from the digest can still become an error
 * status with nothing written.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_fetch_frozen_state_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/copyarea/web_view_state_digest.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"

void WQW_FetchFrozenStateRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_FetchFrozenStateRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  SUM_View view;
  std::set<std::string> paths;
  if (!unmarshal_args(view, paths)) return;
  std::string text;
  try {
    text = compute_state_text(view, paths);
  } catch (const WebViewStateDigest::Exception& e) {
    status()->set_error();
    status()->add_text(e.text().c_str());
    return;
  }
  WQW_ResultPart part("FrozenObjectsStates", text.data(), static_cast<int64_t>(text.size()));
  write_part(part, false);
}

bool WQW_FetchFrozenStateRpc::unmarshal_args(SUM_View& view, std::set<std::string>& paths) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_FetchFrozenStateRpc", "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view(view);
  // Repeated folders collapse in the set. With no folder argument the set stays empty, which
  // compute_state_text takes as the whole view.
  while (args.more()) {
    const char* path = args.text("ViewRelPname");
    if (path != nullptr) paths.insert(path);
  }
  return args.ok();
}

std::string WQW_FetchFrozenStateRpc::compute_state_text(const SUM_View& view,
                                                        const std::set<std::string>& paths) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_FetchFrozenStateRpc", "compute_state_text");
  std::string text;
  if (paths.empty()) {
    WebViewStateDigest(view).frozen_objects_text(text);
  } else {
    WebViewStateDigest(view, paths).frozen_objects_text(text);
  }
  return text;
}

/*
 * Lists the views on a stream that are web views, belong to the user and have their root on this
 * machine. The stream's views are walked once, each passes a chain of tests from the registry flag
 * to the file system, and a part is written at once for each that passes all of them. Only
 * failures before the walk reach the status.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_owned_views_on_stream_rpc.h"

#include <memory>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/view/sum_view.h"

void WQW_OwnedViewsOnStreamRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_OwnedViewsOnStreamRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* selector = args.text("StreamSelector");
  if (!args.ok()) return;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("Deliver Stream is %s", selector);
  }
  SUM_Stream stream;
  if (!status()->set_status(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream))) return;
  SUM_ViewIter* listed = nullptr;
  if (!status()->set_status(stream.views(listed))) return;
  // The iterator is ours to delete, and the pointer does so on each way out, also when start
  // fails.
  const std::unique_ptr<SUM_ViewIter> views(listed);
  if (!status()->set_status(views->start())) return;
  for (; !views->at_end(); views->advance()) {
    const SUM_View view = views->current();
    SUM_String tag;
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2) && view.tag(tag, 0) == 0) {
      trace.writeTrace("View being considered %s", tag.string());
    }
    bool web = false;
    // A failed test is compared with 0 and not stored, so one unreadable view is skipped while the
    // request stays good.
    if (view.is_web_view_by_rgy(&web) != 0 || !web) continue;
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("Is a webview");
    bool mine = false;
    if (view.owned_by_me(&mine) != 0 || !mine) continue;
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("Is owned by me");
    SUM_String root;
    if (view.view_root(root) != 0 || !fileutl_exists(root.string(), 1)) continue;
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) trace.writeTrace("On this server");
    SUM_Uuid uuid;
    SUM_String uuid_text;
    // The tag is read again because the earlier read happens only when tracing is on.
    if (view.tag(tag, 0) != 0 || view.uuid(uuid) != 0 || uuid.string(uuid_text) != 0) continue;
    WQW_ResultPart part("ViewFound");
    part.add_header_string("ViewTag", tag);
    part.add_header_string("ViewUuid", uuid_text);
    write_part(part, false);
  }
}

/*
 * Sends the event history of one path in a web view, a page at a time. send_response_body reads
 * the arguments, finds the view by its uuid and refuses a scope that leaves it; sendHistory then
 * follows the facade's cursor and writes two parts per event, the fields first and the comment
 * text second.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_get_history_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

const char k_class[] = "WQW_GetHistoryRpc";

}  // namespace

void WQW_GetHistoryRpc::unmarshal_args(char*& scope, char*& view_uuid) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  // The pointers are handed on without a copy, and a missing argument shows in the status, so the
  // caller tests that before using them.
  scope = args.text("Scope");
  view_uuid = args.text("ViewUuid");
}

void WQW_GetHistoryRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  char* scope = nullptr;
  char* view_uuid = nullptr;
  unmarshal_args(scope, view_uuid);
  if (!status()->is_ok()) return;
  SUM_Uuid uuid;
  SUM_View view;
  SUM_String root;
  // Each call needs the result of the one before, so the chain stops at the first failure.
  if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
      !status()->set_status(view.view_root(root))) {
    return;
  }
  // Needs the view's root, and has to come before the scope is handed to the facade.
  if (wqw_path_leaves_view(root.string(), scope)) {
    wqw_refuse_argument(*status(), "Scope");
    return;
  }
  sendHistory(root.string(), scope);
}

void WQW_GetHistoryRpc::sendHistory(const char* root, const char* scope) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendHistory");
  // Each page lives in a pool of its own, emptied once its parts are out, so that a long history holds one
  // page at a time.
  WCM_MemPool scratch;
  WQW_WQase::HistoryCursorInfo* cursor = nullptr;
  // The null cursor starts the history; each call may hand back one for the next page, and null
  // ends the loop.
  do {
    WQW_WQase::VobEventInfo* events = nullptr;
    int count = 0;
    facade()->get_history(root, scope, true, false, k_page_size, &cursor, scratch, &events, count, *status());
    if (!status()->is_ok() || count == 0) break;
    for (int i = 0; i < count; ++i) {
      const WQW_WQase::VobEventInfo& e = events[i];
      WQW_ResultPart history("History");
      history.add_header_int64("Time", e.time);
      history.add_header("Kind", e.kind);
      history.add_header("CreatedUser", e.user);
      history.add_header("Host", e.host);
      history.add_header("Object", e.object);
      history.add_header("Version", e.version);
      // An event without a comment, or one whose cleaned copy is null, still gets its
      // HistoryComment part, with an empty body, so the parts stay in pairs.
      const char* comment = WQW_WQase::removeCR(e.comment != nullptr ? e.comment : "", scratch);
      if (comment == nullptr) comment = "";
      WQW_ResultPart text("HistoryComment", comment, static_cast<int64_t>(std::strlen(comment)));
      // Nobody reads a failed stream: the history ends there.
      if (write_part(history, false) || write_part(text, false)) {
        facade()->end_history(&cursor);
        return;
      }
    }
    // events and the cleaned comments were made in scratch, so it is emptied only after the whole
    // page is written.
    scratch.free();
  } while (cursor != nullptr);
  // Still set only after a break, on an error or an empty page; the cursor must be ended here
  // then.
  if (cursor != nullptr) facade()->end_history(&cursor);
}

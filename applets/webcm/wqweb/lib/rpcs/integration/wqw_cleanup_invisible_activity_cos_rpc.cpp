/*
 * Works in two phases. The first reads the arguments and resolves the view root, the activity and
 * its checkout listing, and a failure there ends the request before a part is written or a
 * checkout touched. The second tests the client's elements one by one, writes the part, and then
 * walks the listing to cancel checkouts. The cancelling method compares paths with view_root_, so
 * that member must be filled before it is called.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_cleanup_invisible_activity_cos_rpc.h"

#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/view/view_inval.h"
#include "platform/vcstore/vob/tbs_pname.h"

namespace {

const char k_class[] = "WQW_CleanupInvisibleActivityCOsRpc";

enum { k_msg_uncheckout_failed = 16 };

}  // namespace

void WQW_CleanupInvisibleActivityCOsRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view(view_);
  char* selector = args.text("Activity");
  std::vector<const char*> elements;
  while (args.ok() && args.more()) {
    const char* element = args.text("PerElementList");
    if (args.ok()) elements.push_back(element);
  }
  if (!args.ok()) return;
  // Rewrites the selector in place before it is resolved: "a/b" becomes "a\b", and an empty one is
  // left as it is.
  for (char* c = selector; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
  if (!status()->set_status(view_.view_root(view_root_))) return;
  WQW_CommonActivity activity;
  // An empty selector skips the look-up, so the default-built activity goes on to oxa_activity,
  // whose code then answers the request.
  if (selector[0] != '\0' &&
      !status()->set_status(WQW_CommonActivity::construct_from_selector(selector, activity, &view_))) {
    return;
  }
  SUM_Activity oxa;
  if (!status()->set_status(activity.oxa_activity(oxa))) return;
  WQW_WQase::CheckoutInfo* checkouts = nullptr;
  int count = 0;
  facade()->get_activity_checkouts(oxa, *pool(), &checkouts, count, *status());
  if (!status()->is_ok()) return;

  // The elements the client believes checked out that the view holds no checkout of; a look-up's failure is
  // the answer, not the request's status.
  WQW_ResultPart part("RpcResult");
  bool any = false;
  for (const char* element : elements) {
    WCM_Status local;
    char joined[1024];
    if (!WQW_WQase::get_view_pname(view_root_.string(), element, joined, local) ||
        cmd_resolve_checkout(joined, 1, 0, nullptr, nullptr) != 0) {
      part.add_header("ElementPname", element);
      any = true;
    }
  }
  // With nothing to name, no part is written at all, so a client has to read a missing part as an
  // empty list.
  if (any) write_part(part, false);

  for (int i = 0; i < count; ++i) {
    if (checkouts[i].path != nullptr && tbs_pname_contains_version_suffix(checkouts[i].path) &&
        !uncheckout_item_at_server(checkouts[i].path)) {
      return;
    }
  }
}

bool WQW_CleanupInvisibleActivityCOsRpc::uncheckout_item_at_server(const char* path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "uncheckout_item_at_server");
  // A checkout of this view is named below its root and joined again as every client path is; another
  // view's is named in that view's copy area, as the listing gives it.
  const std::string root = view_root_.string();
  char joined[1024];
  const char* target = path;
  // With root "/v/web", the path "/v/web/src/a.c" has '/' at index 6 and "src/a.c" is joined to
  // the root again. "/v/web2/a.c" shares the prefix but has '2' there, so it is used as given. The
  // index is read only after the prefix matched, so it lies within the string.
  if (std::strncmp(path, root.c_str(), root.size()) == 0 && path[root.size()] == '/') {
    if (!WQW_WQase::get_view_pname(root.c_str(), path + root.size() + 1, joined, *status())) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_uncheckout_failed, path);
      return false;
    }
    target = joined;
  }
  cmd_checkin_args_t args{};
  args.kind = CMD_UNCHECKOUT_KIND;
  args.area = pool()->get_area();
  args.path = target;
  int code = cmd_uncheckout(&args);
  // The view is invalidated only after a successful cancellation. A code from the tag look-up or
  // the invalidation also makes the method return false, although the checkout is already
  // cancelled by then.
  if (code == 0) {
    SUM_String tag;
    code = view_.tag(tag);
    if (code == 0) code = view_inval_view(tag.string(), 1, nullptr);
  }
  status()->set_status(code);
  if (code != 0) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_uncheckout_failed, path);
    return false;
  }
  return true;
}

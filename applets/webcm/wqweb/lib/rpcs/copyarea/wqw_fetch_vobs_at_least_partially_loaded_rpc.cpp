/*
 * Reports which VOBs the load scopes of a view lead to. send_response_body turns the view argument
 * into a root path and a tag; get_vobs uses the tag to fetch the scopes and the root to resolve
 * each one to a VOB. Tags are gathered first and written afterwards, so a scope that fails on the
 * way leaves no partial list.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_fetch_vobs_at_least_partially_loaded_rpc.h"

#include <sstream>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

const char k_class[] = "WQW_FetchVobsAtLeastPartiallyLoadedRpc";

}  // namespace

void WQW_FetchVobsAtLeastPartiallyLoadedRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  SUM_View view;
  args.view(view);
  if (!args.ok()) return;
  SUM_String root;
  SUM_String tag;
  if (!status()->set_status(view.view_root(root)) || !status()->set_status(view.tag(tag, 0))) return;
  get_vobs(root.string(), tag.string());
}

void WQW_FetchVobsAtLeastPartiallyLoadedRpc::get_vobs(const char* view_root, const char* view_tag) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_vobs");
  const char* scopes = facade()->get_view_load_scopes(view_tag, *pool(), *status());
  // A null list with a good status is not an error: the operation ends successfully without a
  // part.
  if (!status()->is_ok() || scopes == nullptr) return;
  std::vector<std::string> tags;
  std::istringstream lines(scopes);
  for (std::string scope; std::getline(lines, scope);) {
    if (scope.empty()) continue;
    char path[1024];
    if (!WQW_WQase::get_view_pname(view_root, scope.c_str(), path, *status())) return;
    WQW_WQase::VobObjectInfo info;
    WQW_WQase::resolve_vob_obj(path, true, info, *status());
    if (!status()->is_ok()) return;
    SUM_Vob vob;
    SUM_String tag;
    if (!status()->set_status(SUM_Vob::construct_from_handle(info.vob, vob)) ||
        !status()->set_status(vob.tag(tag))) {
      return;
    }
    std::string text = tag.string();
    // Converted before the comparison below, so that tags are compared in the same form in which
    // they are sent.
    WQW_WQase::convert_pname_to_global(&text[0]);
    // A linear search keeps the order of first appearance: scopes in VOBs /a, /b and /a again
    // leave /a, /b.
    bool seen = false;
    for (const std::string& earlier : tags) seen = seen || earlier == text;
    if (!seen) tags.push_back(text);
  }
  for (const std::string& tag : tags) {
    WQW_ResultPart part("VobFound");
    part.add_header("VobTag", tag.c_str());
    if (!WQW_PropertyGroups::write(*this, part, *status())) return;
  }
}

/*
 * Moves one version from the change set of one activity to that of another, within a view.
 * unmarshal_args checks the arguments and copies them into the members, and marshal_args, run only
 * if the status is still good, resolves them and does the move itself. The version comes either
 * from a selector or from a path and a version tag, and an empty version_selector_ is what sends
 * marshal_args down the path branch. The result is the status alone, as no part is written.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_move_version_to_activity_rpc.h"

#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_MoveVersionToActivityRpc";
enum { k_msg_not_oxa_enabled = 167 };

// "/" turned into a backslash in place.
char* to_backslashes(char* text) {
  WQW_WQase::convert_pname_to_local(text);
  return text;
}

}  // namespace

void WQW_MoveVersionToActivityRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  check_rpcargs(status(), false);
  unmarshal_args();
  if (status()->is_ok()) marshal_args();
}

void WQW_MoveVersionToActivityRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view(view_);
  char* selector = args.optional_text("VersionSelector");
  char* element = nullptr;
  char* version = nullptr;
  // VersionTag is required only when no selector came; with a selector, neither it nor ElemPath is
  // read.
  if (selector == nullptr) {
    element = args.optional_text("ElemPath");
    version = args.text("VersionTag");
  }
  char* source = args.text("SrcActivityScope");
  char* destination = args.text("DestActivityScope");
  if (!args.ok()) return;
  // Tested after ok(), so a missing required argument is reported ahead of a missing choice
  // between selector and path.
  if (selector == nullptr && element == nullptr) {
    args.invalid("VersionSelector");
    return;
  }
  version_selector_ = SUM_String(to_backslashes(selector));
  element_path_ = SUM_String(to_backslashes(element));
  version_tag_ = SUM_String(to_backslashes(version));
  source_selector_ = SUM_String(to_backslashes(source));
  destination_selector_ = SUM_String(to_backslashes(destination));
}

void WQW_MoveVersionToActivityRpc::marshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "marshal_args");
  SUM_String root;
  // The root is read for both forms, so a failure here ends a request by selector as well.
  if (!status()->set_status(view_.view_root(root))) return;
  WQW_WQase::VobObjectInfo info;
  if (version_selector_.length() == 0) {
    // The client's path is joined to the view's root before anything looks at it.
    char joined[1024];
    if (!WQW_WQase::get_view_pname(root.string(), element_path_.string(), joined, *status())) return;
    const bool vob_root = facade()->is_vob_root("", joined, *status());
    if (!status()->is_ok()) return;
    // The server names versions with "/" separators throughout.
    std::string version_path =
        std::string(joined) + (vob_root ? "/." : "") + facade()->get_ver_ext_string() + version_tag_.string();
    for (char& c : version_path) {
      if (c == '\\') c = '/';
    }
    WQW_WQase::resolve_vob_obj(version_path.c_str(), true, info, *status());
  } else {
    WQW_WQase::resolve_vob_obj(version_selector_.string(), false, info, *status());
  }
  if (!status()->is_ok()) return;
  const SUM_Version version(info.vob, info.dbid);
  WQW_CommonActivity source;
  WQW_CommonActivity destination;
  if (!status()->set_status(
          WQW_CommonActivity::construct_from_selector(source_selector_.string(), source, &view_)) ||
      !status()->set_status(
          WQW_CommonActivity::construct_from_selector(destination_selector_.string(), destination, &view_))) {
    return;
  }
  SUM_String tag;
  if (!status()->set_status(view_.tag(tag, 0))) return;
  SUM_Activity source_activity;
  if (!status()->set_status(source.oxa_activity(source_activity))) return;
  SUM_Activity destination_activity;
  // The code is held back from status() because "not found" gets its own answer here: the old text
  // is cleared before the code and message 167 are set. Other codes pass through unchanged, as do
  // those for the source activity above.
  const int code = destination.oxa_activity(destination_activity);
  if (code == WCM_STATUS_NOT_FOUND) {
    SUM_String headline;
    destination.headline(headline);
    status()->clear();
    status()->set_status(WCM_STATUS_NOT_FOUND);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_not_oxa_enabled, headline.string());
    return;
  }
  if (!status()->set_status(code)) return;
  status()->set_status(
      source_activity.move_change_set_version(version, destination_activity, tag.string(), nullptr));
}

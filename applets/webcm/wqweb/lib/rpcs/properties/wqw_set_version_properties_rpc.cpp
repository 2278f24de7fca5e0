/*
 * Changes the comment and the checkout reservation of one version in a view. The uuid gives the
 * view, the view root and the scope give a path, and a version string, when used, is appended to
 * that path before it is resolved to object_. The comment goes through the facade, while the
 * reservation goes straight to the repository library with data read from the checkout itself. One
 * status runs through all steps, so the reservation is not tried after the comment has failed.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_version_properties_rpc.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_obj_change.h"

namespace {

const char k_class[] = "WQW_SetVersionPropertiesRpc";

// "wqw_rpcs" texts of a view uuid that makes no view.
enum { k_msg_bad_uuid = 18, k_msg_no_view = 19 };
enum { k_comment = 1, k_reserved = 2 };

}  // namespace

WQW_SetVersionPropertiesRpc::~WQW_SetVersionPropertiesRpc() = default;

void WQW_SetVersionPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;
  // version_string_ is read only when UseVersionString is set, so the trace guards against a null
  // there.
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
    trace.writeTrace(
        "Elem Scope = %s, view uuid = %s, mask = %x, use version string = %d, version string = %s", scope_,
        view_uuid_, general_mask_, use_version_string_ ? 1 : 0,
        version_string_ != nullptr ? version_string_ : "");
  }
  SUM_Uuid uuid;
  if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid_, uuid))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_bad_uuid, view_uuid_);
    return;
  }
  if (!status()->set_status(SUM_View::construct_from_uuid(uuid, view_))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_view, view_uuid_);
    return;
  }
  SUM_String root;
  if (!status()->set_status(view_.view_root(root))) return;
  // A scope must name something inside the view: ".." or a link leading out is refused first.
  if (wqw_path_leaves_view(root.string(), scope_)) {
    wqw_refuse_argument(*status(), "Scope");
    return;
  }
  char path[1024];
  if (!WQW_WQase::get_view_pname(root.string(), scope_, path, *status())) return;
  // Without a version string the scope's own path is resolved. With one, the suffix and the string
  // are appended: "/v/a.c", a suffix "@@" and "/main/3" would give "/v/a.c@@/main/3".
  if (use_version_string_) {
    char suffix[1024];
    if (!wqw_element_suffix(*facade(), root.string(), scope_, suffix, *status())) return;
    // sizeof path is the size of the whole buffer, 1024, not the room left. A nonzero return is
    // reported as text too long, so a cut-off name is never resolved to some other object.
    if (strutl_concat(path, suffix, sizeof path) != 0 ||
        strutl_concat(path, version_string_ != nullptr ? version_string_ : "", sizeof path) != 0) {
      status()->set_status(WCM_STATUS_TEXT_TOO_LONG);
      return;
    }
    // The conversion works in place on the finished name, so it has to follow both appends.
    WQW_WQase::convert_pname_to_global(path);
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Version string = %s", path);
  }
  WQW_WQase::resolve_vob_obj(path, true, object_, *status());
  if (!status()->is_ok()) return;
  if ((general_mask_ & (k_comment | k_reserved)) != 0) set_general_properties();
}

void WQW_SetVersionPropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  scope_ = args.text("Scope");
  view_uuid_ = args.text("ViewUuid");
  general_mask_ = args.integer("GeneralMask");
  if ((general_mask_ & k_comment) != 0) description_ = args.text_lines("GeneralDescription");
  if ((general_mask_ & k_reserved) != 0) reserved_ = args.flag("GeneralCheckoutReserved");
  // The flag is read on every request, whatever the mask says; the string is read only when the
  // flag is true.
  use_version_string_ = args.flag("UseVersionString");
  if (use_version_string_) version_string_ = args.text("VersionString");
}

void WQW_SetVersionPropertiesRpc::set_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_general_properties");
  const bool traced = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1);
  if ((general_mask_ & k_comment) != 0) {
    if (traced) trace.writeTrace("Setting comment");
    facade()->setGeneralProperties(&object_, view_, *pool(), description_, *status());
  }
  // setGeneralProperties returns nothing, so the status tells whether it failed. When the comment
  // bit is clear the status is still good from the resolving step.
  if ((general_mask_ & k_reserved) != 0 && status()->is_ok()) {
    if (traced) trace.writeTrace("Changing checkout status");
    change_reservation();
  }
}

void WQW_SetVersionPropertiesRpc::change_reservation() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "change_reservation");
  vob_ckout_info_t checkout{};
  // The checkout record supplies both the branch to change and the uuid of the view holding the
  // checkout.
  if (!status()->set_status(vob_ver_get_ckout_info(object_.vob, object_.dbid, &checkout))) return;
  SUM_View holder;
  SUM_String tag;
  // The tag comes from the view in the checkout record, not from view_, because the request may
  // name a different view from the one holding the checkout.
  if (!status()->set_status(SUM_View::construct_from_uuid(SUM_Uuid(checkout.view), holder)) ||
      !status()->set_status(holder.tag(tag, 0))) {
    return;
  }
  vob_event_info_t event;
  if (!status()->set_status(vob_event_info_get_curr(0, pool()->get_area(), &event))) return;
  // The comment is replaced after the event has been filled, as filling it later would overwrite
  // the empty text. The field points at a literal, so nothing may write through it.
  event.comment = const_cast<char*>("");
  const bool traced = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1);
  // Both calls take the same arguments, and the flag alone picks the direction: mask 2 with a
  // false flag unreserves the checkout and leaves the version's comment alone.
  if (reserved_) {
    if (traced) trace.writeTrace("Calling reserve");
    status()->set_status(vob_branch_reserve(object_.vob, checkout.branch, &checkout, tag.string(), &event));
  } else {
    if (traced) trace.writeTrace("Calling unreserve");
    status()->set_status(vob_branch_unreserve(object_.vob, checkout.branch, &checkout, tag.string(), &event));
  }
}

/*
 * Sends the two sections of a view's config spec, element rules first and load rules second, each
 * as its own part. unmarshal_args turns the uuid argument into view_, whose tag is then the key
 * for both lookups in the facade. Problems with the argument, the view or the tag end the request
 * early, whereas a failed section lookup is merged into the request's status and does not return
 * at that point.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_get_config_spec_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_oxa_property_parts.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_GetConfigSpecRpc";
// wqw_rpcs texts.
enum { k_rpcs_no_view_uuid = 17, k_rpcs_bad_uuid = 18, k_rpcs_no_view = 19, k_rpcs_no_tag = 20 };

// Carries a section's failure into the request's status: the first failing code stays, every text is kept.
void keep_failure(const WCM_Status& section, WCM_Status& status) {
  if (section.text() != nullptr) status.add_text(section.text());
  if (!section.is_ok() && status.is_ok()) status.set_status(section.status());
}

}  // namespace

void WQW_GetConfigSpecRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  unmarshal_args();
  if (!status()->is_ok()) return;
  SUM_String tag;
  if (!status()->set_status(view_.tag(tag, 0))) {
    SUM_String name;
    view_.any_name(name);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_no_tag, name.string());
    return;
  }
  // Each lookup gets its own status, so a failure of the first cannot affect the second or be
  // overwritten by it.
  WCM_Status elements_status;
  WCM_Status loads_status;
  const char* elements = facade()->get_view_version_rules(tag.string(), *pool(), elements_status);
  const char* loads = facade()->get_view_load_rules(tag.string(), *pool(), loads_status);
  // The order decides which code survives: if the elements fail with 5 and the loads with 7, the
  // request ends with 5 and the texts of both.
  keep_failure(elements_status, *status());
  keep_failure(loads_status, *status());
  // strlen below needs a real string, so a section without text becomes an empty body.
  if (elements == nullptr) elements = "";
  if (loads == nullptr) loads = "";
  WQW_ResultPart element_part("CspecElemSection", elements, static_cast<int64_t>(std::strlen(elements)));
  if (!WQW_OxaPropertyParts::write(*this, element_part, *status())) return;
  WQW_ResultPart load_part("CspecLoadSection", loads, static_cast<int64_t>(std::strlen(loads)));
  WQW_OxaPropertyParts::write(*this, load_part, *status());
}

// The outcome is reported only through the status, which the caller must test before it uses
// view_.
void WQW_GetConfigSpecRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* text = args.text("ViewUuid");
  // Checked before text is used, since a missing argument leaves no uuid to parse or to quote in
  // the later messages.
  if (!args.ok()) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_no_view_uuid);
    return;
  }
  SUM_Uuid uuid;
  if (!status()->set_status(SUM_Uuid::construct_from_string(text, uuid))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_bad_uuid, text);
    return;
  }
  if (!status()->set_status(SUM_View::construct_from_uuid(uuid, view_))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_no_view, text);
  }
}

/*
 * Answers a request for the properties of one version in two stages. send_response_body turns the
 * scope, the view and the optional version string into a single version path and resolves it to a
 * repository object; send_version_properties then runs the groups picked by the mask against that
 * object. No property part is written until the path has resolved. The group methods return
 * nothing, so failures travel through the shared status(), which has to be tested before the next
 * step. Fetching and formatting shared with other property operations is left to
 * WQW_PropertyGroups.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_version_properties_rpc.h"

#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_GetVersionPropertiesRpc";

// The bits combine: 0x11 asks for the general properties and the handle. Bits outside these five
// are ignored.
enum { k_general = 0x01, k_protection = 0x02, k_custom = 0x04, k_labels = 0x08, k_handle = 0x10 };

}  // namespace

// Static, with pool and status passed in, so it can be called without an instance of this
// operation. The names last only as long as the caller's pool.
void WQW_GetVersionPropertiesRpc::get_label_properties(const WQW_WQase::VobObjectInfo& object,
                                                       WCM_MemPool& pool, int& count, char (**labels)[256],
                                                       WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_label_properties");
  WQW_PropertyGroups::label_names(object, pool, count, labels, status);
}

void WQW_GetVersionPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  // Cleared a second time so that nothing left behind by the argument check can make the is_ok
  // tests below fail.
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  // The four reads are tested together by args.ok(), so none of the values may be used before that
  // test.
  char* scope = args.text("Scope");
  char* view_uuid = args.text("ViewUuid");
  const int mask = args.integer("WhichCategories");
  const char* use_text = args.text("UseVersionString");
  if (!args.ok()) return;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Use version string = %s", use_text);
  const bool use_version_string = text_is_true(use_text);
  const char* version_string = nullptr;
  if (use_version_string) {
    version_string = args.text("VersionString");
    if (!args.ok()) return;
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("version string = %s", version_string);
  }
  // There are two formats because version_string is still null outside version-string mode and
  // must not reach a %s.
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
    if (use_version_string) {
      trace.writeTrace("Elem Scope = %s, view uuid = %s, use version string = %d, version string = %s", scope,
                       view_uuid, 1, version_string);
    } else {
      trace.writeTrace("Elem Scope = %s, view uuid = %s, use version string = %d", scope, view_uuid, 0);
    }
  }

  SUM_Uuid uuid;
  SUM_View view;
  SUM_String root;
  // Each call needs the result of the one before: text to uuid, uuid to view, view to root. The ||
  // stops at the first failure, with its code already in the status.
  if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
      !status()->set_status(view.view_root(root))) {
    return;
  }
  // Tested before the scope is joined to the root, so a scope that leaves the view ends as a
  // refused argument and is never resolved.
  if (wqw_path_leaves_view(root.string(), scope)) {
    wqw_refuse_argument(*status(), "Scope");
    return;
  }
  char version_path[1024];
  if (!WQW_WQase::get_view_pname(root.string(), scope, version_path, *status())) return;
  if (use_version_string) {
    // The version string follows the element's own name: the scope with its element suffix.
    char suffix[1024];
    if (!wqw_element_suffix(*facade(), root.string(), scope, suffix, *status())) return;
    // With the suffix "^^" and the version string "/trunk/2", a path ending in "foo.c" becomes
    // "foo.c^^/trunk/2". A failed concat ends the request, because a path cut short could name a
    // different version.
    if (strutl_concat(version_path, suffix, sizeof version_path) != 0 ||
        strutl_concat(version_path, version_string, sizeof version_path) != 0) {
      status()->set_status(WCM_STATUS_TEXT_TOO_LONG);
      return;
    }
    WQW_WQase::convert_pname_to_global(version_path);
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Version string = %s", version_path);
  WQW_WQase::VobObjectInfo version;
  WQW_WQase::resolve_vob_obj(version_path, true, version, *status());
  if (!status()->is_ok()) return;
  send_version_properties(version, version_path, view, mask);
}

// Status is tested between groups because it is the only sign that one has failed. A mask with
// none of the five bits writes no part and leaves the status good.
void WQW_GetVersionPropertiesRpc::send_version_properties(const WQW_WQase::VobObjectInfo& version,
                                                          char* version_path, const SUM_View& view,
                                                          int mask) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_version_properties");
  if ((mask & k_general) != 0) {
    send_general_properties(version, view);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_labels) != 0) {
    send_label_properties(version);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_protection) != 0) {
    send_protection_properties(version);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_custom) != 0) {
    send_custom_properties(version, version_path);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_handle) != 0) send_version_handle(version);
}

// Headers are gathered in one part that is written only at the end, so a failure halfway, for
// example in the checkout lookup, leaves no partial "GeneralProps" in the response.
void WQW_GetVersionPropertiesRpc::send_general_properties(const WQW_WQase::VobObjectInfo& version,
                                                          const SUM_View& view) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_general_properties");
  char name[1024];
  char* kind = nullptr;
  vob_event_info_t creation;
  facade()->getGeneralProperties(version, view, *pool(), name, &kind, creation, *status());
  if (!status()->is_ok()) return;
  WQW_ResultPart part("GeneralProps");
  WQW_PropertyGroups::add_creation_headers(part, name, kind, creation);
  if (!WQW_PropertyGroups::add_version_headers(part, version, *status())) return;
  int checked_out = 0;
  if (!status()->set_status(vob_ver_is_checked_out(version.vob, version.dbid, &checked_out))) return;
  part.add_header("IsCheckedOut", checked_out != 0 ? "true" : "false");
  // The checkout record holds only the uuid of the view, so its tag takes two more lookups. If
  // either fails the whole group fails, even though the other headers are ready.
  if (checked_out != 0) {
    vob_ckout_info_t checkout;
    SUM_View holder;
    SUM_String holder_tag;
    if (!status()->set_status(vob_ver_get_ckout_info(version.vob, version.dbid, &checkout)) ||
        !status()->set_status(SUM_View::construct_from_uuid(SUM_Uuid(checkout.view), holder)) ||
        !status()->set_status(holder.tag(holder_tag))) {
      return;
    }
    part.add_header("CheckoutReserved", checkout.reserved != 0 ? "true" : "false");
    part.add_header_string("CheckoutViewName", holder_tag);
  }
  WQW_PropertyGroups::write(*this, part, *status());
}

void WQW_GetVersionPropertiesRpc::send_label_properties(const WQW_WQase::VobObjectInfo& version) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_label_properties");
  WQW_PropertyGroups::send_labels(*this, version, "VersionLabelValue", *pool(), *status());
}

void WQW_GetVersionPropertiesRpc::send_protection_properties(const WQW_WQase::VobObjectInfo& version) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_protection_properties");
  WQW_PropertyGroups::send_protection(*this, *facade(), version, "ProtectionProps",
                                      WQW_PropertyGroups::DIR_AS_TRUE_FALSE, *status());
}

void WQW_GetVersionPropertiesRpc::send_custom_properties(const WQW_WQase::VobObjectInfo& version,
                                                         char* version_path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_custom_properties");
  WQW_PropertyGroups::send_custom(*this, *facade(), version, version_path, "CustomAttrTypeValue",
                                  "CustomHLinkList", *pool(), *status());
}

// The repository calls take a dbid together with its repository, so the number alone does not
// identify a version. The replica uuid is sent beside it for that reason.
void WQW_GetVersionPropertiesRpc::send_version_handle(const WQW_WQase::VobObjectInfo& version) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_version_handle");
  tbs_uuid_t replica;
  if (!status()->set_status(vob_ob_get_replica_uuid(version.vob, &replica))) return;
  char text[TBS_UUID_STR_SIZE];
  WQW_ResultPart part("VersionHandle");
  part.add_header("Uuid", tbs_uuid_to_str(&replica, text));
  part.add_header_ulong("Dbid", version.dbid);
  WQW_PropertyGroups::write(*this, part, *status());
}

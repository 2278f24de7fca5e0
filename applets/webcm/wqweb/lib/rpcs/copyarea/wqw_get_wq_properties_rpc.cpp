/*
 * Serves a property page: it resolves one path in a view twice, once to the selected version and
 * once to the element behind it, then writes the property groups a bit mask asks for. Arguments
 * are read strictly in line order, and the path is checked against the view root before anything
 * is resolved from it. General properties and labels describe the version; protection and custom
 * attributes describe the element. The request status links the stages: after a failure nothing
 * further is resolved or sent.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_get_wq_properties_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_GetWQPropertiesRpc";

// Bits combine freely: a mask of 9 (0x01 + 0x08) asks for the general group and the labels.
enum { k_general = 0x01, k_protection = 0x02, k_custom = 0x04, k_labels = 0x08 };

}  // namespace

// Each call consumes one line from the parser, whatever its name, so callers must ask for the
// arguments in the order the client writes them.
char* WQW_GetWQPropertiesRpc::exact_arg(WQW_ReqArgsParser& args, const char* name, WCM_MemPool& pool,
                                        WCM_Status& status) {
  char* line_name = nullptr;
  char* value = nullptr;
  args.next_arg(line_name, &value, status);
  if (!status.is_ok()) return nullptr;
  // A null name counts as a mismatch too, so strcmp is not reached with it.
  if (line_name == nullptr || std::strcmp(line_name, name) != 0) {
    status.set_status(WCM_STATUS_ERROR);
    return nullptr;
  }
  return WQW_RPC_STRDUP(pool, value, status);
}

// Each argument is read only when the one before it was obtained, so the first failure's status is
// not overwritten by a later read. The mask is then 0, but the caller stops on the status before
// using it.
void WQW_GetWQPropertiesRpc::unmarshal_args(char*& scope, char*& view_uuid, int& mask) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  scope = nullptr;
  view_uuid = nullptr;
  WQW_ReqArgsParser args(request()->rpcargs());
  scope = exact_arg(args, "Scope", *pool(), *status());
  if (scope != nullptr) view_uuid = exact_arg(args, "ViewUuid", *pool(), *status());
  // The third line is named exactly too; a missing one is refused alike.
  const char* categories =
      view_uuid != nullptr ? exact_arg(args, "WhichCategories", *pool(), *status()) : nullptr;
  mask = categories != nullptr ? text_to_int(categories) : 0;
}

void WQW_GetWQPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  char* scope = nullptr;
  char* view_uuid = nullptr;
  int mask = 0;
  unmarshal_args(scope, view_uuid, mask);
  if (!status()->is_ok()) return;

  SUM_Uuid uuid;
  SUM_View view;
  SUM_String root;
  // Three dependent look-ups: text to uuid, uuid to view, view to its root. The first failure ends
  // the chain and is the one reported.
  if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
      !status()->set_status(view.view_root(root))) {
    return;
  }
  // Must come before the path is joined to the root below; a scope reaching outside the view is
  // refused by argument name.
  if (wqw_path_leaves_view(root.string(), scope)) {
    wqw_refuse_argument(*status(), "Scope");
    return;
  }
  char version_path[1024];
  WQW_WQase::VobObjectInfo version;
  // First resolution: the path as the view shows it, giving the version.
  if (!WQW_WQase::get_view_pname(root.string(), scope, version_path, *status())) return;
  WQW_WQase::resolve_vob_obj(version_path, true, version, *status());
  if (!status()->is_ok()) return;

  char element_name[1024];
  char element_path[1024];
  WQW_WQase::VobObjectInfo element;
  // Second resolution: the scope is turned into its element's name, which is then placed under the
  // view root and resolved like the version was. Both must succeed before the first group is
  // written.
  if (!wqw_scope_element_path(*facade(), root.string(), scope, element_name, *status()) ||
      !WQW_WQase::get_view_pname(root.string(), element_name, element_path, *status())) {
    return;
  }
  WQW_WQase::resolve_vob_obj(element_path, true, element, *status());
  if (!status()->is_ok()) return;
  send_WQ_properties(version, element, element_path, view, mask);
}

// The order of the tests fixes the order of the parts in the reply, not the bit values: a mask of
// 0x0C sends labels (0x08) before custom attributes (0x04). The status is checked after each group
// so that a failed one is the last tried.
void WQW_GetWQPropertiesRpc::send_WQ_properties(const WQW_WQase::VobObjectInfo& version,
                                                const WQW_WQase::VobObjectInfo& element, char* element_path,
                                                const SUM_View& view, int mask) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_WQ_properties");
  if ((mask & k_general) != 0) {
    send_general_properties(version, view);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_labels) != 0) {
    send_label_properties(version);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_protection) != 0) {
    send_protection_properties(element);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_custom) != 0) send_custom_properties(element, element_path);
}

// The part is collected completely before it is written, so a failure while reading the view's
// tag, stream or project sends none of this group rather than half of it.
void WQW_GetWQPropertiesRpc::send_general_properties(const WQW_WQase::VobObjectInfo& version,
                                                     const SUM_View& view) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_general_properties");
  char name[1024];
  char* kind = nullptr;
  vob_event_info_t creation;
  facade()->getGeneralProperties(version, view, *pool(), name, &kind, creation, *status());
  if (!status()->is_ok()) return;
  WQW_ResultPart part("WQGeneralProperties");
  part.add_header("Name", name);
  part.add_header("Kind", kind);
  if (!WQW_PropertyGroups::add_version_headers(part, version, *status())) return;

  SUM_String tag;
  bool oxa_view = false;
  if (!status()->set_status(view.tag(tag)) || !status()->set_status(view.is_sum_view_by_rgy(&oxa_view)))
    return;
  part.add_header_string("Tag", tag);
  // Only an Oxa view has its stream and project read; for others those headers are left out and
  // IsOxaView is "false".
  if (oxa_view) {
    SUM_Stream stream;
    SUM_String stream_title;
    SUM_Project project;
    SUM_String project_title;
    if (!status()->set_status(view.stream(stream)) || !status()->set_status(stream.title(stream_title)) ||
        !status()->set_status(stream.project(project)) ||
        !status()->set_status(project.title(project_title))) {
      return;
    }
    part.add_header("IsOxaView", "true");
    part.add_header_string("Project", project_title);
    part.add_header_string("Stream", stream_title);
  } else {
    part.add_header("IsOxaView", "false");
  }
  WQW_PropertyGroups::write(*this, part, *status());
}

void WQW_GetWQPropertiesRpc::send_label_properties(const WQW_WQase::VobObjectInfo& version) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_label_properties");
  WQW_PropertyGroups::send_labels(*this, version, "WQLabel", *pool(), *status());
}

// Takes the element, not the version; the directory flag is written in its true/false form.
void WQW_GetWQPropertiesRpc::send_protection_properties(const WQW_WQase::VobObjectInfo& element) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_protection_properties");
  WQW_PropertyGroups::send_protection(*this, *facade(), element, "WQProtectionProperties",
                                      WQW_PropertyGroups::DIR_AS_TRUE_FALSE, *status());
}

void WQW_GetWQPropertiesRpc::send_custom_properties(const WQW_WQase::VobObjectInfo& element,
                                                    char* element_path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_custom_properties");
  WQW_PropertyGroups::send_custom(*this, *facade(), element, element_path, "WQCustomAttributes",
                                  "WQCustomHlinks", *pool(), *status());
}

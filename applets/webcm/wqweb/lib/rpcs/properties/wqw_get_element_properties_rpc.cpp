/*
 * Answers a request for the properties of one element, named by its path in a view. The arguments
 * are read and checked first, then the view is opened to learn its root, and the path is resolved
 * to a repository object. That object and the category mask go to a dispatcher, which calls one
 * sender per requested group. The request's status is the shared state: each stage runs only while
 * it is ok, and its final value is the outcome of the operation.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_element_properties_rpc.h"

#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_get_wq_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_GetElementPropertiesRpc";

// These bits are the values a client puts in WhichCategories, so changing one changes the request
// format.
enum { k_general = 0x01, k_mastership = 0x02, k_protection = 0x04, k_custom = 0x08, k_lock = 0x10 };

}  // namespace

void WQW_GetElementPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_ReqArgsParser args(request()->rpcargs());
  char* scope = WQW_GetWQPropertiesRpc::exact_arg(args, "Scope", *pool(), *status());
  // Each argument is read only when the one before it was found, so a null categories below stands
  // for a failure of any of the three and one test is enough.
  char* view_uuid =
      scope != nullptr ? WQW_GetWQPropertiesRpc::exact_arg(args, "ViewUuid", *pool(), *status()) : nullptr;
  const char* categories =
      view_uuid != nullptr ? WQW_GetWQPropertiesRpc::exact_arg(args, "WhichCategories", *pool(), *status())
                           : nullptr;
  if (categories == nullptr) return;
  const int mask = text_to_int(categories);

  SUM_Uuid uuid;
  SUM_View view;
  SUM_String root;
  // The order is fixed by the data: the view is built from the uuid, and the root is read from the
  // view. The || chain stops at the first failing call and leaves its code in the status.
  if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
      !status()->set_status(view.view_root(root))) {
    return;
  }
  // This check has to come before scope is used to build the element's name and path, because
  // those steps go on to look up whatever the path names.
  if (wqw_path_leaves_view(root.string(), scope)) {
    wqw_refuse_argument(*status(), "Scope");
    return;
  }
  char element_name[1024];
  char element_path[1024];
  WQW_WQase::VobObjectInfo element;
  // The scope is turned into an element name first, and that name into a path in the view. Both
  // forms are needed, since the second call takes the first one's result.
  if (!wqw_scope_element_path(*facade(), root.string(), scope, element_name, *status()) ||
      !WQW_WQase::get_view_pname(root.string(), element_name, element_path, *status())) {
    return;
  }
  // The flag is true here because a path is passed; the stream operation passes false together
  // with a selector.
  WQW_WQase::resolve_vob_obj(element_path, true, element, *status());
  if (!status()->is_ok()) return;
  send_element_properties(element, element_path, view, mask);
}

// Runs the requested groups in ascending bit order and tests the status after each. A mask of 5
// (0x01 and 0x04) sends general and then protection properties; if the general group fails,
// protection is not tried. The lock group needs no test because nothing follows it.
void WQW_GetElementPropertiesRpc::send_element_properties(const WQW_WQase::VobObjectInfo& element,
                                                          char* element_path, const SUM_View& view,
                                                          int mask) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_element_properties");
  if ((mask & k_general) != 0) {
    send_general_properties(element, view);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_mastership) != 0) {
    send_mastership_properties(element);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_protection) != 0) {
    send_protection_properties(element);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_custom) != 0) {
    send_custom_properties(element, element_path);
    if (!status()->is_ok()) return;
  }
  if ((mask & k_lock) != 0) send_lock_properties(element);
}

// All values are collected before the part is built, so a failed lookup sends nothing of this
// group.
void WQW_GetElementPropertiesRpc::send_general_properties(const WQW_WQase::VobObjectInfo& element,
                                                          const SUM_View& view) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_general_properties");
  char name[1024];
  char* kind = nullptr;
  vob_event_info_t creation;
  facade()->getGeneralProperties(element, view, *pool(), name, &kind, creation, *status());
  if (!status()->is_ok()) return;
  vob_dbid_t type = 0;
  char type_name[256];
  // The type's name takes two lookups: the element gives the dbid of its type, and that dbid is
  // then looked up as an object in the same vob.
  if (!status()->set_status(vob_obj_get_type(element.vob, element.element_dbid, &type)) ||
      !status()->set_status(vob_obj_get_name(element.vob, type, sizeof type_name, type_name))) {
    return;
  }
  WQW_ResultPart part("ElementGeneralProps");
  WQW_PropertyGroups::add_creation_headers(part, name, kind, creation);
  part.add_header("ElType", type_name);
  WQW_PropertyGroups::write(*this, part, *status());
}

void WQW_GetElementPropertiesRpc::send_mastership_properties(const WQW_WQase::VobObjectInfo& element) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_mastership_properties");
  WQW_PropertyGroups::send_mastership(*this, *facade(), element, "ElementMastershipProps", *status());
}

void WQW_GetElementPropertiesRpc::send_protection_properties(const WQW_WQase::VobObjectInfo& element) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_protection_properties");
  // The directory flag is written as "1" or "0" in this part, which is why the format is chosen
  // explicitly.
  WQW_PropertyGroups::send_protection(*this, *facade(), element, "ElementProtectionProps",
                                      WQW_PropertyGroups::DIR_AS_ONE_ZERO, *status());
}

// Needs the path as well as the resolved element, so element_path is handed down from
// send_response_body; its buffer lives there until all groups are done.
void WQW_GetElementPropertiesRpc::send_custom_properties(const WQW_WQase::VobObjectInfo& element,
                                                         char* element_path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_custom_properties");
  WQW_PropertyGroups::send_custom(*this, *facade(), element, element_path, "ElementCustomAttrList",
                                  "ElementCustomHLinkList", *pool(), *status());
}

void WQW_GetElementPropertiesRpc::send_lock_properties(const WQW_WQase::VobObjectInfo& element) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_lock_properties");
  WQW_PropertyGroups::send_lock(*this, *facade(), element, "ElementLockProps", "ElementLockExcludedUser",
                                *pool(), *status());
}

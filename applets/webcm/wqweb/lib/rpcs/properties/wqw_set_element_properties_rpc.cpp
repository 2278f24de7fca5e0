/*
 * Changes an element reached by a path inside a view. The view uuid gives the view and its root,
 * the root and the scope give a full path, and the path is resolved to object_, which the
 * description, protection and lock steps share. Nothing is changed until all of this has
 * succeeded. The steps report through the one status, which is tested after each of them because
 * the facade calls return their result there.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_element_properties_rpc.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_exact_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_SetElementPropertiesRpc";

// "wqw_rpcs" texts of a view uuid that makes no view.
enum { k_msg_bad_uuid = 18, k_msg_no_view = 19 };
// These are ProtectionMask bits: 5, which is 1 + 4, selects the owner and the access but not the
// group.
enum { k_owner = 1, k_group = 2, k_access = 4 };

}  // namespace

WQW_SetElementPropertiesRpc::~WQW_SetElementPropertiesRpc() = default;

void WQW_SetElementPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;

  SUM_Uuid uuid;
  // The two ways a uuid can fail get separate texts: here it cannot be converted, below it
  // converts but yields no view. Both texts quote the uuid as it was sent.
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
  char element_name[1024];
  char full_path[1024];
  // The order matters: the first call fills element_name, which the second joins with the view
  // root into full_path. Both put their failure in the status, so a plain return is enough.
  if (!wqw_scope_element_path(*facade(), root.string(), scope_, element_name, *status()) ||
      !WQW_WQase::get_view_pname(root.string(), element_name, full_path, *status())) {
    return;
  }
  facade()->get_vob_root(nullptr, full_path, vob_root_, *status());
  if (!status()->is_ok()) return;
  // object_ is filled here and used by all three change steps, so none of them may run before this
  // has succeeded.
  WQW_WQase::resolve_vob_obj(full_path, true, object_, *status());
  if (!status()->is_ok()) return;

  if ((general_mask_ & 1) != 0) {
    set_general_properties();
    if (!status()->is_ok()) return;
  }
  // Bits above the three known ones are ignored: a mask of 8 skips the step.
  if ((protection_mask_ & (k_owner | k_group | k_access)) != 0) {
    set_protection_properties();
    if (!status()->is_ok()) return;
  }
  if (lock_.selects_anything()) set_lock_properties();
}

void WQW_SetElementPropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_ExactArgs args(request()->rpcargs(), *pool(), *status());
  // The reads follow the fixed order of the lines, so moving one changes which requests are
  // accepted. The three masks come before the fields they select.
  scope_ = args.text("Scope");
  view_uuid_ = args.text("ViewUuid");
  general_mask_ = args.integer("GeneralMask");
  protection_mask_ = args.integer("ProtectionMask");
  lock_ = WQW_LockSetter(args.integer("LockMask"));
  if ((general_mask_ & 1) != 0) description_ = args.text_lines("GeneralDescription");
  if ((protection_mask_ & k_owner) != 0) owner_ = args.text("ProtectionOwner");
  if ((protection_mask_ & k_group) != 0) group_ = args.text("ProtectionGroup");
  if ((protection_mask_ & k_access) != 0) access_ = args.long_integer("ProtectionAccess");
  lock_.read(args);
}

void WQW_SetElementPropertiesRpc::set_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_general_properties");
  facade()->setGeneralProperties(&object_, view_, *pool(), description_, *status());
}

void WQW_SetElementPropertiesRpc::set_protection_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_protection_properties");
  // Each value travels with a flag saying whether it was selected, since the value alone cannot
  // tell: an access_ of 0 may be a requested 0 or the untouched default. With mask 5 the group
  // flag is false and group_ is null.
  facade()->setProtectionProperties(&object_, view_, *pool(), (protection_mask_ & k_owner) != 0, owner_,
                                    (protection_mask_ & k_group) != 0, group_,
                                    (protection_mask_ & k_access) != 0, access_, *status());
}

void WQW_SetElementPropertiesRpc::set_lock_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_lock_properties");
  // The facade names the object "dbid:<id>@<repository>": the repository by its tag, which the libraries
  // look up in the registry (a copy-area path or an object selector in its place would name no repository).
  SUM_Vob vob;
  // set_by_facade gets a pointer taken from this string, so the string has to outlive that call.
  SUM_String tag;
  if (!status()->set_status(SUM_Vob::construct_from_handle(object_.vob, vob)) ||
      !status()->set_status(vob.tag(tag))) {
    return;
  }
  lock_.set_by_facade(*this, *facade(), object_, const_cast<char*>(tag.string()), "ElementLockProps", *pool(),
                      *status());
}

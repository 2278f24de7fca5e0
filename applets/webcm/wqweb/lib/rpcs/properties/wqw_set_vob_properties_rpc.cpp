/*
 * Resolves one repository and applies to it the description change and then the lock change,
 * stopping at the first status that is not ok. The scope or UUID gives the vob handle, the handle
 * gives its tag, and the tag gives the object record that both setters use, so they can run only
 * after that chain has succeeded. Nothing here takes back a description already set when the lock
 * change fails.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_vob_properties_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_vob_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"

#include <string>

namespace {

const char k_class[] = "WQW_SetVobPropertiesRpc";

}  // namespace

WQW_SetVobPropertiesRpc::~WQW_SetVobPropertiesRpc() = default;

void WQW_SetVobPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;
  if (scope_ != nullptr && WQW_GetVobPropertiesRpc::refuse_scope_leaving_view(view_uuid_, scope_, *status()))
    return;
  const int found = scope_ != nullptr ? WQW_GetVobPropertiesRpc::process_elem_scope(*facade(), scope_,
                                                                                    view_uuid_, vob_, view_)
                                      : WQW_GetVobPropertiesRpc::process_vob_uuid(vob_uuid_, vob_);
  if (!status()->set_status(found) || !status()->set_status(vob_.tag(tag_))) return;
  const std::string selector = std::string("vob:") + tag_.string();
  WQW_WQase::resolve_vob_obj(selector.c_str(), false, object_, *status());
  if (!status()->is_ok()) return;
  if ((general_mask_ & 1) != 0) {
    set_general_properties();
    if (!status()->is_ok()) return;
  }
  // With no lock field selected the facade is not called, so such a request gets no lock part.
  if (lock_.selects_anything()) set_lock_properties();
}

void WQW_SetVobPropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  scope_ = args.optional_text("Scope");
  if (scope_ != nullptr) {
    view_uuid_ = args.text("ViewUuid");
  } else {
    vob_uuid_ = args.text("VobUuid");
  }
  general_mask_ = args.integer("GeneralMask");
  // The member starts with mask 0 and is replaced here, before read(), so that reading works with
  // the request's own mask.
  lock_ = WQW_LockSetter(args.integer("LockMask"));
  if ((general_mask_ & 1) != 0) description_ = args.text_lines("GeneralDescription");
  lock_.read(args);
}

void WQW_SetVobPropertiesRpc::set_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_general_properties");
  SUM_String view_tag;
  // A request by VobUuid never fills view_, so it stays null and no view tag is looked up.
  if (!view_.is_null() && !status()->set_status(view_.tag(view_tag, 0))) return;
  // A null description is passed on as an empty one.
  status()->set_status(SUM_VobObject(vob_, object_.dbid)
                           .set_description(SUM_String(description_ != nullptr ? description_ : ""),
                                            view_.is_null() ? nullptr : view_tag.string()));
}

void WQW_SetVobPropertiesRpc::set_lock_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_lock_properties");
  lock_.set_by_facade(*this, *facade(), object_, const_cast<char*>(tag_.string()), "LockProps", *pool(),
                      *status());
}

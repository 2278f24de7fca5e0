/*
 * Applies one request's changes to an activity, working step by step on a single shared status.
 * The arguments are unmarshalled into members, the scope is resolved to an activity, and the
 * activity's repository object is fetched before anything is changed. The general fields are then
 * set through activity_ and the lock through object_, so both must be filled by then. A failure
 * leaves its code in the status and skips the steps after it, but changes already made are not
 * taken back.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_activity_properties_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_exact_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/marlo_core_session.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_class[] = "WQW_SetActivityPropertiesRpc";

// The values are bits and are tested one at a time, so a GeneralMask of 3 selects both fields.
enum { k_headline = 1, k_id = 2 };

// A look-up that finds nothing is no failure here.
bool found_or_absent(int code) { return code == 0 || code == TBS_ST_NOT_FOUND; }

}  // namespace

WQW_SetActivityPropertiesRpc::~WQW_SetActivityPropertiesRpc() = default;

void WQW_SetActivityPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  // Unmarshalling has to start from 0 whatever the check left behind, because the test after it
  // reads this same status.
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;
  // headline_ and id_ stay null while their mask bit is clear, so the trace puts an empty text in
  // their place.
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("headline is [%s] and id is [%s]", headline_ != nullptr ? headline_ : "",
                     id_ != nullptr ? id_ : "");
    trace.writeTrace("Scope is %s", scope_);
  }
  WQW_CommonActivity common;
  if (!status()->set_status(WQW_CommonActivity::construct_from_selector(scope_, common, nullptr))) return;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) trace.writeTrace("Got object from selector");
  // The code is held in a local, not in the status, because "not found" must not become the result
  // of the request.
  const int oxa = common.oxa_activity(activity_);
  if (!found_or_absent(oxa)) {
    status()->set_status(oxa);
    return;
  }
  SUM_ZREntityID record;
  // Only the code of this look-up is used. A failure other than "not found" ends the operation
  // even when the activity was found above.
  const int zr = common.zr_entity(record);
  if (!found_or_absent(zr)) {
    status()->set_status(zr);
    return;
  }
  // oxa can only be 0 or TBS_ST_NOT_FOUND here, and the status is still 0, so this return reports
  // success.
  if (oxa != 0 || activity_.is_null()) return;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) trace.writeTrace("Have SUM activity");
  // object_ is what the lock step works on. selector_ is read by the trace alone, yet failing to
  // get it also ends the operation before any change.
  if (!status()->set_status(common.get_vob_object(object_)) ||
      !status()->set_status(vob_obj_get_selector(object_.vob, object_.dbid, sizeof selector_, selector_))) {
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) trace.writeTrace("Got vob root %s", selector_);
  // Unknown bits are ignored: a mask of 4 skips this step, and a mask of 5 sets the headline only.
  if ((general_mask_ & (k_headline | k_id)) != 0) {
    set_general_properties();
    if (!status()->is_ok()) return;
  }
  if (lock_.selects_anything()) set_lock_properties();
}

void WQW_SetActivityPropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_ExactArgs args(request()->rpcargs(), *pool(), *status());
  scope_ = args.text("Scope");
  general_mask_ = args.integer("GeneralMask");
  // The setter built with mask 0 is replaced here, so this must come before lock_.read() at the
  // end, which reads for the mask given now.
  lock_ = WQW_LockSetter(args.integer("LockMask"));
  if ((general_mask_ & k_headline) != 0) headline_ = args.text_lines("GeneralHeadline");
  if ((general_mask_ & k_id) != 0) id_ = args.text_lines("GeneralID");
  lock_.read(args);
}

void WQW_SetActivityPropertiesRpc::set_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_general_properties");
  // A selected field with a null text is set to the empty string. When the title fails the id is
  // not tried; when the id fails the new title stays.
  if ((general_mask_ & k_headline) != 0 &&
      !status()->set_status(
          activity_.set_title(SUM_String(headline_ != nullptr ? headline_ : ""), nullptr, 0))) {
    return;
  }
  if ((general_mask_ & k_id) != 0)
    status()->set_status(activity_.set_name(SUM_String(id_ != nullptr ? id_ : "")));
}

void WQW_SetActivityPropertiesRpc::set_lock_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_lock_properties");
  // The facade names the object "dbid:<id>@<repository>": the repository by its tag, which the libraries
  // look up in the registry (a copy-area path or an object selector in its place would name no repository).
  SUM_Vob vob;
  // The tag must stay in scope until set_by_facade returns, since that call is handed a pointer
  // taken from it.
  SUM_String tag;
  if (!status()->set_status(SUM_Vob::construct_from_handle(object_.vob, vob)) ||
      !status()->set_status(vob.tag(tag))) {
    return;
  }
  lock_.set_by_facade(*this, *facade(), object_, const_cast<char*>(tag.string()), "ActLockProperties",
                      *pool(), *status());
}

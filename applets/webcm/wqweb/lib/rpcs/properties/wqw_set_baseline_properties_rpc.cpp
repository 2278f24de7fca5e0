/*
 * Changes a baseline named by a selector, with one status carrying the result from step to step.
 * The arguments fill the members, the selector is resolved into baseline_, and both the general
 * and the lock step then act on that object. The promotion level goes before the description and
 * both go before the lock. A failing step stops the later ones and leaves the earlier changes in
 * place.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_baseline_properties_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/oxa/sum_plevel.h"

namespace {

const char k_class[] = "WQW_SetBaselinePropertiesRpc";

enum { k_level = 1, k_description = 2 };

}  // namespace

WQW_SetBaselinePropertiesRpc::~WQW_SetBaselinePropertiesRpc() = default;

void WQW_SetBaselinePropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;
  // The repository argument is a default-made SUM_Vob, so the baseline has to be found from the
  // selector text.
  if (!status()->set_status(SUM_Baseline::construct_from_selector(selector_, SUM_Vob(), 0, baseline_)))
    return;
  // Any nonzero mask enters the step, but the bits are tested again inside: a mask of 4 changes
  // nothing and leaves the status at 0.
  if (general_mask_ != 0) {
    set_general_properties();
    if (!status()->is_ok()) return;
  }
  if (lock_.mask() != 0) set_lock_properties();
}

void WQW_SetBaselinePropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  selector_ = args.text("BaselineSelector");
  // This test must precede the look at selector_[0], as a failed read gives no text to rely on.
  if (!args.ok()) return;
  if (selector_[0] == '\0') {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  // The masks decide which fields are read below, so they have to be read first. An unselected
  // field leaves its pointer null.
  general_mask_ = args.integer("GeneralMask");
  lock_ = WQW_LockSetter(args.integer("LockMask"));
  if ((general_mask_ & k_level) != 0) level_ = args.text_lines("PromotionLevel");
  if ((general_mask_ & k_description) != 0) description_ = args.text_lines("GeneralDescription");
  lock_.read(args);
}

void WQW_SetBaselinePropertiesRpc::set_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_general_properties");
  const bool traced = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1);
  if ((general_mask_ & k_level) != 0) {
    if (traced) trace.writeTrace("Setting promotion level");
    SUM_PLevel level;
    SUM_Vob vob;
    // Each call needs the result of the one before: the baseline's own repository, then the level
    // looked up by its text in that repository, then the change itself.
    if (!status()->set_status(SUM_Vob::construct_from_handle(baseline_.vob(), vob)) ||
        !status()->set_status(SUM_PLevel::construct_from_string(level_, vob, 0, level)) ||
        !status()->set_status(baseline_.set_plevel(level, " "))) {
      return;
    }
    if (traced) trace.writeTrace("Setting promotion level...done");
  }
  if ((general_mask_ & k_description) != 0) {
    if (traced) trace.writeTrace("Setting description");
    // The change stands to the left of && so that it is made whether or not tracing is on;
    // swapping the operands would tie it to the trace level.
    if (status()->set_status(baseline_.set_description(SUM_String(description_), nullptr)) && traced)
      trace.writeTrace("Setting description...done");
  }
}

void WQW_SetBaselinePropertiesRpc::set_lock_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_lock_properties");
  lock_.set_by_commands(*this, *facade(), baseline_, "BaselineLockProperties", *pool(), *status());
}

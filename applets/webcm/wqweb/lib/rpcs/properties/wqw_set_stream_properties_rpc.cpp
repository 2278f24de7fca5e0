/*
 * Changes a stream named by a selector. The arguments are read into members, the selector is
 * resolved into stream_, and the general and lock steps then work on that one object. All steps
 * share the status: each runs only while it is good, and the last code set is the result.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_stream_properties_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_SetStreamPropertiesRpc";

enum { k_name = 1, k_description = 2 };

}  // namespace

WQW_SetStreamPropertiesRpc::~WQW_SetStreamPropertiesRpc() = default;

void WQW_SetStreamPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;
  if (!status()->set_status(SUM_Stream::construct_from_selector(selector_, SUM_Vob(), 0, stream_))) return;
  // A nonzero mask with neither known bit, such as 4, enters the step but changes nothing.
  if (general_mask_ != 0) {
    set_general_properties();
    if (!status()->is_ok()) return;
  }
  if (lock_.mask() != 0) set_lock_properties();
}

void WQW_SetStreamPropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  selector_ = args.text("StreamSelector");
  // selector_ is looked at below only once its read is known to have succeeded.
  if (!args.ok()) return;
  if (selector_[0] == '\0') {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  // Both masks must be known before the selected fields and the lock fields are read.
  general_mask_ = args.integer("GeneralMask");
  lock_ = WQW_LockSetter(args.integer("LockMask"));
  if ((general_mask_ & k_name) != 0) name_ = args.text_lines("GeneralName");
  if ((general_mask_ & k_description) != 0) description_ = args.text_lines("GeneralDescription");
  lock_.read(args);
}

void WQW_SetStreamPropertiesRpc::set_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_general_properties");
  // The && keeps set_name from running unless its bit is set, and a failure returns before the
  // description is touched.
  if ((general_mask_ & k_name) != 0 && !status()->set_status(stream_.set_name(SUM_String(name_), ""))) return;
  if ((general_mask_ & k_description) != 0)
    status()->set_status(stream_.set_description(SUM_String(description_), nullptr));
}

void WQW_SetStreamPropertiesRpc::set_lock_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_lock_properties");
  lock_.set_by_commands(*this, *facade(), stream_, "StreamLockProperties", *pool(), *status());
}

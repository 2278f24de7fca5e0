/*
 * Decodes the two query requests from an XDR stream and answers from the decoded fields. Each
 * decoder reads the shared continuation fields first and stops there when an earlier execution is
 * continued; otherwise the rest of the body follows in wire order.
 */
#include "server/tav/zrrpc/query/execute_query_args.h"

#include "server/tav/zrrpc/ustring_text.h"

namespace ZrRpc {

ExecuteQueryArgs::ExecuteQueryArgs() : has_def_(false) {}

bool_t ExecuteQueryArgs::xdr_operation(XDR* xdrs) {
  // The direction is tested first, so a call that is not a decode fails before the body is
  // touched.
  if (xdrs->x_op != XDR_DECODE || !InterruptibleArgs::xdr(xdrs)) {
    return 0;
  }
  if (is_returning()) {
    return 1;
  }
  bool uses_stored = false;
  if (!xdr_cpp_bool(xdrs, &uses_stored)) {
    return 0;
  }
  // Reached on a first call only; a continuation has returned above and keeps the false set by the
  // constructor.
  has_def_ = !uses_stored;
  if (uses_stored && !GenericOpArgs::xdr(xdrs)) {
    return 0;
  }
  return TavCommon::xdr_utf8_text(xdrs, &request_);
}

Kesh::UString ExecuteQueryArgs::arm_uri() {
  return login_session_ptr() ? target().arm_uri(ad_session_or_null()) : Kesh::UString();
}

std::string ExecuteQueryArgs::trace_string() {
  return "(" + SessionArg::trace_string() + ") :: (" + InterruptibleArgs::trace_string() + ") :: (" +
         GenericOpArgs::trace_string() + ") :: (request:" + request() +
         " :: has_def:" + (has_def() ? "T" : "F") + ") ";
}

AdBucketPtr ExecuteQueryArgs::query_bucket() { return target().bucket(ad_session()); }

bool ExecuteQueryArgs::is_state_item() const { return GenericOpArgs::is_state_item(); }

StateItemPtr ExecuteQueryArgs::state_item() const { return GenericOpArgs::state_item(); }

bool ExecuteQueryArgs::has_def() const { return has_def_; }

// This flag is the class's own member, separate from the private one of the same name in the base.
ZrGetMyActivityListArgs::ZrGetMyActivityListArgs() : has_def_(false) {}

bool_t ZrGetMyActivityListArgs::xdr_operation(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE || !InterruptibleArgs::xdr(xdrs)) {
    return 0;
  }
  if (is_returning()) {
    return 1;
  }
  return xdr_ustring(xdrs, &project_) && xdr_ustring(xdrs, &stream_);
}

Kesh::UString ZrGetMyActivityListArgs::arm_uri() { return Kesh::UString(); }

}  // namespace ZrRpc

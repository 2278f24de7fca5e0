/*
 * Applies a request's values to the provider while the reply is being encoded, so each value is
 * set and its outcome written in the same pass. Encoding the reply a second time would therefore
 * set the values again. A failed write returns at once, which skips the remaining values, the
 * state part and end_put_props, even if start_put_props has run.
 */
#include "server/tav/zrrpc/props/put_props_iter.h"

#include "server/tav/zrrpc/exception_encoder.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/server_diagnostics.h"

#include <cstdio>
#include <memory>

#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

namespace {

// The result of a put that failed with something other than a Kesh::TAVException.
constexpr int kReasonRuntime = 39;

}  // namespace

PutPropsIter::PutPropsIter(PropsResource* provider, const Values* values, bool register_callback)
    : PropsOpIter(provider), values_(values), register_callback_(register_callback) {}

PutPropsIter::~PutPropsIter() = default;

bool_t PutPropsIter::xdr(XDR* xdrs) {
  // Nothing is decoded into this object, so there is nothing to free.
  if (xdrs->x_op == XDR_FREE) {
    return 1;
  }
  if (xdrs->x_op != XDR_ENCODE) {
    return 0;
  }
  stream_ = xdrs;
  // A null list counts as an empty one: the reply is then FALSE and the state part.
  size_t count = values_ != nullptr ? values_->size() : 0;
  more_ = count != 0;
  ZRRPC_TRACE(1, "PutPropsIter::xdr setting props for (%s)",
              provider_ ? provider_->describe().c_str() : "NULL");
  if (register_callback_) {
    provider_->start_put_props();
  }
  size_t next = 0;
  for (;;) {
    if (!xdr_cpp_bool(xdrs, &more_)) {
      return 0;
    }
    if (!more_) {
      break;
    }
    // Works out the flag for the next round before this value is applied. With two values count
    // goes 2, 1, 0 and the flags written are TRUE, TRUE, FALSE, so next stays within the list.
    --count;
    more_ = count != 0;
    BasePropValue* value = (*values_)[next++];
    ZRRPC_TRACE(1, "PutPropsIter::xdr setting value for (prop:%d)", value->prop_id());
    std::unique_ptr<Kesh::TAVException> failure;
    try {
      provider_->put_prop(value);
    } catch (const Kesh::TAVException& e) {
      // The caught exception ends with its handler, so a clone, which keeps the derived type, is
      // held for the trace and the error body below.
      failure.reset(e.clone());
    } catch (...) {
      failure.reset(new Kesh::TAVException(kReasonRuntime, Kesh::UMessage::nil, nullptr, nullptr,
                                           Kesh::TAVException::TAV_LOG_INFO));
    }
    if (failure) {
      char text[64];
      snprintf(text, sizeof text, "failed to set property (prop:%d)", value->prop_id());
      trace_exception_with_message("PutPropsIter::xdr", text, *failure);
    }
    bool failed = failure != nullptr;
    if (!xdr_cpp_bool(xdrs, &failed)) {
      return 0;
    }
    if (failed && !xdr_exception(xdrs, failure.get())) {
      return 0;
    }
  }
  // The state part's own result is not looked at: the per-value results are already on the stream.
  provider_->xdr_state(xdrs);
  // Comes after the state part, so a provider can still write state that belongs to the put before
  // it is told the put is over.
  provider_->end_put_props();
  return 1;
}

}  // namespace ZrRpc

#include "server/tav/tavrpc/props/put_props_iter.h"

#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/ireq_handler.h"
#include "server/tav/tavrpc/props/base_prop_value.h"
#include "server/tav/tavrpc/props/props_resource.h"

#include <memory>

#include "lib/pellutil/tav_exception.h"

namespace TavRpc {

namespace {

// The error of a value of an aborted put that has none of its own.
constexpr int kReasonAbortedWithOthers = 26;

bool put_flag(XDR* xdrs, bool value) {
  bool_t flag = value ? 1 : 0;
  return xdr_bool(xdrs, &flag);
}

// The boolean "an error follows" and the error.
bool put_result(XDR* xdrs, const Kesh::TAVException* error) {
  return put_flag(xdrs, error != nullptr) && (error == nullptr || xdr_exception(xdrs, error));
}

}  // namespace

PutPropsIter::PutPropsIter(PropsResource* provider, const std::vector<BasePropValue*>* values,
                           bool register_callback)
    : PropsOpIter(provider), values_(values), register_callback_(register_callback) {}

PutPropsIter::~PutPropsIter() = default;

bool_t PutPropsIter::xdr(XDR* xdrs) {
  if (xdrs->x_op == XDR_FREE) return 1;
  if (xdrs->x_op != XDR_ENCODE) return 0;
  stream_ = xdrs;
  // An interaction request while a value is put moves the rest of the reply to another stream: every write
  // goes through stream_.
  register_reply_stream(*this, &stream_);
  size_t remaining = values_ != nullptr ? values_->size() : 0;
  more_ = remaining > 0;
  bool aborted = false;
  std::vector<BasePropValue*> failed;
  if (register_callback_) props_->start_put_props();
  size_t next = 0;
  for (;;) {
    if (!aborted && !put_flag(stream_, more_)) return 0;
    if (!more_) break;
    --remaining;
    more_ = remaining > 0;
    std::unique_ptr<Kesh::TAVException> pending;
    BasePropValue* value = (*values_)[next++];
    if (!value->used()) {
      try {
        props_->put_prop(*value);
      } catch (const Kesh::TAVException& e) {
        pending.reset(e.clone());
      }
    }
    if (aborted || value->failed()) {
      aborted = true;
      if (pending) value->set_failed(std::move(pending));
      if (value->failed()) failed.push_back(value);
      continue;
    }
    if (!put_result(stream_, pending.get())) return 0;
  }
  if (aborted) {
    bool own_errors = false;
    for (const BasePropValue* value : failed) own_errors = own_errors || value->error() != nullptr;
    if (!own_errors && !failed.empty()) {
      try {
        props_->abort_put_props(failed);
      } catch (const Kesh::TAVException& e) {
        failed.front()->set_error(std::unique_ptr<Kesh::TAVException>(e.clone()));
      }
    }
    // The answers of an aborted put start at the first value marked failed; its TRUE is already written.
    size_t start = 0;
    while (start < values_->size() && !(*values_)[start]->failed()) ++start;
    const Kesh::TAVException others(kReasonAbortedWithOthers, Kesh::UMessage::nil, nullptr, nullptr,
                                    Kesh::TAVException::TAV_LOG_INFO);
    for (size_t i = start; i < values_->size(); ++i) {
      if (i != start && !put_flag(stream_, true)) return 0;
      const Kesh::TAVException* error = (*values_)[i]->error();
      if (error == nullptr && own_errors) error = &others;
      if (!put_result(stream_, error)) return 0;
    }
    if (!put_flag(stream_, false)) return 0;
  }
  const bool state_written = props_->xdr_state(stream_);
  props_->end_put_props();
  return state_written ? 1 : 0;
}

}  // namespace TavRpc

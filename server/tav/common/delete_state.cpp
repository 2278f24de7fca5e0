#include "server/tav/common/delete_state.h"

#include "server/tav/common/state_table.h"

namespace TavCommon {

namespace {

// The shortest handle on the wire: a length and four bytes.
constexpr long long kMinHandleBytes = 8;
// Reserved at most up front; a longer list grows as its handles arrive.
constexpr int kReserveLimit = 1024;

}  // namespace

bool_t DeleteStateArgs::xdr(XDR* xdrs) {
  if (!xdr_correlator(xdrs)) {
    return 0;
  }
  int count = 0;
  if (!xdr_int(xdrs, &count) || (count < 0 && !negative_names_none_)) {
    return 0;
  }
  // A count of 0 or less names no handle: the reply is the is-error FALSE alone.
  if (count < 0) {
    count = 0;
  }
  // A count that the record cannot hold is refused before any handle is read.
  long long remaining = XDR_REMAINING(xdrs);
  if (remaining >= 0 && static_cast<long long>(count) * kMinHandleBytes > remaining) {
    return 0;
  }
  handles_.clear();
  handles_.reserve(count < kReserveLimit ? count : kReserveLimit);
  for (int i = 0; i < count; ++i) {
    StateItemPtr item;
    if (!xdr_state_handle(xdrs, &item)) {
      return 0;
    }
    handles_.push_back(std::move(item));
  }
  return 1;
}

std::string DeleteStateArgs::trace_string() const {
  std::string text;
  for (const StateItemPtr& item : handles_) {
    text += "(" + (item ? item->oid_string() : std::string("null")) + ")";
  }
  return text;
}

DeleteStateResp::DeleteStateResp(DeleteStateArgs& request, RemoveItem remove)
    : request_(request), remove_(remove != nullptr ? remove : remove_state_item) {}

bool_t DeleteStateResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE;
  }
  for (StateItemPtr& item : request_.handles()) {
    // An item named twice in one request, or removed by another call since this request was read, is
    // no longer registered: it is answered as a handle that names nothing.
    bool not_found = true;
    if (item) {
      not_found = !remove_(item->oid());
      item.reset();
    }
    bool_t value = not_found ? 1 : 0;
    if (!xdr_bool(xdrs, &value)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace TavCommon

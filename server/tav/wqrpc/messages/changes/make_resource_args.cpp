/*
 * Decodes a request to make a resource: parent target, kind, counted option words, then the
 * inherited property body. Both xdr and xdr_operation refuse any direction but decoding.
 */
#include "server/tav/wqrpc/messages/changes/make_resource_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/props/prop_value.h"

namespace WqRpc {

namespace {

// An option word takes at least its byte count.
constexpr long long kShortestOptionBytes = 4;

}  // namespace

MakeResourceArgs::MakeResourceArgs() = default;

MakeResourceArgs::~MakeResourceArgs() = default;

bool_t MakeResourceArgs::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) return 0;
  return SessionArg::xdr(xdrs);
}

bool MakeResourceArgs::omits_correlator() const { return false; }

bool_t MakeResourceArgs::xdr_operation(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) return 0;
  enum_t kind = 0;
  int32_t count = 0;
  if (!xdr_target(xdrs) || !xdr_enum(xdrs, &kind) || !xdr_int(xdrs, &count)) return 0;
  resource_type_ = kind;
  options_.clear();
  if (count > 0) {
    // The count comes from the wire, so it is checked before room is reserved: 10 words need at
    // least 40 bytes left in the record.
    if (!TavRpc::count_fits(xdrs, count, kShortestOptionBytes)) return 0;
    options_.reserve(TavRpc::entries_to_reserve(xdrs, count, kShortestOptionBytes));
    for (int32_t i = 0; i < count; ++i) {
      options_.emplace_back();
      if (!TavCommon::xdr_ustring(xdrs, &options_.back())) return 0;
    }
  }
  return xdr_props_op(xdrs);
}

}  // namespace WqRpc

/*
 * Moves the find_record messages over XDR: decoding the arguments rejects a location count that
 * the request cannot hold, and the reply is only ever written, from a record that may be empty.
 */
#include "query_messages.h"

#include "ad_metadata.h"

namespace ZrRpc {

namespace {

// The shortest record-type reference on the wire is its type alone.
constexpr long long kShortestTargetBytes = 4;

// The marshall kind of a reference by database ids.
constexpr int kByDbIds = 2;

}  // namespace

bool_t FindRecordArgs::xdr_find_fields(XDR* xdrs)
{
    if (!xdr_cpp_bool(xdrs, &is_dbid_)) {
        return 0;
    }
    bool_t read = is_dbid_ ? xdr_int(xdrs, &dbid_) : xdr_ustring(xdrs, &name_);
    if (!read || !xdr_enum(xdrs, &find_mode_) || !xdr_int(xdrs, &num_loc_)) {
        return 0;
    }
    if (xdrs->x_op != XDR_DECODE) {
        return 1;
    }
    if (num_loc_ < 0 || num_loc_ > MAX_FIND_RECORD_LOCATIONS) {
        return 0;
    }
    const long long remaining = XDR_REMAINING(xdrs);
    // With 40 bytes left a count of 10 passes and 11 fails. A negative remainder skips this test,
    // leaving the range check above as the bound.
    return remaining < 0 || num_loc_ * kShortestTargetBytes <= remaining;
}

bool_t FindRecordResp::xdr(XDR* xdrs)
{
    // Freeing succeeds with nothing to do; decoding a reply fails.
    if (xdrs->x_op != XDR_ENCODE) {
        return xdrs->x_op == XDR_FREE ? 1 : 0;
    }
    bool found = static_cast<bool>(record_);
    if (!xdr_cpp_bool(xdrs, &found)) {
        return 0;
    }
    if (!found) {
        return 1;
    }
    enum_t kind = kByDbIds;
    int type_dbid = record_->GetEntityDef()->GetDbId();
    int record_dbid = record_->GetDbId();
    return xdr_enum(xdrs, &kind) && xdr_int(xdrs, &type_dbid) && xdr_int(xdrs, &record_dbid);
}

}  // namespace ZrRpc

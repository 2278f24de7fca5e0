#include "fulltext_search.h"

namespace ZrRpc {

namespace {

// The shortest record-type reference on the wire is its type alone.
constexpr long long kShortestTargetBytes = 4;

}  // namespace

bool_t ExecuteFullTextSearchArgs::xdr_search_fields(XDR* xdrs)
{
    if (!xdr_int(xdrs, &page_size_) || !xdr_int(xdrs, &cache_size_) || !xdr_ustring(xdrs, &search_string_) ||
        !xdr_int(xdrs, &start_row_) || !xdr_int(xdrs, &rec_type_count_)) {
        return 0;
    }
    if (xdrs->x_op != XDR_DECODE) {
        return 1;
    }
    if (rec_type_count_ < 0 || rec_type_count_ > MAX_FULLTEXT_REC_TYPES) {
        return 0;
    }
    const long long remaining = XDR_REMAINING(xdrs);
    return remaining < 0 || rec_type_count_ * kShortestTargetBytes <= remaining;
}

}  // namespace ZrRpc

#include "property_messages.h"

#include "handle_registry.h"

namespace ZrRpc {

namespace {

// Markers around the nested ids of a requested property.
constexpr int kNestedBegin = -1;
constexpr int kNestedEnd = -2;

}  // namespace

bool_t FetchPropsArgs::xdr_prop_names(XDR* xdrs, int count)
{
    if (xdrs->x_op != XDR_DECODE) {
        return 0;
    }
    enum_t ahead = 0;
    if (!xdr_enum(xdrs, &ahead)) {
        return 0;
    }
    // Every entry and marker costs a read of four bytes, so a large count ends at the end of the request
    // instead of growing the list past it.
    for (int i = 0; i < count; ++i) {
        RequestedProp prop;
        prop.id = ahead;
        if (!xdr_enum(xdrs, &ahead)) {
            return 0;
        }
        if (ahead == kNestedBegin) {
            for (;;) {
                enum_t nested = 0;
                if (!xdr_enum(xdrs, &nested)) {
                    return 0;
                }
                if (nested == kNestedEnd) {
                    break;
                }
                prop.nested.push_back(nested);
            }
            if (!xdr_enum(xdrs, &ahead)) {
                return 0;
            }
        }
        props_.push_back(prop);
    }
    return 1;
}

bool_t FetchPropsArgs::xdr_options(XDR* xdrs)
{
    bool reserved = false;
    if (!xdr_cpp_bool(xdrs, &reserved) || reserved) {
        return 0;
    }
    bool has_state = false;
    if (!xdr_cpp_bool(xdrs, &has_state)) {
        return 0;
    }
    return !has_state || xdr_state_handle(xdrs, &state_handle_);
}

std::string FetchPropsArgs::trace_string()
{
    return PropsOpArgs::trace_string();
}

}  // namespace ZrRpc

// Messages of the property requests: fetch_props (procedure 3).
//
// A fetch names its target, the properties wanted, the dynamic property names and then its options: a
// reserved flag that must be false and, optionally, the state item the fetch continues from.
#ifndef ZRRPC_PROPERTY_MESSAGES_H
#define ZRRPC_PROPERTY_MESSAGES_H

#include "request_header.h"

#include <string>
#include <vector>

#include "state_item.h"

namespace ZrRpc {

// One requested property: its id and, for a property with nested properties, the ids of those.
struct RequestedProp {
    int id = 0;
    std::vector<int> nested;
};

class FetchPropsArgs : public virtual PropsOpArgs {
public:
    typedef std::vector<RequestedProp> PropList;

    // The list of property ids.
    bool_t xdr_items(XDR* xdrs, int count) override { return xdr_prop_names(xdrs, count); }
    // The reserved flag, which must be false, then has_state and the state handle when it is set.
    bool_t xdr_options(XDR* xdrs) override;
    std::string trace_string() override;

    // Reads one enum ahead, also for an empty list: each entry is the enum read ahead, followed, when the
    // next enum is -1, by its nested ids up to -2 and one more enum. The last enum read is not used.
    bool_t xdr_prop_names(XDR* xdrs, int count);

    const PropList& props() const { return props_; }
    // The state item to continue from; null when none was sent or the handle names none.
    const StateItemPtr& state_handle() const { return state_handle_; }

private:
    PropList props_;
    StateItemPtr state_handle_;
};

}  // namespace ZrRpc

#endif

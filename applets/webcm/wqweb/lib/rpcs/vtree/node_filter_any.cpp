/*
 * Accepts every dbid and shares one filter object made at load time.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter_any.h"

namespace {

const NodeFilterAny* const g_instance = new NodeFilterAny;

}  // namespace

bool NodeFilterAny::passes(vob_dbid_t) const { return true; }

const NodeFilterAny& NodeFilterAny::instance() { return *g_instance; }

/*
 * Accepts every dbid without looking at it, through one shared filter object made at load time.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter_interesting.h"

namespace {

const NodeFilterInteresting* const g_instance = new NodeFilterInteresting;

}  // namespace

bool NodeFilterInteresting::passes(vob_dbid_t) const { return true; }

const NodeFilterInteresting& NodeFilterInteresting::instance() { return *g_instance; }

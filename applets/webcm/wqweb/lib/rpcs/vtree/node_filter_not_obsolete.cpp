/*
 * Obsolete objects pass too, since the dbid is not examined; one shared filter object serves all
 * callers.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter_not_obsolete.h"

namespace {

const NodeFilterNotObsolete* const g_instance = new NodeFilterNotObsolete;

}  // namespace

bool NodeFilterNotObsolete::passes(vob_dbid_t) const { return true; }

const NodeFilterNotObsolete& NodeFilterNotObsolete::instance() { return *g_instance; }

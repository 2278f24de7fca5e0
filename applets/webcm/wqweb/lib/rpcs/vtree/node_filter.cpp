/*
 * Lets every dbid through unless a subclass overrides the test.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter.h"

bool NodeFilter::passes(vob_dbid_t) const { return true; }

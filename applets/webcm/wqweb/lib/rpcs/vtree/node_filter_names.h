// The version-tree filters by the name a fetch gives them. Kept apart from the base filter so that the base
// knows none of its subclasses.
#ifndef WQWEB_RPCS_VTREE_NODE_FILTER_NAMES_H
#define WQWEB_RPCS_VTREE_NODE_FILTER_NAMES_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter.h"

// The filter of "NodeFilter.ANY", "NodeFilter.INTERESTING" or "NodeFilter.NOT_OBSOLETE" (compared exactly);
// null for any other text.
const NodeFilter* node_filter_from_text(const char* text);

#endif  // WQWEB_RPCS_VTREE_NODE_FILTER_NAMES_H

// Makes the node of a version-tree object by its kind. The kinds are made here, outside the base node, so
// that the base knows none of its subclasses.
#ifndef WQWEB_RPCS_VTREE_NODE_FACTORY_H
#define WQWEB_RPCS_VTREE_NODE_FACTORY_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/node.h"

// The node of (repository, dbid): a CheckoutNode for a checked-out version, a CheckedinVersionNode for
// another version (kinds 3, 6, 8), a BranchNode for a branch (11). None with status 1001 for a null
// repository, a zero dbid or an object of another kind, with the library's code when a read fails; a
// node is also given when its construction's own read failed (the status then says so).
Node* make_node(vob_vob_h_t vob, vob_dbid_t dbid, const SUM_Version& view_selected, WCM_Status& status);

#endif  // WQWEB_RPCS_VTREE_NODE_FACTORY_H

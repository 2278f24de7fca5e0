// The filter of "NodeFilter.ANY": every node passes.
#ifndef WQWEB_RPCS_VTREE_NODE_FILTER_ANY_H
#define WQWEB_RPCS_VTREE_NODE_FILTER_ANY_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter.h"

class NodeFilterAny : public NodeFilter {
 public:
  bool passes(vob_dbid_t dbid) const override;
  // The process's one instance, made when the library is loaded and never freed.
  static const NodeFilterAny& instance();
};

#endif  // WQWEB_RPCS_VTREE_NODE_FILTER_ANY_H

// The filter of "NodeFilter.INTERESTING": every node passes.
#ifndef WQWEB_RPCS_VTREE_NODE_FILTER_INTERESTING_H
#define WQWEB_RPCS_VTREE_NODE_FILTER_INTERESTING_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter.h"

class NodeFilterInteresting : public NodeFilter {
 public:
  bool passes(vob_dbid_t dbid) const override;
  // The process's one instance, made when the library is loaded and never freed.
  static const NodeFilterInteresting& instance();
};

#endif  // WQWEB_RPCS_VTREE_NODE_FILTER_INTERESTING_H

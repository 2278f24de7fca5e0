// The filter of "NodeFilter.NOT_OBSOLETE": every node passes.
#ifndef WQWEB_RPCS_VTREE_NODE_FILTER_NOT_OBSOLETE_H
#define WQWEB_RPCS_VTREE_NODE_FILTER_NOT_OBSOLETE_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter.h"

class NodeFilterNotObsolete : public NodeFilter {
 public:
  bool passes(vob_dbid_t dbid) const override;
  // The process's one instance, made when the library is loaded and never freed.
  static const NodeFilterNotObsolete& instance();
};

#endif  // WQWEB_RPCS_VTREE_NODE_FILTER_NOT_OBSOLETE_H

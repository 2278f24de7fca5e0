// The filters a version-tree fetch may name ("Filter"): the response stream generator asks the request's
// filter about every dbid it has not met yet, and leaves out the nodes the filter refuses. The three named
// filters (NodeFilterAny, NodeFilterInteresting, NodeFilterNotObsolete) let every node through, so a client
// gets the same response whichever it names. Each is one instance made when the library is loaded and kept
// for the life of the process; filters hold no data. node_filter_from_text (node_filter_names.h) finds one
// by its name.
#ifndef WQWEB_RPCS_VTREE_NODE_FILTER_H
#define WQWEB_RPCS_VTREE_NODE_FILTER_H

#include "platform/vcstore/vob/vob_ob.h"

class NodeFilter {
 public:
  virtual ~NodeFilter() = default;
  virtual bool passes(vob_dbid_t dbid) const;
};

#endif  // WQWEB_RPCS_VTREE_NODE_FILTER_H

// What a tree subset hands the dbids it walks to (the response stream generator).
#ifndef WQWEB_RPCS_VTREE_VISITOR_H
#define WQWEB_RPCS_VTREE_VISITOR_H

#include "platform/vcstore/vob/vob_ob.h"

class Visitor {
 public:
  virtual ~Visitor() = default;
  // Writes the object's node once, and with `with_ancestors` its chain toward the root too; false when the
  // node could not be written. The walk stops as soon as the request's status is not ok.
  virtual bool visit(vob_dbid_t dbid, bool with_ancestors) = 0;
};

#endif  // WQWEB_RPCS_VTREE_VISITOR_H

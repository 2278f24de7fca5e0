// "FetchChildren": a branch's versions in branch order, or the branches sprouting from a version, each with
// its chain toward the root.
#ifndef WQWEB_RPCS_VTREE_OBJECT_CHILDREN_SUBSET_H
#define WQWEB_RPCS_VTREE_OBJECT_CHILDREN_SUBSET_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/tree_subset.h"

class ObjectChildrenSubset : public TreeSubset {
 public:
  ObjectChildrenSubset(const SUM_VobObject& object, WCM_Status& status)
      : TreeSubset(status), object_(object) {}
  void accept(Visitor& visitor) override;

 private:
  SUM_VobObject object_;
};

#endif  // WQWEB_RPCS_VTREE_OBJECT_CHILDREN_SUBSET_H

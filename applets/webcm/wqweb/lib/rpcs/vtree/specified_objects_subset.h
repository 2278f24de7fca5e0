// "FetchRefreshNodes": the objects the client names, each alone (no chain toward the root).
#ifndef WQWEB_RPCS_VTREE_SPECIFIED_OBJECTS_SUBSET_H
#define WQWEB_RPCS_VTREE_SPECIFIED_OBJECTS_SUBSET_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/tree_subset.h"

class SpecifiedObjectsSubset : public TreeSubset {
 public:
  SpecifiedObjectsSubset(const std::vector<SUM_VobObject>& objects, WCM_Status& status)
      : TreeSubset(status), objects_(objects) {}
  void accept(Visitor& visitor) override;

 private:
  std::vector<SUM_VobObject> objects_;
};

#endif  // WQWEB_RPCS_VTREE_SPECIFIED_OBJECTS_SUBSET_H

// "FetchMergeParents": the versions whose merge arrows lead to the version, each with its chain toward the
// root.
#ifndef WQWEB_RPCS_VTREE_OBJECT_MERGE_PARENTS_SUBSET_H
#define WQWEB_RPCS_VTREE_OBJECT_MERGE_PARENTS_SUBSET_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/tree_subset.h"

class ObjectMergeParentsSubset : public TreeSubset {
 public:
  ObjectMergeParentsSubset(const SUM_Version& version, WCM_Status& status)
      : TreeSubset(status), version_(version) {}
  void accept(Visitor& visitor) override;

 private:
  SUM_Version version_;
};

#endif  // WQWEB_RPCS_VTREE_OBJECT_MERGE_PARENTS_SUBSET_H

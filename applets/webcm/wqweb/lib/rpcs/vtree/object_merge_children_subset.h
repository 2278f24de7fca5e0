// "FetchMergeChildren": the versions merge arrows from the version lead to, each with its chain toward the
// root.
#ifndef WQWEB_RPCS_VTREE_OBJECT_MERGE_CHILDREN_SUBSET_H
#define WQWEB_RPCS_VTREE_OBJECT_MERGE_CHILDREN_SUBSET_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/tree_subset.h"

class ObjectMergeChildrenSubset : public TreeSubset {
 public:
  ObjectMergeChildrenSubset(const SUM_Version& version, WCM_Status& status)
      : TreeSubset(status), version_(version) {}
  void accept(Visitor& visitor) override;

 private:
  SUM_Version version_;
};

#endif  // WQWEB_RPCS_VTREE_OBJECT_MERGE_CHILDREN_SUBSET_H

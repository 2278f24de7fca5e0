// "FetchRefreshTree": each branch the client holds whole ("FullBranch") with its chain toward the root and
// then its versions alone, in branch order; then each object the client names with its chain.
#ifndef WQWEB_RPCS_VTREE_REFRESH_TREE_SUBSET_H
#define WQWEB_RPCS_VTREE_REFRESH_TREE_SUBSET_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/tree_subset.h"

class RefreshTreeSubset : public TreeSubset {
 public:
  RefreshTreeSubset(const std::vector<SUM_Branch>& branches, const std::vector<SUM_VobObject>& objects,
                    WCM_Status& status)
      : TreeSubset(status), branches_(branches), objects_(objects) {}
  void accept(Visitor& visitor) override;

 private:
  std::vector<SUM_Branch> branches_;
  std::vector<SUM_VobObject> objects_;
};

#endif  // WQWEB_RPCS_VTREE_REFRESH_TREE_SUBSET_H

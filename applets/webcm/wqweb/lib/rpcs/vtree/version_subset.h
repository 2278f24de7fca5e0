// "FetchVersion": one version, with its chain toward the root.
#ifndef WQWEB_RPCS_VTREE_VERSION_SUBSET_H
#define WQWEB_RPCS_VTREE_VERSION_SUBSET_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/tree_subset.h"

class VersionSubset : public TreeSubset {
 public:
  // A null version gives a walk that fails on its zero dbid.
  VersionSubset(const SUM_Version& version, WCM_Status& status) : TreeSubset(status), version_(version) {}
  ~VersionSubset() override;
  void accept(Visitor& visitor) override;

 private:
  SUM_Version version_;
};

#endif  // WQWEB_RPCS_VTREE_VERSION_SUBSET_H

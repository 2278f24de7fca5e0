// "FetchDescendants" of an element: its main branch with its chain, then everything that grows from it.
#ifndef WQWEB_RPCS_VTREE_ELEMENT_DESCENDANTS_SUBSET_H
#define WQWEB_RPCS_VTREE_ELEMENT_DESCENDANTS_SUBSET_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/tree_subset.h"

class ElementDescendantsSubset : public TreeSubset {
 public:
  ElementDescendantsSubset(const SUM_Element& element, WCM_Status& status)
      : TreeSubset(status), element_(element) {}
  void accept(Visitor& visitor) override;

 private:
  SUM_Element element_;
};

#endif  // WQWEB_RPCS_VTREE_ELEMENT_DESCENDANTS_SUBSET_H

// "FetchDescendants" of an object: everything that grows from it, each with its chain toward the root. The
// walk is depth first: an object's immediate descendants (get_immediate_descendants) are all visited before
// the first of them is walked further. The visited set holds the objects already walked, so that a walk ends
// where merge arrows join branches again; a dbid met twice is visited twice (the visitor writes it once) but
// walked once. The object the walk starts from is never visited by it.
//
// The walk keeps its own stack, so that a long branch (each version a level deeper than the one before it)
// walks in constant call depth.
#ifndef WQWEB_RPCS_VTREE_OBJECT_DESCENDANTS_SUBSET_H
#define WQWEB_RPCS_VTREE_OBJECT_DESCENDANTS_SUBSET_H

#include <unordered_set>

#include "applets/webcm/wqweb/lib/rpcs/vtree/tree_subset.h"

class ObjectDescendantsSubset : public TreeSubset {
 public:
  using VisitedSet = std::unordered_set<vob_dbid_t>;

  // With a visited set of its own.
  ObjectDescendantsSubset(const SUM_VobObject& object, WCM_Status& status);
  // Sharing the set of the walk that made it (not owned).
  ObjectDescendantsSubset(const SUM_VobObject& object, VisitedSet* visited, WCM_Status& status);
  ~ObjectDescendantsSubset() override;

  void accept(Visitor& visitor) override;

 private:
  SUM_VobObject object_;
  VisitedSet* visited_;
  bool owns_visited_;
};

#endif  // WQWEB_RPCS_VTREE_OBJECT_DESCENDANTS_SUBSET_H

// The part of an element's version tree a fetch asks for ("Op"): a walk over the repository that hands every
// dbid it finds, in its own order, to a Visitor. The walkers below list an object's neighbours; they belong
// here so that every subset and the generator share them. Each appends to the caller's list in the order
// the library gives and reports into the request's status (a failure also records an internal error); an
// object of a kind a walker does not handle is an internal error that leaves the list and the status as they
// were.
//
//   get_sub_branches   the branches sprouting from a version
//   get_versions       the versions of a branch, in branch order
//   get_children       a version's sub-branches, or a branch's versions
//   get_merge_*        the versions merge arrows lead to from a version (children) or from which they lead
//                      to it (parents)
//   get_successor_versions_on_same_branch   the version after it on its branch
//   get_immediate_descendants  a version's successor on its branch, its sub-branches, its merge children; a
//                      branch's versions
//
// A subset is made by the fetch and walked once by accept; the walk stops as soon as the status is not ok.
#ifndef WQWEB_RPCS_VTREE_TREE_SUBSET_H
#define WQWEB_RPCS_VTREE_TREE_SUBSET_H

#include <vector>

#include "platform/vcstore/vob/sum/sum_vob_object.h"

class Visitor;
class WCM_Status;

class TreeSubset {
 public:
  explicit TreeSubset(WCM_Status& status) : status_(status) {}
  virtual ~TreeSubset() = default;
  TreeSubset(const TreeSubset&) = delete;
  TreeSubset& operator=(const TreeSubset&) = delete;

  virtual void accept(Visitor& visitor) = 0;

  static void get_sub_branches(const SUM_Version& version, std::vector<vob_dbid_t>& out, WCM_Status& status);
  void get_versions(const SUM_Branch& branch, std::vector<vob_dbid_t>& out);
  void get_children(const SUM_VobObject& object, std::vector<vob_dbid_t>& out);
  // Direction 1: the merge children, 0: the merge parents.
  void get_merge_relatives(const SUM_Version& version, int direction, std::vector<vob_dbid_t>& out);
  void get_merge_children(const SUM_Version& version, std::vector<vob_dbid_t>& out);
  void get_merge_parents(const SUM_Version& version, std::vector<vob_dbid_t>& out);
  void get_successor_versions_on_same_branch(const SUM_Version& version, std::vector<vob_dbid_t>& out);
  void get_immediate_descendants(const SUM_VobObject& object, std::vector<vob_dbid_t>& out);

 protected:
  WCM_Status& status() const { return status_; }
  // get_children of an object whose kind the caller has read.
  void get_children_of_kind(const SUM_VobObject& object, int mtype, std::vector<vob_dbid_t>& out);
  // Visits each dbid of the list in order while the status stays ok.
  void visit_all(Visitor& visitor, const std::vector<vob_dbid_t>& dbids, bool with_ancestors);

 private:
  WCM_Status& status_;
};

#endif  // WQWEB_RPCS_VTREE_TREE_SUBSET_H

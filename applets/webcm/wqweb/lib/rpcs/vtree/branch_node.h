// A branch of the version tree. Its part:
//
//   Content-ID: BranchNode
//   Dbid, RootwardDbid (the version it sprouts from, 0 for the main branch), VersionCount,
//   LatestVersionNumber, Creator ("<user>.<group>"), CreationTime, BranchTypeSelector, Name (the branch
//   type's name), IsLocked and IsObsolete (the branch type or the branch, "1"/"0"), and
//   RemoteMasteringReplica only when another replica masters the branch.
//   Body: "LockExclusion: <user>" a line for each user the lock exempts: the branch type's lock when the
//   type is locked, else the branch's own.
#ifndef WQWEB_RPCS_VTREE_BRANCH_NODE_H
#define WQWEB_RPCS_VTREE_BRANCH_NODE_H

#include <string>

#include "applets/webcm/wqweb/lib/rpcs/vtree/node.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"

class BranchNode : public Node {
 public:
  // Reads the branch type now (a failure sets the status).
  BranchNode(const SUM_Branch& branch, WCM_Status& status);
  ~BranchNode() override;

  bool is_branch() const override { return true; }
  // Read once; the version the branch sprouts from, 0 when there is none (no error).
  vob_dbid_t get_rootward_dbid() override;
  void marshal(WQW_RpcResponse& response) override;
  vob_dbid_t get_dbid() const override { return branch_.dbid(); }
  const char* get_name() const override;

 private:
  long version_count() const;
  unsigned long latest_version_number() const;
  // True only when the library answers exactly 1; false on failure.
  bool locked(const SUM_VobObject& object) const;
  bool obsolete(const SUM_VobObject& object) const;
  std::string remote_mastering_replica() const;
  // The "LockExclusion" lines of the object's lock.
  void add_lock_exclusions(const SUM_VobObject& object, std::string& body) const;

  SUM_Branch branch_;
  SUM_BranchType type_;
  vob_dbid_t rootward_ = 0;
  bool rootward_read_ = false;
};

#endif  // WQWEB_RPCS_VTREE_BRANCH_NODE_H

/*
 * Describes one branch of a version tree to the client as a single part. The constructor keeps the
 * branch and reads its type; marshal then asks the helper methods for the parent version, the
 * version count and latest number, the lock and obsolete state and the mastering replica, and
 * writes them as headers, with the lock exclusions as body. Helpers that fail report into the
 * node's status and hand back a neutral value, so marshal runs to its end.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/branch_node.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_tree.h"

namespace {

const char k_class[] = "BranchNode";
// Versions are counted a batch at a time.
constexpr int k_batch = 1000;

}  // namespace

// A type that cannot be read is left as an error in the status; the node is built all the same.
BranchNode::BranchNode(const SUM_Branch& branch, WCM_Status& status) : Node(status), branch_(branch) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "BranchNode");
  if (!status.set_status(branch_.branch_type(type_))) VTREE_INT_ERROR();
}

BranchNode::~BranchNode() = default;

const char* BranchNode::get_name() const { return name_of(branch_); }

vob_dbid_t BranchNode::get_rootward_dbid() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_rootward_dbid");
  // A flag marks the lookup as done because 0 is a possible answer, and testing the value would
  // repeat the call for such a branch.
  if (!rootward_read_) {
    vob_dbid_t parent = 0;
    // The main branch sprouts from nothing: the library then gives no version, which is no error here.
    vob_branch_get_pred_ver(branch_.vob(), branch_.dbid(), &parent);
    rootward_ = parent;
    rootward_read_ = true;
  }
  return rootward_;
}

long BranchNode::version_count() const {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "version_count");
  // Filled by the library up to the batch size: left uninitialised.
  std::unique_ptr<vob_dbid_t[]> batch(new vob_dbid_t[k_batch]);
  // The library moves the cursor on from batch to batch, so it must keep its value between calls.
  unsigned long cursor = 0;
  long total = 0;
  for (;;) {
    int count = 0;
    const int code =
        vob_branch_next_vers(branch_.vob(), branch_.dbid(), &cursor, k_batch, batch.get(), &count);
    // One failing batch gives 0, not the sum so far.
    if (!status().set_status(code)) {
      VTREE_INT_ERROR();
      return 0;
    }
    if (cursor == 0) return total;
    total += count;
  }
}

unsigned long BranchNode::latest_version_number() const {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "latest_version_number");
  vob_dbid_t latest = 0;
  long number = 0;
  // The library gives the latest version as an id; its number takes a second call, made only if
  // the first succeeded.
  if (!status().set_status(vob_branch_get_latest_ver(branch_.vob(), branch_.dbid(), &latest)) ||
      !status().set_status(SUM_Version(branch_.vob(), latest).version_number(&number))) {
    VTREE_INT_ERROR();
    return 0;
  }
  return static_cast<unsigned long>(number);
}

// A failed query counts as not locked, with the error kept in the status.
bool BranchNode::locked(const SUM_VobObject& object) const {
  int answer = 0;
  if (!status().set_status(object.is_locked(&answer))) {
    VTREE_INT_ERROR();
    return false;
  }
  return answer == 1;
}

bool BranchNode::obsolete(const SUM_VobObject& object) const {
  int answer = 0;
  if (!status().set_status(object.is_obsolete(&answer))) {
    VTREE_INT_ERROR();
    return false;
  }
  return answer == 1;
}

std::string BranchNode::remote_mastering_replica() const {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remote_mastering_replica");
  bool local = true;
  SUM_VobObject master;
  SUM_VobObject here;
  if (!status().set_status(branch_.has_local_mastership(&local, master, here))) {
    VTREE_INT_ERROR();
    return std::string();
  }
  // Empty text stands for local mastership, an unknown master and a failed query alike; marshal
  // then leaves the header out.
  if (local || master.is_null()) return std::string();
  SUM_String name;
  if (!status().set_status(SUM_NamedObject(master.vob(), master.dbid()).name(name))) {
    VTREE_INT_ERROR();
    return std::string();
  }
  return name.string();
}

void BranchNode::add_lock_exclusions(const SUM_VobObject& object, std::string& body) const {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_lock_exclusions");
  stg_area_t area = stg_create_area(0);
  vob_lock_info_t* lock = nullptr;
  const int code = area == nullptr ? WCM_STATUS_TEXT_TOO_LONG
                                   : vob_obj_get_lock(object.vob(), object.dbid(), 0, area, &lock);
  if (!status().set_status(code)) {
    VTREE_INT_ERROR();
  } else {
    for (int i = 0; i < lock->exempt_count; ++i) {
      body += "LockExclusion: ";
      body += lock->exempt_users[i];
      body += "\n";
    }
  }
  // Deleted on success and failure alike, after body has taken copies of the names.
  if (area != nullptr) stg_delete_area(area);
}

void BranchNode::marshal(WQW_RpcResponse& response) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "marshal");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("marshalling branch %s", get_name());
  const unsigned long rootward = get_rootward_dbid();
  const long versions = version_count();
  const unsigned long latest = latest_version_number();
  std::string creator;
  std::string comment;
  read_creation_event(branch_, creator, comment);
  const int64_t created = read_creation_time(branch_);
  const std::string type_selector = read_selector(type_);
  SUM_String type_name;
  if (!status().set_status(type_.name(type_name))) VTREE_INT_ERROR();
  const bool type_locked = locked(type_);
  const bool branch_locked = locked(branch_);
  const bool type_obsolete = obsolete(type_);
  const bool branch_obsolete = obsolete(branch_);
  const std::string master = remote_mastering_replica();
  std::string body;
  // The type's lock comes first: when type and branch are both locked, the body lists the type's
  // exempt users only, while IsLocked is true in either case.
  if (type_locked) {
    add_lock_exclusions(type_, body);
  } else if (branch_locked) {
    add_lock_exclusions(branch_, body);
  }
  // Built once body is complete, since its address and size are taken here.
  WQW_ResultPart part("BranchNode", body.data(), static_cast<int64_t>(body.size()));
  part.add_header_ulong("Dbid", static_cast<unsigned long>(branch_.dbid()));
  part.add_header_ulong("RootwardDbid", rootward);
  part.add_header_long("VersionCount", versions);
  part.add_header_ulong("LatestVersionNumber", latest);
  part.add_header("Creator", creator.c_str());
  part.add_header_int64("CreationTime", created);
  part.add_header("BranchTypeSelector", type_selector.c_str());
  part.add_header_string("Name", type_name);
  // A branch counts as locked or obsolete when its type is.
  part.add_header_bool("IsLocked", type_locked || branch_locked);
  part.add_header_bool("IsObsolete", type_obsolete || branch_obsolete);
  if (!master.empty()) part.add_header("RemoteMasteringReplica", master.c_str());
  write_node_part(response, part);
}

#include "applets/webcm/wqweb/lib/rpcs/vtree/tree_subset.h"

#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/visitor.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/vob/vob_tree.h"

namespace {

const char k_class[] = "TreeSubset";
// Lists are read a batch at a time.
constexpr int k_batch = 1000;
constexpr int k_merge_link = 13;
constexpr int k_direction_from = 1;
constexpr int k_direction_to = 0;

bool is_version_kind(int mtype) { return mtype == 3 || mtype == 6 || mtype == 8; }
constexpr int k_mtype_branch = 11;

// One walk over a batch call of the library: appends every batch until the cursor closes; false (status
// set, internal error recorded) when a call fails.
template <class Next>
bool read_batches(WCM_Status& status, std::vector<vob_dbid_t>& out, Next&& next) {
  // Filled by the library up to the batch size; one per thread, kept for the walk's next call (the library
  // calls nothing back, so no two walks of a thread use it at once).
  thread_local std::vector<vob_dbid_t> batch(k_batch);
  unsigned long cursor = 0;
  for (;;) {
    int count = 0;
    if (!status.set_status(next(&cursor, batch.data(), &count))) {
      VTREE_INT_ERROR();
      return false;
    }
    if (cursor == 0) return true;
    out.insert(out.end(), batch.data(), batch.data() + count);
  }
}

}  // namespace

void TreeSubset::visit_all(Visitor& visitor, const std::vector<vob_dbid_t>& dbids, bool with_ancestors) {
  for (vob_dbid_t dbid : dbids) {
    visitor.visit(dbid, with_ancestors);
    if (!status_.is_ok()) return;
  }
}

void TreeSubset::get_sub_branches(const SUM_Version& version, std::vector<vob_dbid_t>& out,
                                  WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_sub_branches");
  const size_t before = out.size();
  read_batches(status, out, [&](unsigned long* cursor, vob_dbid_t* batch, int* count) {
    return vob_ver_next_sub_branches(version.vob(), version.dbid(), cursor, k_batch, batch, count);
  });
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("dbid %u had %d sub-branches", static_cast<unsigned>(version.dbid()),
                     static_cast<int>(out.size() - before));
  }
}

void TreeSubset::get_versions(const SUM_Branch& branch, std::vector<vob_dbid_t>& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_versions");
  const size_t before = out.size();
  read_batches(status_, out, [&](unsigned long* cursor, vob_dbid_t* batch, int* count) {
    return vob_branch_next_vers(branch.vob(), branch.dbid(), cursor, k_batch, batch, count);
  });
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("dbid %u had %d sub-versions", static_cast<unsigned>(branch.dbid()),
                     static_cast<int>(out.size() - before));
  }
}

void TreeSubset::get_children(const SUM_VobObject& object, std::vector<vob_dbid_t>& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_children");
  int mtype = 0;
  if (!status_.set_status(object.metatype(&mtype))) {
    VTREE_INT_ERROR();
    return;
  }
  get_children_of_kind(object, mtype, out);
}

void TreeSubset::get_children_of_kind(const SUM_VobObject& object, int mtype, std::vector<vob_dbid_t>& out) {
  if (is_version_kind(mtype)) {
    get_sub_branches(SUM_Version(object.vob(), object.dbid()), out, status_);
  } else if (mtype == k_mtype_branch) {
    get_versions(SUM_Branch(object.vob(), object.dbid()), out);
  } else {
    VTREE_INT_ERROR();
  }
}

void TreeSubset::get_merge_relatives(const SUM_Version& version, int direction,
                                     std::vector<vob_dbid_t>& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_merge_relatives");
  std::vector<SUM_VobObject> objects;
  if (!status_.set_status(version.hyperlinked_objects(k_merge_link, direction, objects))) {
    VTREE_INT_ERROR();
    return;
  }
  for (const SUM_VobObject& object : objects) out.push_back(object.dbid());
}

void TreeSubset::get_merge_children(const SUM_Version& version, std::vector<vob_dbid_t>& out) {
  get_merge_relatives(version, k_direction_from, out);
}

void TreeSubset::get_merge_parents(const SUM_Version& version, std::vector<vob_dbid_t>& out) {
  get_merge_relatives(version, k_direction_to, out);
}

// The version after this one on its branch, found by its number: listing the whole branch for every version
// would make a walk down a long branch quadratic.
void TreeSubset::get_successor_versions_on_same_branch(const SUM_Version& version,
                                                       std::vector<vob_dbid_t>& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_successor_versions_on_same_branch");
  SUM_Branch branch;
  long number = 0;
  if (!status_.set_status(version.branch(branch)) || !status_.set_status(version.version_number(&number))) {
    VTREE_INT_ERROR();
    return;
  }
  if (number < 0) return;  // a checkout is the last of its branch
  vob_dbid_t next = 0;
  const int code = vob_branch_get_ver(branch.vob(), branch.dbid(), number + 1, &next);
  if (code == WCM_STATUS_NOT_FOUND) {
    status_.set_status(WCM_STATUS_OK);
    return;
  }
  if (!status_.set_status(code)) {
    VTREE_INT_ERROR();
    return;
  }
  out.push_back(next);
}

void TreeSubset::get_immediate_descendants(const SUM_VobObject& object, std::vector<vob_dbid_t>& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_immediate_descendants");
  int mtype = 0;
  if (!status_.set_status(object.metatype(&mtype))) {
    VTREE_INT_ERROR();
    return;
  }
  // The kind read here serves get_children too.
  if (!is_version_kind(mtype)) {
    get_children_of_kind(object, mtype, out);
    return;
  }
  const SUM_Version version(object.vob(), object.dbid());
  get_successor_versions_on_same_branch(version, out);
  if (status_.is_ok()) get_children_of_kind(version, mtype, out);
  if (status_.is_ok()) get_merge_children(version, out);
}

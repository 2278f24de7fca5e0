/*
 * Sends one checked-in version as a response part. marshal first collects the branch, the
 * sub-branch count, the creation event and time, the number and the activity, then completes the
 * body, and only then makes the part and fills its headers. A failed read of the branch, count or
 * number gives 0 and does not keep the part from being written. The branch dbid is the only one of
 * these values kept between calls.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/checkedin_version_node.h"

#include <cstdint>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/vob/vob_tree.h"

namespace {

const char k_class[] = "CheckedinVersionNode";
// Sub-branches are counted a batch at a time.
constexpr int k_batch = 1000;

}  // namespace

CheckedinVersionNode::CheckedinVersionNode(const SUM_Version& version, const SUM_Version& view_selected,
                                           WCM_Status& status)
    : VersionNode(version, status), view_selected_(view_selected) {}

CheckedinVersionNode::~CheckedinVersionNode() = default;

// rootward_read_ is set only after a successful read, so a failed one is tried again at the next
// call. Once the dbid is kept, later calls leave the status alone.
vob_dbid_t CheckedinVersionNode::get_rootward_dbid() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_rootward_dbid");
  if (!rootward_read_) {
    SUM_Branch branch;
    if (!status().set_status(version_.branch(branch))) {
      VTREE_INT_ERROR();
      return 0;
    }
    rootward_ = branch.dbid();
    rootward_read_ = true;
  }
  return rootward_;
}

// The cursor is 0 both at the start and at the end, so it can be tested only after a call. Calls
// that bring 1000 and 37 branches with a nonzero cursor, then one that sets it to 0, give 1037. A
// failure in a later batch drops the sum and returns 0.
long CheckedinVersionNode::children_count() const {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "children_count");
  // Filled by the library up to the batch size; one per thread, kept for the next version's count.
  thread_local std::vector<vob_dbid_t> batch(k_batch);
  unsigned long cursor = 0;
  long total = 0;
  for (;;) {
    int count = 0;
    const int code =
        vob_ver_next_sub_branches(version_.vob(), version_.dbid(), &cursor, k_batch, batch.data(), &count);
    if (!status().set_status(code)) {
      VTREE_INT_ERROR();
      return 0;
    }
    if (cursor == 0) return total;
    total += count;
  }
}

unsigned long CheckedinVersionNode::number() const {
  long number = 0;
  if (!status().set_status(version_.version_number(&number))) {
    VTREE_INT_ERROR();
    return 0;
  }
  return static_cast<unsigned long>(number);
}

void CheckedinVersionNode::marshal(WQW_RpcResponse& response) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "marshal");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("marshalling version %s", get_name());
  const unsigned long rootward = get_rootward_dbid();
  const long children = children_count();
  std::string creator;
  std::string comment;
  const int event_code = read_creation_event(version_, creator, comment);
  const int64_t created = read_creation_time(version_);
  const unsigned long version_number = number();
  // With no view the null test settles the answer as false before the versions are compared.
  const bool selected = !view_selected_.is_null() && version_ == view_selected_;
  const std::string activity = activity_selector();
  std::string body;
  // The code of the event read goes along with the comment, since later reads have overwritten it
  // in the status.
  add_body(comment, event_code, body);
  WQW_ResultPart part("CheckedinVersionNode", body.data(), static_cast<int64_t>(body.size()));
  part.add_header_ulong("Dbid", static_cast<unsigned long>(version_.dbid()));
  part.add_header_ulong("RootwardDbid", rootward);
  part.add_header_long("ChildrenCount", children);
  part.add_header("Creator", creator.c_str());
  part.add_header_int64("CreationTime", created);
  part.add_header_ulong("Number", version_number);
  part.add_header_bool("IsViewSelected", selected);
  if (!activity.empty()) part.add_header("ActivitySelector", activity.c_str());
  write_node_part(response, part);
}

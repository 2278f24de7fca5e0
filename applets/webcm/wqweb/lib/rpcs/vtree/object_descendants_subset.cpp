/*
 * Walks everything below an object with an explicit stack of frames instead of recursion. Opening
 * an object lists its immediate descendants, visits them and pushes a frame; the loop then opens
 * those descendants one by one. The first bad status ends the whole walk.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_descendants_subset.h"

#include <utility>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/visitor.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

ObjectDescendantsSubset::ObjectDescendantsSubset(const SUM_VobObject& object, WCM_Status& status)
    : TreeSubset(status), object_(object), visited_(new VisitedSet), owns_visited_(true) {}

// The shared set must outlive this object, which neither copies nor deletes it.
ObjectDescendantsSubset::ObjectDescendantsSubset(const SUM_VobObject& object, VisitedSet* visited,
                                                 WCM_Status& status)
    : TreeSubset(status), object_(object), visited_(visited), owns_visited_(false) {}

ObjectDescendantsSubset::~ObjectDescendantsSubset() {
  if (owns_visited_) delete visited_;
}

void ObjectDescendantsSubset::accept(Visitor& visitor) {
  WQW_Trace trace(WQW_Trace::WQRC, "ObjectDescendantsSubset", "accept");
  // One frame per object being walked: its immediate descendants and the next of them to walk.
  struct Frame {
    std::vector<vob_dbid_t> descendants;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  // Lists the object's immediate descendants and visits those not walked yet: the start of its walk.
  auto open = [&](const SUM_VobObject& object) {
    Frame frame;
    get_immediate_descendants(object, frame.descendants);
    if (!status().is_ok()) return false;
    for (vob_dbid_t dbid : frame.descendants) {
      if (visited_->count(dbid) != 0) continue;
      visitor.visit(dbid, true);
      if (!status().is_ok()) return false;
    }
    stack.push_back(std::move(frame));
    return true;
  };
  if (!open(object_)) return;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.descendants.size()) {
      stack.pop_back();
      continue;
    }
    // The dbid is copied and next is advanced before open runs, because its push_back can move the
    // frames and leave top dangling.
    const vob_dbid_t dbid = top.descendants[top.next++];
    // If the start leads to A and B, and A also leads to B, then B is walked under A; when the
    // start's frame reaches B, the insert fails and B is skipped.
    if (!visited_->insert(dbid).second) continue;
    if (!open(SUM_VobObject(object_.vob(), dbid))) return;
  }
}

#include "applets/webcm/wqweb/lib/rpcs/vtree/response_stream_generator.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/checkout_node.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/node.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_factory.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_children_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_selector.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/tree_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/version_node.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"
#include "platform/vcstore/vob/vob_tree.h"

namespace {

const char k_class[] = "ResponseStreamGenerator";
// Checkout records are read this many at a time.
constexpr int k_checkout_batch = 100;
// The status that stops a request whose response cannot be written.
constexpr int k_status_stop = 1055;

}  // namespace

// One step of the walk's explicit stack. A step that must continue after others pushes them above itself
// and goes on when they are done.
struct ResponseStreamGenerator::Step {
  enum Kind {
    // Write the node of `dbid` if it is new, then (with_ancestors) its chain.
    kVisit,
    // Write the chain above `node`. Phases: 0 look at the rootward dbid; 1 the rootward node's chain is
    // written; 2 the rootward node `rootward` was just written; 3 its branch's versions are written; 4 done.
    kAncestors,
    // Visit, each with its chain, `dbids` from `next` on (the versions of a newly written branch).
    kVersions,
    // Write the checkouts whose predecessor is one of `dbids` (the anchors), from checkout `next` on.
    kSuccessors,
  };
  explicit Step(Kind k) : kind(k) {}

  Kind kind;
  vob_dbid_t dbid = 0;
  bool with_ancestors = false;
  Node* node = nullptr;
  Node* rootward = nullptr;
  int phase = 0;
  std::vector<vob_dbid_t> dbids;
  size_t next = 0;

  static Step visit(vob_dbid_t dbid, bool with_ancestors) {
    Step s(kVisit);
    s.dbid = dbid;
    s.with_ancestors = with_ancestors;
    return s;
  }
  static Step ancestors(Node* node) {
    Step s(kAncestors);
    s.node = node;
    return s;
  }
  static Step list(Kind kind, std::vector<vob_dbid_t> dbids) {
    Step s(kind);
    s.dbids = std::move(dbids);
    return s;
  }
};

ResponseStreamGenerator::ResponseStreamGenerator(const SUM_Element& element, const SUM_View& view,
                                                 TreeSubset& subset, const std::set<vob_dbid_t>& boundaries,
                                                 const NodeFilter& filter, WQW_RpcResponse& response,
                                                 WCM_Status& status)
    : element_(element),
      view_(view),
      subset_(subset),
      boundaries_(boundaries),
      filter_(filter),
      response_(response),
      status_(status) {}

ResponseStreamGenerator::~ResponseStreamGenerator() { Node::delete_all(); }

void ResponseStreamGenerator::get_main_branch_dbid_of_element() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_main_branch_dbid_of_element");
  if (!status_.set_status(vob_elem_get_main_branch(element_.vob(), element_.dbid(), &main_branch_))) {
    VTREE_INT_ERROR();
  }
}

void ResponseStreamGenerator::get_all_checkouts_of_element() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_all_checkouts_of_element");
  std::vector<vob_ckout_info_t> batch(k_checkout_batch);
  unsigned long cursor = 0;
  do {
    int count = 0;
    const int code = vob_elem_next_ckouts(element_.vob(), element_.dbid(), &cursor, k_checkout_batch,
                                          batch.data(), &count);
    // A failed call may leave the cursor open: the walk ends there.
    if (!status_.set_status(code)) break;
    for (int i = 0; i < count; ++i) {
      const vob_ckout_info_t& record = batch[static_cast<size_t>(i)];
      checkouts_.push_back(new CheckoutNode(SUM_Version(element_.vob(), record.version), record, status_));
    }
  } while (cursor != 0);
  if (!status_.is_ok()) VTREE_INT_ERROR();
}

void ResponseStreamGenerator::generate() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "generate");
  // The whole response describes one state of the repository, read in one snapshot.
  const VobReadSnapshot snapshot;
  get_main_branch_dbid_of_element();
  if (!status_.is_ok()) return;
  get_all_checkouts_of_element();
  if (!status_.is_ok()) return;
  if (!view_.is_null()) {
    SUM_String tag;
    if (!status_.set_status(view_.tag(tag))) {
      VTREE_INT_ERROR();
    } else if (!status_.set_status(SUM_Version::construct_from_element(element_, tag, view_selected_))) {
      // The view selects no version of the element: no version is marked as selected.
      VTREE_INT_ERROR();
      view_selected_ = SUM_Version();
    }
  }
  SUM_String selector;
  status_.set_status(get_object_selector(element_, selector));
  int generation = 0;
  // An unreadable generation is written as 0; the walk then stops on the status.
  if (!status_.set_status(vob_ob_get_gen_num(element_.vob(), &generation))) generation = 0;
  WQW_ResultPart part("ElementDesc");
  part.add_header_string("Selector", selector);
  part.add_header_ulong("MainDbid", static_cast<unsigned long>(main_branch_));
  part.add_header_ulong("VobGenerationNumber", static_cast<unsigned long>(static_cast<uint32_t>(generation)));
  if (response_.write_part(part, false)) status_.set_status(k_status_stop);
  if (!status_.is_ok()) {
    VTREE_INT_ERROR();
    return;
  }
  subset_.accept(*this);
}

bool ResponseStreamGenerator::visit(vob_dbid_t dbid, bool with_ancestors) {
  std::vector<Step> stack;
  stack.push_back(Step::visit(dbid, with_ancestors));
  run(stack);
  return status_.is_ok();
}

void ResponseStreamGenerator::marshal_ancestors(Node* node) {
  std::vector<Step> stack;
  stack.push_back(Step::ancestors(node));
  run(stack);
}

void ResponseStreamGenerator::run(std::vector<Step>& stack) {
  while (!stack.empty()) {
    // Every failure ends the whole walk: nothing is written after it.
    if (!status_.is_ok()) return;
    Step& step = stack.back();
    switch (step.kind) {
      case Step::kVisit: {
        const vob_dbid_t dbid = step.dbid;
        const bool with_ancestors = step.with_ancestors;
        stack.pop_back();
        if (is_written(dbid) || refused_.count(dbid) != 0) break;
        if (!filter_.passes(dbid)) {
          refused_.insert(dbid);
          break;
        }
        Node* node = marshal_object_activity_and_checkouts(dbid);
        if (node == nullptr) return;
        // The chain comes after the node's successors, which go on top.
        if (with_ancestors) stack.push_back(Step::ancestors(node));
        if (!visit_checked_out_successors(node, stack)) return;
        break;
      }
      case Step::kAncestors: {
        Node* node = step.node;
        if (step.phase == 0) {
          const vob_dbid_t rootward = node->get_rootward_dbid();
          if (!status_.is_ok() || rootward == 0 || boundaries_.count(rootward) != 0) {
            stack.pop_back();
            break;
          }
          auto written = nodes_.find(rootward);
          if (written != nodes_.end()) {
            if (written->second->ancestors_marshalled()) {
              node->set_ancestors_marshalled();
              stack.pop_back();
            } else {
              step.phase = 1;
              stack.push_back(Step::ancestors(written->second));
            }
            break;
          }
          Node* parent = marshal_object_activity_and_checkouts(rootward);
          if (parent == nullptr) return;
          step.rootward = parent;
          step.phase = 2;
          if (!visit_checked_out_successors(parent, stack)) return;
          break;
        }
        if (step.phase == 1 || step.phase == 4) {
          node->set_ancestors_marshalled();
          stack.pop_back();
          break;
        }
        Node* parent = step.rootward;
        if (step.phase == 2) {
          step.phase = 3;
          if (parent->is_branch()) {
            // Every version of a newly written branch, each with its chain (which goes on above the branch
            // from the first of them).
            std::vector<vob_dbid_t> versions;
            const SUM_Branch branch(element_.vob(), parent->get_dbid());
            ObjectChildrenSubset(branch, status_).get_children(branch, versions);
            if (!status_.is_ok()) return;
            stack.push_back(Step::list(Step::kVersions, std::move(versions)));
          }
          break;
        }
        // Phase 3.
        if (parent->ancestors_marshalled()) {
          node->set_ancestors_marshalled();
          stack.pop_back();
        } else {
          step.phase = 4;
          stack.push_back(Step::ancestors(parent));
        }
        break;
      }
      case Step::kVersions: {
        if (step.next == step.dbids.size()) {
          stack.pop_back();
          break;
        }
        const vob_dbid_t dbid = step.dbids[step.next++];
        stack.push_back(Step::visit(dbid, true));
        break;
      }
      case Step::kSuccessors: {
        CheckoutNode* found = nullptr;
        while (step.next < checkouts_.size() && found == nullptr) {
          CheckoutNode* checkout = checkouts_[step.next++];
          const vob_dbid_t from = checkout->get_rootward_dbid();
          if (std::find(step.dbids.begin(), step.dbids.end(), from) != step.dbids.end() &&
              !is_written(checkout->get_dbid())) {
            found = checkout;
          }
        }
        if (found == nullptr) {
          stack.pop_back();
          break;
        }
        marshal_activity_of(found);
        if (!status_.is_ok()) {
          VTREE_INT_ERROR();
          return;
        }
        found->marshal(response_);
        if (!status_.is_ok()) {
          VTREE_INT_ERROR();
          return;
        }
        add_node(found);
        stack.push_back(Step::ancestors(found));
        break;
      }
    }
  }
}

Node* ResponseStreamGenerator::marshal_object_activity_and_checkouts(vob_dbid_t dbid) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "marshal_object_activity_and_checkouts");
  Node* node = make_node(element_.vob(), dbid, view_selected_, status_);
  if (node == nullptr || !status_.is_ok()) {
    VTREE_INT_ERROR();
    return nullptr;
  }
  marshal_activity_of(node);
  if (!status_.is_ok()) {
    VTREE_INT_ERROR();
    return nullptr;
  }
  node->marshal(response_);
  if (!status_.is_ok()) {
    VTREE_INT_ERROR();
    return nullptr;
  }
  add_node(node);
  return node;
}

bool ResponseStreamGenerator::visit_checked_out_successors(Node* node, std::vector<Step>& stack) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "visit_checked_out_successors");
  // Without checkouts there is nothing to find: the anchors are not looked for.
  if (node->is_branch() || static_cast<VersionNode*>(node)->is_checkout() || checkouts_.empty()) return true;
  // The anchors: the version, and version 0 of every branch sprouting from it, from that, and so on.
  std::vector<vob_dbid_t> anchors{node->get_dbid()};
  for (size_t at = 0; at < anchors.size(); ++at) {
    std::vector<vob_dbid_t> branches;
    TreeSubset::get_sub_branches(SUM_Version(element_.vob(), anchors[at]), branches, status_);
    if (!status_.is_ok()) {
      VTREE_INT_ERROR();
      return false;
    }
    for (vob_dbid_t branch : branches) {
      vob_dbid_t first = 0;
      const int code = vob_branch_get_ver(element_.vob(), branch, 0, &first);
      if (code == WCM_STATUS_NOT_FOUND) continue;
      if (!status_.set_status(code)) {
        VTREE_INT_ERROR();
        return false;
      }
      anchors.push_back(first);
    }
  }
  status_.set_status(WCM_STATUS_OK);
  stack.push_back(Step::list(Step::kSuccessors, std::move(anchors)));
  return true;
}

void ResponseStreamGenerator::marshal_activity(const SUM_Activity& activity) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "marshal_activity");
  SUM_String selector;
  SUM_String name;
  SUM_String headline;
  if (!status_.set_status(get_object_selector(activity, selector)) ||
      !status_.set_status(activity.name(name)) || !status_.set_status(activity.title(headline))) {
    VTREE_INT_ERROR();
    return;
  }
  WQW_ResultPart part("Activity");
  part.add_header_string("ActivitySelector", selector);
  part.add_header_string("Name", name);
  part.add_header_string("Headline", headline);
  if (response_.write_part(part, false)) {
    status_.set_status(k_status_stop);
    return;
  }
  activities_.insert({activity.vob(), activity.dbid()});
}

void ResponseStreamGenerator::marshal_activity_of(Node* node) {
  if (node->is_branch()) return;
  SUM_Activity activity;
  static_cast<VersionNode*>(node)->get_activity(activity);
  if (!status_.is_ok() || activity.is_null()) return;
  if (activities_.count({activity.vob(), activity.dbid()}) == 0) marshal_activity(activity);
}

void ResponseStreamGenerator::add_node(Node* node) { nodes_[node->get_dbid()] = node; }

// The reply of a version-tree fetch: the walk of a tree subset turned into response parts.
//
//   ResponseStreamGenerator generator(element, view, subset, boundaries, filter, response, status);
//   generator.generate();   // "ElementDesc", then the subset's walk
//   (destroyed at once: every node of the request goes with it)
//
// Parts, in order: "ElementDesc" (headers Selector, MainDbid, VobGenerationNumber); then, for each dbid in
// the order the subset visits it, when the node is new and the filter lets it through:
//   - the "Activity" part of its version's activity when that activity is new (headers ActivitySelector,
//     Name, Headline);
//   - the node's part (branch_node.h, checkedin_version_node.h, checkout_node.h);
//   - for a checked-in version, its checked-out successors not written yet: the checkouts made from it, or
//     from version 0 of a branch sprouting from it (or from one sprouting from that, and so on), each with
//     its new activity, its part and then its chain;
//   - when the subset asks for ancestors, the new links of its chain toward the root, nearest first, each
//     written the same way. After a newly written branch come that branch's versions in branch order; the
//     chain above the branch goes on from the first of them that is new (right after that version's own
//     part and successors), or after them all when none is new. A chain ends at a node whose rootward dbid
//     is 0 (the main branch) or one of the boundary dbids (nodes the client holds already).
// Every node is written at most once; a dbid is looked up in the tables of written and refused nodes before
// any library call is made for it.
//
// Failures: a library failure sets the status to its code and records an internal error; the walk stops
// there. The parts already written stay in the reply; the frame's "Status" part carries the status.
//
// The chains and successors are written by one loop over an explicit stack of steps in the order above, so
// that neither a long branch nor deeply nested branches deepen the call stack.
#ifndef WQWEB_RPCS_VTREE_RESPONSE_STREAM_GENERATOR_H
#define WQWEB_RPCS_VTREE_RESPONSE_STREAM_GENERATOR_H

#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/vtree/visitor.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class CheckoutNode;
class Node;
class NodeFilter;
class TreeSubset;
class WCM_Status;
class WQW_RpcResponse;

class ResponseStreamGenerator : public Visitor {
 public:
  ResponseStreamGenerator(const SUM_Element& element, const SUM_View& view, TreeSubset& subset,
                          const std::set<vob_dbid_t>& boundaries, const NodeFilter& filter,
                          WQW_RpcResponse& response, WCM_Status& status);
  // Deletes every node of the request.
  ~ResponseStreamGenerator() override;
  ResponseStreamGenerator(const ResponseStreamGenerator&) = delete;
  ResponseStreamGenerator& operator=(const ResponseStreamGenerator&) = delete;

  void generate();
  // False when the status is not ok afterwards.
  bool visit(vob_dbid_t dbid, bool with_ancestors) override;
  // The node's chain toward the root (what visit writes after a node when asked for ancestors).
  void marshal_ancestors(Node* node);

 private:
  struct Step;

  // Runs steps until the stack is empty or the status goes wrong.
  void run(std::vector<Step>& stack);
  // The node of a dbid written: created, its version's activity, its part, entered into the node table.
  // Null (status not ok, internal error recorded) on failure.
  Node* marshal_object_activity_and_checkouts(vob_dbid_t dbid);
  // Pushes the step that writes the checked-out successors of a checked-in version; false on failure.
  bool visit_checked_out_successors(Node* node, std::vector<Step>& stack);
  void get_main_branch_dbid_of_element();
  void get_all_checkouts_of_element();
  void marshal_activity(const SUM_Activity& activity);
  void marshal_activity_of(Node* node);
  void add_node(Node* node);
  bool is_written(vob_dbid_t dbid) const { return nodes_.count(dbid) != 0; }

  SUM_Element element_;
  SUM_View view_;
  TreeSubset& subset_;
  const std::set<vob_dbid_t>& boundaries_;
  const NodeFilter& filter_;
  WQW_RpcResponse& response_;
  WCM_Status& status_;
  SUM_Version view_selected_;
  std::unordered_map<vob_dbid_t, Node*> nodes_;
  std::set<std::pair<vob_vob_h_t, vob_dbid_t>> activities_;
  std::unordered_set<vob_dbid_t> refused_;
  // Every checkout of the element, in the order the library gave them.
  std::vector<CheckoutNode*> checkouts_;
  vob_dbid_t main_branch_ = 0;
};

#endif  // WQWEB_RPCS_VTREE_RESPONSE_STREAM_GENERATOR_H

// A node of an element's version tree as the version-tree fetch sends it: a branch (BranchNode), a
// checked-in version (CheckedinVersionNode) or a checked-out version (CheckoutNode). A node reads the values
// the client shows for its object when it is marshalled, and writes them as one part of the response:
//
//   Node* node = make_node(vob, dbid, view_selected, status);      // registered (node_factory.h)
//   node->marshal(response);                                        // its part
//   ...
//   Node::delete_all();                                             // at the end of the request
//
// Every library call of a node reports into the request's status, each overwriting the code before it; a
// value whose read fails falls back to 0, false or empty (and an internal error is recorded), and the part
// is still written, so after marshal the status is that of the last read.
//
// The registry: every node made is kept in one process-wide list until delete_all, which the response
// stream generator calls when it ends; the generator's tables only point to the nodes. One request runs at
// a time in a process, so the list has no lock.
#ifndef WQWEB_RPCS_VTREE_NODE_H
#define WQWEB_RPCS_VTREE_NODE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vcstore/vob/sum/sum_vob_object.h"

class WCM_Status;
class WQW_MultipartData;
class WQW_RpcResponse;

class Node {
 public:
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual bool is_branch() const = 0;
  // The neighbour toward the root of the tree, 0 for none: a branch's parent version, a version's branch, a
  // checkout's predecessor.
  virtual vob_dbid_t get_rootward_dbid() = 0;
  virtual void marshal(WQW_RpcResponse& response) = 0;
  virtual vob_dbid_t get_dbid() const = 0;
  // The object's extended name for trace lines ("?" when it cannot be read), valid until the next call.
  virtual const char* get_name() const = 0;

  // Set once the node's chain toward the root has been written.
  bool ancestors_marshalled() const { return ancestors_marshalled_; }
  void set_ancestors_marshalled() { ancestors_marshalled_ = true; }

  static size_t registered_count();
  // Deletes every registered node and empties the registry.
  static void delete_all();

 protected:
  explicit Node(WCM_Status& status);
  WCM_Status& status() const { return status_; }

  // The shared value reads; each sets the status with its result and records an internal error on failure.
  static const char* name_of(const SUM_VobObject& object);
  // "<user>.<group>" of the creation event (cut to 1023 bytes) and its comment, both empty on failure; the
  // read's code, which the caller reports again where the comment is used.
  int read_creation_event(const SUM_VobObject& object, std::string& creator, std::string& comment) const;
  int64_t read_creation_time(const SUM_VobObject& object) const;
  // The object's selector; empty on failure.
  std::string read_selector(const SUM_VobObject& object) const;
  // Writes the part; a response that can no longer be written stops the request (status 1055).
  void write_node_part(WQW_RpcResponse& response, const WQW_MultipartData& part) const;

 private:
  WCM_Status& status_;
  bool ancestors_marshalled_ = false;
};

#endif  // WQWEB_RPCS_VTREE_NODE_H

/*
 * Keeps the list of live nodes and does the library reads that the node kinds share. Each node
 * enters the list as it is constructed and stays there until delete_all frees them together. The
 * creation and selector reads put their code in the request's status and fall back to 0 or empty
 * text on failure.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/node.h"

#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_selector.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_tree.h"

namespace {

constexpr int k_event_create = 1;
// The status that stops a request whose response cannot be written.
constexpr int k_status_stop = 1055;
// A creator text fits a buffer of this size with its terminating zero.
constexpr size_t k_creator_size = 1024;

// Allocated once and never freed, so the list stays usable while other static objects are being
// destroyed.
std::vector<Node*>& registry() {
  static std::vector<Node*>* nodes = new std::vector<Node*>;
  return *nodes;
}

// The one buffer get_name writes into.
char g_name[4096];

}  // namespace

// Nodes must be made with new, because delete_all deletes whatever is registered here.
Node::Node(WCM_Status& status) : status_(status) { registry().push_back(this); }

// The destructor does not take the node off the list; a node deleted by anyone but delete_all
// would leave a dangling pointer there.
Node::~Node() = default;

size_t Node::registered_count() { return registry().size(); }

void Node::delete_all() {
  std::vector<Node*> nodes;
  // Emptying the list first means it holds no pointer to a node that is already deleted.
  nodes.swap(registry());
  for (Node* node : nodes) delete node;
}

// Leaves the status alone, so naming an object for a trace line cannot change the outcome of a
// request.
const char* Node::name_of(const SUM_VobObject& object) {
  if (vob_obj_get_name_ext(object.vob(), object.dbid(), sizeof g_name, g_name) != 0) {
    g_name[0] = '?';
    g_name[1] = '\0';
  }
  return g_name;
}

int Node::read_creation_event(const SUM_VobObject& object, std::string& creator, std::string& comment) const {
  creator.clear();
  comment.clear();
  stg_area_t area = stg_create_area(0);
  vob_event_info_t event;
  const int code = area == nullptr
                       ? WCM_STATUS_TEXT_TOO_LONG
                       : vob_obj_find_event(object.vob(), object.dbid(), k_event_create, area, &event);
  if (status_.set_status(code)) {
    creator = std::string(event.user) + "." + event.group;
    // A text of 1030 bytes is cut to 1023, leaving room for the terminating zero.
    if (creator.size() >= k_creator_size) creator.resize(k_creator_size - 1);
    comment = event.comment != nullptr ? event.comment : "";
  } else {
    VTREE_INT_ERROR();
  }
  // Released only after the event's texts have been copied into the strings.
  if (area != nullptr) stg_delete_area(area);
  return code;
}

int64_t Node::read_creation_time(const SUM_VobObject& object) const {
  int64_t time = 0;
  if (!status_.set_status(object.creation_time(&time))) {
    VTREE_INT_ERROR();
    return 0;
  }
  return time;
}

std::string Node::read_selector(const SUM_VobObject& object) const {
  SUM_String selector;
  if (!status_.set_status(get_object_selector(object, selector))) {
    VTREE_INT_ERROR();
    return std::string();
  }
  return selector.string();
}

void Node::write_node_part(WQW_RpcResponse& response, const WQW_MultipartData& part) const {
  // write_part returns true on failure, the reverse of set_status; a successful write leaves the
  // status as it was.
  if (response.write_part(part, false)) status_.set_status(k_status_stop);
}

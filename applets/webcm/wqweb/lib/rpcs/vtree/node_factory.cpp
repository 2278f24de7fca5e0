/*
 * Turns a dbid into the matching node by asking the library for the object's kind and, for a
 * version, whether it is checked out. The new node registers itself in its base constructor, so
 * callers must not delete it.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_factory.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/branch_node.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/checkedin_version_node.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/checkout_node.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

// Object kinds: directory and file versions (6 is the libraries' third version kind), branches.
constexpr int k_mtype_dir_version = 3;
// Handled just like kinds 3 and 8: the checked-out test decides which node it gets.
constexpr int k_mtype_version_6 = 6;
constexpr int k_mtype_version = 8;
constexpr int k_mtype_branch = 11;

}  // namespace

Node* make_node(vob_vob_h_t vob, vob_dbid_t dbid, const SUM_Version& view_selected, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, "Node", "create");
  if (vob == nullptr || dbid == 0) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace(vob == nullptr ? "Internal error: NULL vob handle" : "Internal error: NULL dbid");
    }
    status.set_status(WCM_STATUS_ERROR);
    return nullptr;
  }
  int mtype = 0;
  if (!status.set_status(SUM_VobObject(vob, dbid).metatype(&mtype))) {
    VTREE_INT_ERROR();
    return nullptr;
  }
  if (mtype == k_mtype_dir_version || mtype == k_mtype_version_6 || mtype == k_mtype_version) {
    const SUM_Version version(vob, dbid);
    bool checked_out = false;
    if (!status.set_status(version.is_checked_out(&checked_out))) {
      VTREE_INT_ERROR();
      return nullptr;
    }
    // view_selected goes only to checked-in versions; a checkout is never compared with it.
    if (checked_out) return new CheckoutNode(version, status);
    return new CheckedinVersionNode(version, view_selected, status);
  }
  if (mtype == k_mtype_branch) return new BranchNode(SUM_Branch(vob, dbid), status);
  // The kind was read successfully, so the status is still good here; without this line the caller
  // would get null with no error.
  status.set_status(WCM_STATUS_ERROR);
  VTREE_INT_ERROR();
  return nullptr;
}

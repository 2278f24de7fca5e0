// A checked-out version of the version tree. Its part:
//
//   Content-ID: CheckoutNode
//   Dbid, RootwardDbid (the version it was checked out from), IsReserved, Creator ("<user>.<group>" of the
//   checkout), CreationTime, ViewUuid (of the view holding it), ViewTag, and ActivitySelector only when the
//   checkout has an activity.
//   Body: the version lines (version_node.h).
//
// ViewTag is the view's tag; for a view whose tag cannot be read, its host and storage joined by ":" when
// both are known, else "uuid:" and the view's uuid.
#ifndef WQWEB_RPCS_VTREE_CHECKOUT_NODE_H
#define WQWEB_RPCS_VTREE_CHECKOUT_NODE_H

#include <string>

#include "applets/webcm/wqweb/lib/rpcs/vtree/version_node.h"
#include "platform/vcstore/vob/vob_obj.h"

class CheckoutNode : public VersionNode {
 public:
  // Reads the checkout record now (a failure sets the status and leaves the record invalid).
  CheckoutNode(const SUM_Version& version, WCM_Status& status);
  // Over a record the caller already holds.
  CheckoutNode(const SUM_Version& version, const vob_ckout_info_t& record, WCM_Status& status);
  ~CheckoutNode() override;

  // The predecessor; 0 (an internal error) when the record is invalid.
  vob_dbid_t get_rootward_dbid() override;
  // Writes nothing when the view named by the record cannot be looked up (status set).
  void marshal(WQW_RpcResponse& response) override;
  bool is_checkout() const override { return true; }

 private:
  // False (status set) when the view cannot be looked up.
  bool view_tag(std::string& tag) const;

  vob_ckout_info_t record_;
  bool record_valid_ = false;
};

#endif  // WQWEB_RPCS_VTREE_CHECKOUT_NODE_H

// A checked-in version of the version tree. Its part:
//
//   Content-ID: CheckedinVersionNode
//   Dbid, RootwardDbid (the version's branch), ChildrenCount (branches sprouting from it), Creator
//   ("<user>.<group>"), CreationTime, Number (on its branch), IsViewSelected ("1" for the version the
//   request's view selects for the element), and ActivitySelector only when the version has an activity.
//   Body: the version lines (version_node.h).
#ifndef WQWEB_RPCS_VTREE_CHECKEDIN_VERSION_NODE_H
#define WQWEB_RPCS_VTREE_CHECKEDIN_VERSION_NODE_H

#include "applets/webcm/wqweb/lib/rpcs/vtree/version_node.h"

class CheckedinVersionNode : public VersionNode {
 public:
  // `view_selected` is null when the request names no view.
  CheckedinVersionNode(const SUM_Version& version, const SUM_Version& view_selected, WCM_Status& status);
  ~CheckedinVersionNode() override;

  // The version's branch, read until a read succeeds; 0 on failure (status set).
  vob_dbid_t get_rootward_dbid() override;
  void marshal(WQW_RpcResponse& response) override;
  bool is_checkout() const override { return false; }

 private:
  long children_count() const;
  unsigned long number() const;

  SUM_Version view_selected_;
  vob_dbid_t rootward_ = 0;
  bool rootward_read_ = false;
};

#endif  // WQWEB_RPCS_VTREE_CHECKEDIN_VERSION_NODE_H

// "WQW_WQase::mkelem_rpc": puts a new file (the request's uploaded file, which the making reads inside its
// hold: the view's file takes it once the element landed) or folder of a view under version control, checked
// in, and reports each step the element-make routine takes (made,
// checked out, checked in) as the element's new copy-area state in the running response. Arguments:
// ViewUuid, Comment, Activity (made the view's current activity first unless empty), NoCheckout, CiParent,
// FileEltype, Scope (relative to the view root, checked against it before anything touches the disk),
// IsDir, then optionally ExecutePermissions and ModifiedTime. An existing element is refused (1001, wqw_rpcs
// 27), an existing folder element only warned about (wqw_rpcs 26, status 0). No part of its own.
#ifndef WQWEB_RPCS_WQW_MKELEM_RPC_H
#define WQWEB_RPCS_WQW_MKELEM_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_CommonActivity;

class WQW_MkelemRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::mkelem_rpc"; }
  void send_response_body() override;

 private:
  void mkelem(const char* view_root, const char* path, const char* comment,
              const WQW_CommonActivity& activity, bool directory, bool no_checkout, bool checkout,
              bool checkin, bool ci_parent, bool word44, const char* eltype, long execute_permissions);

  SUM_View view_;
  long modified_time_ = 0;
  // A file's text: the request's upload, read by the making itself (null for a folder).
  const char* upload_ = nullptr;
};

#endif  // WQWEB_RPCS_WQW_MKELEM_RPC_H

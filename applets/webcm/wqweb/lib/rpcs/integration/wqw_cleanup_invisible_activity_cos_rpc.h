// "WQW_WQase::cleanup_invisible_activity_cos_rpc": tidies the checkouts of one activity. The client lists the
// elements of a web view it holds checked out; a "RpcResult" part names (header ElementPname, in list order,
// as sent) those the view has no checkout of. Then every checkout of the activity that its view cannot see
// (its path carries a version suffix) is cancelled, whichever view holds it; the first cancellation that
// fails stops the rest ("wqw_rpcs" 16).
//
// Arguments: ViewUuid, Activity (an activity or change-request record selector; empty: 1072), then any
// number of PerElementList lines, each an element's path below the view root.
#ifndef WQWEB_RPCS_WQW_CLEANUP_INVISIBLE_ACTIVITY_COS_RPC_H
#define WQWEB_RPCS_WQW_CLEANUP_INVISIBLE_ACTIVITY_COS_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_CleanupInvisibleActivityCOsRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::cleanup_invisible_activity_cos_rpc"; }
  void send_response_body() override;

 private:
  // Cancels the checkout at `path` (as the activity's checkout listing gives it); false with the status when
  // that fails.
  bool uncheckout_item_at_server(const char* path);

  SUM_View view_;
  SUM_String view_root_;
};

#endif  // WQWEB_RPCS_WQW_CLEANUP_INVISIBLE_ACTIVITY_COS_RPC_H

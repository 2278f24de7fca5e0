// "WQW_WQase::enumerate_views_rpc": the view tags of the default region, sorted by tag: ViewType "OXA" the
// Oxa views, "BASE" the others, any other text (lower case included) all of them. One part "ViewFound" each:
// View (the tag) and Uuid (the view uuid).
#ifndef WQWEB_RPCS_WQW_ENUMERATE_VIEWS_RPC_H
#define WQWEB_RPCS_WQW_ENUMERATE_VIEWS_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_EnumerateViewsRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::enumerate_views_rpc"; }
  void send_response_body() override;

 private:
  void get_views(const char* view_type);
};

#endif  // WQWEB_RPCS_WQW_ENUMERATE_VIEWS_RPC_H

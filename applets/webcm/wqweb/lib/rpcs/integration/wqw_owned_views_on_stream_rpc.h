// "WQW_WQase::owned_views_on_stream_rpc": the user's web views on a stream whose copy areas are on this
// server. Argument: StreamSelector (required). One part "ViewFound" (ViewTag, ViewUuid) per view, in the
// library's order. A view that cannot be examined is left out without a word; a selector that names no
// stream gives the library's code and no part.
#ifndef WQWEB_RPCS_WQW_OWNED_VIEWS_ON_STREAM_RPC_H
#define WQWEB_RPCS_WQW_OWNED_VIEWS_ON_STREAM_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_OwnedViewsOnStreamRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::owned_views_on_stream_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_OWNED_VIEWS_ON_STREAM_RPC_H

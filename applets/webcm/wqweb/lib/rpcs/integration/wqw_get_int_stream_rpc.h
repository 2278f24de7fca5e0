// "WQW_WQase::get_int_stream_rpc": the integration stream of a project. Argument: projSel (a project
// selector). Reply: "istream" with dbid (unsigned), replicaUuid (the uuid text of the replica of the stream's
// repository) and name; a project without an integration stream answers status 0 and no part.
#ifndef WQWEB_RPCS_WQW_GET_INT_STREAM_RPC_H
#define WQWEB_RPCS_WQW_GET_INT_STREAM_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetIntStreamRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_int_stream_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_GET_INT_STREAM_RPC_H

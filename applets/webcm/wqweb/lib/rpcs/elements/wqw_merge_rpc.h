// "WQW_WQase::new_merge_rpc": the versions a client names, for it to merge, as the compare operation sends
// them, then an optional base version: after the Loaded lines one more choice, read with a status of its own
// (no line: no base, the reader's message about the end of the arguments still printed), in a shorter
// grammar:
//   Dbid=<dbid> | VersionTag=<part> or PRED(<part>) | Oid=<uuid>, CheckedOut, Hijacked, Loaded, PrevFlag
// (a missing required line fails the request with 1001); any other line leaves the base empty. The base is
// sent last, and only when every choice before it was.
#ifndef WQWEB_RPCS_WQW_MERGE_RPC_H
#define WQWEB_RPCS_WQW_MERGE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_abstract_compare_merge_rpc.h"

class WQW_MergeRpc : public WQW_AbstractCompareMergeRpc {
 public:
  using WQW_AbstractCompareMergeRpc::WQW_AbstractCompareMergeRpc;
  static const char* rpc_name() { return "WQW_WQase::new_merge_rpc"; }
  void send_response_body() override;

 private:
  // Whether a base line was read; the base grammar's failures go to the request's status.
  bool read_base(VersionChoice& base, WQW_RpcArgs& args);
};

#endif  // WQWEB_RPCS_WQW_MERGE_RPC_H

// The base of the compare and merge operations (WQW_CompareRpc, WQW_MergeRpc).
#ifndef WQWEB_RPCS_WQW_ABSTRACT_COMPARE_MERGE_RPC_H
#define WQWEB_RPCS_WQW_ABSTRACT_COMPARE_MERGE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/wqw_abstract_rpc.h"

class WQW_AbstractCompareMergeRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_AbstractCompareMergeRpc() override = default;
};

#endif  // WQWEB_RPCS_WQW_ABSTRACT_COMPARE_MERGE_RPC_H

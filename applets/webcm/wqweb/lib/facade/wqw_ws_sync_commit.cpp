#include "applets/webcm/wqweb/lib/facade/wqw_ws_sync_commit.h"

#include "applets/webcm/wqweb/lib/facade/wqw_ws_unavailable.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

WQW_WsSyncCommit::WQW_WsSyncCommit(WQW_WQase* facade, const char* rpcargs, WQW_RpcResponse& response,
                                   WCM_MemPool& pool)
    : facade_(facade), rpcargs_(rpcargs), response_(response), pool_(pool) {}

WQW_WsSyncCommit::~WQW_WsSyncCommit() = default;

void WQW_WsSyncCommit::run(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_WsSyncCommit", "run");
  wqw_ws_unavailable("WQW_WsSyncCommit::run", status);
}

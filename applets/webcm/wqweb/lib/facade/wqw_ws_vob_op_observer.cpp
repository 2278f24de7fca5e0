#include "applets/webcm/wqweb/lib/facade/wqw_ws_vob_op_observer.h"

#include "applets/webcm/wqweb/lib/facade/wqw_ws_unavailable.h"

WQW_WsVobOpObserver::WQW_WsVobOpObserver(WQW_WQase* facade, bool accepts_compressed,
                                         WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status)
    : facade_(facade),
      accepts_compressed_(accepts_compressed),
      response_(response),
      pool_(pool),
      status_(status),
      installed_(false) {}

WQW_WsVobOpObserver::~WQW_WsVobOpObserver() = default;

void WQW_WsVobOpObserver::install() { wqw_ws_unavailable_log("WQW_WsVobOpObserver::install"); }

// Nothing was installed, so there is nothing to put back.
void WQW_WsVobOpObserver::restore() { installed_ = false; }

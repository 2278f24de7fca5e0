#include "applets/webcm/wqweb/lib/facade/wqw_ws_sync_fetch.h"

#include "applets/webcm/wqweb/lib/facade/wqw_ws_unavailable.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_WsSyncFetch";

}  // namespace

WQW_WsSyncFetch::WQW_WsSyncFetch(WQW_WQase* facade, const char* rpcargs, bool accept_compressed,
                                 WQW_RpcResponse& response, WCM_MemPool& pool)
    : facade_(facade),
      rpcargs_(rpcargs),
      view_root_(nullptr),
      sync_mode_(-1),
      accept_compressed_(accept_compressed),
      send_cspec_rules_(false),
      response_(response),
      pool_(pool) {}

WQW_WsSyncFetch::WQW_WsSyncFetch(WQW_WQase* facade, int sync_mode, const char* view_root,
                                 bool accept_compressed, WQW_RpcResponse& response, WCM_MemPool& pool,
                                 WCM_Status&)
    : facade_(facade),
      rpcargs_(nullptr),
      view_root_(view_root),
      sync_mode_(sync_mode),
      accept_compressed_(accept_compressed),
      send_cspec_rules_(false),
      response_(response),
      pool_(pool) {}

WQW_WsSyncFetch::~WQW_WsSyncFetch() = default;

void WQW_WsSyncFetch::set_scopes(const char* const*, int) {
  wqw_ws_unavailable_log("WQW_WsSyncFetch::set_scopes");
}

void WQW_WsSyncFetch::set_scopes_and_ver_ids(const char* const*, int, const char* const*, int) {
  wqw_ws_unavailable_log("WQW_WsSyncFetch::set_scopes_and_ver_ids");
}

void WQW_WsSyncFetch::set_send_cspec_rules() { send_cspec_rules_ = true; }

void WQW_WsSyncFetch::run(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "run");
  wqw_ws_unavailable("WQW_WsSyncFetch::run", status);
}

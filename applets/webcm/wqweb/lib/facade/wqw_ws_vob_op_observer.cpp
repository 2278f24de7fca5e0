/*
 * Swaps a set of static callbacks into the library's update hook and forwards each accepted update
 * to the matching ws_ function. The library hands the observer back as the user pointer, which the
 * callbacks that need a sync fetch cast back to reach the response, pool and status. Name changes
 * and scope renames pass through observed(), while object and scope-version updates go straight to
 * the library. Operation codes outside the accepted ones are logged and answered with
 * WCM_STATUS_ERROR.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_ws_vob_op_observer.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_sync_fetch.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

const char k_class[] = "WQW_WsVobOpObserver";

int unknown_operation(int op) {
  tbs_log_int_error("wqw_lib", "ws_vob_op %d.\n", IMSG_NO_CATALOGUE, __FILE__, __LINE__, op);
  return WCM_STATUS_ERROR;
}

}  // namespace

WQW_WsVobOpObserver::WQW_WsVobOpObserver(WQW_WQase* facade, bool accepts_compressed,
                                         WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status)
    : facade_(facade),
      accepts_compressed_(accepts_compressed),
      response_(response),
      pool_(pool),
      status_(status),
      installed_(false),
      previous_(),
      previous_user_(nullptr),
      handlers_() {
  handlers_.name_update = name_update;
  handlers_.obj_update = obj_update;
  handlers_.scope_rename = scope_rename;
  handlers_.load_scope_ver = load_scope_ver;
}

// The registered user pointer is this object, so the hook must be put back before its memory goes;
// after an explicit restore() this does nothing.
WQW_WsVobOpObserver::~WQW_WsVobOpObserver() { restore(); }

void WQW_WsVobOpObserver::install() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "install");
  // Pair each call with a restore(): a second install in between would overwrite previous_ with
  // this observer's own callbacks.
  ws_vob_op_set_update_handlers(&handlers_, this, &previous_, &previous_user_);
  installed_ = true;
}

void WQW_WsVobOpObserver::restore() {
  if (!installed_) return;
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "restore");
  ws_vob_op_set_update_handlers(&previous_, previous_user_, nullptr, nullptr);
  installed_ = false;
}

template <class Update>
int WQW_WsVobOpObserver::observed(ws_handle_t area, Update&& update) {
  WQW_WsHandle borrowed(area, false);
  WQW_WsSyncFetch fetch(facade_, borrowed, accepts_compressed_, response_, pool_, status_);
  // A separate status keeps a successful start from touching status_, which may already hold an
  // earlier error.
  WCM_Status started;
  fetch.start_observing(started);
  // A fetch that could not start does not stop the operation; its status is the operation's to report.
  if (!started.is_ok()) status_.set_status(started.status());
  // The update runs before the locals are destroyed, so the fetch is alive throughout it and ends
  // before the handle it was built on.
  return update();
}

int WQW_WsVobOpObserver::name_update(void* self, int op, ws_handle_t area, const char* from, const char* to,
                                     int kind, int quiet, void* reserved) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "name_update");
  auto* observer = static_cast<WQW_WsVobOpObserver*>(self);
  // The range test relies on the WS_NAME_ codes being contiguous from MADE to REMOVED.
  if (op < WS_NAME_MADE || op > WS_NAME_REMOVED) return unknown_operation(op);
  if (op == WS_NAME_TOUCHED) return ws_update_name(area, from, to, kind, quiet, reserved);
  return observer->observed(area, [&] { return ws_update_name(area, from, to, kind, quiet, reserved); });
}

int WQW_WsVobOpObserver::obj_update(void*, int op, ws_handle_t area, const char* path, const tbs_oid_t* oid,
                                    int flags) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "obj_update");
  if (op >= WS_OBJ_CHECKOUT && op <= WS_OBJ_UNLOAD) return ws_update_obj(area, path, oid, flags);
  // Nothing to record counts as success, without a library call.
  if (op == WS_OBJ_NOTHING) return 0;
  return unknown_operation(op);
}

int WQW_WsVobOpObserver::scope_rename(void* self, ws_handle_t area, const char* from, const char* to,
                                      int flags, void* reserved) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "scope_rename");
  auto* observer = static_cast<WQW_WsVobOpObserver*>(self);
  return observer->observed(area, [&] { return ws_rename_scope(area, from, to, flags, reserved); });
}

int WQW_WsVobOpObserver::load_scope_ver(void*, int op, ws_handle_t area, const char* scope,
                                        const tbs_oid_t* oid, int flags) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "load_scope_ver");
  // Narrower than obj_update: a checkout code, accepted there, is an error here.
  if (op == WS_OBJ_CHECKIN || op == WS_OBJ_UNLOAD) return ws_load_scope_ver(area, scope, oid, flags);
  return unknown_operation(op);
}

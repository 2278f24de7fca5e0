// The copy-area update callbacks of a namespace operation (link, move, remove name, merge, saving a directory
// merge): while installed, each name change the libraries make in a copy area is made inside a sync fetch of
// the operation's response (observer form), so that the client receives the changed elements as
// synchronisation parts; record-only updates go to the library unchanged. install() puts the callbacks in
// place and keeps the previous set; restore() puts that set back when install() ran (callers restore on every
// way out, failures included).
#ifndef WQWEB_WQW_WS_VOB_OP_OBSERVER_H
#define WQWEB_WQW_WS_VOB_OP_OBSERVER_H

#include "platform/vcstore/view/ws_vob_op.h"

class WCM_MemPool;
class WCM_Status;
class WQW_RpcResponse;
class WQW_WQase;

class WQW_WsVobOpObserver {
 public:
  WQW_WsVobOpObserver(WQW_WQase* facade, bool accepts_compressed, WQW_RpcResponse& response,
                      WCM_MemPool& pool, WCM_Status& status);
  virtual ~WQW_WsVobOpObserver();
  WQW_WsVobOpObserver(const WQW_WsVobOpObserver&) = delete;
  WQW_WsVobOpObserver& operator=(const WQW_WsVobOpObserver&) = delete;

  void install();
  void restore();

  // The callbacks (their first argument is this observer).
  static int name_update(void* self, int op, ws_handle_t area, const char* from, const char* to, int kind,
                         int quiet, void* reserved);
  static int obj_update(void* self, int op, ws_handle_t area, const char* path, const tbs_oid_t* oid,
                        int flags);
  static int scope_rename(void* self, ws_handle_t area, const char* from, const char* to, int flags,
                          void* reserved);
  static int load_scope_ver(void* self, int op, ws_handle_t area, const char* scope, const tbs_oid_t* oid,
                            int flags);

 private:
  // Runs `update` inside a sync fetch in the observer form over the borrowed handle.
  template <class Update>
  int observed(ws_handle_t area, Update&& update);

  WQW_WQase* facade_;
  bool accepts_compressed_;
  WQW_RpcResponse& response_;
  WCM_MemPool& pool_;
  WCM_Status& status_;
  bool installed_;
  ws_vob_op_handlers_t previous_;
  void* previous_user_;
  ws_vob_op_handlers_t handlers_;
};

#endif  // WQWEB_WQW_WS_VOB_OP_OBSERVER_H

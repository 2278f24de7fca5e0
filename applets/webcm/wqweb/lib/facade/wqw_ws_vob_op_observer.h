// The copy-area update callbacks of an element operation: each change to a copy area that the libraries
// report while the operation runs becomes a response part. install() puts them in place and keeps the
// previous set; restore() puts that set back when install() ran (callers restore on every way out).
//
// This server cannot report copy-area changes yet: install() logs an internal error and installs nothing.
#ifndef WQWEB_WQW_WS_VOB_OP_OBSERVER_H
#define WQWEB_WQW_WS_VOB_OP_OBSERVER_H

class WCM_MemPool;
class WCM_Status;
class WQW_RpcResponse;
class WQW_WQase;

class WQW_WsVobOpObserver {
 public:
  WQW_WsVobOpObserver(WQW_WQase* facade, bool accepts_compressed, WQW_RpcResponse& response,
                      WCM_MemPool& pool, WCM_Status& status);
  ~WQW_WsVobOpObserver();
  WQW_WsVobOpObserver(const WQW_WsVobOpObserver&) = delete;
  WQW_WsVobOpObserver& operator=(const WQW_WsVobOpObserver&) = delete;

  void install();
  void restore();

 private:
  WQW_WQase* facade_;
  bool accepts_compressed_;
  WQW_RpcResponse& response_;
  WCM_MemPool& pool_;
  WCM_Status& status_;
  bool installed_;
};

#endif  // WQWEB_WQW_WS_VOB_OP_OBSERVER_H

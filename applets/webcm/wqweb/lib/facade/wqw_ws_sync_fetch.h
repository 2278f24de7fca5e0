// A copy-area update: the request form reads the client's synchronisation request and answers it with the
// synchronisation parts of the response; the follow-up form (sync mode 0) loads chosen elements of a copy
// area into a response that is already running. The outcome of run() is in the status.
//
// This server cannot run copy-area updates yet: run() answers 1072 and the setters log an internal error.
#ifndef WQWEB_WQW_WS_SYNC_FETCH_H
#define WQWEB_WQW_WS_SYNC_FETCH_H

class WCM_MemPool;
class WCM_Status;
class WQW_RpcResponse;
class WQW_WQase;

class WQW_WsSyncFetch {
 public:
  // Request form.
  WQW_WsSyncFetch(WQW_WQase* facade, const char* rpcargs, bool accept_compressed, WQW_RpcResponse& response,
                  WCM_MemPool& pool);
  // Follow-up form over the copy area whose root is `view_root`.
  WQW_WsSyncFetch(WQW_WQase* facade, int sync_mode, const char* view_root, bool accept_compressed,
                  WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status);
  ~WQW_WsSyncFetch();
  WQW_WsSyncFetch(const WQW_WsSyncFetch&) = delete;
  WQW_WsSyncFetch& operator=(const WQW_WsSyncFetch&) = delete;

  // The element paths (relative to the root) to load.
  void set_scopes(const char* const* paths, int count);
  // The element paths to load and the load rules that are no longer visible.
  void set_scopes_and_ver_ids(const char* const* scopes, int scope_count, const char* const* rules,
                              int rule_count);
  // Sends the config-spec rules too.
  void set_send_cspec_rules();
  void run(WCM_Status& status);

 private:
  WQW_WQase* facade_;
  const char* rpcargs_;
  const char* view_root_;
  int sync_mode_;
  bool accept_compressed_;
  bool send_cspec_rules_;
  WQW_RpcResponse& response_;
  WCM_MemPool& pool_;
};

#endif  // WQWEB_WQW_WS_SYNC_FETCH_H

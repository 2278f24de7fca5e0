// Commits a client's completed copy-area synchronisation; the outcome of run() is in the status.
//
// This server cannot run copy-area commits yet: run() answers 1072.
#ifndef WQWEB_WQW_WS_SYNC_COMMIT_H
#define WQWEB_WQW_WS_SYNC_COMMIT_H

class WCM_MemPool;
class WCM_Status;
class WQW_RpcResponse;
class WQW_WQase;

class WQW_WsSyncCommit {
 public:
  WQW_WsSyncCommit(WQW_WQase* facade, const char* rpcargs, WQW_RpcResponse& response, WCM_MemPool& pool);
  ~WQW_WsSyncCommit();
  WQW_WsSyncCommit(const WQW_WsSyncCommit&) = delete;
  WQW_WsSyncCommit& operator=(const WQW_WsSyncCommit&) = delete;

  void run(WCM_Status& status);

 private:
  WQW_WQase* facade_;
  const char* rpcargs_;
  WQW_RpcResponse& response_;
  WCM_MemPool& pool_;
};

#endif  // WQWEB_WQW_WS_SYNC_COMMIT_H

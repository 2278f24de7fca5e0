// A sync commit: after a client applied the parts of a sync fetch it names what it really loaded and
// unloaded, and the commit records exactly that in the copy area within the fetch's load session (or, with
// SyncCancel, stops the running fetch of that session through its cancel marker). Its request:
//
//   CommitReqBegin, ViewUuid, SessionTimestamp, SessionId, [SyncCancel]
//   then any number of sections:
//     Dir, Pname, DirEnd                                     (the directory of the items that follow)
//     Item, Leaf, NextVerOid, [Dfh, NextVerIsSlink, [SlinkTgtDfh, SlinkTgtLeaf]], ItemEnd
//                                                            (a null NextVerOid is an unload: no more lines)
//     SyncCompletedBegin, WasFullSync, CompletedOK, SyncCompletedEnd
//   CommitReqEnd
//
// A Pname or Leaf leaving the copy area, or a Leaf that is not one name, is refused (1072) before anything is
// recorded. The commit writes no part of its own: its result is the "Status" part.
#ifndef WQWEB_WQW_WS_SYNC_COMMIT_H
#define WQWEB_WQW_WS_SYNC_COMMIT_H

#include <cstdint>

#include "applets/webcm/wqweb/lib/wqw_cancel.h"
#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/view/view_fhandle.h"

class WCM_MemPool;
class WCM_Status;
class WQW_RpcArgs;
class WQW_RpcResponse;
class WQW_WQase;
class WQW_WsHandle;

// One element of a commit, as read.
struct SyncCommitItem {
  view_fhandle_s fh;  // the version's file handle (zero for an unload)
  const char* dir;    // the directory when the item was read (NULL before any Dir section)
  const char* leaf;
  tbs_oid_t oid;  // null for an unload
  int32_t is_slink;
  view_fhandle_s target_fh;
  const char* target_leaf;  // "" when absent
};

class WQW_WsSyncCommit {
 public:
  WQW_WsSyncCommit(WQW_WQase* facade, const char* rpcargs, WQW_RpcResponse& response, WCM_MemPool& pool);
  // Clears the view's build handle and frees the build session; the cancel marker is left alone.
  virtual ~WQW_WsSyncCommit();
  WQW_WsSyncCommit(const WQW_WsSyncCommit&) = delete;
  WQW_WsSyncCommit& operator=(const WQW_WsSyncCommit&) = delete;

  void run(WCM_Status& status);

  // What the request said (after run).
  int item_count() const { return item_count_; }
  const SyncCommitItem* items() const { return items_; }
  bool sync_cancel() const { return sync_cancel_; }
  bool completed_section() const { return completed_section_; }
  bool completed_ok() const { return completed_ok_; }
  long session_id() const { return session_id_; }

 private:
  void parse_request(WCM_Status& status);
  void parse_dir(WQW_RpcArgs& args, WCM_Status& status);
  void parse_item(WQW_RpcArgs& args, WCM_Status& status);
  void parse_req_sync_completed(WQW_RpcArgs& args, WCM_Status& status);
  void open_build_session(WCM_Status& status);
  void commit_items(WCM_Status& status);
  void begin_commit_session(WCM_Status& status);
  void end_commit_session(WCM_Status& status);
  void commit_one_load(const SyncCommitItem& item, WCM_Status& status);
  void commit_one_unload(const SyncCommitItem& item, WCM_Status& status);

  const char* view_root_;
  WQW_WQase* facade_;
  WQW_RpcResponse* response_;
  WCM_MemPool* pool_;
  const char* rpcargs_;
  WQW_WsHandle* handle_;
  uint32_t build_session_;
  int64_t session_timestamp_;
  long session_id_;
  const char* current_dir_;
  int item_count_;
  SyncCommitItem* items_;
  int failed_items_;
  bool was_full_sync_;
  bool completed_section_;
  bool completed_ok_;
  bool sync_cancel_;
  bool session_begun_;
  WQW_Cancel cancel_;
};

#endif  // WQWEB_WQW_WS_SYNC_COMMIT_H

// A copy-area synchronisation: the copy-area library walks the copy area against the view's config spec and,
// through the observer callbacks this object installs (wqw_ws_obsvr.h), each element to load or unload
// becomes reply parts of the running response, in this order:
//
//   SyncFetchBegin                       (SessionTimestamp, SessionId, LoadedElemCnt when above 0)
//   per element:  SyncDirContext         (when its directory differs from the last one announced)
//                 SyncElemInfo           (the full record, or the short unload record "ShortRec: 1")
//                 SyncElemData           (its contents, gzip from the compression threshold on)
//   SyncRenameElem, SyncProgress         (in between)
//   SyncFetchEnd                         (FetchCompletedOK)
//
// Three forms: the request form reads the client's sync-fetch request (`rpcargs`); the follow-up form (modes
// 2 checkout, 3 uncheckout, 4 check-in, 5 element creation run as mode 1, without SyncFetchBegin and
// SyncFetchEnd and with config-spec rules; modes 0 and 1 as they are) loads chosen elements into a response
// that is already running; the observer form reports a namespace operation's copy-area changes on the
// operation's own copy-area handle (start_observing). Configure with the setters, run once, destroy.
//
// The session id the library hands out names the session's cancel marker (WQW_Cancel): a sync commit with
// SyncCancel in another process creates it, and the next callback that ends stops the walk.
#ifndef WQWEB_WQW_WS_SYNC_FETCH_H
#define WQWEB_WQW_WS_SYNC_FETCH_H

#include <cstdint>

#include "applets/webcm/wqweb/lib/facade/wqw_ws_obsvr.h"
#include "applets/webcm/wqweb/lib/wqw_cancel.h"
#include "platform/vcstore/view/ws_load.h"
#include "platform/vcstore/view/ws_xfer.h"

class WCM_MemPool;
class WCM_Status;
class WQW_MultipartData;
class WQW_RpcResponse;
class WQW_WQase;
class WQW_WsHandle;

class WQW_WsSyncFetch : public WQW_WsLoadSink {
 public:
  enum SyncMode {
    SYNC_FROM_VOB = 0,
    SYNC_FROM_VIEW = 1,
    SYNC_CHECKOUT = 2,
    SYNC_UNCHECKOUT = 3,
    SYNC_CHECKIN = 4,
    SYNC_MKELEM = 5,
  };

  // Request form.
  WQW_WsSyncFetch(WQW_WQase* facade, const char* rpcargs, bool accept_compressed, WQW_RpcResponse& response,
                  WCM_MemPool& pool);
  // Follow-up form over the copy area whose root is `view_root`.
  WQW_WsSyncFetch(WQW_WQase* facade, int sync_mode, const char* view_root, bool accept_compressed,
                  WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status);
  // Observer form: the raw handle of `handle` is borrowed, never freed.
  WQW_WsSyncFetch(WQW_WQase* facade, const WQW_WsHandle& handle, bool accept_compressed,
                  WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status);
  // Writes SyncFetchEnd for an observer's fetch whose session began; frees the transfer cache and the copy
  // area; removes the session's cancel marker.
  virtual ~WQW_WsSyncFetch();
  WQW_WsSyncFetch(const WQW_WsSyncFetch&) = delete;
  WQW_WsSyncFetch& operator=(const WQW_WsSyncFetch&) = delete;

  void set_preview() { preview_ = true; }
  void set_auto_load_rule_gen() { auto_load_rule_gen_ = true; }
  void set_defer_load() { defer_load_ = true; }
  void set_abort_in_progress_sync() { abort_in_progress_sync_ = true; }
  // A file whose contents are sent as the element's instead of the view's (follow-ups).
  void set_data_file(const char* path) { data_file_ = path; }
  void set_send_cspec_rules() { send_rules_ = true; }
  void set_full_unload_records() { full_unload_records_ = true; }
  // The element paths to load (relative to the view root) and the load rules no longer visible (their
  // elements are unloaded); both copied into the pool.
  void set_scopes_and_ver_ids(const char* const* scopes, int scope_count, const char* const* removed,
                              int removed_count);
  void set_scopes(const char* const* scopes, int count);

  // Reads the request (request form), opens the copy area and synchronises it.
  void run(WCM_Status& status);
  // Observer form: installs the callbacks and the load preferences on the borrowed handle.
  void start_observing(WCM_Status& status);

  // ---- What the observer callbacks do (wqw_ws_obsvr.h); each reports through its own status. STATUS_STOP
  // (1055) stops a walk.
  void begin_session(uint32_t session_id, WCM_Status& status) override;
  void end_session() override { session_ended_ = true; }
  void unvisited_object(const ws_wso_t& object, WCM_Status& status) override;
  void count_failed_unvisited() override { ++failed_unvisited_; }
  void renamed_one(const char* src_dir, const char* src_leaf, const char* dst_dir, const char* dst_leaf,
                   bool quiet, WCM_Status& status) override;
  void one_element_callback(const char* path, const ws_elem_t& element, WCM_Status& status) override;
  // 1055 when the session's cancel marker exists (the marker is then removed).
  void check_cancel(WCM_Status& status) override;

  // The load preference bits the settings give (ws_load.h); 1001, with an internal error logged, for a sync
  // mode other than 0 and 1.
  uint32_t load_preferences(WCM_Status& status) const;

 private:
  void common_init(int sync_mode);
  void parse_request(WCM_Status& status);
  bool should_send_cspec_rule(WCM_Status& status);
  void install_load_observer(WCM_Status& status);
  void set_load_preferences(WCM_Status& status);
  void add_load_rules(WCM_Status& status);
  void load_current_scopes(WCM_Status& status);
  bool is_in_removed_scopes(const ws_elem_t& element, WCM_Status& status);
  bool is_new_dir_checkout_in_scope(const ws_elem_t& element, WCM_Status& status);
  const char* element_scope_path(const ws_elem_t& element);
  void trace_upd_info(const char* path, const ws_elem_t& element);
  void progress_tick(int64_t now);
  bool announce_dir_context(const char* dir, WCM_Status& status);
  void get_checkout_info(const ws_elem_t& element, tbs_oid_t& next_oid, ws_attr_t& attr, tbs_uuid_t& replica,
                         char (&contents)[1024], WCM_Status& status);
  const char* get_cspec_rule(const ws_elem_t& element, bool checked_out, WCM_Status& status);
  // The parts.
  void add_begin_response(WCM_Status& status);
  void add_dir_context_response(const char* dir, const char* vob_root, WCM_Status& status);
  void add_elem_info_response(bool frozen, const ws_elem_t& element, bool use_checkout,
                              const tbs_oid_t& co_oid, const ws_attr_t& co_attr, WCM_Status& status);
  void add_unload_elem_response(const char* leaf, bool checked_out, WCM_Status& status);
  void add_ver_data_response(const char* path, const ws_elem_t& element, bool use_checkout,
                             const tbs_uuid_t& replica, const char* contents, WCM_Status& status);
  void add_elem_data_response(const char* path, int64_t size, bool accept_compressed, WQW_Cancel* cancel,
                              WCM_Status& status);
  void add_rename_response(const char* src_dir, const char* src_leaf, const char* dst_dir,
                           const char* dst_leaf, WCM_Status& status);
  void add_progress_response(WCM_Status& status);
  void add_end_response(WCM_Status& status);
  // Writes a part: false, with status 1055, when the response could not be written.
  bool write(const WQW_MultipartData& part, bool flush, WCM_Status& status);
  // The view-server handle of the copy area, asked for once: it belongs to the copy-area handle and goes with
  // it.
  view_handle_t view_handle();
  static int64_t clock_now();

  const char* view_root_;
  WQW_WQase* facade_;
  WQW_RpcResponse* response_;
  WCM_MemPool* pool_;
  const char* rpcargs_;
  bool accept_compressed_;
  int sync_mode_;
  bool no_session_parts_;
  bool follow_up_;
  bool preview_;
  bool auto_load_rule_gen_;
  bool defer_load_;
  bool abort_in_progress_sync_;
  int scope_count_;
  const char** scopes_;
  int scope_ver_id_count_;
  const char** scope_ver_ids_;
  int removed_count_;
  const char** removed_scopes_;
  int current_count_;
  char** current_scopes_;  // from the library (ws_free_scopes)
  bool current_loaded_;
  ws_load_observer_t observer_;
  int64_t session_timestamp_;
  uint32_t session_id_;
  int32_t loaded_count_;
  uint32_t element_count_;
  int64_t last_write_;  // on the clock service (scaled in tests)
  const char* dir_context_;
  bool began_;
  bool commit_loopback_;
  ws_xfer_cache_t xfer_cache_;
  WQW_WsHandle* handle_;
  int failed_unvisited_;
  bool session_ended_;
  bool started_by_observer_;
  bool send_rules_;
  const char* data_file_;
  WQW_Cancel cancel_;
  bool ptime_;
  bool full_unload_records_;
  view_handle_t view_;  // from view_handle(); null until asked
};

#endif  // WQWEB_WQW_WS_SYNC_FETCH_H

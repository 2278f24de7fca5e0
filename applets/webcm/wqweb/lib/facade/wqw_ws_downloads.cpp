/*
 * Sends follow-up downloads by turning view paths into scopes relative to the view root and
 * running one sync fetch over them. Each public function picks a fetch mode, a failure text and
 * the optional extras, then goes through download_one for a single path or builds the scope list
 * itself. Both routes end in download, which configures the fetch, runs it and prints on failure.
 * Scope strings come from the caller's pool, so the pool must outlive the call.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_ws_downloads.h"

#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_sync_fetch.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/sum_string_list.h"

namespace {

const char k_class[] = "wqw_ws_downloads";

// "wqw_lib" texts (0-based).
enum {
  // One text per operation, so the printed failure tells which follow-up went wrong; the single
  // and the list check-in share 210.
  k_msg_download_checkout = 208,
  k_msg_download_uncheckout = 209,
  k_msg_download_checkin = 210,
  k_msg_download_mkelem = 211,
};

// What one follow-up download sets beside its mode.
struct Download {
  // Null means that set_data_file is not called and the fetch keeps its own source of contents.
  const char* data_file = nullptr;
  bool full_unload_records = false;
};

// A path as the follow-up fetch takes it: relative to the view root (a leading root is taken off).
const char* scope_of(const char* view_root, const char* path, WCM_MemPool& pool) {
  // strip_viewroot edits its argument in place, so it gets a pool copy and the caller's path stays
  // intact. A null path becomes an empty scope.
  char* copy = pool.strdup(path != nullptr ? path : "");
  if (copy == nullptr) return nullptr;
  // If the root is taken off "/views/a/src/f.c" and "/src/f.c" remains, the loop below drops the
  // slash and the scope is "src/f.c". The result may therefore point inside the pool copy, not at
  // its start.
  WQW_WQase::strip_viewroot(view_root, copy);
  while (*copy == '/' || *copy == '\\') ++copy;
  return copy;
}

// Runs a follow-up fetch of `mode` over the scopes; a failure prints `message` with `shown` and the error.
void download(WQW_WQase* facade, int mode, const char* view_root, const std::vector<const char*>& scopes,
              const Download& extra, bool load_now, bool accept_compressed, WQW_RpcResponse& response,
              WCM_MemPool& pool, WCM_Status& status, int message, const char* shown) {
  // Drops whatever status the caller came in with, so the test after the block speaks for this
  // fetch alone.
  status.set_ok();
  {
    // The inner block ends the fetch's life before the status is tested, so anything its
    // destructor still does comes before the failure message.
    WQW_WsSyncFetch fetch(facade, mode, view_root, accept_compressed, response, pool, status);
    // Hands over the vector's own storage; scopes must stay alive and unchanged until the fetch is
    // gone.
    fetch.set_scopes(scopes.data(), static_cast<int>(scopes.size()));
    fetch.set_send_cspec_rules();
    // The setters have to come before run, which is the call that does the work with them.
    if (!load_now) fetch.set_defer_load();
    if (extra.data_file != nullptr) fetch.set_data_file(extra.data_file);
    if (extra.full_unload_records) fetch.set_full_unload_records();
    fetch.run(status);
  }
  // The message is printed here, but the status is not cleared: callers still see the failure.
  if (!status.is_ok()) {
    imsg_print(IMSG_KIND_ERROR, _wqw_lib_lib_msg_table_adr(), message, shown, status.strerror());
  }
}

void download_one(WQW_WQase* facade, int mode, const char* view_root, const char* path, const Download& extra,
                  bool load_now, bool accept_compressed, WQW_RpcResponse& response, WCM_MemPool& pool,
                  WCM_Status& status, int message) {
  const char* scope = scope_of(view_root, path, pool);
  if (scope == nullptr) {
    // Running out of memory is reported through the status alone; no fetch runs and nothing is
    // printed.
    status.set_status(TBS_ST_OUT_OF_MEMORY);
    return;
  }
  // The braces build a temporary vector that lives until download returns, long enough for the
  // fetch to point into it. The message shows the path as the caller gave it, not the stripped
  // scope.
  download(facade, mode, view_root, {scope}, extra, load_now, accept_compressed, response, pool, status,
           message, path != nullptr ? path : "");
}

}  // namespace

// data_file may be null, in which case this differs from the other single-path downloads only in
// mode and failure text.
void download_checkout_state(WQW_WQase* facade, const char* view_root, const char* path,
                             const char* data_file, bool load_now, bool accept_compressed,
                             WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "download_checkout_state");
  Download extra;
  extra.data_file = data_file;
  download_one(facade, WQW_WsSyncFetch::SYNC_CHECKOUT, view_root, path, extra, load_now, accept_compressed,
               response, pool, status, k_msg_download_checkout);
}

void download_uncheckout_state(WQW_WQase* facade, const char* view_root, const char* path, bool load_now,
                               bool accept_compressed, WQW_RpcResponse& response, WCM_MemPool& pool,
                               WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "download_uncheckout_state");
  // A default Download means no data file and no full unload records.
  download_one(facade, WQW_WsSyncFetch::SYNC_UNCHECKOUT, view_root, path, Download(), load_now,
               accept_compressed, response, pool, status, k_msg_download_uncheckout);
}

void download_checkin_state(WQW_WQase* facade, const char* view_root, const char* path, bool load_now,
                            bool accept_compressed, WQW_RpcResponse& response, WCM_MemPool& pool,
                            WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "download_checkin_state");
  download_one(facade, WQW_WsSyncFetch::SYNC_CHECKIN, view_root, path, Download(), load_now,
               accept_compressed, response, pool, status, k_msg_download_checkin);
}

// Puts all paths into one fetch instead of one fetch per path, so there is a single status for the
// whole list.
void download_checkin_state_list(WQW_WQase* facade, const char* view_root, const SUM_StringList& paths,
                                 bool load_now, bool accept_compressed, WQW_RpcResponse& response,
                                 WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "download_checkin_state_list");
  std::vector<const char*> scopes;
  for (int i = 0; i < paths.count(); ++i) {
    const char* scope = scope_of(view_root, paths.at(i).string(), pool);
    // One failed copy gives up the whole list before any fetch has started, so no part of it is
    // sent.
    if (scope == nullptr) {
      status.set_status(TBS_ST_OUT_OF_MEMORY);
      return;
    }
    scopes.push_back(scope);
  }
  // The failure text gets an empty name because the fetch covers many paths and its status does
  // not say which one failed.
  download(facade, WQW_WsSyncFetch::SYNC_CHECKIN, view_root, scopes, Download(), load_now, accept_compressed,
           response, pool, status, k_msg_download_checkin, "");
}

// Of the downloads here, this one alone can ask for full unload records; the unnamed int has no
// effect.
void download_mkelem_state(WQW_WQase* facade, const char* view_root, const char* path, const char* data_file,
                           bool load_now, int, bool full_unload_records, bool accept_compressed,
                           WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "download_mkelem_state");
  Download extra;
  extra.data_file = data_file;
  extra.full_unload_records = full_unload_records;
  download_one(facade, WQW_WsSyncFetch::SYNC_MKELEM, view_root, path, extra, load_now, accept_compressed,
               response, pool, status, k_msg_download_mkelem);
}

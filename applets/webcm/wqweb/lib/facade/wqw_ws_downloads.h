// The follow-up downloads: after a checkout, uncheckout, check-in or element creation the operation sends, in
// its own response, the new copy-area state of the element (and, unless the load is deferred, its contents)
// through a follow-up sync fetch over the element's path: no SyncFetchBegin or SyncFetchEnd, config-spec
// rules sent. A data file, when given, is sent as the element's contents instead of the view's. A failure is
// printed ("Problem downloading ...") and left in the status.
#ifndef WQWEB_WQW_WS_DOWNLOADS_H
#define WQWEB_WQW_WS_DOWNLOADS_H

class SUM_StringList;
class WCM_MemPool;
class WCM_Status;
class WQW_RpcResponse;
class WQW_WQase;

void download_checkout_state(WQW_WQase* facade, const char* view_root, const char* path,
                             const char* data_file, bool load_now, bool accept_compressed,
                             WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status);
void download_uncheckout_state(WQW_WQase* facade, const char* view_root, const char* path, bool load_now,
                               bool accept_compressed, WQW_RpcResponse& response, WCM_MemPool& pool,
                               WCM_Status& status);
void download_checkin_state(WQW_WQase* facade, const char* view_root, const char* path, bool load_now,
                            bool accept_compressed, WQW_RpcResponse& response, WCM_MemPool& pool,
                            WCM_Status& status);
void download_checkin_state_list(WQW_WQase* facade, const char* view_root, const SUM_StringList& paths,
                                 bool load_now, bool accept_compressed, WQW_RpcResponse& response,
                                 WCM_MemPool& pool, WCM_Status& status);
// `unused` is kept for the callers.
void download_mkelem_state(WQW_WQase* facade, const char* view_root, const char* path, const char* data_file,
                           bool load_now, int unused, bool full_unload_records, bool accept_compressed,
                           WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status);

#endif  // WQWEB_WQW_WS_DOWNLOADS_H

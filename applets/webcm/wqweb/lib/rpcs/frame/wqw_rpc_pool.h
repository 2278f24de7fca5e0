// Internal errors and pool copies of the web operations. An internal error is a condition the operation
// cannot explain to the client (the request's pool exhausted, a state that cannot occur): it is recorded in
// the version-control libraries' internal-error log under the domain "WQRC" with the source file and line,
// and the request answers 1072. Recording never changes a status by itself; the status is set here, once.
//
// Callers use the macros, which pass their own file and line:
//   char* copy = WQW_RPC_STRDUP(*pool(), text, *status());
//   if (copy == NULL) return;                      // 1072, recorded
//   WQW_RPC_INTERNAL_ERROR(*status());             // 1072, recorded
#ifndef WQWEB_RPCS_WQW_RPC_POOL_H
#define WQWEB_RPCS_WQW_RPC_POOL_H

class WCM_MemPool;
class WCM_Status;

// Records the internal error at `file` (its last component is kept) and `line`, and sets status 1072.
void wqw_rpc_internal_error(WCM_Status& status, const char* file, int line);
// A copy of `text` (NULL copies as "") in the pool; NULL when the pool cannot give one, after
// wqw_rpc_internal_error.
char* wqw_rpc_strdup(WCM_MemPool& pool, const char* text, WCM_Status& status, const char* file, int line);

#define WQW_RPC_INTERNAL_ERROR(status) wqw_rpc_internal_error((status), __FILE__, __LINE__)
#define WQW_RPC_STRDUP(pool, text, status) wqw_rpc_strdup((pool), (text), (status), __FILE__, __LINE__)

#endif  // WQWEB_RPCS_WQW_RPC_POOL_H

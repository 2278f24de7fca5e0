/*
 * Records internal errors and copies text into the request's pool. A failed copy goes through the
 * same error function, so the log entry and the status are made together.
 */
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

// The libraries' "internal error detected" text.
constexpr int k_tbs_internal_error = 35;
// The operations' status of an internal error.
constexpr int k_internal_error = 1072;

}  // namespace

void wqw_rpc_internal_error(WCM_Status& status, const char* file, int line) {
  const char* name = file != nullptr ? file : "";
  // Only the part behind the last '/' is logged: "a/b/c.cpp" gives "c.cpp", and a name without a
  // slash stays whole.
  const char* slash = std::strrchr(name, '/');
  tbs_log_int_error(WQW_Trace::WQRC, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_internal_error,
                    slash != nullptr ? slash + 1 : name, line);
  status.set_status(k_internal_error);
}

char* wqw_rpc_strdup(WCM_MemPool& pool, const char* text, WCM_Status& status, const char* file, int line) {
  // A null text becomes "", so a null result can only mean that the pool failed.
  char* copy = pool.strdup(text != nullptr ? text : "");
  if (copy == nullptr) wqw_rpc_internal_error(status, file, line);
  return copy;
}

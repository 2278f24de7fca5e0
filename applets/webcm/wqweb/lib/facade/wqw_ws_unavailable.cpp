/*
 * Answers for operations that cannot run here: the status-setting function first goes through the
 * logging one, so the internal error naming the operation is recorded before the caller's status
 * changes.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_ws_unavailable.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"

void wqw_ws_unavailable_log(const char* operation) {
  tbs_log_int_error(WQW_Trace::WQRC, "%s: not available on this server", IMSG_NO_CATALOGUE, __FILE__,
                    __LINE__, operation);
}

void wqw_ws_unavailable(const char* operation, WCM_Status& status) {
  wqw_ws_unavailable_log(operation);
  status.set_status(WCM_STATUS_TEXT_TOO_LONG);
}

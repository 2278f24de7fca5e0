/*
 * Gives the recorder a throwaway WCM_Status and hands back only its code, as int callers need.
 */
#include "applets/webcm/wqweb/lib/props/wqw_prop_error.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"

int wqw_prop_internal_error(const char* file, int line) {
  WCM_Status status;
  wqw_rpc_internal_error(status, file, line);
  return status.status();
}

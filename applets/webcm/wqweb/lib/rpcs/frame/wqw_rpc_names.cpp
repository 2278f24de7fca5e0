/*
 * Builds element names from client scopes, tests whether a path leaves its view, and formats
 * refusals and numbers. Names are built in fixed 1024-byte buffers: the path function asks for the
 * suffix first, then joins scope and suffix, and a text that does not fit ends in a status instead
 * of a shortened name.
 */
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"

#include <cstdio>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/view/sum_view.h"

bool wqw_element_suffix(WQW_WQase& facade, const char* view_root, const char* scope, char (&suffix)[1024],
                        WCM_Status& status) {
  suffix[0] = '\0';
  const bool root = facade.is_vob_root(view_root, scope, status);
  if (!status.is_ok()) return false;
  // For a scope that is no root the copy is skipped, and the separator is appended to the empty
  // string set at the top.
  if ((root && strutl_cpy_buf(suffix, "\\.", sizeof suffix) != 0) ||
      strutl_concat(suffix, facade.get_ver_ext_string(), sizeof suffix) != 0) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    return false;
  }
  return true;
}

bool wqw_scope_element_path(WQW_WQase& facade, const char* view_root, const char* scope, char (&out)[1024],
                            WCM_Status& status) {
  out[0] = '\0';
  char suffix[1024];
  if (!wqw_element_suffix(facade, view_root, scope, suffix, status)) return false;
  if (strutl_cpy_buf(out, scope != nullptr ? scope : "", sizeof out) != 0 ||
      strutl_concat(out, suffix, sizeof out) != 0) {
    out[0] = '\0';
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    return false;
  }
  return true;
}

bool wqw_path_leaves_view(const char* view_root, const char* relative) {
  char joined[1024];
  // A local status keeps the probe's failure away from the caller's; failures with another code
  // answer false.
  WCM_Status probe;
  return !WQW_WQase::get_view_pname(view_root, relative, joined, probe) &&
         probe.status() == WCM_STATUS_TEXT_TOO_LONG;
}

void wqw_refuse_argument(WCM_Status& status, const char* name) {
  // "An invalid argument was used for "%s"\n"
  status.set_status(WCM_STATUS_ERROR);
  status.format(_wqw_rpcs_lib_msg_table_adr(), 0, name);
}

SUM_String& int_to_sum_string(SUM_String& out, int value) {
  // The longest int, "-2147483648", takes 12 bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  out = SUM_String(text);
  return out;
}

// WQW_WQase: the identity of the library calls: the logon and impersonation of the site user, and the
// group list handed to the libraries.
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"

#include <cstdlib>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/site_groups.h"
#include "platform/vcstore/view/sum_string_list.h"
#include "platform/vcstore/view/sum_view.h"

using namespace wqw_wqase_internal;

namespace {

// The environment variable that hands the group list to code running in this process.
const char k_groups_variable[] = "WIQMAR_GROUPS";

// wqw_lib texts.
enum { k_msg_no_group = 243, k_msg_not_member = 244 };

}  // namespace

// Takes on the identity of a user, optionally bound to a primary group. The order is group exists,
// logon, membership, impersonation, and the first failing step decides the status. A null or empty
// `primary_group` skips both group tests.
void WQW_WQase::impersonate(const char* user, const char* password, const char* domain,
                            bool skip_password_check, const char* primary_group, const char*,
                            WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "impersonate");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace(skip_password_check ? "Login requested to skip password verification..."
                                         : "Login requested with password verification...");
  }
  status.clear();
  const bool group_given = primary_group != nullptr && primary_group[0] != '\0';
  // An unknown group is refused before any logon, so there is no token to close on this path.
  if (group_given && !vcs_site_group_exists(primary_group)) {
    status.set_status(WCM_STATUS_NO_SUCH_GROUP);
    status.format(_wqw_lib_lib_msg_table_adr(), k_msg_no_group, primary_group);
    return;
  }
  nt_token_t token = nullptr;
  int code = nt_logon_user(user, domain, password, &token);
  // Membership is tested only after a successful logon. This return bypasses the common close
  // below, so the token is closed here.
  if (code == 0 && group_given && !vcs_site_user_in_group(user, primary_group)) {
    nt_close_token(token);
    status.set_status(WCM_STATUS_ERROR);
    status.format(_wqw_lib_lib_msg_table_adr(), k_msg_not_member, primary_group);
    return;
  }
  if (code == 0) {
    code = nt_impersonate_logged_on_user(token);
  }
  // `code` keeps the outcome of the logon or the impersonation, so closing the token does not hide
  // a failure.
  nt_close_token(token);
  if (code == 0) {
    nt_impersonate_user();
    return;
  }
  char text[1024] = {};
  nt_get_error_string(code, 0, sizeof text, text);
  status.set_status(WCM_STATUS_ERROR);
  status.add_text(text);
}

// An empty list leaves the variable as it was; any other list replaces its value for the whole
// process.
void WQW_WQase::set_groups_ev(const SUM_String& groups) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_groups_ev");
  if (groups.length() > 0) {
    setenv(k_groups_variable, groups.string(), 1);
  }
}

// Joins the names with ';', so "dev" and "qa" give "dev;qa". An empty list leaves `out` untouched.
void WQW_WQase::get_wiqmar_groups_string(SUM_StringList& list, SUM_String& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_wiqmar_groups_string");
  if (list.is_empty()) {
    return;
  }
  std::string joined;
  for (int i = 0; i < list.count(); ++i) {
    if (i > 0) {
      joined += ';';
    }
    joined += list.at(i).string();
  }
  out.assign(joined);
}

// The reverse of get_wiqmar_groups_string. Empty pieces are dropped, so "a;;b;" gives "a" and "b".
// Empty text returns before the clear and keeps what `out` held.
void WQW_WQase::get_wiqmar_groups_list(SUM_String& text, SUM_StringList& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_wiqmar_groups_list");
  if (text.length() == 0) {
    return;
  }
  out.clear();
  const std::string all(text.string());
  size_t start = 0;
  // When no ';' is left, `end` is the size and `start` becomes size + 1, which ends the loop.
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) {
      end = all.size();
    }
    if (end > start) {
      out.append(SUM_String(all.substr(start, end - start).c_str()));
    }
    start = end + 1;
  }
}

/*
 * Reads the login arguments in their fixed order, settles the protocol version, establishes the
 * user and answers with the parts that version calls for. The argument reader moves forward only,
 * so the order of the reads is part of the protocol. A failed required read does not stop the
 * work: it clears a flag that skips the login itself, while version checks and reply parts still
 * follow. Only a version mismatch or a refused impersonation returns without any part. Claimed
 * groups are checked against the site after the user has been established, because the check
 * compares with the user in force.
 */
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_login_rpc.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/session/wqw_zr_creds_manager.h"
#include "applets/webcm/wqweb/lib/wqw_access_log.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/site/site_groups.h"
#include "platform/vcstore/view/sum_string_list.h"

namespace {

const char k_class[] = "WQW_LoginRpc";

// wqw_rpcs texts.
enum { k_msg_username = 11, k_msg_password = 12, k_msg_domain = 13, k_msg_group = 181 };
// The libraries' texts of a protocol out of range.
enum { k_tbs_protocol_too_old = 158, k_tbs_protocol_too_new = 159 };
enum { k_status_protocol_too_old = 100007, k_status_protocol_too_new = 100008, k_status_no_login = 100001 };

// The trace formats these with %s, which must not be given a null pointer.
const char* or_null(const char* text) { return text != nullptr && text[0] != '\0' ? text : "NULL"; }
const char* or_not_defined(const char* text) {
  return text != nullptr && text[0] != '\0' ? text : "NOT DEFINED";
}

// The pool copy of the password, wiped however the request ends.
class Secret {
 public:
  Secret() = default;
  // Two holders of one text would both wipe it, so copying is ruled out.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() {
    // explicit_bzero is used because a plain memset just before the end of an object's life may be
    // optimised away. The length is taken at this moment, so the text must still be terminated and
    // its pool still alive; the holder wipes the memory but does not free it.
    if (text_ != nullptr) explicit_bzero(text_, std::strlen(text_));
  }
  void keep(char* text) { text_ = text; }
  const char* get() const { return text_; }

 private:
  char* text_ = nullptr;
};

// What one login carries.
struct Login {
  const char* user = nullptr;
  const char* domain = nullptr;
  const char* primary_group = nullptr;
  int lowest = 0;
  int highest = 0;
  int group_count = 0;
  SUM_StringList groups;
  // Cleared by a failed required argument or group line, and never set again.
  bool wanted = true;
};

// The groups the site's record gives the user in force among those claimed, joined with ";". A claim for
// another user than the one in force, or a group the user is not in, grants nothing and is dropped.
SUM_String verified_groups(const WQW_Trace& trace, const char* user, const SUM_StringList& claimed) {
  // Only a result of 1 counts as a match; an empty user name matches nobody.
  const bool in_force = user != nullptr && user[0] != '\0' && credutl_string_eq(user, 0) == 1;
  SUM_StringList kept;
  for (int i = 0; i < claimed.count(); ++i) {
    const char* group = claimed.at(i).string();
    // With bob in force and a member of developers and integrators, a claim of developers,
    // integrators and vcsadmins yields "developers;integrators".
    if (in_force && vcs_site_user_in_group(user, group) == 1) {
      kept.append(claimed.at(i));
    } else if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("Wiqmar group %s dropped: the user in force is not in it", group);
    }
  }
  SUM_String text;
  WQW_WQase::get_wiqmar_groups_string(kept, text);
  return text;
}

}  // namespace

void WQW_LoginRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  WCM_Status& st = *status();
  st.set_status(0);
  const void* rpcs = _wqw_rpcs_lib_msg_table_adr();
  WQW_ReqArgsParser parser(request()->rpcargs());
  Login login;
  // A client that names no range keeps this default at both ends; the optional reads below
  // overwrite either end.
  login.lowest = login.highest = default_client_protocol_version();
  Secret password;
  char* value = nullptr;

  // Required: each failure adds its message and prevents the login; the reading goes on.
  const char** const required_values[] = {&login.user, nullptr, &login.domain};
  const char* const required_names[] = {"username", "password", "domain"};
  const int required_messages[] = {k_msg_username, k_msg_password, k_msg_domain};
  for (int i = 0; i < 3; ++i) {
    parser.get_arg(required_names[i], &value, st);
    char* copy = st.is_ok() ? WQW_RPC_STRDUP(*pool(), value, st) : nullptr;
    // The null entry in required_values marks the password, which goes to the wiping holder
    // instead of a plain pointer. The pool copy has to be made first, since this clears the
    // reader's text.
    if (required_values[i] == nullptr && st.is_ok()) {
      // The reader's buffer keeps no copy of the password either.
      explicit_bzero(value, std::strlen(value));
    }
    if (copy == nullptr) {
      st.format(rpcs, required_messages[i]);
      login.wanted = false;
      continue;
    }
    if (required_values[i] != nullptr) {
      *required_values[i] = copy;
    } else {
      password.keep(copy);
    }
  }

  // Optional: each only while lines remain, and only at its own place.
  const auto optional = [&](const char* name) -> const char* {
    if (!parser.more_args()) return nullptr;
    bool found = false;
    char* text = nullptr;
    parser.get_optional_arg(name, &text, found, st);
    return found && st.is_ok() ? text : nullptr;
  };
  const auto optional_int = [&](const char* name, int& out) {
    // An absent argument leaves the caller's default untouched.
    if (const char* text = optional(name)) out = text_to_int(text);
  };
  // These values are not used, but they must be read in turn so that the reader gets past them to
  // the protocol range.
  int ignored = 0;
  optional("trace_subsys");
  optional_int("trace_level", ignored);
  optional_int("meter", ignored);
  optional_int("min_clnt_proto_ver", login.lowest);
  optional_int("max_clnt_proto_ver", login.highest);
  if (const char* group = optional("primarygroup")) {
    if (group[0] != '\0') login.primary_group = WQW_RPC_STRDUP(*pool(), group, st);
  }
  // An absent, empty or uncopied group falls back to the configured one.
  if (login.primary_group == nullptr) login.primary_group = WQW_Config::getInstance().primary_group();
  optional("clienttype");
  optional("client_supports_zrweb_browser");
  optional("server_cache_zrlogin");
  optional_int("num_wiqmar_groups", login.group_count);

  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
    trace.writeTrace("Number of wiqmar groups expected = %d", login.group_count);
  }
  // The announced count reads at most one line past the end, whatever it claims.
  const int readable = parser.lines_left() + 1;
  // With two lines left and a count of 1000, readable is 3: two reads can succeed, the third fails
  // and refuses the login, and the loop ends there. A count of 3 is refused by the failed third
  // read alone.
  for (int i = 0; i < login.group_count && i < readable; ++i) {
    parser.get_arg("wiqmar_group", &value, st);
    if (!st.is_ok()) {
      st.format(rpcs, k_msg_group);
      login.wanted = false;
      continue;
    }
    // Trimmed before it is stored, so " developers " is later looked up in the site as
    // "developers".
    strutl_strip_whitespace(value, 1, 1);
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("Wiqmar group - %d - [%s]", i, value);
      trace.writeTrace("Wiqmar group [%d] = %s", i, value);
    }
    login.groups.append(SUM_String(value));
  }
  if (login.group_count > readable) {
    st.format(rpcs, k_msg_group);
    login.wanted = false;
  }
  SUM_String groups_text;
  WQW_WQase::get_wiqmar_groups_string(login.groups, groups_text);
  while (parser.more_args()) {
    char* name = nullptr;
    parser.next_arg(name, &value, st);
  }

  int server_lowest = 0;
  int server_highest = 0;
  server_protocol_range(server_lowest, server_highest);
  // The two ranges must overlap. Against a server speaking 5 to 5, a client range of 6 to 7 ends
  // here, and one of 1 to 1 ends at the next check.
  if (login.lowest > server_highest) {
    st.set_status(k_status_protocol_too_new);
    st.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_protocol_too_new);
    return;
  }
  if (login.highest < server_lowest) {
    st.set_status(k_status_protocol_too_old);
    st.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_protocol_too_old);
    return;
  }
  // The highest version both sides speak: a client range of 4 to 9 against 5 to 5 gives 5.
  const int version = login.highest < server_highest ? login.highest : server_highest;
  // A login that cannot be made is no success, whatever the last read left: the parts still go out.
  if (!login.wanted) st.set_status(WCM_STATUS_ERROR);

  if (login.wanted) {
    // A CGI program logs the user on itself; inside the server the process already acts as the user.
    if (WCM_Request::server_is_CGI()) {
      WQW_WQase::impersonate(login.user, password.get(), login.domain, false, login.primary_group,
                             groups_text.string(), st);
      if (!st.is_ok()) {
        // Replaces the specific failure with the general no-login code; the client gets no part in
        // this case.
        st.set_status(k_status_no_login);
        return;
      }
    }
    if (WQW_AccessLog* log = WQW_AccessLog::instance()) log->log_login();
    // Has to follow the impersonation, because verified_groups() compares the claimed user with
    // the one in force. With no groups announced, the variable is left as it was.
    if (login.group_count > 0) {
      WQW_WQase::set_groups_ev(verified_groups(trace, login.user, login.groups));
    }
    // A failure here keeps the status bad and skips clearing the credentials, yet the reply parts
    // are still written.
    WQW_WQase::check_tmpdir(st);
    if (st.is_ok()) {
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
        trace.writeTrace("From RPC user and domain are %s and %s", or_null(login.user),
                         or_null(login.domain));
        if (login.group_count > 0) {
          trace.writeTrace("WIQMAR_GROUPS = %s", or_not_defined(std::getenv("WIQMAR_GROUPS")));
          trace.writeTrace("%s = %s", "WIQMAR_PRIMARY_GROUP",
                           or_not_defined(std::getenv("WIQMAR_PRIMARY_GROUP")));
        }
      }
      WQW_ZrCredsManager().clear_all_creds();
    }
  }

  // The thresholds add up: version 2 gets logininfo2 alone, version 3 also logininfo3 and
  // logininfo4, and version 4 or more the features part as well.
  if (version >= 2) {
    WQW_ResultPart part("logininfo2");
    part.add_header_int("protocolver", version);
    write_part(part, false);
  }
  if (version >= 3) {
    WQW_ResultPart info3("logininfo3");
    info3.add_header("zrweb_base_url", "");
    info3.add_header("zrweb_autologin", WQW_Config::getInstance().zrweb_autologin() ? "true" : "false");
    write_part(info3, false);
    const char* term = WQW_Config::getInstance().vob_line_term();
    // The match is exact, so a missing setting or another spelling such as "crlf" is reported as
    // "unknown".
    const char* line_term = term == nullptr                   ? "unknown"
                            : std::strcmp(term, "LF") == 0    ? "LF"
                            : std::strcmp(term, "CR-LF") == 0 ? "CR-LF"
                                                              : "unknown";
    WQW_ResultPart info4("logininfo4");
    // The facade may be null, in which case the class-wide separator stands in for the facade's
    // own.
    info4.add_header("ExtNameSep",
                     facade() != nullptr ? facade()->get_ver_ext_string() : WQW_WQase::s_ext_string);
    info4.add_header("VobLineTerm", line_term);
    write_part(info4, false);
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
    trace.writeTrace("Protocol version is %d", version);
  }
  if (version >= 4) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("Sending PTIME SUPPORT");
    }
    WQW_ResultPart features("NewFeaturesIn2007C");
    features.add_header("PtimeSupport", "true");
    write_part(features, false);
  }
}

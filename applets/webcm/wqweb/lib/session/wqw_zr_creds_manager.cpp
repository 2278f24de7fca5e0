/*
 * Supplies credentials to the integration library when it asks for a login. The registered
 * callback hands the request to obtain_login(), which tries the cache first and then alternates
 * between prompting the remote user and checking the answer until one is valid or the exchange
 * fails. Credentials that pass the check go to set_creds(). The cache and its on/off flag are
 * static, so every manager object shares them, and nothing here locks them. The callback has to be
 * registered before the library can reach this code.
 */
#include "applets/webcm/wqweb/lib/session/wqw_zr_creds_manager.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "applets/webcm/wqweb/lib/msgs/wqweb_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/marlo_core_session.h"

namespace {

const char k_protocol[] = "ZrLogin";
const char k_version[] = "1.0";
constexpr int k_prompt_capacity = 10;
constexpr int k_prompt_timeout = 300;
// wqweb texts.
enum { k_msg_send_failed = 103, k_msg_cancelled = 104 };
// The libraries' "Internal error detected." text.
constexpr int k_tbs_internal_error = 35;

void debug(const char* text) {
  if (CMarlo_AdTrace::IsDebugOn()) {
    CMarlo_AdTrace::Debug(text);
  }
}

void internal_error(int line) {
  tbs_log_int_error(WQW_Trace::WQRC, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_internal_error, __FILE__, line);
}

// The storage of one prompt: the request, the reply and the reply's texts. The answer's password lives
// there, so every byte is cleared before the storage goes back to the heap.
class PromptArea {
 public:
  PromptArea() : area_(stg_create_area(0)) {}
  ~PromptArea() { stg_wipe_delete_area(area_); }
  PromptArea(const PromptArea&) = delete;
  PromptArea& operator=(const PromptArea&) = delete;
  stg_area_t get() const { return area_; }

 private:
  stg_area_t area_;
};

// Clears a text of the reply in place (it lives in the prompt's own storage).
void wipe_value(const char* value) {
  if (value != nullptr) {
    // explicit_bzero is used because a plain memset of storage that is about to be freed may be
    // optimized away.
    explicit_bzero(const_cast<char*>(value), std::strlen(value));
  }
}

}  // namespace

CMarlo_ZRCredentialList WQW_ZrCredsManager::g_all_creds;
int WQW_ZrCredsManager::g_caching_enabled = 1;

int WQW_ZrCredsManager::get_creds(const char* user_db, const char* db_set, CMarlo_ZRCredential& out) {
  CMarlo_AdTrace trace("WQW_ZrCredsManager::get_creds()");
  const std::string set = db_set != nullptr ? db_set : "";
  for (int i = 0; i < g_all_creds.GetCount(); ++i) {
    // Only the database set is compared, so a credential stored for another user database also
    // matches. The new user database name goes onto the copy in `out`; the cached entry keeps its
    // own.
    if (g_all_creds.GetAt(i).GetDbSetName() == set) {
      out = g_all_creds.GetAt(i);
      out.SetUserDbName(user_db != nullptr ? user_db : "");
      debug("WQW_ZrCredsManager::get_creds(): found");
      return 0;
    }
  }
  debug("WQW_ZrCredsManager::get_creds():  not found");
  return TBS_ST_NOT_FOUND;
}

int WQW_ZrCredsManager::creds_are_valid(const CMarlo_ZRCredential& credential, bool& valid) {
  CMarlo_AdTrace trace("WQW_ZrCredsManager::creds_are_valid()");
  return CMarlo_CA_GetInfo::IsValidZRCredential(credential, true, valid);
}

int WQW_ZrCredsManager::set_creds(const CMarlo_ZRCredential& credential) {
  CMarlo_AdTrace trace("WQW_ZrCredsManager::set_creds()");
  // The flag stops additions and replacements only. Entries cached earlier stay, and get_creds()
  // still finds them.
  if (!g_caching_enabled) {
    debug("WQW_ZrCredsManager::set_creds() - caching disabled");
    return 0;
  }
  bool replaced = false;
  for (int i = 0; i < g_all_creds.GetCount(); ++i) {
    // This must be a reference: the assignment below has to change the list's entry, not a copy.
    CMarlo_ZRCredential& entry = g_all_creds.GetAt(i);
    if (entry == credential) {
      debug("WQW_ZrCredsManager::set_creds() - already saved");
      return 0;
    }
    if (entry.GetUserDbName() == credential.GetUserDbName() &&
        entry.GetDbSetName() == credential.GetDbSetName()) {
      entry = credential;
      replaced = true;
      debug("WQW_ZrCredsManager::set_creds() - replace");
    }
  }
  if (!replaced) {
    // Appending only when no entry has the same user database and database set keeps that pair
    // unique in the list.
    g_all_creds.Append(credential);
    debug("WQW_ZrCredsManager::set_creds() - add");
  }
  return 0;
}

int WQW_ZrCredsManager::clear_all_creds() {
  CMarlo_AdTrace trace("WQW_ZrCredsManager::clear_all_creds()");
  g_all_creds.RemoveAll();
  return 0;
}

bool WQW_ZrCredsManager::prompt_client(CMarlo_ZRCredential& credential, const char* last_error,
                                       int retry_count) {
  CMarlo_AdTrace trace("WQW_ZrCredsManager::prompt_client");
  PromptArea area;
  ireq_msg_t* request = ireq_msg_create(area.get(), k_protocol, k_version, k_prompt_capacity);
  // Sixteen bytes are enough for any 32-bit int: at most eleven characters and the terminator.
  char retry_text[16];
  std::snprintf(retry_text, sizeof retry_text, "%d", retry_count);
  if (request == nullptr || !ireq_msg_add_element(request, "userDb", credential.GetUserDbName().c_str()) ||
      !ireq_msg_add_element(request, "dbSet", credential.GetDbSetName().c_str()) ||
      !ireq_msg_add_element(request, "lastErrorMsg", last_error != nullptr ? last_error : "") ||
      !ireq_msg_add_element(request, "retryCount", retry_text)) {
    internal_error(__LINE__);
    return false;
  }
  ireq_msg_t* reply = nullptr;
  if (ireq_request_send(k_protocol, k_version, area.get(), request, &reply, k_prompt_timeout) != 0 ||
      reply == nullptr) {
    imsg_print(IMSG_KIND_ERROR, _wqweb_lib_msg_table_adr(), k_msg_send_failed);
    return false;
  }
  // The texts read from the reply live in the prompt's storage, so they must not be used after
  // `area` goes out of scope.
  const char* status = nullptr;
  if (!ireq_msg_get_element(reply, "status", &status)) {
    internal_error(__LINE__);
    return false;
  }
  // A cancelled reply is handled before the other elements are read, as it need not carry them.
  if (std::strcmp(status, "cancel") == 0) {
    imsg_print(IMSG_KIND_ERROR, _wqweb_lib_msg_table_adr(), k_msg_cancelled);
    return false;
  }
  const char* user = nullptr;
  const char* password = nullptr;
  const char* user_db = nullptr;
  const char* db_set = nullptr;
  if (std::strcmp(status, "ok") != 0 || !ireq_msg_get_element(reply, "userName", &user) ||
      !ireq_msg_get_element(reply, "password", &password) ||
      !ireq_msg_get_element(reply, "userDb", &user_db) || !ireq_msg_get_element(reply, "dbSet", &db_set)) {
    // The chain above may have stopped before it read the password, for example on an unknown
    // status or a missing user name. It is looked up again so that a password sent with a
    // malformed reply is cleared too.
    ireq_msg_get_element(reply, "password", &password);
    wipe_value(password);
    internal_error(__LINE__);
    return false;
  }
  // The credential changes only once the reply has proved complete, so a failed exchange leaves
  // the caller's values as they were.
  credential.SetUserName(user);
  credential.SetPassword(password);
  credential.SetUserDbName(user_db);
  credential.SetDbSetName(db_set);
  // The wipe has to follow SetPassword(); in the reverse order an empty password would be stored.
  wipe_value(password);
  return true;
}

int WQW_ZrCredsManager::obtain_login(const char* user_db, const char* db_set, CMarlo_ZRCredential& credential,
                                     int& result) {
  CMarlo_AdTrace trace("WQW_ZrCredsManager::obtain_login");
  // The result starts as failure and becomes 0 only beside a credential that passed the check.
  // Callers must read it as well as the return value, which is also 0 after a cancelled prompt.
  result = 1;
  bool valid = false;
  if (get_creds(user_db, db_set, credential) == 0) {
    if (int code = creds_are_valid(credential, valid)) {
      return code;
    }
  }
  // A cache miss leaves the names unset by get_creds(), and the prompt sends them to the user, so
  // both are filled in here from the request.
  credential.SetUserDbName(user_db != nullptr ? user_db : "");
  credential.SetDbSetName(db_set != nullptr ? db_set : "");
  // From here on the messages of a failed check are collected, to be shown to the user as the
  // reason for the next prompt.
  SUM_ImsgRedirector capture;
  if (valid) {
    // Storing a cache hit again is not redundant. If alice is cached for DEFCT/SAMPL and
    // OTHER/SAMPL is asked for, the hit is renamed to OTHER and, with caching on, is added as a
    // second entry.
    set_creds(credential);
    result = 0;
    return 0;
  }
  for (int retry_count = 0;; ++retry_count) {
    // The text is copied before the capture is cleared, so each prompt carries only the messages
    // since the previous one. The first round sends an empty text with retry count 0, the second
    // the refusal of the first answer with count 1.
    const std::string last_error = capture.text();
    capture.clear();
    if (!prompt_client(credential, last_error.c_str(), retry_count)) {
      capture.skip();
      return 0;
    }
    if (creds_are_valid(credential, valid) != 0) {
      return 0;
    }
    if (valid) {
      set_creds(credential);
      result = 0;
      return 0;
    }
  }
}

void WQW_ZrCredsManager::zr_login_callback(CMarlo_AD_ZRLoginCB& callback, int& result) {
  CMarlo_AdTrace trace("WQW_ZrCredsManager::zr_login_callback");
  CMarlo_ZRCredential credential = callback.GetCredential();
  // The names are copied because obtain_login() overwrites the credential while it still needs
  // them.
  const std::string user_db = credential.GetUserDbName();
  const std::string db_set = credential.GetDbSetName();
  WQW_ZrCredsManager manager;
  int outcome = 1;
  manager.obtain_login(user_db.c_str(), db_set.c_str(), credential, outcome);
  result = outcome;
  // The credential is written back whatever the outcome, so after a result of 1 it may hold an
  // answer that was refused.
  callback.GetCredential() = credential;
}

void WQW_ZrCredsManager::set_caching_enabled(int enabled) { g_caching_enabled = enabled; }

int WQW_ZrCredsManager::get_caching_enabled() { return g_caching_enabled; }

void WQW_ZrCredsManager::register_zr_login_callback() {
  CMarlo_AdSession::set_zr_login_callbacks(CMarlo_AD_ZRLoginCB(zr_login_callback, nullptr));
}

void WQW_ZrCredsManager::unregister_zr_login_callback() {
  // A default-constructed callback takes the place of the registered one.
  CMarlo_AdSession::set_zr_login_callbacks(CMarlo_AD_ZRLoginCB());
}

int WQW_ZrCredsManager::ireq_start_listener(ireq_callback_t callback, void* argument) {
  return ireq_listener_start(callback, argument);
}

void WQW_ZrCredsManager::ireq_stop_listener() { ireq_listener_stop(); }

int WQW_ZrCredsManager::ireq_send_request(const char* protocol, const char* version, stg_area_t area,
                                          ireq_msg_t* request, ireq_msg_t** reply, int timeout) {
  return ireq_request_send(protocol, version, area, request, reply, timeout);
}

int WQW_ZrCredsManager::ireq_send_response(const char* text, const char* file_name) {
  return ireq_response_send(text, file_name);
}

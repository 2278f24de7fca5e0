/*
 * Installs the change-request library's process-wide hooks and implements them as static
 * functions, so no hook needs the manager object once its constructor has returned. An automatic
 * state change goes out as a request message built from the holder's record and comes back as a
 * status, which is turned into the result: 0 for done, 1 for not done. Two environment settings
 * decide, at construction, where logins are answered from. Trouble is reported in two ways:
 * expected outcomes print a message and return, while broken interactions raise the internal
 * error.
 */
#include "server/tav/wqrpc/marlo_callback_manager.h"

#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/session/wqw_zr_creds_manager.h"

#include "server/tav/common/option_table.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/tavrpc/tavrpc_log.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/process_params.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <cstdlib>
#include <cstring>

#include "lib/pellutil/log_adaptor.h"
#include "lib/pellutil/umessage.h"
#include "platform/envsettings/env_setting.h"
#include "platform/vcstore/base/imsg.h"

namespace TavRpc {

namespace {

constexpr const char* kSourceFile = "marlocallbackmanager";
constexpr const char* kAutoLabel = "TavRpc::MarloCallbackManager::autotransition_callback";
constexpr int kRequestCapacity = 10;
constexpr int kAutoTransitionTimeout = 300;

// Callers pass __LINE__ so the log shows their own line, not this one. The label is fixed to
// autotransition_callback, so calls from another function would be logged under the wrong name.
void debug(int line, const char* text) {
  log_line(Log::LogAdaptor::logger_tavrpc, Severity::debug, kSourceFile, kAutoLabel, line, "%s", text);
}

// The change-request login settings: a number other than 0 turns each on.
const envsettings::NumberSetting kZrLoginLdap("DUVIRAD_ZRLOGIN_LDAP", TavCommon::kAnyInt32, 0);
const envsettings::NumberSetting kZrLoginNoCaching("DUVIRAD_ZRLOGIN_NO_CACHING", TavCommon::kAnyInt32, 0);

// A program message, formatted in the server's default locale, to the libraries' message output.
void print_message(int index) {
  // A null from get() is replaced by an empty string below, because "%s" must not be given a null
  // pointer.
  const WqRpc::NativeString text(Kesh::UMessage(WqRpc::wqrpc_catalogue, index).message_string());
  imsg_print(IMSG_KIND_ERROR, "%s\n", IMSG_NO_CATALOGUE, text.get() != nullptr ? text.get() : "");
}

}  // namespace

MarloCallbackManager::MarloCallbackManager() {
  CMarlo_ZRActivity::set_callback(CMarlo_CA_AutoTransitionCB(autotransition_callback, nullptr));
  CMarlo_CA_Policy::set_callback(CMarlo_CA_OpenZRFormCB(open_form_callback, nullptr, true));
  CMarlo_AdTrace::SetTraceOutputFunc(WqRpc::marlo_trace_func);
  // The early return makes this setting win: with both set to 1, the server's own login is
  // installed and the caching setting is not looked at.
  if (kZrLoginLdap.value() != 0) {
    CMarlo_AdSession::set_zr_login_callbacks(CMarlo_AD_ZRLoginCB(ldap_login_callback, nullptr, true));
    return;
  }
  WQW_ZrCredsManager::register_zr_login_callback();
  if (kZrLoginNoCaching.value() != 0) WQW_ZrCredsManager::set_caching_enabled(0);
}

void MarloCallbackManager::autotransition_callback(CMarlo_CA_AutoTransitionCB& holder, int& result) {
  debug(__LINE__, "Entering");
  // Refusal is the starting value, so an early return or a raised error leaves 1 behind; the "ok"
  // path at the end alone changes it to 0.
  result = 1;
  const SUM_ZREntityID& id = holder.GetEntityID();
  WCM_MemPool pool;
  ireq_msg_t* request = ireq_msg_create(pool.get_area(), "ZrBrowser", "1.1", kRequestCapacity);
  if (request == nullptr) {
    InternalErrorException::raise(
        Kesh::UString("Autotransition callback unable to create interaction request", "UTF-8"));
  }
  // The element names are what the receiver looks up, so they must stay as spelled. For the record
  // DEFCT00000001 of database DEFCT in connection SAMPL, dbSet is SAMPL and dbUserDB is DEFCT.
  const char* const elements[][2] = {{"dbSet", id.connection_name()},
                                     {"dbUserDB", id.user_database_name()},
                                     {"recordType", id.entitydef_name()},
                                     {"recordID", id.display_name()},
                                     {"actionName", holder.GetActionName().c_str()}};
  for (const auto& pair : elements) {
    if (!ireq_msg_add_element(request, pair[0], pair[1])) {
      InternalErrorException::raise(
          Kesh::UString("Autotransition callback unable to add fields to interaction request", "UTF-8"));
    }
  }
  debug(__LINE__, "Starting ireq_send_request");
  ireq_msg_t* answer = nullptr;
  // A failed send is an expected outcome: it prints its message and returns with result still 1,
  // without raising.
  if (WQW_ZrCredsManager::ireq_send_request("ZrBrowser", "1.1", pool.get_area(), request, &answer,
                                            kAutoTransitionTimeout) != 0) {
    print_message(WqRpc::MSG_AUTOTRANSITION_SEND);
    debug(__LINE__, "Exiting - ireq_send_request error");
    return;
  }
  const char* status = nullptr;
  // The order matters: the answer is checked for null before it is read, and status is compared
  // only after it was found. A status of "maybe" gets past the first two tests and raises.
  if (answer == nullptr || !ireq_msg_get_element(answer, "status", &status) ||
      (std::strcmp(status, "ok") != 0 && std::strcmp(status, "cancel") != 0)) {
    debug(__LINE__, "Exiting - status invalid");
    InternalErrorException::raise(
        Kesh::UString("Autotransition callback interaction response status not ok or cancel", "UTF-8"));
  }
  if (std::strcmp(status, "cancel") == 0) {
    print_message(WqRpc::MSG_AUTOTRANSITION_CANCEL);
    debug(__LINE__, "Exiting - result:canceled");
    return;
  }
  result = 0;
  debug(__LINE__, "Exiting - result:ok");
}

void MarloCallbackManager::open_form_callback(CMarlo_CA_OpenZRFormCB& holder, int& result) {
  (void)holder;
  result = 0;
}

void MarloCallbackManager::ldap_login_callback(CMarlo_AD_ZRLoginCB& holder, int& result) {
  // Asked before instance() is used; without a login the credential stays untouched and the result
  // is 1.
  if (!WqRpc::ProcessParams::has_instance()) {
    result = 1;
    return;
  }
  const WqRpc::ProcessParams& params = WqRpc::ProcessParams::instance();
  holder.GetCredential().SetUserName(params.user_name);
  holder.GetCredential().SetPassword(params.password);
  result = 0;
}

}  // namespace TavRpc

namespace WqRpc {

void marlo_trace_func(const char* text) {
  TavRpc::log_line(Log::LogAdaptor::logger_tavrpc, TavRpc::Severity::error, "marlocallbackmanager",
                   "WqRpc::marlo_trace_func", 190, "%s", text != nullptr ? text : "");
}

}  // namespace WqRpc

// The callbacks this program installs in the change-request integration library, once at start-up and for
// the life of the process: the automatic state change of a record (asked of the remote user through a
// "ZrBrowser" interaction request), the permission to open a record form (always given), the library's trace
// (to the "TavRpc" logger), and its change-request logins: the server's own login name and password when
// DUVIRAD_ZRLOGIN_LDAP is set to a non-zero number, else the web library's prompt through an interaction
// request (with its credential cache, which DUVIRAD_ZRLOGIN_NO_CACHING set to a non-zero number turns off).
#ifndef WQRPC_MARLO_CALLBACK_MANAGER_H
#define WQRPC_MARLO_CALLBACK_MANAGER_H

#include "platform/vcstore/site/marlo_core_session.h"

namespace TavRpc {

class MarloCallbackManager {
 public:
  // Installs the callbacks.
  MarloCallbackManager();
  MarloCallbackManager(const MarloCallbackManager&) = delete;
  MarloCallbackManager& operator=(const MarloCallbackManager&) = delete;

  // 0 when the user ran the holder's action on its record ("ok"), 1 when not (canceled, or the question
  // could not be asked: the libraries' message output then says why). An answer without a valid status
  // raises the internal error.
  static void autotransition_callback(CMarlo_CA_AutoTransitionCB& holder, int& result);
  static void open_form_callback(CMarlo_CA_OpenZRFormCB& holder, int& result);
  // The credential's user name and password become those of the process's login (result 0); before any
  // login the result is 1. The password is copied only into the credential, in memory.
  static void ldap_login_callback(CMarlo_AD_ZRLoginCB& holder, int& result);
};

}  // namespace TavRpc

namespace WqRpc {

// The integration library's trace output: each text as an error line of the "TavRpc" logger.
void marlo_trace_func(const char* text);

}  // namespace WqRpc

#endif

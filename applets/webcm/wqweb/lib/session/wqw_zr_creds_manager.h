// The change-request credentials manager: it answers the integration library's login callback. Credentials
// the process has checked are kept in a process-wide cache (in memory only: never written, never traced);
// when none is valid the remote user is asked through an interaction request of the protocol "ZrLogin",
// again after each wrong answer, until a valid one comes or the user cancels. The version-control server
// also reaches the interaction-request channel through the four ireq_ members, which forward unchanged.
//
// Objects carry no state: any number may be made. One request runs at a time; the cache is unguarded.
#ifndef WQWEB_WQW_ZR_CREDS_MANAGER_H
#define WQWEB_WQW_ZR_CREDS_MANAGER_H

#include "applets/webcm/wqweb/lib/ireq/ireq_channel.h"
#include "platform/vcstore/site/marlo_ad_session.h"

class WQW_ZrCredsManager {
 public:
  // 0 and the first cached credential of that database set (its user database then set to the one given),
  // or 1002.
  int get_creds(const char* user_db, const char* db_set, CMarlo_ZRCredential& out);
  // The integration library's check of the credential (its database set included).
  int creds_are_valid(const CMarlo_ZRCredential& credential, bool& valid);
  // Keeps the credential (replacing those of the same user database and database set): 0.
  int set_creds(const CMarlo_ZRCredential& credential);
  int clear_all_creds();
  // A valid credential of the user database into `credential` (result 0), from the cache or by asking the
  // remote user; result 1 when the user cancels or the question cannot be asked.
  int obtain_login(const char* user_db, const char* db_set, CMarlo_ZRCredential& credential, int& result);

  static void set_caching_enabled(int enabled);
  static int get_caching_enabled();
  static void register_zr_login_callback();
  static void unregister_zr_login_callback();

  static int ireq_start_listener(ireq_callback_t callback, void* argument);
  static void ireq_stop_listener();
  static int ireq_send_request(const char* protocol, const char* version, stg_area_t area,
                               ireq_msg_t* request, ireq_msg_t** reply, int timeout);
  static int ireq_send_response(const char* text, const char* file_name);

 private:
  // One "ZrLogin" exchange: true when the user answered "ok" (the answer is then in `credential`).
  bool prompt_client(CMarlo_ZRCredential& credential, const char* last_error, int retry_count);
  static void zr_login_callback(CMarlo_AD_ZRLoginCB& callback, int& result);

  static CMarlo_ZRCredentialList g_all_creds;
  static int g_caching_enabled;
};

#endif  // WQWEB_WQW_ZR_CREDS_MANAGER_H

// A client's session with the change-request object model: a user session in one user database, or an
// administration session of a database set. Registered as a state item when the login reply is sent; later
// requests name it by handle.
#ifndef ZRRPC_LOGIN_SESSION_H
#define ZRRPC_LOGIN_SESSION_H

#include "server/tav/zrrpc/state_item.h"

#include <mutex>
#include <string>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class LoginSession : public StateItem {
 public:
  // A user login: keeps its own reference to the session and the session's metadata session.
  LoginSession(const ZRSmartPtr<ZRSession>& session, const Kesh::UString& repository,
               const Kesh::UString& client_time_zone);
  // An administration login, already logged on.
  LoginSession(const ZRSmartPtr<ZRAdminSession>& admin_session, const Kesh::UString& repository,
               const Kesh::UString& client_time_zone);
  // Logs off whatever sessions it holds.
  ~LoginSession() override;

  // "repository(<repository>)" followed by the descriptions of the sessions it holds.
  virtual std::string describe() const;

  // Every call of the login uses its session at once: what the session holds is fixed at login, but for
  // the administration session, opened once under its own lock, and the object model's sessions keep
  // their own state under the store's lock.
  bool serves_calls_at_once() const override;

  // The user session and its metadata session: the user database the login opened. An administration login
  // has none, and both raise ZRInternalErrorException "Invalid Pointer" for it: every use of a user database
  // goes through these two, so such a login is refused here, before any call into the object model.
  ZRSmartPtr<ZRSession>& session();
  AdSessionPtr ad_session() const;
  // The same refusal alone, for work in a user database that starts from an item held by handle.
  void check_user_database() const;
  // The administration session, opened on first use with the user's own credentials; a refusal raises
  // LoginException (reason 47, "This login is forbidden").
  ZRSmartPtr<ZRAdminSession> admin_session();
  AdSessionPtr admin_ad_session();

  bool is_admin_login() const { return session_.get() == nullptr; }
  Kesh::UString repository_name() const { return repository_; }
  Kesh::UString client_time_zone() const { return client_time_zone_; }
  bool is_feature_level_6() const { return feature_level_6_; }
  void set_feature_level_6(bool on) { feature_level_6_ = on; }

 private:
  void open_admin_session();

  ZRSmartPtr<ZRSession> session_;
  ZRSmartPtr<ZRAdminSession> admin_session_;
  AdSessionPtr session_data_;
  AdSessionPtr admin_session_data_;
  Kesh::UString repository_;
  bool feature_level_6_ = false;
  bool admin_open_ = false;
  Kesh::UString client_time_zone_;
  // Two calls on one session may both want the administration session; it is opened once, and read for a
  // description under the same lock.
  mutable std::mutex admin_mutex_;
};

}  // namespace ZrRpc

#endif

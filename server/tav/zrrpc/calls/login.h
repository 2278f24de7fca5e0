// The request and reply of login (procedure 5). The reply's constructor logs the client on and makes its
// LoginSession; writing the reply registers the session and sends its handle.
//
// Request, in wire order: ARM correlator, wtid (int), repository (string: a database set, optionally "/" and
// a user database), user, password, client locale, client time zone (strings), security (bool: single
// sign-on). Reply: the handle of the new login session.
#ifndef ZRRPC_LOGIN_H
#define ZRRPC_LOGIN_H

#include "server/tav/zrrpc/calls/request_header.h"

#include <memory>
#include <string>

namespace ZrRpc {

class LoginSession;

// The longest repository, user name and password a login request may carry, in UTF-8 bytes. A longer one
// is refused with "This login is forbidden" naming the field, before anything is allocated for it: no real
// name or password comes near it, and a huge password would only cost time to hash.
constexpr unsigned MAX_LOGIN_TEXT_BYTES = 1024;

class LoginArgs : public ContextArg, public TraceInfo {
 public:
  // Decodes only; other directions fail.
  bool_t xdr(XDR* xdrs) override;
  Kesh::UString arm_user() override { return user_; }
  Kesh::UString arm_uri() override { return userdb_; }
  // Everything is read by xdr itself.
  bool_t xdr_operation(XDR* xdrs) override;
  // The request without its password.
  std::string trace_string() override;

  const Kesh::UString& repository() const { return repository_; }
  const Kesh::UString& dbset() const { return dbset_; }
  const Kesh::UString& userdb() const { return userdb_; }
  const Kesh::UString& user() const { return user_; }
  const Kesh::UString& password() const { return password_; }
  bool security() const { return security_; }

  // Splits a repository at its first "/" into database set and user database.
  static void split_repository(const Kesh::UString& repository, Kesh::UString& dbset, Kesh::UString& userdb);

 private:
  Kesh::UString repository_;
  Kesh::UString dbset_;
  Kesh::UString userdb_;
  Kesh::UString user_;
  Kesh::UString password_;
  bool security_ = false;
};

class LoginResp : public XdrObject {
 public:
  // Performs the login; a refusal raises LoginException (or ZRNotFoundException) and no reply exists.
  explicit LoginResp(const LoginArgs& request);
  // Encoding writes the session's handle; decoding fails; freeing leaves the session to the registry.
  bool_t xdr(XDR* xdrs) override;

  const std::shared_ptr<LoginSession>& login_session() const { return session_; }

 private:
  std::shared_ptr<LoginSession> session_;
};

// The host name the object model is told at logon: the system's, or "Duvirad" when there is none.
Kesh::UString login_host_name();

// Turns a refusal of the object model (its message id and text) into a login error: reason 18 when the
// database could not be reached (traced as "Failed to connect" under `method`), 47 for any other refusal,
// "This login is forbidden" with the model's text either way; the error carries the database set.
[[noreturn]] void raise_login_failure(const char* method, int msg_id, const Kesh::UString& text,
                                      const Kesh::UString& dbset);

}  // namespace ZrRpc

#endif

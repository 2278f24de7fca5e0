/*
 * Holds one client's login to the object model: a user session, an administration session, or
 * both. A user login starts with its user session and opens the administration session when a call
 * first asks for it, reusing the user's own credentials; an administration login starts with that
 * session open and has no user session. The user-session accessors first check that there is one,
 * and the administration accessors go through open_admin_session, which works under admin_mutex_.
 * The destructor logs off what was opened.
 */
#include "server/tav/zrrpc/login_session.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/session_catalogue.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/umessage.h"

namespace ZrRpc {

// The session is dereferenced here, so it must not be null. admin_open_ keeps its default of
// false, which leaves the administration session to be opened later.
LoginSession::LoginSession(const ZRSmartPtr<ZRSession>& session, const Kesh::UString& repository,
                           const Kesh::UString& client_time_zone)
    : session_(session),
      session_data_(session->GetReal()),
      repository_(repository),
      client_time_zone_(client_time_zone) {}

// With admin_open_ true from the start, open_admin_session returns before it touches session_,
// which stays null for this kind of login.
LoginSession::LoginSession(const ZRSmartPtr<ZRAdminSession>& admin_session, const Kesh::UString& repository,
                           const Kesh::UString& client_time_zone)
    : admin_session_(admin_session),
      admin_session_data_(admin_session->GetReal()),
      repository_(repository),
      admin_open_(true),
      client_time_zone_(client_time_zone) {}

LoginSession::~LoginSession() {
  // Logging off must not throw out of a destructor; a failing log-off leaves nothing to undo here.
  if (session_data_) {
    // The metadata session came from session_, so this reference is dropped before that session is
    // unbuilt.
    session_data_.reset();
    try {
      ZRSession::Unbuild(session_);
    } catch (...) {
      server_trace(0, "%s", "Exception: ~LoginSession(ZRSession::Unbuild)");
    }
    session_ = nullptr;
  }
  // The flag decides here, not the pointer: it is set only once logon has succeeded. No lock is
  // taken, so no other call may still be using this login.
  if (admin_open_) {
    admin_session_data_.reset();
    try {
      ZRAdminSession::Unbuild(admin_session_);
    } catch (...) {
      server_trace(0, "%s", "Exception: ~LoginSession(ZRAdminSession::Unbuild)");
    }
    admin_session_ = nullptr;
  }
}

std::string LoginSession::describe() const {
  std::string text = "repository(" + utf8_text(repository_) + ")";
  if (session_.get() != nullptr) {
    text += " " + describe_object("ZRSession", session_.get());
  }
  // Another call of the login may be opening the administration session.
  std::lock_guard<std::mutex> hold(admin_mutex_);
  if (admin_session_.get() != nullptr) {
    text += " " + describe_object("ZRAdminSession", admin_session_.get());
  }
  return text;
}

// Hands out the member itself, so the reference is good only as long as this login lives.
ZRSmartPtr<ZRSession>& LoginSession::session() {
  check_user_database();
  return session_;
}

AdSessionPtr LoginSession::ad_session() const {
  check_user_database();
  return session_data_;
}

void LoginSession::check_user_database() const {
  // A user login holds both from its construction to its end; an administration login neither.
  if (session_.get() == nullptr || !session_data_) {
    raise_invalid_pointer();
  }
}

ZRSmartPtr<ZRAdminSession> LoginSession::admin_session() {
  open_admin_session();
  // Read after the lock is released: once admin_open_ is set, the pointer stays as it is until the
  // destructor.
  return admin_session_;
}

AdSessionPtr LoginSession::admin_ad_session() {
  open_admin_session();
  return admin_session_data_;
}

namespace {

// Overwrites a copy of a password when it goes out of scope, whichever way that happens: the session keeps
// its own copy in memory only, and a failed logon must not leave another one behind.
class WipedOnExit {
 public:
  explicit WipedOnExit(std::u16string& text) : text_(text) {}
  ~WipedOnExit() {
    // Writing through a volatile pointer keeps the compiler from dropping stores to a string that
    // is about to die. An empty text gives null, and the loop then runs zero times.
    volatile char16_t* bytes = text_.empty() ? nullptr : &text_[0];
    for (size_t i = 0; i < text_.size(); ++i) {
      bytes[i] = u'\0';
    }
  }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  std::u16string& text_;
};

}  // namespace

// The lock is held through the whole logon, so a second caller waits and then finds the session
// open. After a refusal admin_open_ is still false, and the next call tries again.
void LoginSession::open_admin_session() {
  std::lock_guard<std::mutex> hold(admin_mutex_);
  if (admin_open_) {
    return;
  }
  // Declared outside the try so that the handlers can name the database set; it is still empty if
  // reading the login name or password failed.
  std::u16string dbset;
  std::u16string password;
  // Made after the string it refers to, so it is destroyed first and wipes the password while the
  // string still exists.
  WipedOnExit wipe_password(password);
  try {
    std::u16string login = session_->GetAuthenticationLoginName();
    password = session_data_->GetSessionUserPassword();
    dbset = session_data_->GetSessionDbSetName();
    ZRSmartPtr<ZRAdminSession> admin = ZRAdminSession::Build();
    admin_session_ = admin;
    admin->SetLoadAllUsersAtLogon(false);
    admin->Logon(login, password, dbset);
    admin_session_data_ = admin->GetReal();
    // Set last: if Logon or GetReal throws, the destructor will not try to log off a session that
    // never opened.
    admin_open_ = true;
  } catch (const ZRException& e) {
    // The member was assigned before the logon, so a refusal has to clear it again.
    admin_session_ = nullptr;
    raise_login_error(REASON_LOGIN_REFUSED,
                      Kesh::UMessage(zrrpc_catalogue, MSG_LOGIN_FORBIDDEN,
                                     Kesh::UMessage::Arg(from_om_text(e.GetErrorString()))),
                      from_om_text(dbset));
  } catch (const PaMsgException& e) {
    admin_session_ = nullptr;
    raise_login_error(REASON_LOGIN_REFUSED,
                      Kesh::UMessage(zrrpc_catalogue, MSG_LOGIN_FORBIDDEN,
                                     Kesh::UMessage::Arg(from_om_text(e.GetMessageText()))),
                      from_om_text(dbset));
  }
}

bool LoginSession::serves_calls_at_once() const { return true; }

}  // namespace ZrRpc

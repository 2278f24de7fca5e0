/*
 * Decodes a login request, logs the client on and sends back the handle of the new session.
 * LoginArgs reads the fields in wire order and splits the repository as soon as it has it, because
 * errors about later fields carry the database set. LoginResp does the logon in its constructor: a
 * repository with a user database opens a user session, one without opens an administration
 * session. Exceptions of the object model are turned into login errors there, so a reply object
 * exists only for a successful login, and its xdr merely writes the handle.
 */
#include "server/tav/zrrpc/calls/login.h"

#include "server/tav/common/xdr_block_reader.h"
#include "server/tav/zrrpc/client_locale.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/session_catalogue.h"
#include "server/tav/zrrpc/sso_password_file.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <unistd.h>

#include "lib/pellutil/umessage.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

namespace {

constexpr int kHostNameBytes = 256;

Kesh::UMessage message_with(int index, const Kesh::UString& text) {
  return Kesh::UMessage(zrrpc_catalogue, index, Kesh::UMessage::Arg(text));
}

// Reads one text of the login request, refusing a text longer than MAX_LOGIN_TEXT_BYTES with a clear
// reply before its bytes are read. A length that passes the end of the call record names no text at all:
// the call is undecodable, whatever the length.
bool_t xdr_login_text(XDR* xdrs, Kesh::UString* text, const char* what, const Kesh::UString& dbset) {
  unsigned count = 0;
  if (!xdr_u_int(xdrs, &count)) {
    return 0;
  }
  const long long remaining = XDR_REMAINING(xdrs);
  // XDR pads a text to a multiple of 4, so a count of 5 takes 8 bytes. The sum is made in 64 bits
  // because a count near the 32-bit limit would wrap to a small number and pass the check.
  const unsigned long long padded = (static_cast<unsigned long long>(count) + 3) & ~3ULL;
  // A negative remaining does not take part in this check; the length limit below still applies.
  if (remaining >= 0 && padded > static_cast<unsigned long long>(remaining)) {
    return 0;
  }
  if (count > MAX_LOGIN_TEXT_BYTES) {
    raise_login_error(
        REASON_LOGIN_REFUSED,
        message_with(MSG_LOGIN_FORBIDDEN, utext(std::string("the ") + what + " is longer than " +
                                                std::to_string(MAX_LOGIN_TEXT_BYTES) + " bytes")),
        dbset);
  }
  // The count has already been taken from the stream, so only the bytes of the text are left to
  // read.
  return TavCommon::xdr_ustring_bytes(xdrs, count, text);
}

}  // namespace

void raise_login_failure(const char* method, int msg_id, const Kesh::UString& text,
                         const Kesh::UString& dbset) {
  int reason = REASON_LOGIN_REFUSED;
  if (msg_id == zr_msg::kConnectFailed) {
    reason = REASON_LOGIN_CONNECTION;
    trace_exception_text(method, "Failed to connect");
  }
  raise_login_error(reason, message_with(MSG_LOGIN_FORBIDDEN, text), dbset);
}

// ---- LoginArgs

void LoginArgs::split_repository(const Kesh::UString& repository, Kesh::UString& dbset,
                                 Kesh::UString& userdb) {
  // Only the first slash divides: "a/b/c" gives "a" and "b/c". Both "a" and "a/" leave the user
  // database empty, which LoginResp takes as an administration login.
  unsigned slash = repository.find(static_cast<UChar>(u'/'));
  if (slash == Kesh::UString::npos || slash >= repository.length()) {
    dbset = repository;
    userdb = Kesh::UString();
    return;
  }
  dbset = repository.substr(0, slash);
  userdb = repository.substr(slash + 1);
}

bool_t LoginArgs::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  if (!xdr_correlator(xdrs) || !xdr_trace_info(xdrs) ||
      !xdr_login_text(xdrs, &repository_, "repository", Kesh::UString())) {
    return 0;
  }
  // Must come before the next reads, which pass dbset_ to their errors. An overlong repository is
  // reported with an empty database set, as none is known yet.
  split_repository(repository_, dbset_, userdb_);
  if (!xdr_login_text(xdrs, &user_, "user name", dbset_) ||
      !xdr_login_text(xdrs, &password_, "password", dbset_) || !xdr_context(xdrs) || !xdr_time_zone(xdrs) ||
      !xdr_cpp_bool(xdrs, &security_)) {
    return 0;
  }
  // Reached only when the whole request has been decoded, so a broken request does not change the
  // locale.
  tavrpc_abstract_set_client_locale(client_locale());
  return 1;
}

bool_t LoginArgs::xdr_operation(XDR* xdrs) {
  (void)xdrs;
  return 1;
}

std::string LoginArgs::trace_string() {
  return TraceInfo::trace_string() + " :: repository:" + utf8_text(repository_) +
         " :: dbset:" + utf8_text(dbset_) + " :: userdb:" + utf8_text(userdb_) +
         " :: user:" + utf8_text(user_) + " :: security:" + (security_ ? "1" : "0");
}

// ---- LoginResp

Kesh::UString login_host_name() {
  char name[kHostNameBytes];
  if (gethostname(name, sizeof name) != 0) {
    name[0] = '\0';
  }
  // gethostname need not terminate a name that it had to cut short, so the last byte is always
  // set.
  name[kHostNameBytes - 1] = '\0';
  if (name[0] == '\0') {
    return utext("Duvirad");
  }
  return Kesh::UString(name, "DEFAULT");
}

LoginResp::LoginResp(const LoginArgs& request) {
  const Kesh::UString& dbset = request.dbset();
  std::u16string host = om_text(login_host_name());
  try {
    if (!request.userdb().empty()) {
      ZRSmartPtr<ZRSession> session = ZRSession::Build();
      if (request.security()) {
        // Single sign-on: the client must present the password this server was given; it is
        // checked, in constant time, before any logon is tried.
        Kesh::UString secret = check_sso_client_password(request.password(), dbset);
        // Has to precede the logon, which depends on single sign-on being enabled for the session.
        session->EnableSSOLogon(om_text(secret), om_text(dbset));
      }
      session->WebUserLogon(om_text(request.user()), om_text(request.password()), host, host,
                            om_text(request.userdb()), om_text(dbset));
      session_ = std::make_shared<LoginSession>(session, request.repository(), request.client_time_zone());
      session->SetNameValue(u"_ZR_WEBJAVA_SESSION", u"TRUE");
      session->SetNameValue(u"_ZR_WEB_SESSION", u"TRUE");
      if (session->GetSessionFeatureLevel() >= 6) {
        session_->set_feature_level_6(true);
      }
    } else {
      ZRSmartPtr<ZRAdminSession> admin = ZRAdminSession::Build();
      // Set before Logon, since it governs what the logon itself loads.
      admin->SetLoadAllUsersAtLogon(false);
      admin->Logon(om_text(request.user()), om_text(request.password()), om_text(dbset));
      session_ = std::make_shared<LoginSession>(admin, request.repository(), request.client_time_zone());
    }
  } catch (const ZRException& e) {
    // The session may already be set, because the calls after its creation can throw too. It is
    // dropped before the error is raised.
    session_.reset();
    raise_login_failure("LoginResp", e.GetMsgId(), from_om_text(e.GetErrorString()), dbset);
  } catch (const PaMsgException& e) {
    session_.reset();
    const PaMessage* first = e.GetExcpMsg().First();
    // The first message decides the kind of failure; -1 stands for an exception without messages.
    int id = first != nullptr ? first->GetID() : -1;
    Kesh::UString text = from_om_text(e.GetMessageText());
    if (id == zr_msg::kNotFound) {
      throw ZRNotFoundException(message_with(MSG_NOT_FOUND, text), nullptr);
    }
    raise_login_failure("LoginResp", id, text, dbset);
  }
}

bool_t LoginResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE;
  }
  // The handle writer takes a pointer to the base type, so the session is passed through a second
  // shared pointer.
  StateItemPtr item = session_;
  return xdr_state_handle(xdrs, &item);
}

}  // namespace ZrRpc

// Test-side helpers for sessions and state: the sample installation in a temporary home, the bytes of login
// and delete_state requests, and a reader of error bodies. Replies are read with the tests' own XDR reader.
#ifndef ZRRPC_SESSION_TEST_SUPPORT_H
#define ZRRPC_SESSION_TEST_SUPPORT_H

#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zrrpc_test {

constexpr uint32_t kProcDeleteState = 2;
constexpr uint32_t kProcLogin = 5;

// Four zero bytes after the length 4: the handle of no item.
inline std::string none_handle() { return XdrWriter().u32(4).u32(0).bytes(); }

// A handle of 16 bytes as the server sent it.
inline std::string handle_of(const std::string& bytes16) { return XdrWriter().u32(16).raw(bytes16).bytes(); }

struct LoginRequest {
  // A constructor rather than aggregate initialisation, so that rows giving only the first fields leave the
  // others at their defaults without a missing-initialiser warning.
  LoginRequest(std::string repository_, std::string user_, std::string password_,
               std::string locale_ = "en_US", std::string time_zone_ = std::string(), bool security_ = false)
      : repository(std::move(repository_)),
        user(std::move(user_)),
        password(std::move(password_)),
        locale(std::move(locale_)),
        time_zone(std::move(time_zone_)),
        security(security_) {}

  std::string repository;
  std::string user;
  std::string password;
  std::string locale;
  std::string time_zone;
  bool security;
};

inline std::string login_arguments(const LoginRequest& r) {
  XdrWriter w;
  w.u32(0);  // no ARM correlator
  w.i32(7);  // wtid
  w.string(r.repository).string(r.user).string(r.password).string(r.locale).string(r.time_zone);
  w.boolean(r.security);
  return w.bytes();
}

// Logs on over the connection; answers the 16 bytes of the session's handle, or an empty text when the
// login was refused.
inline std::string login_handle(RpcConnection& connection, uint32_t xid, const LoginRequest& request) {
  RpcReply reply;
  if (!connection.call(xid, kProcLogin, login_arguments(request), reply)) {
    return std::string();
  }
  XdrReader in(reply.results);
  if (in.u32() != 0 || in.u32() != 16) {
    return std::string();
  }
  return in.rest();
}

// Each entry is a complete handle (see none_handle, handle_of).
inline std::string delete_state_arguments(const std::vector<std::string>& handles) {
  XdrWriter w;
  w.u32(0);
  w.i32(static_cast<int32_t>(handles.size()));
  for (const std::string& h : handles) {
    w.raw(h);
  }
  return w.bytes();
}

// An error body as the client reads it. The resource, when there is one, is left to the caller: `rest` holds
// the bytes from the resource's wire type on.
struct ErrorBody {
  int32_t reason = 0;
  std::string message;
  int32_t resource_type = -1;
  int32_t cause_count = 0;
  int32_t kind = 0;
  std::string login_text;  // the text of a login refusal (kind 2)
};

// Reads an error body whose resource is absent (-1).
inline ErrorBody read_error_body(XdrReader& in) {
  ErrorBody e;
  e.reason = in.i32();
  e.message = in.string();
  e.resource_type = in.i32();
  if (e.resource_type != -1) {
    return e;
  }
  e.cause_count = in.i32();
  e.kind = in.i32();
  if (e.kind == 2) {
    e.login_text = in.string();
  }
  return e;
}

}  // namespace zrrpc_test

#endif

// Where a login finds the single sign-on client password this server was given, and how it turns a client's
// password into the database set's secret. Start-up installs the functions of the single sign-on password
// file; until it does, the server holds no password and refuses every single sign-on login.
#ifndef ZRRPC_LOGIN_SSO_H
#define ZRRPC_LOGIN_SSO_H

#include "ustring.h"

namespace ZrRpc {

typedef Kesh::UString (*sso_password_fn)();
typedef Kesh::UString (*sso_decrypt_fn)(const Kesh::UString& text);

// Installs both functions; a null one restores its default (no stored password; decryption that changes
// nothing). Called during start-up, before the workers run.
void set_login_sso_functions(sso_password_fn stored_password, sso_decrypt_fn decrypt);

// The stored single sign-on client password; empty when the server has none.
Kesh::UString login_sso_password();
// One decryption pass over a client password.
Kesh::UString login_sso_decrypt(const Kesh::UString& text);

}  // namespace ZrRpc

#endif

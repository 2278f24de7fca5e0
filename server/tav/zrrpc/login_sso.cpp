/*
 * Routes the two single sign-on calls through replaceable function pointers, whose defaults spare
 * the callers any test for null.
 */
#include "login_sso.h"

namespace ZrRpc {

namespace {

Kesh::UString no_stored_password()
{
    return Kesh::UString();
}

Kesh::UString unchanged(const Kesh::UString& text)
{
    return text;
}

// Plain variables without a lock, so they must be set before other threads call through them.
sso_password_fn g_stored_password = no_stored_password;
sso_decrypt_fn g_decrypt = unchanged;

}  // namespace

void set_login_sso_functions(sso_password_fn stored_password, sso_decrypt_fn decrypt)
{
    g_stored_password = stored_password != nullptr ? stored_password : no_stored_password;
    g_decrypt = decrypt != nullptr ? decrypt : unchanged;
}

Kesh::UString login_sso_password()
{
    return g_stored_password();
}

Kesh::UString login_sso_decrypt(const Kesh::UString& text)
{
    return g_decrypt(text);
}

}  // namespace ZrRpc

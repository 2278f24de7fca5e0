// nt_: the logon of a site user and the identity of the process. A logon (user, domain, password) gives a
// token; nt_impersonate_logged_on_user makes the token the one to take, and nt_impersonate_user makes its
// user the identity of every later call of the process (the Unix identity never changes). Before any
// impersonation the identity is the site user named like the Unix login, when there is one.
#ifndef VCSTORE_NT_LOGON_H
#define VCSTORE_NT_LOGON_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct nt_token_s* nt_token_t;

// The one failure of a logon: unknown user, wrong password and inactive account all give it, at one cost.
enum { NT_ERROR_LOGON_FAILURE = 1326 };

// 0 and a token, or NT_ERROR_LOGON_FAILURE. The domain may be empty or NULL, else it must be the realm.
int nt_logon_user(const char* user, const char* domain, const char* password, nt_token_t* token);
void nt_close_token(nt_token_t token);
// 0, or 1072 for a token that is not one.
int nt_impersonate_logged_on_user(nt_token_t token);
// Makes the user of the token last impersonated the identity of the process: 0, or 1002 without one.
int nt_impersonate_user(void);
// Returns to the identity the process had before any impersonation.
void nt_revert_to_self(void);
// The text of an error number of this layer into `buf` (`size` bytes): 0, or 1072 when it does not fit.
int nt_get_error_string(int code, int flags, size_t size, char* buf);

#ifdef __cplusplus
}
#endif

#endif

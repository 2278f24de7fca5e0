// Client handles that carry a credential of their own (the unix and NT flavours): the credential, the short
// credential a server may hand back in its verifier, and the marshalled credential and verifier.
#ifndef TAVRPCSVC_AUTH_CRED_H
#define TAVRPCSVC_AUTH_CRED_H

#include "lib/tavrpcsvc/auth.h"

constexpr unsigned kAuthCredMarshalSize = 400;
constexpr unsigned kAuthNtMarshalSize = 816;

// Makes a handle over an encoded credential whose first word is its time. Null after writing
// `oom_message` when memory runs out.
AUTH *ks_auth_cred_create(enum_t flavour, const char *encoded, unsigned length, const char *oom_message,
                          const char *marshal_message, unsigned marshal_size);

#endif  // TAVRPCSVC_AUTH_CRED_H

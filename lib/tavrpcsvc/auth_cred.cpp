/*
 * Keeps a client's credential and verifier encoded in a buffer, so that each call only copies
 * bytes. The buffer is rebuilt whenever the credential changes: at creation, when the server's
 * verifier brings a short credential, and when a refresh returns to the full one. The handle's
 * ah_cred only borrows its body from origcred or shcred, which own the memory.
 */
#include "lib/tavrpcsvc/auth_cred.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

struct CredAuth {
  opaque_auth origcred;  // the full credential
  opaque_auth shcred;    // the short credential from the server, when one was given
  unsigned shfaults;
  // Only the pointer is kept, so the text must outlive the handle.
  const char *marshal_message;
  unsigned marshal_size;
  unsigned mpos;
  char *marshalled;
};

CredAuth *cred_of(AUTH *auth) { return static_cast<CredAuth *>(auth->ah_private); }

void marshal_new_auth(AUTH *auth) {
  CredAuth *c = cred_of(auth);
  XDR xdrs;
  xdrmem_create(&xdrs, c->marshalled, c->marshal_size, XDR_ENCODE);
  if (!xdr_ks_opaque_auth(&xdrs, &auth->ah_cred) || !xdr_ks_opaque_auth(&xdrs, &auth->ah_verf))
    ks_svc_log("%s", c->marshal_message);
  else
    c->mpos = XDR_GETPOS(&xdrs);
  XDR_DESTROY(&xdrs);
}

void cred_nextverf(AUTH *) {}

bool_t cred_marshal(AUTH *auth, XDR *xdrs) {
  CredAuth *c = cred_of(auth);
  return XDR_PUTBYTES(xdrs, c->marshalled, c->mpos);
}

bool_t cred_validate(AUTH *auth, opaque_auth *verf) {
  if (verf->oa_flavor != AUTH_SHORT) return 1;
  CredAuth *c = cred_of(auth);
  XDR xdrs;
  xdrmem_create(&xdrs, verf->oa_base, verf->oa_length, XDR_DECODE);
  // ah_cred may still point at the body freed here; both branches below replace it before it is
  // encoded again.
  std::free(c->shcred.oa_base);
  c->shcred.oa_base = nullptr;
  c->shcred.oa_length = 0;
  if (xdr_ks_opaque_auth(&xdrs, &c->shcred)) {
    auth->ah_cred = c->shcred;
  } else {
    xdrs.x_op = XDR_FREE;
    xdr_ks_opaque_auth(&xdrs, &c->shcred);
    c->shcred.oa_base = nullptr;
    auth->ah_cred = c->origcred;
  }
  marshal_new_auth(auth);
  return 1;
}

bool_t cred_refresh(AUTH *auth) {
  CredAuth *c = cred_of(auth);
  // Comparing body pointers tells which credential is in use. Returning 0 says there is nothing
  // further to fall back to.
  if (auth->ah_cred.oa_base == c->origcred.oa_base) return 0;  // the full credential is already in use
  c->shfaults++;
  uint32_t now = htonl(static_cast<uint32_t>(std::time(nullptr)));
  std::memcpy(c->origcred.oa_base, &now, sizeof now);
  auth->ah_cred = c->origcred;
  marshal_new_auth(auth);
  return 1;
}

void cred_destroy(AUTH *auth) {
  CredAuth *c = cred_of(auth);
  std::free(c->origcred.oa_base);
  std::free(c->shcred.oa_base);
  std::free(c->marshalled);
  std::free(c);
  std::free(auth->ah_verf.oa_base);
  std::free(auth);
}

// The order must follow auth_ops; the first and last entries have the same type, so swapping them
// would still compile.
const auth_ops kCredOps = {cred_nextverf, cred_marshal, cred_validate, cred_refresh, cred_destroy};

}  // namespace

AUTH *ks_auth_cred_create(enum_t flavour, const char *encoded, unsigned length, const char *oom_message,
                          const char *marshal_message, unsigned marshal_size) {
  AUTH *auth = static_cast<AUTH *>(std::calloc(1, sizeof(AUTH)));
  CredAuth *c = auth ? static_cast<CredAuth *>(std::calloc(1, sizeof(CredAuth))) : nullptr;
  char *marshalled = c ? static_cast<char *>(std::malloc(marshal_size)) : nullptr;
  // malloc(0) may return null, which would look like running out of memory.
  char *body = marshalled ? static_cast<char *>(std::malloc(length ? length : 1)) : nullptr;
  // Each allocation depends on the one before, so this one test covers all four, and freeing a
  // null pointer does nothing.
  if (!body) {
    ks_svc_log("%s", oom_message);
    std::free(marshalled);
    std::free(c);
    std::free(auth);
    return nullptr;
  }
  std::memcpy(body, encoded, length);
  c->origcred.oa_flavor = flavour;
  c->origcred.oa_base = body;
  c->origcred.oa_length = length;
  c->marshal_message = marshal_message;
  c->marshal_size = marshal_size;
  c->marshalled = marshalled;
  auth->ah_ops = &kCredOps;
  auth->ah_private = c;
  auth->ah_verf.oa_flavor = AUTH_NONE;
  auth->ah_cred = c->origcred;
  marshal_new_auth(auth);
  return auth;
}

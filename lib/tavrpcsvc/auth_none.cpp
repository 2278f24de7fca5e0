/*
 * Provides the client handle for RPC flavour 0. The first call of the public function encodes the
 * empty credential and verifier into a static object; later calls return the same handle, and
 * marshalling just copies the stored bytes.
 */
#include <cstring>

#include "lib/tavrpcsvc/auth.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

// Credential and verifier of flavour 0, both empty, encoded once.
constexpr unsigned kMarshalSize = 20;

struct NoneAuth {
  AUTH auth;
  char marshalled[kMarshalSize];
  unsigned mcnt;
};

void none_nextverf(AUTH *) {}

bool_t none_marshal(AUTH *auth, XDR *xdrs) {
  NoneAuth *n = static_cast<NoneAuth *>(auth->ah_private);
  return XDR_PUTBYTES(xdrs, n->marshalled, n->mcnt);
}

bool_t none_validate(AUTH *, opaque_auth *) { return 1; }
bool_t none_refresh(AUTH *) { return 0; }
void none_destroy(AUTH *) {}

const auth_ops kNoneOps = {none_nextverf, none_marshal, none_validate, none_refresh, none_destroy};

NoneAuth *make_none() {
  static NoneAuth none;
  std::memset(&none, 0, sizeof none);
  none.auth.ah_cred.oa_flavor = AUTH_NONE;
  none.auth.ah_verf.oa_flavor = AUTH_NONE;
  none.auth.ah_ops = &kNoneOps;
  // Points back to the enclosing object, which is how none_marshal gets from the AUTH handle to
  // the stored bytes.
  none.auth.ah_private = &none;
  XDR xdrs;
  xdrmem_create(&xdrs, none.marshalled, kMarshalSize, XDR_ENCODE);
  xdr_ks_opaque_auth(&xdrs, &none.auth.ah_cred);
  xdr_ks_opaque_auth(&xdrs, &none.auth.ah_verf);
  // Two empty items of 8 bytes each (flavour, length) make this 16.
  none.mcnt = XDR_GETPOS(&xdrs);
  XDR_DESTROY(&xdrs);
  return &none;
}

}  // namespace

AUTH *ks_authnone_create() {
  static NoneAuth *none = make_none();
  return &none->auth;
}

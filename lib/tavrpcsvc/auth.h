// Authentication of ONC RPC calls: the opaque authentication record, the client handle AUTH and the
// process's none handle.
#ifndef TAVRPCSVC_AUTH_H
#define TAVRPCSVC_AUTH_H

#include <cstdint>

#include "lib/tavrpcsvc/xdr/xdr.h"

enum auth_stat : int {
  AUTH_OK = 0,
  AUTH_BADCRED = 1,
  AUTH_REJECTEDCRED = 2,
  AUTH_BADVERF = 3,
  AUTH_REJECTEDVERF = 4,
  AUTH_TOOWEAK = 5,
  AUTH_INVALIDRESP = 6,
  AUTH_FAILED = 7,
};

// Flavours.
constexpr enum_t AUTH_NONE = 0;
constexpr enum_t AUTH_NULL = 0;
constexpr enum_t AUTH_SYS = 1;
constexpr enum_t AUTH_UNIX = 1;
constexpr enum_t AUTH_SHORT = 2;
constexpr enum_t AUTH_NT = 127;

// Largest body of a credential or verifier.
constexpr unsigned MAX_AUTH_BYTES = 400;

struct opaque_auth {
  enum_t oa_flavor;
  char *oa_base;
  unsigned oa_length;
};

union des_block {
  struct {
    uint32_t high;
    uint32_t low;
  } key;
  char c[8];
};

struct AUTH;

struct auth_ops {
  void (*ah_nextverf)(AUTH *);
  bool_t (*ah_marshal)(AUTH *, XDR *);  // writes credential and verifier
  bool_t (*ah_validate)(AUTH *, opaque_auth *);
  bool_t (*ah_refresh)(AUTH *);
  void (*ah_destroy)(AUTH *);
};

struct AUTH {
  opaque_auth ah_cred;
  opaque_auth ah_verf;
  des_block ah_key;
  const auth_ops *ah_ops;
  void *ah_private;
};

inline void AUTH_NEXTVERF(AUTH *a) { a->ah_ops->ah_nextverf(a); }
inline bool_t AUTH_MARSHALL(AUTH *a, XDR *x) { return a->ah_ops->ah_marshal(a, x); }
inline bool_t AUTH_VALIDATE(AUTH *a, opaque_auth *v) { return a->ah_ops->ah_validate(a, v); }
inline bool_t AUTH_REFRESH(AUTH *a) { return a->ah_ops->ah_refresh(a); }
inline void AUTH_DESTROY(AUTH *a) { a->ah_ops->ah_destroy(a); }

// Flavour and body of at most MAX_AUTH_BYTES bytes.
bool_t xdr_ks_opaque_auth(XDR *, opaque_auth *);
// An 8-byte opaque block.
bool_t xdr_ks_des_block(XDR *, des_block *);

// The one none handle of the process, shared by every client; destroying it does nothing.
AUTH *ks_authnone_create();

#endif  // TAVRPCSVC_AUTH_H

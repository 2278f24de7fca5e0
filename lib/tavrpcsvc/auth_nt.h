// The NT authentication flavour (127): a credential that carries Windows security identifiers.
//
// On the wire (in order): time, machine name (string of at most 255 bytes), the index of the primary group
// in the pair list, a table of distinct domains (sub-authority count, 6-byte identifier authority padded to
// 8, the sub-authorities) and a list of (domain index, relative id) pairs: pair 0 is the user, pair
// [group index] the primary group, the pairs after it further groups.
#ifndef TAVRPCSVC_AUTH_NT_H
#define TAVRPCSVC_AUTH_NT_H

#include <cstdint>

#include "lib/tavrpcsvc/auth.h"

constexpr unsigned KS_SID_MAX_SUB_AUTHORITIES = 15;

// A security identifier in the layout Windows gives it; only the first SubAuthorityCount sub-authorities
// are meaningful, and a copy may be cut to ks_sid_length bytes.
struct KS_SID {
  uint8_t Revision;
  uint8_t SubAuthorityCount;
  uint8_t IdentifierAuthority[6];
  uint32_t SubAuthority[KS_SID_MAX_SUB_AUTHORITIES];
};

inline unsigned ks_sid_length(const KS_SID *sid) { return 8u + 4u * sid->SubAuthorityCount; }

// Encoding: the SIDs to send. Decoding: groups points at room for ngroups SID pointers (ngroups is then the
// number decoded); machname, when not null, at room for 256 bytes. Decoded SIDs are allocated with malloc.
struct authnt_parms {
  uint32_t time;
  char *machname;
  KS_SID *user;
  KS_SID *group;
  unsigned ngroups;
  KS_SID **groups;
};

// Groups are sent only from the NT authority's domains (authority 5, first sub-authority 21), at most 33.
bool_t xdr_authnt_parms(XDR *, authnt_parms *);

// Null after "authnt_create: out of memory" or "authnt_create: xdr_authnt_parms failed". Sends as many
// groups as fit in a credential.
AUTH *authnt_create(const char *machine, const KS_SID *user, const KS_SID *group, int count,
                    KS_SID *const *groups);

#endif  // TAVRPCSVC_AUTH_NT_H

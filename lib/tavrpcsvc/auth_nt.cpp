/*
 * Converts between Windows SIDs and the compact credential body of the NT flavour, and builds
 * client handles from it. Encoding splits each SID into a domain and a last sub-authority, stores
 * equal domains once and refers to them by index; decoding reads both tables and joins them into
 * newly allocated SIDs. The pair order carries meaning: user first, then the primary group, then
 * further groups. Handle creation encodes into a fixed buffer, dropping trailing groups until the
 * result fits.
 */
#include "lib/tavrpcsvc/auth_nt.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "lib/tavrpcsvc/auth_cred.h"
#include "lib/tavrpcsvc/auth_unix.h"
#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

// A domain is a SID without its last sub-authority; at most 8 sub-authorities travel.
constexpr unsigned kMaxDomainSubAuthorities = 8;
constexpr unsigned kMaxPairs = 35;
constexpr uint8_t kNtAuthority[6] = {0, 0, 0, 0, 0, 5};
constexpr uint32_t kNtNonUniqueDomain = 21;
// Smallest wire size of a domain entry (count and padded authority) and of a pair.
constexpr unsigned kMinDomainBytes = 12;
constexpr unsigned kPairBytes = 8;

struct Domain {
  int count;
  char authority[6];
  uint32_t subs[kMaxDomainSubAuthorities];
};

struct Pair {
  uint32_t domain;
  uint32_t rid;
};

// The counts are compared first, so the last memcmp covers the sub-authorities in use in both
// entries and never the unused tail.
bool same_domain(const Domain &a, const Domain &b) {
  return a.count == b.count && std::memcmp(a.authority, b.authority, 6) == 0 &&
         std::memcmp(a.subs, b.subs, sizeof(uint32_t) * static_cast<unsigned>(a.count)) == 0;
}

// Adds a SID to the tables; SIDs without sub-authorities or with 10 and more are passed over.
void add_sid(const KS_SID *sid, std::vector<Domain> &domains, std::vector<Pair> &pairs) {
  unsigned n = sid->SubAuthorityCount;
  if (n == 0 || n >= 10) return;
  Domain d{};
  // The last sub-authority becomes the rid and the others form the domain: S-1-5-21-1-2-3-500 has
  // n = 5, giving count 4 with subs 21, 1, 2, 3 and rid 500. The limit n < 10 keeps count within
  // the 8 slots of subs.
  d.count = static_cast<int>(n - 1);
  std::memcpy(d.authority, sid->IdentifierAuthority, 6);
  std::memcpy(d.subs, sid->SubAuthority, sizeof(uint32_t) * (n - 1));
  uint32_t index = 0;
  while (index < domains.size() && !same_domain(domains[index], d)) index++;
  if (index == domains.size()) domains.push_back(d);
  pairs.push_back(Pair{index, sid->SubAuthority[n - 1]});
}

bool_t domain_filter(XDR *xdrs, Domain *d) {
  if (!xdr_int(xdrs, &d->count)) return 0;
  // Must come before the loop: when decoding, count is from the wire and would otherwise index
  // past subs.
  if (d->count < 0 || d->count > static_cast<int>(kMaxDomainSubAuthorities)) return 0;
  if (!xdr_opaque(xdrs, d->authority, 6)) return 0;
  for (int i = 0; i < d->count; i++)
    if (!xdr_u_int32_t(xdrs, &d->subs[i])) return 0;
  return 1;
}

bool_t encode(XDR *xdrs, authnt_parms *p) {
  std::vector<Domain> domains;
  std::vector<Pair> pairs;
  if (p->user) add_sid(p->user, domains, pairs);
  if (p->group) add_sid(p->group, domains, pairs);
  // Both user and primary group must have produced a pair, because the receiver finds them by
  // position. With exactly two pairs here the primary group is at index 1, the value sent as
  // group_index.
  if (pairs.size() < 2) return 0;
  // The limit of 35 pairs includes user and primary group, which leaves room for 33 further
  // groups; those beyond are dropped silently.
  for (unsigned i = 0; i < p->ngroups && pairs.size() < kMaxPairs; i++) {
    const KS_SID *g = p->groups[i];
    if (g && g->SubAuthorityCount > 0 && std::memcmp(g->IdentifierAuthority, kNtAuthority, 6) == 0 &&
        g->SubAuthority[0] == kNtNonUniqueDomain)
      add_sid(g, domains, pairs);
  }
  uint32_t group_index = 1;
  uint32_t ndomains = static_cast<uint32_t>(domains.size());
  uint32_t npairs = static_cast<uint32_t>(pairs.size());
  if (!xdr_u_int32_t(xdrs, &p->time) || !xdr_string(xdrs, &p->machname, MAX_MACHINE_NAME) ||
      !xdr_u_int32_t(xdrs, &group_index) || !xdr_u_int32_t(xdrs, &ndomains))
    return 0;
  for (Domain &d : domains)
    if (!domain_filter(xdrs, &d)) return 0;
  if (!xdr_u_int32_t(xdrs, &npairs)) return 0;
  for (Pair &pr : pairs)
    if (!xdr_u_int32_t(xdrs, &pr.domain) || !xdr_u_int32_t(xdrs, &pr.rid)) return 0;
  return 1;
}

KS_SID *rebuild(const std::vector<Domain> &domains, const Pair &pair) {
  if (pair.domain >= domains.size()) return nullptr;
  const Domain &d = domains[pair.domain];
  if (d.count >= static_cast<int>(kMaxDomainSubAuthorities)) return nullptr;
  // Zeroed memory leaves the unused sub-authorities at 0. The caller owns the result, and release
  // gives it back with free.
  KS_SID *sid = static_cast<KS_SID *>(std::calloc(1, sizeof(KS_SID)));
  if (!sid) return nullptr;
  sid->Revision = 1;
  sid->SubAuthorityCount = static_cast<uint8_t>(d.count + 1);
  std::memcpy(sid->IdentifierAuthority, d.authority, 6);
  std::memcpy(sid->SubAuthority, d.subs, sizeof(uint32_t) * static_cast<unsigned>(d.count));
  sid->SubAuthority[d.count] = pair.rid;
  return sid;
}

// Frees the SIDs decode made and nulls the pointers, so a second release does no harm. With
// made_groups 0 the groups array is not touched and may be null.
void release(authnt_parms *p, unsigned made_groups) {
  std::free(p->user);
  p->user = nullptr;
  std::free(p->group);
  p->group = nullptr;
  for (unsigned i = 0; i < made_groups; i++) {
    std::free(p->groups[i]);
    p->groups[i] = nullptr;
  }
  p->ngroups = 0;
}

// A count from the wire is refused when the rest of the credential cannot hold that many entries.
bool count_fits(XDR *xdrs, uint32_t count, unsigned entry_bytes) {
  long long left = XDR_REMAINING(xdrs);
  // Multiplied in 64 bits so a huge count cannot wrap to a small need. With 120 bytes left, 10
  // domains of 12 bytes pass and 11 do not. A negative remainder gives no usable bound, so
  // MAX_AUTH_BYTES takes its place.
  unsigned long long need = static_cast<unsigned long long>(count) * entry_bytes;
  return left < 0 ? need <= MAX_AUTH_BYTES : need <= static_cast<unsigned long long>(left);
}

bool_t decode(XDR *xdrs, authnt_parms *p) {
  // The caller's room must be read before ngroups is reset, since the same field later returns the
  // number decoded.
  unsigned capacity = p->groups ? p->ngroups : 0;
  p->user = p->group = nullptr;
  p->ngroups = 0;
  uint32_t group_index, ndomains, npairs;
  if (!xdr_u_int32_t(xdrs, &p->time) || !xdr_string(xdrs, &p->machname, MAX_MACHINE_NAME) ||
      !xdr_u_int32_t(xdrs, &group_index) || !xdr_u_int32_t(xdrs, &ndomains))
    return 0;
  if (!count_fits(xdrs, ndomains, kMinDomainBytes)) return 0;
  std::vector<Domain> domains(ndomains);
  for (Domain &d : domains)
    if (!domain_filter(xdrs, &d)) return 0;
  if (!xdr_u_int32_t(xdrs, &npairs) || !count_fits(xdrs, npairs, kPairBytes)) return 0;
  std::vector<Pair> pairs(npairs);
  for (Pair &pr : pairs)
    if (!xdr_u_int32_t(xdrs, &pr.domain) || !xdr_u_int32_t(xdrs, &pr.rid)) return 0;
  // Guarantees that pairs[0] and pairs[group_index] exist and are distinct entries. The sum is
  // 64-bit, so an index of 0xFFFFFFFF does not wrap to 0 and pass.
  if (group_index == 0 || npairs < group_index + 1ull) return 0;

  p->user = rebuild(domains, pairs[0]);
  p->group = p->user ? rebuild(domains, pairs[group_index]) : nullptr;
  // The group is also null when the user could not be rebuilt, so this one test covers both
  // failures.
  if (!p->group) {
    release(p, 0);
    return 0;
  }
  unsigned made = 0;
  // Pairs between the user and the primary group are ignored, as are those beyond the caller's
  // room: with group_index 1, 6 pairs and capacity 2, pairs 2 and 3 are rebuilt.
  for (uint32_t i = group_index + 1; i < npairs && made < capacity; i++) {
    KS_SID *g = rebuild(domains, pairs[i]);
    if (!g) {
      release(p, made);
      return 0;
    }
    p->groups[made++] = g;
  }
  p->ngroups = made;
  return 1;
}

}  // namespace

bool_t xdr_authnt_parms(XDR *xdrs, authnt_parms *p) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: return encode(xdrs, p);
    case XDR_DECODE: return decode(xdrs, p);
    case XDR_FREE:
      // The machine name is left alone: decoding may have written it into the caller's buffer.
      if (p->groups)
        release(p, p->ngroups);
      else
        release(p, 0);
      return 1;
  }
  return 0;
}

AUTH *authnt_create(const char *machine, const KS_SID *user, const KS_SID *group, int count,
                    KS_SID *const *groups) {
  authnt_parms parms;
  parms.time = static_cast<uint32_t>(std::time(nullptr));
  parms.machname = const_cast<char *>(machine);
  parms.user = const_cast<KS_SID *>(user);
  parms.group = const_cast<KS_SID *>(group);
  parms.groups = const_cast<KS_SID **>(groups);

  char encoded[MAX_AUTH_BYTES];
  unsigned len = 0;
  bool encoded_ok = false;
  // A credential that does not fit is tried again with one group fewer, down to none.
  for (int n = count < 0 ? 0 : count; n >= 0 && !encoded_ok; n--) {
    parms.ngroups = static_cast<unsigned>(n);
    XDR xdrs;
    // Each attempt starts a new stream at the beginning of the buffer, so nothing of a failed,
    // longer attempt counts towards len.
    xdrmem_create(&xdrs, encoded, sizeof encoded, XDR_ENCODE);
    encoded_ok = encode(&xdrs, &parms);
    len = XDR_GETPOS(&xdrs);
    XDR_DESTROY(&xdrs);
  }
  if (!encoded_ok) {
    ks_svc_log("authnt_create: xdr_authnt_parms failed");
    return nullptr;
  }
  return ks_auth_cred_create(AUTH_NT, encoded, len, "authnt_create: out of memory",
                             "auth_nt.c - Fatal marshalling problem", kAuthNtMarshalSize);
}

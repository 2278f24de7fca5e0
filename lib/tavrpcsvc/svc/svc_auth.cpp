/*
 * Decides whether a call's credential is accepted and unpacks the Unix and NT flavours into the
 * request's fixed area, so that what a dispatch routine reads there needs no freeing.
 * _ks_authenticate is the way in: it settles the built-in flavours itself and looks up others in a
 * list that ks_svc_auth_reg fills, both under one lock. The caller sets rq_xprt and rq_clntcred
 * beforehand, the latter to RQCRED_SIZE bytes aligned for the structures laid over them, and the
 * decoded credential lasts only as long as that area.
 */
#include "lib/tavrpcsvc/svc/svc_auth.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

static_assert(sizeof(ks_authunix_area) <= RQCRED_SIZE, "unix credential fits the area");

namespace {

struct AuthHandler {
  AuthHandler *next;
  int flavour;
  ks_svc_auth_fn handler;
};

// Guards g_handlers. It is held while a registered handler runs, so those handlers are called one
// at a time.
thr_mutex_t g_authreg_lock;
AuthHandler *g_handlers = nullptr;

// Goes through memcpy because the words are raw bytes of the message, then turns them from network
// to host order.
uint32_t word_at(const int32_t *p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return ntohl(w);
}

// Reads the body in place when the stream lends it whole, with every length checked against the body
// before it is used.
auth_stat unix_inline(const int32_t *buf, unsigned auth_len, ks_authunix_area *area) {
  constexpr unsigned kFixedWords = 5;  // time, name length, uid, gid, group count
  if (auth_len < kFixedWords * BYTES_PER_XDR_UNIT) return AUTH_BADCRED;
  area->aup.aup_time = word_at(buf++);
  uint32_t str_len = word_at(buf++);
  // Bounded before it is used in sums: the padded length cannot overflow, and the terminating zero
  // still fits in machname, which has one byte more than the limit.
  if (str_len > MAX_MACHINE_NAME) return AUTH_BADCRED;
  unsigned padded = ks_xdr_rndup(str_len);
  if (kFixedWords * BYTES_PER_XDR_UNIT + padded > auth_len) {
    // Kept off standard output: that carries only the launcher's handshake line.
    ks_svc_log("bad auth_len gid %ld str %ld auth %u", 0L, static_cast<long>(str_len), auth_len);
    return AUTH_BADCRED;
  }
  std::memcpy(area->machname, buf, str_len);
  area->machname[str_len] = 0;
  area->aup.aup_machname = area->machname;
  buf += padded / BYTES_PER_XDR_UNIT;
  area->aup.aup_uid = static_cast<int>(word_at(buf++));
  area->aup.aup_gid = static_cast<int>(word_at(buf++));
  uint32_t gid_len = word_at(buf++);
  if (gid_len > NGRPS) return AUTH_BADCRED;
  // The group count is known only now, so the whole size is checked again. With 4 groups and a
  // 5-byte name, padded to 8, the body needs (5 + 4) * 4 + 8 = 44 bytes; 36 are refused, while
  // bytes beyond 44 would be ignored.
  if ((kFixedWords + gid_len) * BYTES_PER_XDR_UNIT + padded > auth_len) {
    ks_svc_log("bad auth_len gid %ld str %ld auth %u", static_cast<long>(gid_len), static_cast<long>(str_len),
               auth_len);
    return AUTH_BADCRED;
  }
  area->aup.aup_len = gid_len;
  for (uint32_t i = 0; i < gid_len; i++) area->gids[i] = static_cast<int>(word_at(buf++));
  area->aup.aup_gids = area->gids;
  return AUTH_OK;
}

char *align4(char *p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<char *>((v + 3) & ~uintptr_t{3});
}

}  // namespace

auth_stat ks_svcauth_unix(svc_req *rqst, rpc_msg *msg) {
  ks_authunix_area *area = static_cast<ks_authunix_area *>(rqst->rq_clntcred);
  std::memset(area, 0, sizeof *area);
  const opaque_auth &cred = msg->ru.RM_cmb.cb_cred;
  XDR xdrs;
  xdrmem_create(&xdrs, cred.oa_base, cred.oa_length, XDR_DECODE);
  auth_stat stat;
  if (int32_t *buf = XDR_INLINE(&xdrs, cred.oa_length)) {
    stat = unix_inline(buf, cred.oa_length, area);
  } else {
    // Points the filter at the area's own storage, so the name and groups end up where the
    // in-place path puts them.
    area->aup.aup_machname = area->machname;
    area->aup.aup_gids = area->gids;
    stat = xdr_ks_authunix_parms(&xdrs, &area->aup) ? AUTH_OK : AUTH_BADCRED;
  }
  XDR_DESTROY(&xdrs);
  return stat;
}

auth_stat ks_svcauth_nt(svc_req *rqst, rpc_msg *msg) {
  char *area = static_cast<char *>(rqst->rq_clntcred);
  char *area_end = area + RQCRED_SIZE;
  std::memset(area, 0, RQCRED_SIZE);
  ks_authnt_cred *cred = reinterpret_cast<ks_authnt_cred *>(area);
  // The area is laid out as the fixed structure, a full-size machine name buffer, the group
  // pointers aligned for a pointer, and then the SIDs.
  char *p = area + sizeof(ks_authnt_cred);
  cred->machname = p;
  p += MAX_MACHINE_NAME + 1;
  p = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + alignof(KS_SID *) - 1) &
                               ~(uintptr_t{alignof(KS_SID *)} - 1));
  KS_SID **slots = reinterpret_cast<KS_SID **>(p);

  // The group SIDs are decoded into a list of their own first; their pointers then take room in the area
  // only for the groups actually sent, and the SIDs themselves follow.
  KS_SID *decoded[KS_AUTHNT_MAX_GROUPS];
  authnt_parms parms{};
  parms.machname = cred->machname;
  parms.groups = decoded;
  // Goes in as the room in decoded and comes back as the number of groups decoded.
  parms.ngroups = KS_AUTHNT_MAX_GROUPS;
  const opaque_auth &oa = msg->ru.RM_cmb.cb_cred;
  XDR xdrs;
  xdrmem_create(&xdrs, oa.oa_base, oa.oa_length, XDR_DECODE);
  bool ok = xdr_authnt_parms(&xdrs, &parms);
  XDR_DESTROY(&xdrs);
  if (!ok) return AUTH_BADCRED;

  cred->time = parms.time;
  cred->groups = slots;
  char *free_part = reinterpret_cast<char *>(slots + parms.ngroups);
  auto copy_in = [&](KS_SID *sid) -> KS_SID * {
    char *at = align4(free_part);
    unsigned len = ks_sid_length(sid);
    // A SID that does not fit leaves free_part where it was.
    if (at + len > area_end) return nullptr;
    std::memcpy(at, sid, len);
    free_part = at + len;
    return reinterpret_cast<KS_SID *>(at);
  };
  cred->user = copy_in(parms.user);
  cred->group = cred->user ? copy_in(parms.group) : nullptr;
  std::free(parms.user);
  std::free(parms.group);
  // A null group covers both failures, since the group is not tried when the user did not fit.
  if (!cred->group) {
    for (unsigned i = 0; i < parms.ngroups; i++) std::free(decoded[i]);
    return AUTH_BADCRED;
  }
  unsigned copied = 0;
  for (unsigned i = 0; i < parms.ngroups; i++) {
    KS_SID *in_area = copy_in(decoded[i]);
    std::free(decoded[i]);
    if (in_area)
      slots[copied++] = in_area;
    else
      break;
  }
  // The group that did not fit was freed in the loop above, so freeing resumes one past it. If
  // index 2 of 5 fails, copied is 2 and indexes 3 and 4 are left; if all fit, nothing is. The call
  // still passes, with the groups that fitted.
  for (unsigned i = copied + 1; i < parms.ngroups; i++) std::free(decoded[i]);
  cred->ngroups = copied;
  return AUTH_OK;
}

auth_stat _ks_authenticate(svc_req *rqst, rpc_msg *msg) {
  rqst->rq_cred = msg->ru.RM_cmb.cb_cred;
  SVCXPRT *xprt = rqst->rq_xprt;
  xprt->xp_verf.oa_flavor = AUTH_NONE;
  xprt->xp_verf.oa_length = 0;
  switch (rqst->rq_cred.oa_flavor) {
    case AUTH_NONE: return AUTH_OK;
    case AUTH_UNIX: return ks_svcauth_unix(rqst, msg);
    case AUTH_SHORT: return AUTH_REJECTEDCRED;
    case AUTH_NT: return ks_svcauth_nt(rqst, msg);
    default: break;
  }
  auth_stat stat = AUTH_REJECTEDCRED;
  thr_mutex_lock(&g_authreg_lock);
  for (AuthHandler *h = g_handlers; h; h = h->next) {
    if (h->flavour == rqst->rq_cred.oa_flavor) {
      stat = h->handler(rqst, msg);
      break;
    }
  }
  thr_mutex_unlock(&g_authreg_lock);
  return stat;
}

int ks_svc_auth_reg(int flavour, ks_svc_auth_fn handler) {
  if (flavour == AUTH_NONE || flavour == AUTH_UNIX || flavour == AUTH_SHORT) return 1;
  thr_mutex_lock(&g_authreg_lock);
  // Search and insertion share one hold of the lock, so two threads cannot both add the same
  // flavour.
  for (AuthHandler *h = g_handlers; h; h = h->next) {
    if (h->flavour == flavour) {
      thr_mutex_unlock(&g_authreg_lock);
      return 1;
    }
  }
  AuthHandler *h = static_cast<AuthHandler *>(std::malloc(sizeof(AuthHandler)));
  if (!h) {
    thr_mutex_unlock(&g_authreg_lock);
    return -1;
  }
  h->flavour = flavour;
  h->handler = handler;
  h->next = g_handlers;
  g_handlers = h;
  thr_mutex_unlock(&g_authreg_lock);
  return 0;
}

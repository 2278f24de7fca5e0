/*
 * Keeps a process-wide linked list that maps program, version and netid to a dispatch routine, and
 * announces entries to the binder or the port mapper. ks_svc_reg stores a netid with its entry;
 * the older ks_svc_register stores none, and such an entry matches every netid. Flags in an entry
 * record which service was told, and removal consults them before withdrawing the announcement.
 * Removal frees entries at once, so no lookup may be walking the list at that time.
 */
#include "lib/tavrpcsvc/svc/svc_reg.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/pmap_reg.h"
#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/rpcb_clnt.h"

namespace {

struct svc_callout {
  svc_callout *next;
  uint32_t prog;
  uint32_t vers;
  char *netid;
  bool pmap_told;
  bool rpcb_told;
  ks_dispatch_fn dispatch;
};

// Readers walk the list without a lock; a new entry is complete before it becomes the head.
std::atomic<svc_callout *> g_head{nullptr};
thr_rwlock_t g_reg_lock;

// A null netid on either side matches anything. New entries go to the head, so the newest match is
// found first.
svc_callout *find(uint32_t prog, uint32_t vers, const char *netid) {
  for (svc_callout *s = g_head.load(std::memory_order_acquire); s; s = s->next) {
    if (s->prog != prog || s->vers != vers) continue;
    if (netid == nullptr || s->netid == nullptr || std::strcmp(netid, s->netid) == 0) return s;
  }
  return nullptr;
}

// On success the entry owns netid and removal frees it; on null the caller still owns it.
svc_callout *push(uint32_t prog, uint32_t vers, char *netid, ks_dispatch_fn dispatch) {
  svc_callout *s = static_cast<svc_callout *>(std::calloc(1, sizeof(svc_callout)));
  if (!s) return nullptr;
  s->prog = prog;
  s->vers = vers;
  s->netid = netid;
  s->dispatch = dispatch;
  s->next = g_head.load(std::memory_order_relaxed);
  // The release store pairs with the acquire loads of the readers: whoever sees the new head also
  // sees its fields filled in.
  g_head.store(s, std::memory_order_release);
  return s;
}

}  // namespace

// The netid plays no part here: the first entry with the right version wins. With versions 2 and 4
// registered, a request for 3 returns null with *low 2 and *high 4. After a match the bounds cover
// only the entries passed on the way, so they are meaningful only with a null result.
ks_dispatch_fn ks_svc_lookup(uint32_t prog, uint32_t vers, uint32_t *low, uint32_t *high) {
  *low = UINT32_MAX;
  *high = 0;
  for (svc_callout *s = g_head.load(std::memory_order_acquire); s; s = s->next) {
    if (s->prog != prog) continue;
    if (s->vers == vers) return s->dispatch;
    if (s->vers < *low) *low = s->vers;
    if (s->vers > *high) *high = s->vers;
  }
  return nullptr;
}

int ks_svc_reg(SVCXPRT *xprt, uint32_t prog, uint32_t vers, ks_dispatch_fn dispatch, const netconfig *nconf) {
  // The transport's own netid comes first, then the netconfig entry's, then one derived from the
  // socket. If none is found, or the copy fails, nothing is registered.
  const char *source = xprt->xp_netid;
  if (!source && nconf) source = nconf->nc_netid;
  if (!source) source = ks_rpc_fd2netid(xprt->xp_fd);
  char *netid = source ? strdup(source) : nullptr;
  if (!netid) return 0;

  thr_rwlock_wrlock(&g_reg_lock);
  svc_callout *s = find(prog, vers, netid);
  // Registering the same routine again is no error: the existing entry stays, the spare copy is
  // freed, and the announcement below is still made.
  if (s) {
    std::free(netid);
    if (s->dispatch != dispatch) {
      thr_rwlock_unlock(&g_reg_lock);
      return 0;
    }
  } else {
    s = push(prog, vers, netid, dispatch);
    if (!s) {
      std::free(netid);
      thr_rwlock_unlock(&g_reg_lock);
      return 0;
    }
    // The transport gets a copy of its own, because the entry's string is freed when the pair is
    // unregistered.
    if (!xprt->xp_netid) xprt->xp_netid = strdup(netid);
  }
  thr_rwlock_unlock(&g_reg_lock);

  if (!nconf) return 1;
  s->rpcb_told = true;
  // The binder is called after the lock is released. Its answer becomes the result, and the local
  // entry stays whatever that answer is.
  return ks_rpcb_set(prog, vers, nconf, &xprt->xp_ltaddr);
}

void ks_svc_unreg(uint32_t prog, uint32_t vers) {
  bool told = false;
  thr_rwlock_wrlock(&g_reg_lock);
  svc_callout *prev = nullptr;
  svc_callout *s = g_head.load(std::memory_order_relaxed);
  while (s) {
    // Read before the entry may be freed. prev moves only past entries that are kept, so
    // neighbouring matches are unlinked correctly.
    svc_callout *next = s->next;
    if (s->prog == prog && s->vers == vers) {
      told = s->rpcb_told;
      if (prev)
        prev->next = next;
      else
        g_head.store(next, std::memory_order_release);
      std::free(s->netid);
      std::free(s);
    } else {
      prev = s;
    }
    s = next;
  }
  thr_rwlock_unlock(&g_reg_lock);
  if (told) ks_rpcb_unset(prog, vers, nullptr);
}

int ks_svc_register(SVCXPRT *xprt, uint32_t prog, uint32_t vers, ks_dispatch_fn dispatch, int protocol) {
  // The null netid finds the pair under any netid, so an entry made by ks_svc_reg counts as well
  // and is not duplicated.
  svc_callout *s = find(prog, vers, nullptr);
  if (s) {
    if (s->dispatch != dispatch) return 0;
  } else {
    s = push(prog, vers, nullptr, dispatch);
    if (!s) return 0;
  }
  if (protocol == 0) return 1;
  s->pmap_told = true;
  return ks_pmap_set(prog, vers, protocol, xprt->xp_port);
}

void ks_svc_unregister(uint32_t prog, uint32_t vers) {
  svc_callout *prev = nullptr;
  for (svc_callout *s = g_head.load(std::memory_order_acquire); s; prev = s, s = s->next) {
    if (s->prog != prog || s->vers != vers) continue;
    if (prev)
      prev->next = s->next;
    else
      g_head.store(s->next, std::memory_order_release);
    if (s->pmap_told) ks_pmap_unset(prog, vers);
    std::free(s->netid);
    std::free(s);
    // Stops at the first match, the newest entry of the pair; older ones under other netids
    // remain. Returning here also keeps the loop from stepping on through the freed entry.
    return;
  }
}

/*
 * Serves RPC calls over a datagram socket, with one buffer per transport that holds first the call
 * and then the reply. dg_recv reads and decodes a datagram and stores the sender's address and
 * transaction id, dg_getargs goes on decoding from the same stream, and dg_reply encodes over the
 * buffer and sends to the stored address. Once svc_enablecache has been called, dg_recv answers a
 * repeated call itself, and dg_reply hands the buffer of each reply it sent to the cache in
 * exchange for another. One lock, shared by the transports, guards cache lookups and updates.
 */
#include "lib/tavrpcsvc/svc/svc_dg.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

constexpr unsigned kUdpDefaultSize = 8800;
// Initial room for the remote and local addresses; dg_recv enlarges the remote one when an address
// needs more.
constexpr unsigned kAddrRoom = 128;
constexpr long kMinCallBytes = 4 * sizeof(uint32_t);

// One remembered reply, which owns cache_reply and cache_addr.buf. A node is linked into one
// bucket chain for lookup and sits in one uc_fifo slot for eviction, so both places must change
// together.
struct cache_node {
  uint32_t cache_xid;
  uint32_t cache_proc;
  uint32_t cache_vers;
  uint32_t cache_prog;
  netbuf cache_addr;
  char *cache_reply;
  size_t cache_replylen;
  cache_node *cache_next;
};

// Two views of the same nodes: hash chains to find a reply and a ring to choose the next one to
// replace. A cache of size 4 has 16 buckets and 4 slots.
struct cl_cache {
  unsigned uc_size;
  cache_node **uc_entries;  // uc_size * 4 buckets
  cache_node **uc_fifo;     // uc_size slots, used first in, first out
  unsigned uc_nextvictim;
  uint32_t uc_prog;  // of the last call that missed the cache
  uint32_t uc_vers;
  uint32_t uc_proc;
};

struct svc_dg_data {
  unsigned su_iosz;
  // Set by dg_recv and read by dg_reply and cache_set, so a reply must be sent before the next
  // datagram is received.
  uint32_t su_xid;
  XDR su_xdrs;
  char su_verfbody[MAX_AUTH_BYTES];
  cl_cache *su_cache;
};

thr_mutex_t g_dupreq_lock;

svc_dg_data *su_data(SVCXPRT *xprt) { return static_cast<svc_dg_data *>(xprt->xp_p2); }
char *rpc_buffer(SVCXPRT *xprt) { return static_cast<char *>(xprt->xp_p1); }

// With uc_size 4, ids 5 and 21 both land in bucket 5, so a chain can hold different ids and
// lookups must compare the whole key.
unsigned bucket_of(const cl_cache *uc, uint32_t xid) { return xid % (uc->uc_size * 4); }

// Comparing the lengths first keeps memcmp within both addresses.
bool same_address(const netbuf &a, const netbuf &b) {
  return a.len == b.len && std::memcmp(a.buf, b.buf, a.len) == 0;
}

// Looks the call up; on a miss remembers its program, version and procedure for cache_set.
bool cache_get(SVCXPRT *xprt, const rpc_msg *msg, char **replyp, size_t *replylenp) {
  svc_dg_data *su = su_data(xprt);
  cl_cache *uc = su->su_cache;
  const call_body &cb = msg->ru.RM_cmb;
  thr_mutex_lock(&g_dupreq_lock);
  for (cache_node *ent = uc->uc_entries[bucket_of(uc, su->su_xid)]; ent; ent = ent->cache_next) {
    // Clients choose their ids independently, so the id alone proves nothing: program, version,
    // procedure and sender must match too.
    if (ent->cache_xid == su->su_xid && ent->cache_proc == cb.cb_proc && ent->cache_vers == cb.cb_vers &&
        ent->cache_prog == cb.cb_prog && same_address(ent->cache_addr, xprt->xp_rtaddr)) {
      *replyp = ent->cache_reply;
      *replylenp = ent->cache_replylen;
      thr_mutex_unlock(&g_dupreq_lock);
      return true;
    }
  }
  uc->uc_proc = cb.cb_proc;
  uc->uc_vers = cb.cb_vers;
  uc->uc_prog = cb.cb_prog;
  thr_mutex_unlock(&g_dupreq_lock);
  return false;
}

// Stores the reply that dg_reply has just sent, reusing the oldest node once the ring is full. It
// relies on the key parts that cache_get noted when this call missed. A failure here only means
// that the reply is not remembered.
void cache_set(SVCXPRT *xprt, size_t replylen) {
  svc_dg_data *su = su_data(xprt);
  cl_cache *uc = su->su_cache;
  thr_mutex_lock(&g_dupreq_lock);
  cache_node *victim = uc->uc_fifo[uc->uc_nextvictim];
  char *newbuf;
  if (victim) {
    // The victim's old id locates its chain, so it has to be unlinked before cache_xid is
    // overwritten below.
    cache_node **vicp = &uc->uc_entries[bucket_of(uc, victim->cache_xid)];
    while (*vicp && *vicp != victim) vicp = &(*vicp)->cache_next;
    if (!*vicp) {
      ks_svc_log("cache_set: %s", "victim not found");
      thr_mutex_unlock(&g_dupreq_lock);
      return;
    }
    *vicp = victim->cache_next;
    newbuf = victim->cache_reply;
  } else {
    victim = static_cast<cache_node *>(std::calloc(1, sizeof(cache_node)));
    if (!victim) {
      ks_svc_log("cache_set: %s", "victim alloc failed");
      thr_mutex_unlock(&g_dupreq_lock);
      return;
    }
    // Buffers are swapped between cache and transport, so each one has the full su_iosz bytes,
    // however short the reply is.
    newbuf = static_cast<char *>(std::malloc(su->su_iosz));
    if (!newbuf) {
      ks_svc_log("cache_set: %s", "could not allocate new rpc buffer");
      std::free(victim);
      thr_mutex_unlock(&g_dupreq_lock);
      return;
    }
  }
  // A new node has maxlen 0 and a null buffer, so its first address is allocated here as well.
  if (victim->cache_addr.maxlen < xprt->xp_rtaddr.len) {
    void *grown = std::realloc(victim->cache_addr.buf, xprt->xp_rtaddr.len);
    if (!grown) {
      // The slot stays empty; the buffer it held goes back to the transport.
      ks_svc_log("cache_set: %s", "could not allocate new rpc buffer");
      // A failed realloc leaves the old block allocated, so it still has to be freed. The node is
      // already out of its chain, and clearing the slot removes the last pointer to it.
      std::free(victim->cache_addr.buf);
      std::free(victim);
      std::free(newbuf);
      uc->uc_fifo[uc->uc_nextvictim] = nullptr;
      thr_mutex_unlock(&g_dupreq_lock);
      return;
    }
    victim->cache_addr.buf = grown;
    victim->cache_addr.maxlen = xprt->xp_rtaddr.len;
  }
  // The entry takes the buffer holding the reply just sent; the transport goes on with the other one.
  victim->cache_replylen = replylen;
  victim->cache_reply = rpc_buffer(xprt);
  xprt->xp_p1 = newbuf;
  // The stream still points into the buffer that now belongs to the cache, so it is set up again
  // on the transport's new one.
  xdrmem_create(&su->su_xdrs, newbuf, su->su_iosz, XDR_ENCODE);
  victim->cache_xid = su->su_xid;
  victim->cache_proc = uc->uc_proc;
  victim->cache_vers = uc->uc_vers;
  victim->cache_prog = uc->uc_prog;
  std::memcpy(victim->cache_addr.buf, xprt->xp_rtaddr.buf, xprt->xp_rtaddr.len);
  victim->cache_addr.len = xprt->xp_rtaddr.len;
  unsigned loc = bucket_of(uc, victim->cache_xid);
  victim->cache_next = uc->uc_entries[loc];
  uc->uc_entries[loc] = victim;
  uc->uc_fifo[uc->uc_nextvictim++] = victim;
  // With size 4 the slots go 0, 1, 2, 3 and back to 0, so the fifth reply replaces the first.
  uc->uc_nextvictim %= uc->uc_size;
  thr_mutex_unlock(&g_dupreq_lock);
}

// Returns 1 only when a decoded call is waiting to be dispatched. An empty socket, a runt, an
// undecodable message and a call answered from the cache all give 0.
bool_t dg_recv(SVCXPRT *xprt, rpc_msg *msg) {
  svc_dg_data *su = su_data(xprt);
  sockaddr_storage ss;
  socklen_t alen;
  ssize_t rlen;
  do {
    // recvfrom overwrites the length, so it is reset before each attempt.
    alen = sizeof ss;
    rlen = recvfrom(xprt->xp_fd, rpc_buffer(xprt), su->su_iosz, MSG_DONTWAIT,
                    reinterpret_cast<sockaddr *>(&ss), &alen);
  } while (rlen < 0 && errno == EINTR);
  // Also catches the -1 of a failed read. A datagram of 15 bytes is dropped here, while one of 16
  // goes on to decoding.
  if (rlen < kMinCallBytes) return 0;
  if (alen > xprt->xp_rtaddr.maxlen) {
    void *grown = std::realloc(xprt->xp_rtaddr.buf, alen);
    if (!grown) return 0;
    xprt->xp_rtaddr.buf = grown;
    xprt->xp_rtaddr.maxlen = alen;
  }
  std::memcpy(xprt->xp_rtaddr.buf, &ss, alen);
  xprt->xp_rtaddr.len = alen;
  // xp_raddr holds an IPv4 address only; for other families its length is 0 and xp_rtaddr carries
  // the address.
  if (ss.ss_family == AF_INET) {
    std::memcpy(&xprt->xp_raddr, &ss, sizeof(sockaddr_in));
    xprt->xp_addrlen = sizeof(sockaddr_in);
  } else {
    xprt->xp_addrlen = 0;
  }
  // Decoding sees only the bytes of this datagram.
  xdrmem_create(&su->su_xdrs, rpc_buffer(xprt), static_cast<unsigned>(rlen), XDR_DECODE);
  if (!xdr_ks_callmsg(&su->su_xdrs, msg)) return 0;
  su->su_xid = msg->rm_xid;
  if (su->su_cache) {
    char *reply;
    size_t replylen;
    if (cache_get(xprt, msg, &reply, &replylen)) {
      sendto(xprt->xp_fd, reply, replylen, MSG_NOSIGNAL, static_cast<sockaddr *>(xprt->xp_rtaddr.buf),
             xprt->xp_rtaddr.len);
      return 0;
    }
  }
  return 1;
}

xprt_stat dg_stat(SVCXPRT *) { return XPRT_IDLE; }

// Decoding continues where the call header ended, so the arguments must be fetched before dg_reply
// reuses the buffer.
bool_t dg_getargs(SVCXPRT *xprt, xdrproc_t proc, void *args) { return proc(&su_data(xprt)->su_xdrs, args); }

bool_t dg_freeargs(SVCXPRT *xprt, xdrproc_t proc, void *args) {
  XDR *xdrs = &su_data(xprt)->su_xdrs;
  // In this mode the procedure releases what decoding allocated and reads nothing from the buffer.
  // The next receive or reply sets the stream's mode anew.
  xdrs->x_op = XDR_FREE;
  return proc(xdrs, args);
}

bool_t dg_reply(SVCXPRT *xprt, rpc_msg *msg) {
  svc_dg_data *su = su_data(xprt);
  XDR *xdrs = &su->su_xdrs;
  // From here on the bytes of the call are overwritten.
  xdrmem_create(xdrs, rpc_buffer(xprt), su->su_iosz, XDR_ENCODE);
  msg->rm_xid = su->su_xid;
  if (!xdr_ks_replymsg(xdrs, msg)) return 0;
  size_t slen = XDR_GETPOS(xdrs);
  ssize_t sent = sendto(xprt->xp_fd, rpc_buffer(xprt), slen, MSG_NOSIGNAL,
                        static_cast<sockaddr *>(xprt->xp_rtaddr.buf), xprt->xp_rtaddr.len);
  // Only a reply sent in full counts as a success and reaches the cache.
  if (sent < 0 || static_cast<size_t>(sent) != slen) return 0;
  if (su->su_cache) cache_set(xprt, slen);
  return 1;
}

// Fills the operation slots for streamed replies, which this transport does not offer; calling one
// ends the process.
[[noreturn]] void not_on_datagrams() { std::abort(); }
XDR *dg_reply_stream(SVCXPRT *) { not_on_datagrams(); }
bool_t dg_finish_reply(SVCXPRT *, rpc_msg *) { not_on_datagrams(); }

// Walking the ring is enough to free every node, since the bucket chains link the same nodes and
// own none. A null cache is accepted.
void free_cache(cl_cache *uc) {
  if (!uc) return;
  for (unsigned i = 0; i < uc->uc_size; i++) {
    if (cache_node *n = uc->uc_fifo[i]) {
      std::free(n->cache_reply);
      std::free(n->cache_addr.buf);
      std::free(n);
    }
  }
  std::free(uc->uc_fifo);
  std::free(uc->uc_entries);
  std::free(uc);
}

void dg_destroy(SVCXPRT *xprt) {
  // Unregistering comes before close, because the system may hand out the descriptor number again
  // at once.
  ks_xprt_unregister(xprt);
  svc_dg_data *su = su_data(xprt);
  close(xprt->xp_fd);
  XDR_DESTROY(&su->su_xdrs);
  free_cache(su->su_cache);
  // After cache swaps this may be another buffer than the one made at creation, so it is reached
  // through xp_p1.
  std::free(rpc_buffer(xprt));
  std::free(su);
  std::free(xprt->xp_rtaddr.buf);
  std::free(xprt->xp_ltaddr.buf);
  std::free(xprt->xp_tp);
  std::free(xprt->xp_netid);
  std::free(xprt);
}

bool_t dg_control(SVCXPRT *, unsigned, void *) { return 0; }

const svc_xprt_ops kDgOps = {dg_recv,         dg_stat,         dg_getargs,  dg_reply,
                             dg_reply_stream, dg_finish_reply, dg_freeargs, dg_destroy};
const svc_xprt_ops2 kDgOps2 = {dg_control};

}  // namespace

// On failure the descriptor stays open and remains the caller's; on success dg_destroy will close
// it.
SVCXPRT *ks_svc_dg_create(int fd, unsigned sendsize, unsigned recvsize) {
  constexpr const char *kFormat = "ks_svc_dg_create: %s";
  ks_rpc_sockinfo si;
  if (!ks_fd2sockinfo(fd, &si)) {
    ks_svc_log(kFormat, "could not get transport information");
    return nullptr;
  }
  sendsize = ks_rpc_get_buffer_size(static_cast<int>(sendsize), kUdpDefaultSize);
  recvsize = ks_rpc_get_buffer_size(static_cast<int>(recvsize), kUdpDefaultSize);
  if (sendsize == 0 || recvsize == 0) {
    ks_svc_log(kFormat, " transport does not support data transfer");
    return nullptr;
  }
  // One buffer serves both directions, so the larger size counts: 8800 and 4000 give 8800.
  unsigned iosz = ks_xdr_rndup(sendsize > recvsize ? sendsize : recvsize);
  // Each allocation is tried only if the one before succeeded, so testing the last covers them
  // all, and free accepts the nulls. Zeroed structures also leave su_cache null, meaning no cache.
  SVCXPRT *xprt = static_cast<SVCXPRT *>(std::calloc(1, sizeof(SVCXPRT)));
  svc_dg_data *su = xprt ? static_cast<svc_dg_data *>(std::calloc(1, sizeof(svc_dg_data))) : nullptr;
  char *buf = su ? static_cast<char *>(std::malloc(iosz)) : nullptr;
  void *rtaddr = buf ? std::calloc(1, kAddrRoom) : nullptr;
  void *ltaddr = rtaddr ? std::calloc(1, kAddrRoom) : nullptr;
  if (!ltaddr) {
    ks_svc_log(kFormat, "out of memory");
    std::free(rtaddr);
    std::free(buf);
    std::free(su);
    std::free(xprt);
    return nullptr;
  }
  su->su_iosz = iosz;
  xdrmem_create(&su->su_xdrs, buf, iosz, XDR_DECODE);
  xprt->xp_fd = fd;
  xprt->xp_p1 = buf;
  xprt->xp_p2 = su;
  // The verifier body lies inside su, so it lives exactly as long as that structure.
  xprt->xp_verf.oa_base = su->su_verfbody;
  xprt->xp_ops = &kDgOps;
  xprt->xp_ops2 = &kDgOps2;
  xprt->xp_type = NC_TPI_CLTS;
  xprt->xp_rtaddr.buf = rtaddr;
  xprt->xp_rtaddr.maxlen = kAddrRoom;
  xprt->xp_ltaddr.buf = ltaddr;
  xprt->xp_ltaddr.maxlen = kAddrRoom;
  socklen_t len = kAddrRoom;
  if (getsockname(fd, static_cast<sockaddr *>(ltaddr), &len) == 0) xprt->xp_ltaddr.len = len;
  if (const char *netid = ks_rpc_netid_of(si.si_af, si.si_proto)) xprt->xp_netid = strdup(netid);
  // A failed registration is undone by hand, since dg_destroy would also close the caller's
  // descriptor.
  if (!ks_xprt_register(xprt)) {
    std::free(xprt->xp_netid);
    std::free(ltaddr);
    std::free(rtaddr);
    std::free(buf);
    std::free(su);
    std::free(xprt);
    return nullptr;
  }
  return xprt;
}

// Builds the whole cache under the lock and attaches it last, so a failed attempt leaves su_cache
// null and can be repeated. A size of 0 is refused without a message.
int svc_enablecache(SVCXPRT *xprt, unsigned size) {
  constexpr const char *kFormat = "svc_enablecache: %s %s";
  svc_dg_data *su = su_data(xprt);
  if (size == 0) return 0;
  thr_mutex_lock(&g_dupreq_lock);
  if (su->su_cache) {
    ks_svc_log(kFormat, "cache already enabled", " ");
    thr_mutex_unlock(&g_dupreq_lock);
    return 0;
  }
  cl_cache *uc = static_cast<cl_cache *>(std::calloc(1, sizeof(cl_cache)));
  if (!uc) {
    ks_svc_log(kFormat, "could not allocate cache ", " ");
    thr_mutex_unlock(&g_dupreq_lock);
    return 0;
  }
  uc->uc_size = size;
  // Zeroed buckets are empty chains, and zeroed ring slots tell cache_set to allocate a node
  // instead of evicting one.
  uc->uc_entries = static_cast<cache_node **>(std::calloc(size * 4ull, sizeof(cache_node *)));
  if (!uc->uc_entries) {
    ks_svc_log(kFormat, "could not allocate cache ", "data");
    std::free(uc);
    thr_mutex_unlock(&g_dupreq_lock);
    return 0;
  }
  uc->uc_fifo = static_cast<cache_node **>(std::calloc(size, sizeof(cache_node *)));
  if (!uc->uc_fifo) {
    ks_svc_log(kFormat, "could not allocate cache ", "fifo");
    std::free(uc->uc_entries);
    std::free(uc);
    thr_mutex_unlock(&g_dupreq_lock);
    return 0;
  }
  su->su_cache = uc;
  thr_mutex_unlock(&g_dupreq_lock);
  return 1;
}

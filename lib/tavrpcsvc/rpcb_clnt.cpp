/*
 * Asks the binder of a local or remote host about RPC registrations, addresses and time. The
 * public functions get a client from binder_client, which tries the address cache before the
 * resolver, make their call, and destroy the client before returning. Queries go through
 * call_v4_v3, while setting and unsetting use version 4 alone, and IPv4 address lookups try the
 * port mapper first. Failures are reported through the creation error of __ks_rpc_createerr, and
 * binder_failed must copy a call's error there while the client still exists.
 */
#include "lib/tavrpcsvc/rpcb_clnt.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/pmap_clnt.h"
#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/rpcb_addr_cache.h"

namespace {

constexpr timeval kTotalTimeout{60, 0};
// Room for the binder's socket address in ks_rpcb_findaddr; an IPv6 address fits easily.
constexpr unsigned kAddrRoom = 128;

RpcbAddrCache g_cache;

// Guards g_local_nconf, and is held during the whole search so that concurrent first callers do
// not repeat it.
thr_mutex_t g_local_lock;
const netconfig *g_local_nconf;  // remembered once found

bool is_inet_family(const netconfig *nc) {
  return std::strcmp(nc->nc_protofmly, "inet") == 0 || std::strcmp(nc->nc_protofmly, "inet6") == 0;
}

// The last connection-oriented IPv4 or IPv6 transport of the table whose socket can be opened.
const netconfig *local_binder_nconf() {
  thr_mutex_lock(&g_local_lock);
  if (!g_local_nconf) {
    void *walk = ks_setnetconfig();
    const netconfig *last = nullptr;
    while (const netconfig *nc = ks_getnetconfig(walk)) {
      if ((nc->nc_semantics != NC_TPI_COTS && nc->nc_semantics != NC_TPI_COTS_ORD) || !is_inet_family(nc))
        continue;
      // Opening a socket is the test of whether the host supports the transport; the socket itself
      // is not needed.
      int fd = ks_rpc_nconf2fd(nc);
      if (fd < 0) continue;
      close(fd);
      last = nc;
    }
    ks_endnetconfig(walk);
    // When nothing was found this stays null, so the next call searches again.
    g_local_nconf = last;
  }
  const netconfig *nc = g_local_nconf;
  thr_mutex_unlock(&g_local_lock);
  return nc;
}

// Anything but "inet" gets the IPv6 loopback, so callers must have checked is_inet_family first.
const char *loopback_of(const netconfig *nc) {
  return std::strcmp(nc->nc_protofmly, "inet") == 0 ? "127.0.0.1" : "::1";
}

// Without enough room nothing is copied and to->len keeps its value, so a caller that starts with
// len 0 can tell.
void copy_address(netbuf *to, const void *bytes, unsigned len) {
  if (!to || !to->buf || to->maxlen < len) return;
  std::memcpy(to->buf, bytes, len);
  to->len = len;
}

// A client of the binder of the host on the entry's transport, from the address cache or by looking the
// host's "sunrpc" service up. With `binder` the binder's address is copied there.
CLIENT *binder_client(const char *host, const netconfig *nconf, netbuf *binder) {
  rpc_createerr *ce = __ks_rpc_createerr();
  if (!host || !nconf) {
    ce->cf_stat = !nconf ? RPC_UNKNOWNPROTO : RPC_UNKNOWNHOST;
    return nullptr;
  }
  RpcbAddrCache::Entry cached;
  if (g_cache.find(host, nconf->nc_netid, &cached)) {
    // Points into the local copy of the entry, so another thread changing the cache does not
    // matter here.
    netbuf nb{static_cast<unsigned>(cached.address.size()), static_cast<unsigned>(cached.address.size()),
              cached.address.data()};
    if (CLIENT *c = ks_clnt_tli_create(-1, nconf, &nb, RPCBPROG, RPCBVERS4, 0, 0)) {
      copy_address(binder, nb.buf, nb.len);
      return c;
    }
    // No client could be made from the remembered address, so it is dropped and the host is looked
    // up afresh below.
    g_cache.remove(host, nconf->nc_netid);
  }

  ks_rpc_sockinfo si;
  if (!ks_nconf2sockinfo(nconf, &si)) {
    ce->cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  addrinfo hints{};
  // Restricts the lookup to addresses that the entry's transport can use.
  hints.ai_family = si.si_af;
  hints.ai_socktype = si.si_socktype;
  hints.ai_protocol = si.si_proto;
  addrinfo *res = nullptr;
  if (getaddrinfo(host, "sunrpc", &hints, &res) != 0 || !res) {
    ce->cf_stat = RPC_N2AXLATEFAILURE;
    return nullptr;
  }
  CLIENT *client = nullptr;
  // Stops at the first address that yields a client; only that one is cached and copied out.
  for (addrinfo *ai = res; ai && !client; ai = ai->ai_next) {
    netbuf nb{static_cast<unsigned>(ai->ai_addrlen), static_cast<unsigned>(ai->ai_addrlen), ai->ai_addr};
    client = ks_clnt_tli_create(-1, nconf, &nb, RPCBPROG, RPCBVERS4, 0, 0);
    if (!client) continue;
    RpcbAddrCache::Entry e;
    e.host = host;
    e.netid = nconf->nc_netid;
    const char *bytes = reinterpret_cast<const char *>(ai->ai_addr);
    e.address.assign(bytes, bytes + ai->ai_addrlen);
    // The entry is cached even when this conversion fails, with its uaddr left empty.
    if (char *ua = ks_taddr2uaddr(nconf, &nb)) {
      e.uaddr = ua;
      std::free(ua);
    }
    g_cache.add(std::move(e));
    copy_address(binder, ai->ai_addr, static_cast<unsigned>(ai->ai_addrlen));
  }
  freeaddrinfo(res);
  // Set after the loop, so it replaces whatever status the failed attempts left behind.
  if (!client) ce->cf_stat = RPC_UNKNOWNHOST;
  return client;
}

// A client of the binder of this host, over the remembered transport.
CLIENT *local_binder() {
  const netconfig *nc = local_binder_nconf();
  if (!nc) {
    __ks_rpc_createerr()->cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  return binder_client(loopback_of(nc), nc, nullptr);
}

// The binder of this host reached over the entry's own transport: the binder converts addresses by the
// transport a request arrives on.
CLIENT *loopback_binder(const netconfig *nconf) {
  if (!nconf || !is_inet_family(nconf)) {
    __ks_rpc_createerr()->cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  return binder_client(loopback_of(nconf), nconf, nullptr);
}

void destroy(CLIENT *c) { CLNT_DESTROY(c); }

bool set_version(CLIENT *c, uint32_t vers) { return CLNT_CONTROL(c, CLSET_VERS, &vers); }

clnt_stat call(CLIENT *c, uint32_t proc, xdrproc_t xargs, void *args, xdrproc_t xres, void *res,
               timeval timeout = kTotalTimeout) {
  return CLNT_CALL(c, proc, xargs, args, xres, res, timeout);
}

// The binder answered but does not serve this version, so an older one is worth trying. A timeout
// or a send failure does not count.
bool version_refused(clnt_stat st) { return st == RPC_PROGVERSMISMATCH || st == RPC_PROGUNAVAIL; }

// Calls with version 4 and, when the binder refuses that version, with version 3.
clnt_stat call_v4_v3(CLIENT *c, uint32_t proc, xdrproc_t xargs, void *args, xdrproc_t xres, void *res,
                     timeval timeout = kTotalTimeout) {
  clnt_stat st = RPC_PROGVERSMISMATCH;
  for (uint32_t vers : {RPCBVERS4, RPCBVERS}) {
    // The version is changed on the existing client, which therefore stays at the last version
    // tried.
    set_version(c, vers);
    st = call(c, proc, xargs, args, xres, res, timeout);
    // Success ends the loop, and so does any failure other than a refusal, so an unreachable
    // binder does not cost a second timeout.
    if (!version_refused(st)) break;
  }
  return st;
}

// The binder could not be asked: status 14 with the call's error.
void binder_failed(CLIENT *c) {
  rpc_createerr *ce = __ks_rpc_createerr();
  // Needs a live client, so call this before destroy.
  CLNT_GETERR(c, &ce->cf_error);
  ce->cf_stat = RPC_PMAPFAILURE;
}

// A writable array because the rpcb fields are plain char pointers. It is shared and static, so it
// must never be freed.
char g_empty[] = "";

// Sets or unsets a registration with the binder of this host (version 4): the binder's answer, or 0 with the
// creation error set when it could not be asked.
bool_t change_registration(uint32_t proc, rpcb *parms) {
  CLIENT *c = local_binder();
  if (!c) return 0;
  bool_t result = 0;
  set_version(c, RPCBVERS4);
  if (call(c, proc, ks_xdrproc(xdr_ks_rpcb), parms, ks_xdrproc(xdr_bool), &result) != RPC_SUCCESS) {
    binder_failed(c);
    // Discards whatever the failed call may have left in result, so that failure reads as 0.
    result = 0;
  }
  destroy(c);
  return result;
}

}  // namespace

bool_t ks_rpcb_set(uint32_t prog, uint32_t vers, const netconfig *nconf, const netbuf *address) {
  rpc_createerr *ce = __ks_rpc_createerr();
  if (!nconf) {
    ce->cf_stat = RPC_UNKNOWNPROTO;
    return 0;
  }
  if (!address) {
    ce->cf_stat = RPC_UNKNOWNADDR;
    return 0;
  }
  // An address of the other family would be registered under this netid as if it were one of its own.
  ks_rpc_sockinfo si;
  // The order matters: si is filled only when the first test succeeds, and the length is checked
  // before sa_family is read.
  bool family_ok = ks_nconf2sockinfo(nconf, &si) && address->buf && address->len >= sizeof(sa_family_t) &&
                   static_cast<const sockaddr *>(address->buf)->sa_family == si.si_af;
  char *uaddr = family_ok ? ks_taddr2uaddr(nconf, address) : nullptr;
  if (!uaddr) {
    ce->cf_stat = RPC_N2AXLATEFAILURE;
    return 0;
  }
  // The strings are borrowed for the call. The cast is needed only because the struct has
  // non-const fields.
  rpcb parms{prog, vers, const_cast<char *>(nconf->nc_netid), uaddr, g_empty};
  bool_t result = change_registration(RPCBPROC_SET, &parms);
  std::free(uaddr);
  return result;
}

// Unlike ks_rpcb_set, this accepts a null entry and then sends g_empty as the netid.
bool_t ks_rpcb_unset(uint32_t prog, uint32_t vers, const netconfig *nconf) {
  rpcb parms{prog, vers, nconf ? const_cast<char *>(nconf->nc_netid) : g_empty, g_empty, g_empty};
  return change_registration(RPCBPROC_UNSET, &parms);
}

// Returns a new netbuf that the caller releases with ks_netbuf_free, or null. IPv4 over UDP or TCP
// asks the port mapper first; other transports, and hosts that refuse the port mapper version, go
// through the binder's GETADDR.
netbuf *ks_rpcb_findaddr(uint32_t prog, uint32_t vers, const netconfig *nconf, const char *host) {
  rpc_createerr *ce = __ks_rpc_createerr();
  if (!nconf) {
    ce->cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  // Aligned because the bytes are later read as a socket address.
  alignas(sockaddr_storage) char binder_bytes[kAddrRoom];
  netbuf binder{kAddrRoom, 0, binder_bytes};
  CLIENT *c = binder_client(host, nconf, &binder);
  if (!c) return nullptr;

  netbuf *found = nullptr;
  bool ask_binder = true;
  bool inet = std::strcmp(nconf->nc_protofmly, "inet") == 0;
  bool udp = nconf->nc_semantics == NC_TPI_CLTS && std::strcmp(nconf->nc_proto, "udp") == 0;
  bool tcp = (nconf->nc_semantics == NC_TPI_COTS || nconf->nc_semantics == NC_TPI_COTS_ORD) &&
             std::strcmp(nconf->nc_proto, "tcp") == 0;
  if (inet && (udp || tcp)) {
    // The port mapper answers for IPv4 with a port on the binder's own address.
    pmap parms{prog, vers, static_cast<uint32_t>(tcp ? IPPROTO_TCP : IPPROTO_UDP), 0};
    uint32_t port = 0;
    // Port mapper and binder share one program number, so the same client serves both once its
    // version is changed.
    set_version(c, PMAPVERS);
    clnt_stat st =
        call(c, PMAPPROC_GETPORT, ks_xdrproc(xdr_ks_pmap), &parms, ks_xdrproc(xdr_u_int32_t), &port);
    if (st == RPC_SUCCESS) {
      // A successful answer is final, even when it says that the program is not registered.
      ask_binder = false;
      // Port 0 is the port mapper's answer for an unknown program, and values above 65535 do not
      // fit the 16-bit port field.
      if (port == 0 || port > 0xffff) {
        ce->cf_stat = RPC_PROGNOTREGISTERED;
      } else if (binder.len >= sizeof(sockaddr_in)) {
        found = static_cast<netbuf *>(std::calloc(1, sizeof(netbuf)));
        sockaddr_in *sin = static_cast<sockaddr_in *>(std::calloc(1, sizeof(sockaddr_in)));
        if (found && sin) {
          std::memcpy(sin, binder.buf, sizeof(sockaddr_in));
          sin->sin_port = htons(static_cast<uint16_t>(port));
          found->buf = sin;
          found->len = found->maxlen = sizeof(sockaddr_in);
        } else {
          std::free(sin);
          std::free(found);
          found = nullptr;
          ce->cf_stat = RPC_SYSTEMERROR;
        }
      }
    } else if (!version_refused(st)) {
      // Only a refused version falls through to the binder protocol; after another failure the
      // same host is not asked again.
      ask_binder = false;
      binder_failed(c);
    }
  }

  if (ask_binder) {
    char *binder_uaddr = ks_taddr2uaddr(nconf, &binder);
    // Passes along the address at which the binder was reached.
    rpcb parms{prog, vers, const_cast<char *>(nconf->nc_netid), binder_uaddr ? binder_uaddr : g_empty,
               g_empty};
    char *uaddr = nullptr;
    clnt_stat st =
        call_v4_v3(c, RPCBPROC_GETADDR, ks_xdrproc(xdr_ks_rpcb), &parms, ks_xdrproc(xdr_wrapstring), &uaddr);
    if (st != RPC_SUCCESS) {
      binder_failed(c);
    } else if (!uaddr || !*uaddr) {
      ce->cf_stat = RPC_PROGNOTREGISTERED;
    } else if (!(found = ks_uaddr2taddr(nconf, uaddr))) {
      ce->cf_stat = RPC_N2AXLATEFAILURE;
    } else {
      // A universal address carries no scope id, so link-local IPv6 results take the one used to
      // reach the binder.
      ks_rpc_fixup_addr(found, &binder);
    }
    // The decoder allocated the answer. Its text is no longer needed, since found is a separate
    // netbuf.
    xdr_free(ks_xdrproc(xdr_wrapstring), &uaddr);
    std::free(binder_uaddr);
  }
  destroy(c);
  return found;
}

bool_t ks_rpcb_getaddr(uint32_t prog, uint32_t vers, const netconfig *nconf, netbuf *address,
                       const char *host) {
  netbuf *found = ks_rpcb_findaddr(prog, vers, nconf, host);
  if (!found) return 0;
  bool_t ok = 1;
  // The buffer is checked only after the lookup. One that is too small, such as 16 bytes for a
  // 28-byte IPv6 address, gives RPC_FAILED and is left unchanged.
  if (!address || !address->buf || address->maxlen < found->len) {
    __ks_rpc_createerr()->cf_stat = RPC_FAILED;
    ok = 0;
  } else {
    std::memcpy(address->buf, found->buf, found->len);
    address->len = found->len;
  }
  ks_netbuf_free(found);
  return ok;
}

rpcblist_ptr ks_rpcb_getmaps(const netconfig *nconf, const char *host) {
  CLIENT *c = binder_client(host, nconf, nullptr);
  if (!c) return nullptr;
  rpcblist_ptr head = nullptr;
  if (call_v4_v3(c, RPCBPROC_DUMP, ks_xdrproc(xdr_void), nullptr, ks_xdrproc(xdr_ks_rpcblist_ptr), &head) !=
      RPC_SUCCESS) {
    binder_failed(c);
    // A failed decode may have built part of the list, which is released here.
    xdr_free(ks_xdrproc(xdr_ks_rpcblist_ptr), &head);
  }
  destroy(c);
  return head;
}

// Has the remote binder call the procedure on the caller's behalf. When no client can be made the
// result is plain RPC_FAILED, with the reason in the creation error.
clnt_stat ks_rpcb_rmtcall(const netconfig *nconf, const char *host, uint32_t prog, uint32_t vers,
                          uint32_t proc, xdrproc_t xdrargs, void *argsp, xdrproc_t xdrres, void *resp,
                          timeval tout, netbuf *addr_ptr) {
  CLIENT *c = binder_client(host, nconf, nullptr);
  if (!c) return RPC_FAILED;
  rpcb_rmtcallargs args{prog, vers, proc, argsp, xdrargs};
  // The results are decoded straight into resp by the caller's filter; only the address text is
  // allocated for this function.
  rpcb_rmtcallres res{nullptr, 0, resp, xdrres};
  clnt_stat st = call_v4_v3(c, RPCBPROC_CALLIT, ks_xdrproc(xdr_ks_rpcb_rmtcallargs), &args,
                            ks_xdrproc(xdr_ks_rpcb_rmtcallres), &res, tout);
  // A missing, unconvertible or oversized address turns a successful call into a failure, although
  // resp has already been filled by then.
  if (st == RPC_SUCCESS && addr_ptr) {
    if (!res.addr || !*res.addr) {
      st = RPC_FAILED;
    } else if (netbuf *na = ks_uaddr2taddr(nconf, res.addr)) {
      if (!addr_ptr->buf || na->len > addr_ptr->maxlen) {
        st = RPC_FAILED;
      } else {
        std::memcpy(addr_ptr->buf, na->buf, na->len);
        addr_ptr->len = na->len;
      }
      ks_netbuf_free(na);
    } else {
      st = RPC_N2AXLATEFAILURE;
    }
  }
  // Releases the address text alone; what xdrres stored in resp remains the caller's.
  xdr_free(ks_xdrproc(xdr_wrapstring), &res.addr);
  destroy(c);
  return st;
}

// For a null or empty host the local clock answers and no binder is contacted. On failure *timep
// is left unchanged.
bool_t ks_rpcb_gettime(const char *host, time_t *timep) {
  if (!host || !*host) {
    time(timep);
    return 1;
  }
  rpc_createerr *ce = __ks_rpc_createerr();
  void *walk = ks_rpc_setconf("netpath");
  if (!walk) {
    ce->cf_stat = RPC_UNKNOWNPROTO;
    return 0;
  }
  // Cleared so that the end of the walk can tell whether an attempt recorded a reason; if none
  // did, RPC_UNKNOWNPROTO is reported.
  ce->cf_stat = RPC_SUCCESS;
  CLIENT *c = nullptr;
  while (!c) {
    const netconfig *nc = ks_rpc_getconf(walk);
    if (!nc) {
      if (ce->cf_stat == RPC_SUCCESS) ce->cf_stat = RPC_UNKNOWNPROTO;
      break;
    }
    // Moves on to the next transport until one yields a client. The time call itself is not
    // repeated on another transport when it fails.
    c = binder_client(host, nc, nullptr);
  }
  ks_rpc_endconf(walk);
  if (!c) return 0;
  uint32_t seconds = 0;
  clnt_stat st =
      call_v4_v3(c, RPCBPROC_GETTIME, ks_xdrproc(xdr_void), nullptr, ks_xdrproc(xdr_u_int32_t), &seconds);
  if (st != RPC_SUCCESS) binder_failed(c);
  destroy(c);
  if (st != RPC_SUCCESS) return 0;
  *timep = static_cast<time_t>(seconds);
  return 1;
}

// Asks this host's binder to do the conversion, unlike ks_taddr2uaddr, which needs no client. The
// text returned was allocated by the decoder and passes to the caller.
char *ks_rpcb_taddr2uaddr(const netconfig *nconf, const netbuf *taddr) {
  if (!taddr) {
    __ks_rpc_createerr()->cf_stat = RPC_UNKNOWNADDR;
    return nullptr;
  }
  CLIENT *c = loopback_binder(nconf);
  if (!c) return nullptr;
  char *uaddr = nullptr;
  if (call_v4_v3(c, RPCBPROC_TADDR2UADDR, ks_xdrproc(xdr_ks_netbuf), const_cast<netbuf *>(taddr),
                 ks_xdrproc(xdr_wrapstring), &uaddr) != RPC_SUCCESS) {
    binder_failed(c);
    xdr_free(ks_xdrproc(xdr_wrapstring), &uaddr);
  }
  destroy(c);
  return uaddr;
}

netbuf *ks_rpcb_uaddr2taddr(const netconfig *nconf, const char *uaddr) {
  if (!uaddr) {
    __ks_rpc_createerr()->cf_stat = RPC_UNKNOWNADDR;
    return nullptr;
  }
  CLIENT *c = loopback_binder(nconf);
  if (!c) return nullptr;
  // Zeroed so that the decoder finds no buffer and allocates one. If this allocation fails, no
  // call is made and null is returned.
  netbuf *taddr = static_cast<netbuf *>(std::calloc(1, sizeof(netbuf)));
  // The string filter takes the address of a char pointer, so the argument needs a variable of its
  // own.
  char *text = const_cast<char *>(uaddr);
  if (taddr && call_v4_v3(c, RPCBPROC_UADDR2TADDR, ks_xdrproc(xdr_wrapstring), &text,
                          ks_xdrproc(xdr_ks_netbuf), taddr) != RPC_SUCCESS) {
    binder_failed(c);
    // Releases what the decoder attached to the netbuf; the struct was allocated here and is freed
    // separately.
    xdr_free(ks_xdrproc(xdr_ks_netbuf), taddr);
    std::free(taddr);
    taddr = nullptr;
  }
  destroy(c);
  // The binder answers an address it cannot convert with an empty one.
  if (taddr && taddr->len == 0) {
    __ks_rpc_createerr()->cf_stat = RPC_N2AXLATEFAILURE;
    ks_netbuf_free(taddr);
    taddr = nullptr;
  }
  return taddr;
}

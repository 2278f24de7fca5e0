/*
 * Builds server transports in layers. ks_svc_create walks the entries of a network type and uses
 * ks_svc_tp_create for those without a transport yet; that one registers the program on what
 * ks_svc_tli_create returns, which opens, binds and listens as needed and picks the datagram or
 * stream implementation. The older TCP and UDP forms bind an IPv4 address first and then join the
 * same path. Throughout, a function closes a socket on failure only if it opened that socket
 * itself.
 */
#include "lib/tavrpcsvc/svc/svc_generic.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/bindresvport.h"
#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/rpcb_clnt.h"
#include "lib/tavrpcsvc/svc/svc_dg.h"
#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"

namespace {

constexpr unsigned kUdpDefaultSize = 8800;

// Transports made by ks_svc_create, reused by later calls for the same netid.
struct CreatedTransport {
  std::string netid;
  SVCXPRT *xprt;
};
// Guards g_created, both its creation on first use and its contents.
thr_mutex_t g_created_lock;
std::vector<CreatedTransport> *g_created = nullptr;

// getpeername succeeds only when the socket has a peer, which separates an accepted or connected
// stream from a listener.
bool is_connected(int fd) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  return getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &len) == 0;
}

// The port in host byte order, or 0 when the address cannot be read or is not an IP one.
unsigned short local_port(int fd) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) < 0) return 0;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
  return 0;
}

SVCXPRT *older_create(const char *netid, int fd, unsigned sendsize, unsigned recvsize) {
  const netconfig *nconf = ks_rpc_getconfip(netid);
  if (!nconf) {
    ks_svc_log("Could not get %s transport", netid);
    return nullptr;
  }
  bool made = false;
  if (fd == -1) {
    fd = ks_rpc_nconf2fd(nconf);
    if (fd == -1) {
      ks_svc_log("svc%s_create: could not open connection", netid);
      return nullptr;
    }
    made = true;
  }
  // A socket the program has bound already keeps its address: this bind then fails and is ignored.
  sockaddr_in sin;
  std::memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  ks_bindresvport(fd, &sin);
  // ks_svc_tli_create leaves an already bound socket as it is and does not make it listen, so a
  // TCP socket has to start listening here.
  if (nconf->nc_semantics == NC_TPI_COTS || nconf->nc_semantics == NC_TPI_COTS_ORD)
    ks_svc_listen(fd, SOMAXCONN, "ks_svc_com_create");
  SVCXPRT *xprt = ks_svc_tli_create(fd, nconf, nullptr, sendsize, recvsize);
  if (!xprt) {
    // ks_svc_tli_create was given a descriptor and so does not close it; one opened above is
    // closed here.
    if (made) close(fd);
    return nullptr;
  }
  // Read last, because ks_svc_tli_create may have done the binding.
  xprt->xp_port = local_port(fd);
  return xprt;
}

}  // namespace

int ks_svc_listen(int fd, int backlog, const char *caller) {
  if (listen(fd, backlog) == 0) return 0;
  // EINVAL alone is not final: the socket is then asked whether it is already listening, and if so
  // the call succeeds. Other errors are reported at once.
  if (errno != EINVAL) {
    ks_svc_log("%s: cannot listen (%d)", caller, errno);
    return -1;
  }
  int listening = 0;
  socklen_t len = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) < 0) {
    ks_svc_log("%s: cannot getsockopt (%d)", caller, errno);
    return -1;
  }
  if (listening) return 0;
  ks_svc_log("%s: cannot listen and not already listening", caller);
  return -1;
}

SVCXPRT *ks_svc_tli_create(int fd, const netconfig *nconf, const netbuf *bindaddr, unsigned sendsize,
                           unsigned recvsize) {
  bool made = false;
  ks_rpc_sockinfo si;
  if (fd == -1) {
    if (!nconf) {
      ks_svc_log("ks_svc_tli_create: invalid netconfig");
      return nullptr;
    }
    fd = ks_rpc_nconf2fd(nconf);
    if (fd == -1) {
      ks_svc_log("ks_svc_tli_create: could not open connection for %s", nconf->nc_netid);
      return nullptr;
    }
    made = true;
    // A new socket is described by its netconfig entry, a given one by asking the descriptor
    // itself.
    if (!ks_nconf2sockinfo(nconf, &si)) {
      close(fd);
      return nullptr;
    }
  } else if (!ks_fd2sockinfo(fd, &si)) {
    ks_svc_log("ks_svc_tli_create: could not get transport information");
    return nullptr;
  }
  // Shared exit for failures from here on; a caller's descriptor is left open.
  auto fail = [&]() -> SVCXPRT * {
    if (made) close(fd);
    return nullptr;
  };

  // A given socket that is already bound skips the whole block, listening included, so a connected
  // stream is never told to listen.
  if (made || !ks_rpc_is_bound(fd)) {
    if (bindaddr) {
      if (bind(fd, static_cast<const sockaddr *>(bindaddr->buf), bindaddr->len) < 0) {
        ks_svc_log("ks_svc_tli_create: could not bind to requested address");
        return fail();
      }
    } else if (ks_bindresvport_sa(fd, nullptr) < 0) {
      // When no reserved port can be had, a zeroed address with only the family set means any
      // interface and port 0, so the kernel picks a free port.
      sockaddr_storage any;
      std::memset(&any, 0, sizeof any);
      any.ss_family = static_cast<sa_family_t>(si.si_af);
      if (bind(fd, reinterpret_cast<sockaddr *>(&any), static_cast<socklen_t>(si.si_alen)) < 0) {
        ks_svc_log("ks_svc_tli_create: could not bind to anonymous port");
        return fail();
      }
    }
    if (si.si_socktype == SOCK_STREAM && ks_svc_listen(fd, SOMAXCONN, "ks_svc_tli_create") < 0) return fail();
  }

  SVCXPRT *xprt;
  switch (si.si_socktype) {
    case SOCK_STREAM:
      // A stream with a peer already carries calls, while one without is a listener that accepts
      // connections.
      xprt = is_connected(fd) ? ks_svc_fd_create(fd, sendsize, recvsize)
                              : ks_svc_vc_create(fd, sendsize, recvsize);
      break;
    case SOCK_DGRAM: xprt = ks_svc_dg_create(fd, sendsize, recvsize); break;
    default: ks_svc_log("ks_svc_tli_create: bad service type"); return fail();
  }
  if (!xprt) return fail();
  xprt->xp_type = si.si_socktype == SOCK_STREAM ? NC_TPI_COTS_ORD : NC_TPI_CLTS;
  if (nconf) {
    // The entry's names replace those set at creation. The old strings are freed first, and the
    // copies belong to the transport.
    std::free(xprt->xp_netid);
    xprt->xp_netid = strdup(nconf->nc_netid);
    std::free(xprt->xp_tp);
    xprt->xp_tp = nconf->nc_device ? strdup(nconf->nc_device) : nullptr;
  }
  return xprt;
}

SVCXPRT *ks_svc_tp_create(ks_dispatch_fn dispatch, uint32_t prog, uint32_t vers, const netconfig *nconf) {
  if (!nconf) {
    ks_svc_log("ks_svc_tp_create: invalid netconfig structure for prog %u vers %u", prog, vers);
    return nullptr;
  }
  SVCXPRT *xprt = ks_svc_tli_create(-1, nconf, nullptr, 0, 0);
  if (!xprt) return nullptr;
  // Removes an earlier binder entry for this program and version, so that a stale mapping does not
  // stand in the way of the new one.
  ks_rpcb_unset(prog, vers, nconf);
  if (!ks_svc_reg(xprt, prog, vers, dispatch, nconf)) {
    ks_svc_log("ks_svc_tp_create: Could not register prog %u vers %u on %s", prog, vers, nconf->nc_netid);
    // The transport was made here and nobody else holds it, so it goes away with the failed
    // registration.
    SVC_DESTROY(xprt);
    return nullptr;
  }
  return xprt;
}

// A failure on one entry does not stop the others: with two entries of which one fails, the result
// is 1. A result of 0 means that nothing was registered.
int ks_svc_create(ks_dispatch_fn dispatch, uint32_t prog, uint32_t vers, const char *nettype) {
  void *handle = ks_rpc_setconf(nettype);
  if (!handle) {
    ks_svc_log("ks_svc_create: unknown protocol");
    return 0;
  }
  int num = 0;
  while (const netconfig *nconf = ks_rpc_getconf(handle)) {
    // Held from the search to the push_back, so two threads cannot both create a transport for the
    // same netid.
    thr_mutex_lock(&g_created_lock);
    if (!g_created) g_created = new std::vector<CreatedTransport>;
    SVCXPRT *existing = nullptr;
    // At most one entry matches, since a netid is added only after this search found none.
    for (const CreatedTransport &c : *g_created)
      if (c.netid == nconf->nc_netid) existing = c.xprt;
    if (existing) {
      ks_rpcb_unset(prog, vers, nconf);
      if (ks_svc_reg(existing, prog, vers, dispatch, nconf))
        num++;
      else
        ks_svc_log("ks_svc_create: could not register prog %u vers %u on %s", prog, vers, nconf->nc_netid);
    } else if (SVCXPRT *xprt = ks_svc_tp_create(dispatch, prog, vers, nconf)) {
      g_created->push_back(CreatedTransport{nconf->nc_netid, xprt});
      num++;
    }
    thr_mutex_unlock(&g_created_lock);
  }
  ks_rpc_endconf(handle);
  return num;
}

SVCXPRT *ks_svctcp_create(int fd, unsigned sendsize, unsigned recvsize) {
  return older_create("tcp", fd, sendsize, recvsize);
}

SVCXPRT *ks_svcudp_bufcreate(int fd, unsigned sendsize, unsigned recvsize) {
  return older_create("udp", fd, sendsize, recvsize);
}

// Passing -1 opens a new socket, with the default size for both directions.
SVCXPRT *ks_svcudp_create(int fd) { return ks_svcudp_bufcreate(fd, kUdpDefaultSize, kUdpDefaultSize); }

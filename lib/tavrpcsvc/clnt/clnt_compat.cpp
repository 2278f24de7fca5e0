// The older creation functions over an IPv4 (or, in the _sockaddr forms, IPv6) address.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/tavrpcsvc/bindresvport.h"
#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/clnt/clnt_meter.h"
#include "lib/tavrpcsvc/clnt/clnt_perror.h"
#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/pmap_clnt.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/sysutl.h"

namespace {

// A connect that keeps finding the local address in use gets a new socket and port this many times.
constexpr int kConnectAttempts = 1024;

int new_socket(int family, int type) {
  int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  duvirad_sysutl_set_cloexec_other(fd, 1);
  if (family == AF_INET6) {
    int on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  ks_bindresvport_sa(fd, nullptr);
  return fd;
}

// A socket of ours for the client, or -1 with the creation error set.
int own_socket(int family, int type) {
  int fd = new_socket(family, type);
  if (fd < 0) ks_clnt_set_createerr(RPC_SYSTEMERROR, errno);
  return fd;
}

// A stream socket bound to a port of the dynamic range and connected to the server; -1 with the creation
// error set when that fails.
int connected_socket(const sockaddr *server, socklen_t len) {
  for (int attempt = 0; attempt < kConnectAttempts; attempt++) {
    int fd = own_socket(server->sa_family, SOCK_STREAM);
    if (fd < 0) return -1;
    int rc;
    do {
      rc = connect(fd, server, len);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return fd;
    int err = errno;
    close(fd);
    if (err != EADDRINUSE) {
      ks_clnt_set_createerr(RPC_SYSTEMERROR, err);
      return -1;
    }
  }
  ks_clnt_set_createerr(RPC_SYSTEMERROR, EADDRINUSE);
  return -1;
}

// The client over the socket; a socket made here is closed on destroy, or at once when creation fails.
CLIENT *finish(int fd, bool madefd, int *sockp, const char *netid, const sockaddr *server, socklen_t len,
               uint32_t prog, uint32_t vers, unsigned sendsz, unsigned recvsz) {
  const netconfig *nconf = ks_getnetconfigent(netid);
  netbuf addr{len, len, const_cast<sockaddr *>(server)};
  CLIENT *cl = nconf ? ks_clnt_tli_create(fd, nconf, &addr, prog, vers, sendsz, recvsz) : nullptr;
  if (!nconf) ks_clnt_set_createerr(RPC_UNKNOWNPROTO, 0);
  if (!madefd) return cl;
  if (cl) {
    CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
    *sockp = fd;
  } else {
    close(fd);
    *sockp = -1;
  }
  return cl;
}

// The server's address with its port, asked of the host's port mapper when it is 0; false with the
// creation error set when the transport is not configured or the port mapper does not know the program.
bool server_address(const sockaddr_in *raddr, const char *netid, int protocol, uint32_t prog, uint32_t vers,
                    sockaddr_in *server) {
  if (!ks_rpc_getconfip(netid)) {
    ks_clnt_set_createerr(RPC_UNKNOWNPROTO, 0);
    return false;
  }
  *server = *raddr;
  if (server->sin_port != 0) return true;
  uint16_t port = ks_pmap_getport(server, prog, vers, protocol);
  if (port == 0) return false;
  server->sin_port = htons(port);
  return true;
}

CLIENT *tcp_create(sockaddr_in *raddr, uint32_t prog, uint32_t vers, int *sockp, unsigned sendsz,
                   unsigned recvsz) {
  sockaddr_in server;
  if (!server_address(raddr, "tcp", IPPROTO_TCP, prog, vers, &server)) return nullptr;
  int fd = *sockp;
  bool madefd = fd < 0;
  if (madefd && (fd = connected_socket(reinterpret_cast<sockaddr *>(&server), sizeof server)) < 0)
    return nullptr;
  return finish(fd, madefd, sockp, "tcp", reinterpret_cast<sockaddr *>(&server), sizeof server, prog, vers,
                sendsz, recvsz);
}

CLIENT *udp_create(sockaddr_in *raddr, uint32_t prog, uint32_t vers, timeval wait, int *sockp,
                   unsigned sendsz, unsigned recvsz) {
  sockaddr_in server;
  if (!server_address(raddr, "udp", IPPROTO_UDP, prog, vers, &server)) return nullptr;
  int fd = *sockp;
  bool madefd = fd < 0;
  if (madefd && (fd = own_socket(AF_INET, SOCK_DGRAM)) < 0) return nullptr;
  CLIENT *cl = finish(fd, madefd, sockp, "udp", reinterpret_cast<sockaddr *>(&server), sizeof server, prog,
                      vers, sendsz, recvsz);
  if (cl) CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &wait);
  return cl;
}

// IPv6: the port must be known; the port mapper speaks IPv4 only.
CLIENT *ipv6_create(int type, sockaddr *raddr, uint32_t prog, uint32_t vers, int *sockp, unsigned sendsz,
                    unsigned recvsz) {
  sockaddr_in6 server;
  std::memcpy(&server, raddr, sizeof server);
  if (server.sin6_port == 0) {
    ks_clnt_set_createerr(RPC_UNKNOWNADDR, 0);
    return nullptr;
  }
  int fd = *sockp;
  bool madefd = fd < 0;
  if (madefd && (fd = own_socket(AF_INET6, type)) < 0) return nullptr;
  if (type == SOCK_STREAM) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return finish(fd, madefd, sockp, type == SOCK_STREAM ? "tcp6" : "udp6",
                reinterpret_cast<sockaddr *>(&server), sizeof server, prog, vers, sendsz, recvsz);
}

}  // namespace

CLIENT *ks_clnttcp_create(sockaddr_in *raddr, uint32_t prog, uint32_t vers, int *sockp, unsigned sendsz,
                          unsigned recvsz) {
  CLIENT *cl = tcp_create(raddr, prog, vers, sockp, sendsz, recvsz);
  ks_clnt_meter_tcp(prog, vers, cl);
  return cl;
}

CLIENT *ks_clntudp_bufcreate(sockaddr_in *raddr, uint32_t prog, uint32_t vers, timeval wait, int *sockp,
                             unsigned sendsz, unsigned recvsz) {
  CLIENT *cl = udp_create(raddr, prog, vers, wait, sockp, sendsz, recvsz);
  if (cl) ks_clnt_meter_udp(prog, vers, cl);
  return cl;
}

CLIENT *ks_clntudp_create(sockaddr_in *raddr, uint32_t prog, uint32_t vers, timeval wait, int *sockp) {
  return ks_clntudp_bufcreate(raddr, prog, vers, wait, sockp, 8800, 8800);
}

CLIENT *ks_clnttcp_create_sockaddr(sockaddr *raddr, uint32_t prog, uint32_t vers, int *sockp, unsigned sendsz,
                                   unsigned recvsz) {
  if (raddr && raddr->sa_family == AF_INET)
    return ks_clnttcp_create(reinterpret_cast<sockaddr_in *>(raddr), prog, vers, sockp, sendsz, recvsz);
  if (!raddr || raddr->sa_family != AF_INET6) {
    ks_clnt_set_createerr(RPC_UNKNOWNADDR, 0);
    return nullptr;
  }
  CLIENT *cl = ipv6_create(SOCK_STREAM, raddr, prog, vers, sockp, sendsz, recvsz);
  if (cl) ks_clnt_meter_tcp(prog, vers, cl);
  return cl;
}

CLIENT *ks_clntudp_create_sockaddr(sockaddr *raddr, uint32_t prog, uint32_t vers, timeval wait, int *sockp,
                                   unsigned sendsz, unsigned recvsz) {
  if (raddr && raddr->sa_family == AF_INET)
    return ks_clntudp_bufcreate(reinterpret_cast<sockaddr_in *>(raddr), prog, vers, wait, sockp, sendsz,
                                recvsz);
  if (!raddr || raddr->sa_family != AF_INET6) {
    ks_clnt_set_createerr(RPC_UNKNOWNADDR, 0);
    return nullptr;
  }
  CLIENT *cl = ipv6_create(SOCK_DGRAM, raddr, prog, vers, sockp, sendsz, recvsz);
  if (cl) {
    CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &wait);
    ks_clnt_meter_udp(prog, vers, cl);
  }
  return cl;
}

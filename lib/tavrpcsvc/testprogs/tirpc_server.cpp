// An outside ONC RPC server on the system's library (libtirpc), for the tests of our clients: it serves the
// test program over TCP and UDP on 127.0.0.1 and ::1, all four on one port, without any binder, writes
// "port=%u;pid=%d;" on standard output and runs its service loop until it is killed.
//
// Program 0x20031855, versions 1 and 2. Procedures: 0 null; 1 echo a string; 2 echo an array of ints (at
// most 1024); 6 answer with the given number of opaque bytes (i % 251); others PROC_UNAVAIL.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

constexpr unsigned long kProgram = 0x20031855;

struct IntArray {
  u_int len;
  int *values;
};

bool_t xdr_int_array(XDR *xdrs, IntArray *a) {
  return xdr_array(xdrs, reinterpret_cast<char **>(&a->values), &a->len, 1024, sizeof(int),
                   reinterpret_cast<xdrproc_t>(xdr_int));
}

struct Blob {
  u_int len;
  char *bytes;
};

bool_t xdr_blob(XDR *xdrs, Blob *b) { return xdr_bytes(xdrs, &b->bytes, &b->len, ~0u); }

template <class T>
xdrproc_t proc(bool_t (*f)(XDR *, T *)) {
  return reinterpret_cast<xdrproc_t>(f);
}

void dispatch(svc_req *rq, SVCXPRT *xprt) {
  switch (rq->rq_proc) {
    case 0: svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_void), nullptr); return;
    case 1: {
      char *text = nullptr;
      if (!svc_getargs(xprt, proc(xdr_wrapstring), reinterpret_cast<char *>(&text))) {
        svcerr_decode(xprt);
        return;
      }
      svc_sendreply(xprt, proc(xdr_wrapstring), reinterpret_cast<char *>(&text));
      svc_freeargs(xprt, proc(xdr_wrapstring), reinterpret_cast<char *>(&text));
      return;
    }
    case 2: {
      IntArray a{0, nullptr};
      if (!svc_getargs(xprt, proc(xdr_int_array), reinterpret_cast<char *>(&a))) {
        svc_freeargs(xprt, proc(xdr_int_array), reinterpret_cast<char *>(&a));
        svcerr_decode(xprt);
        return;
      }
      svc_sendreply(xprt, proc(xdr_int_array), reinterpret_cast<char *>(&a));
      svc_freeargs(xprt, proc(xdr_int_array), reinterpret_cast<char *>(&a));
      return;
    }
    case 6: {
      int n = 0;
      if (!svc_getargs(xprt, proc(xdr_int), reinterpret_cast<char *>(&n)) || n < 0 || n > (1 << 20)) {
        svcerr_decode(xprt);
        return;
      }
      std::vector<char> bytes(static_cast<size_t>(n));
      for (int i = 0; i < n; i++) bytes[static_cast<size_t>(i)] = static_cast<char>(i % 251);
      Blob b{static_cast<u_int>(n), bytes.data()};
      svc_sendreply(xprt, proc(xdr_blob), reinterpret_cast<char *>(&b));
      return;
    }
    default: svcerr_noproc(xprt); return;
  }
}

int bound_socket(int family, int type, unsigned short port) {
  int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc;
  if (family == AF_INET6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  }
  if (rc < 0 || (type == SOCK_STREAM && listen(fd, SOMAXCONN) < 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

unsigned short port_of(int fd) {
  sockaddr_in6 a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  return ntohs(a.sin6_port);
}

}  // namespace

int main() {
  // The kernel picks the port of the first socket; the other three must get the same one.
  for (int attempt = 0; attempt < 50; attempt++) {
    int tcp6 = bound_socket(AF_INET6, SOCK_STREAM, 0);
    if (tcp6 < 0) break;
    unsigned short port = port_of(tcp6);
    int tcp4 = bound_socket(AF_INET, SOCK_STREAM, port);
    int udp6 = bound_socket(AF_INET6, SOCK_DGRAM, port);
    int udp4 = bound_socket(AF_INET, SOCK_DGRAM, port);
    if (tcp4 < 0 || udp6 < 0 || udp4 < 0) {
      for (int fd : {tcp6, tcp4, udp6, udp4})
        if (fd >= 0) close(fd);
      continue;
    }
    SVCXPRT *xprts[] = {svc_vc_create(tcp6, 0, 0), svc_vc_create(tcp4, 0, 0), svc_dg_create(udp6, 0, 0),
                        svc_dg_create(udp4, 0, 0)};
    for (SVCXPRT *x : xprts) {
      if (!x || !svc_reg(x, kProgram, 1, dispatch, nullptr) || !svc_reg(x, kProgram, 2, dispatch, nullptr)) {
        std::fprintf(stderr, "cannot register the test program\n");
        return 1;
      }
    }
    std::printf("port=%u;pid=%d;\n", port, static_cast<int>(getpid()));
    std::fflush(stdout);
    svc_run();
    return 0;
  }
  std::fprintf(stderr, "no common port for the four sockets\n");
  return 1;
}

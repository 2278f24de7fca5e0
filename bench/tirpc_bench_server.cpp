// The reference server of the benchmark on the system's ONC RPC library (libtirpc): the same program,
// versions and procedures 0 to 2 as the runtime's test server, served by libtirpc's own loop on one thread.
// Writes "port=%u;pid=%d;" once it listens on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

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

void dispatch(svc_req *rq, SVCXPRT *xprt) {
  switch (rq->rq_proc) {
    case 0: svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_void), nullptr); return;
    case 1: {
      char *text = nullptr;
      if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char *>(&text))) {
        svcerr_decode(xprt);
        return;
      }
      svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char *>(&text));
      svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char *>(&text));
      return;
    }
    case 2: {
      IntArray a{0, nullptr};
      if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_int_array), reinterpret_cast<char *>(&a))) {
        svcerr_decode(xprt);
        return;
      }
      svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_int_array), reinterpret_cast<char *>(&a));
      svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(xdr_int_array), reinterpret_cast<char *>(&a));
      return;
    }
    default: svcerr_noproc(xprt); return;
  }
}

}  // namespace

int main() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) < 0 || listen(fd, SOMAXCONN) < 0) {
    std::perror("listen");
    return 1;
  }
  socklen_t len = sizeof sin;
  getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
  SVCXPRT *xprt = svctcp_create(fd, 8192, 8192);
  if (!xprt || !svc_register(xprt, kProgram, 1, dispatch, 0)) {
    std::fprintf(stderr, "cannot register\n");
    return 1;
  }
  std::printf("port=%u;pid=%d;\n", ntohs(sin.sin_port), static_cast<int>(getpid()));
  std::fflush(stdout);
  svc_run();
  return 0;
}

// An outside ONC RPC server on the system's library (libtirpc), for the tests of our clients: it serves the
// test program over TCP and UDP on 127.0.0.1 and ::1, all four on one port, without any binder, writes
// "port=%u;pid=%d;" on standard output and runs its service loop until it is killed.
//
// Program 0x20031855, versions 1 and 2. Procedures: 0 null; 1 echo a string; 2 echo an array of ints (at
// most 1024); 6 answer with the given number of opaque bytes (i % 251); others PROC_UNAVAIL.
#include <rpc/rpc.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "lib/tavrpcsvc/testprogs/loopback_socket.h"
#include "lib/tavrpcsvc/testprogs/tirpc_program.h"

namespace {

using loopback::bound_socket;
using loopback::port_of;
using tirpc_program::kProgram;
using tirpc_program::proc;

struct Blob {
  u_int len;
  char *bytes;
};

bool_t xdr_blob(XDR *xdrs, Blob *b) { return xdr_bytes(xdrs, &b->bytes, &b->len, ~0u); }

void dispatch(svc_req *rq, SVCXPRT *xprt) {
  if (tirpc_program::serve_echo_procedures(rq, xprt)) return;
  switch (rq->rq_proc) {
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

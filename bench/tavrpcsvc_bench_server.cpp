// The benchmark's server on the runtime: the same program and procedures 0 to 2 as the libtirpc reference
// server, on 127.0.0.1, served by the worker pool as the change-request server runs it (16 workers).
// Writes "port=%u;pid=%d;" once it listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/svc/svc_generic.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/svc/svc_run.h"
#include "lib/tavrpcsvc/testprogs/loopback_socket.h"

namespace {

constexpr uint32_t kProgram = 0x20031855;

struct IntArray {
  unsigned len;
  int *values;
};

// Handles decoding, encoding and freeing alike, as the XDR handle's operation says. An array of
// more than 1024 elements is refused; one of 3 ints takes 16 bytes on the wire, a 4-byte count and
// 3 times 4.
bool_t xdr_int_array(XDR *xdrs, IntArray *a) {
  return xdr_array(xdrs, reinterpret_cast<char **>(&a->values), &a->len, 1024, sizeof(int),
                   ks_xdrproc(xdr_int));
}

void dispatch(svc_req *rq, SVCXPRT *xprt) {
  switch (rq->rq_proc) {
    case 0: ks_svc_sendreply(xprt, ks_xdrproc(xdr_void), nullptr); return;
    case 1: {
      // Must start null: the XDR decoder then allocates the string itself instead of writing
      // through the pointer.
      char *text = nullptr;
      if (!svc_getargs(xprt, ks_xdrproc(xdr_wrapstring), &text)) {
        ks_svcerr_decode(xprt);
      } else {
        ks_svc_sendreply(xprt, ks_xdrproc(xdr_wrapstring), &text);
      }
      // Runs after a failed decode too, which may have allocated already, and only after the
      // reply, which is encoded from this same memory.
      svc_freeargs(xprt, ks_xdrproc(xdr_wrapstring), &text);
      return;
    }
    case 2: {
      // Null values make xdr_array allocate room for the decoded count.
      IntArray a{0, nullptr};
      if (!svc_getargs(xprt, ks_xdrproc(xdr_int_array), &a)) {
        ks_svcerr_decode(xprt);
      } else {
        ks_svc_sendreply(xprt, ks_xdrproc(xdr_int_array), &a);
      }
      svc_freeargs(xprt, ks_xdrproc(xdr_int_array), &a);
      return;
    }
    default: ks_svcerr_noproc(xprt); return;
  }
}

}  // namespace

int main() {
  int threaded = 1;
  ks_rpc_control(KS_RPC_SET_THREADED, &threaded);
  int fd = loopback::bound_socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    std::perror("listen");
    return 1;
  }
  SVCXPRT *xprt = ks_svctcp_create(fd, 8192, 8192);
  // Registered before the port is announced, so a client that has read the line finds the program
  // in place.
  if (!xprt || !ks_svc_register(xprt, kProgram, 1, dispatch, 0)) {
    std::fprintf(stderr, "cannot register\n");
    return 1;
  }
  std::printf("port=%u;pid=%d;\n", loopback::port_of(fd), static_cast<int>(getpid()));
  // Stdout into a pipe is fully buffered; without the flush the line would stay here while
  // ks_svc_run serves.
  std::fflush(stdout);
  ks_svc_run();
  return 0;
}

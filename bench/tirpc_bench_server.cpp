// The reference server of the benchmark on the system's ONC RPC library (libtirpc): the same program,
// versions and procedures 0 to 2 as the runtime's test server, served by libtirpc's own loop on one thread.
// Writes "port=%u;pid=%d;" once it listens on 127.0.0.1.
#include <rpc/rpc.h>
#include <unistd.h>

#include <cstdio>

#include "lib/tavrpcsvc/testprogs/loopback_socket.h"
#include "lib/tavrpcsvc/testprogs/tirpc_program.h"

namespace {

void dispatch(svc_req *rq, SVCXPRT *xprt) {
  if (!tirpc_program::serve_echo_procedures(rq, xprt)) svcerr_noproc(xprt);
}

}  // namespace

int main() {
  int fd = loopback::bound_socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    std::perror("listen");
    return 1;
  }
  SVCXPRT *xprt = svctcp_create(fd, 8192, 8192);
  if (!xprt || !svc_register(xprt, tirpc_program::kProgram, 1, dispatch, 0)) {
    std::fprintf(stderr, "cannot register\n");
    return 1;
  }
  std::printf("port=%u;pid=%d;\n", loopback::port_of(fd), static_cast<int>(getpid()));
  std::fflush(stdout);
  svc_run();
  return 0;
}

// The reference server of the get benchmark on the system's ONC RPC library (libtirpc): procedure 19 of the
// version-control program takes a path and a chunk size (a text and an int) and answers the file's contents
// in the form the version-control server's get uses: FALSE, then chunks of FALSE, a byte count and the bytes,
// the last one shorter than the chunk size. One buffer of the chunk size serves the whole reply, the file is
// read in order, and libtirpc's own loop serves one call at a time. Writes "port=%u;pid=%d;" once it listens
// on 127.0.0.1. Its record buffers are 8 KiB each way, as the servers of this tree and the null-call
// reference have them.
#include <rpc/rpc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "lib/tavrpcsvc/testprogs/loopback_socket.h"

namespace {

constexpr rpcprog_t kProgram = 0x20031855;
constexpr rpcproc_t kGet = 19;
constexpr int kMostChunk = 16 * 1024 * 1024;

struct GetRequest {
  char* path = nullptr;
  int chunk_size = 0;
};

bool_t xdr_get_request(XDR* xdrs, GetRequest* request) {
  return xdr_string(xdrs, &request->path, 4096) && xdr_int(xdrs, &request->chunk_size);
}

// Encoding only: streams the file named by the request.
bool_t xdr_get_reply(XDR* xdrs, GetRequest* request) {
  if (xdrs->x_op != XDR_ENCODE) return TRUE;
  bool_t flag = FALSE;
  if (!xdr_bool(xdrs, &flag)) return FALSE;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(request->path, "rb"), std::fclose);
  if (!file) return FALSE;
  std::unique_ptr<char[]> buffer(new char[request->chunk_size]);
  for (;;) {
    const size_t count = std::fread(buffer.get(), 1, static_cast<size_t>(request->chunk_size), file.get());
    if (std::ferror(file.get())) return FALSE;
    u_int length = static_cast<u_int>(count);
    char* bytes = buffer.get();
    if (!xdr_bool(xdrs, &flag) || !xdr_bytes(xdrs, &bytes, &length, static_cast<u_int>(kMostChunk)))
      return FALSE;
    if (count < static_cast<size_t>(request->chunk_size)) return TRUE;
  }
}

void dispatch(svc_req* rq, SVCXPRT* xprt) {
  if (rq->rq_proc == NULLPROC) {
    svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_void), nullptr);
    return;
  }
  if (rq->rq_proc != kGet) {
    svcerr_noproc(xprt);
    return;
  }
  GetRequest request;
  if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_get_request), reinterpret_cast<char*>(&request)) ||
      request.chunk_size < 1 || request.chunk_size > kMostChunk) {
    svcerr_decode(xprt);
  } else {
    svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_get_reply), reinterpret_cast<char*>(&request));
  }
  svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(xdr_get_request), reinterpret_cast<char*>(&request));
}

}  // namespace

int main() {
  int fd = loopback::bound_socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    std::perror("listen");
    return 1;
  }
  SVCXPRT* xprt = svctcp_create(fd, 8192, 8192);
  if (!xprt || !svc_register(xprt, kProgram, 1, dispatch, 0)) {
    std::fprintf(stderr, "cannot register\n");
    return 1;
  }
  std::printf("port=%u;pid=%d;\n", loopback::port_of(fd), static_cast<int>(getpid()));
  std::fflush(stdout);
  svc_run();
  return 0;
}

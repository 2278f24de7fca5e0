/*
 * Prints the handshake line, and starts the serving threads or reports on standard error why they
 * did not start.
 */
#include "server/tav/common/handshake.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/tavrpcsvc/svc/svc_run.h"

namespace TavCommon {

void write_handshake(int port) {
  printf("port=%u;pid=%d;\n", static_cast<unsigned>(port), static_cast<int>(getpid()));
  // Standard output is normally fully buffered on a pipe, so an unflushed line could stay in
  // memory.
  fflush(stdout);
}

const char* program_name(const char* path) {
  const char* slash = path != nullptr ? strrchr(path, '/') : nullptr;
  return slash != nullptr ? slash + 1 : (path != nullptr ? path : "server");
}

bool start_serving_threads(const char* program) {
  if (ks_svc_start()) return true;
  // Saved first, because the calls below may change errno.
  const int error = errno;
  int workers = 0;
  ks_rpc_control(KS_RPC_GET_WORKERS, &workers);
  fprintf(stderr, "%s: cannot start the %d worker threads that serve calls: %s\n", program_name(program),
          workers, strerror(error));
  fflush(stderr);
  return false;
}

}  // namespace TavCommon

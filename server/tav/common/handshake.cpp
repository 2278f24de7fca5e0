#include "server/tav/common/handshake.h"

#include <unistd.h>
#include <cstdio>

namespace TavCommon {

void write_handshake(int port) {
  printf("port=%u;pid=%d;\n", static_cast<unsigned>(port), static_cast<int>(getpid()));
  fflush(stdout);
}

}  // namespace TavCommon

// What runs before the handshake line: a worker pool that cannot be started is named with its reason, so
// that the server ends instead of telling its launcher it serves.
#include "server/tav/common/handshake.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include "lib/tavrpcsvc/svc/svc_run.h"

namespace {

TEST(StartServingThreads, WorkersThatCannotStartAreNamedWithTheirReason) {
  EXPECT_EXIT(
      {
        int threaded = 1;
        ks_rpc_control(KS_RPC_SET_THREADED, &threaded);
        int workers = 4;
        ks_rpc_control(KS_RPC_SET_WORKERS, &workers);
        // Every thread made from now on asks for a stack as large as the address space.
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t{1} << 47);
        pthread_setattr_default_np(&huge);
        _exit(TavCommon::start_serving_threads("/opt/tav/bin/server") ? 0 : 255);
      },
      ::testing::ExitedWithCode(255), "^server: cannot start the 4 worker threads that serve calls: .+\n$");
}

}  // namespace

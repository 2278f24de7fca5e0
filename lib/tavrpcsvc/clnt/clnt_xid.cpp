/*
 * Mixes process id, clock and a counter into starting ids, so connection clients created within
 * the same microsecond still get different ones.
 */
#include "lib/tavrpcsvc/clnt/clnt_xid.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<uint32_t> g_vc_counter{0};
}  // namespace

uint32_t ks_clnt_dg_first_xid() {
  timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<uint32_t>(getpid()) ^ static_cast<uint32_t>(now.tv_sec) ^
         static_cast<uint32_t>(now.tv_usec);
}

uint32_t ks_clnt_vc_first_xid() { return ks_clnt_dg_first_xid() ^ ++g_vc_counter; }

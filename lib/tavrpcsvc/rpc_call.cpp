/*
 * Makes remote calls through one cached client per thread, so no locking is needed around the
 * cache. A call with the same key reuses the client; otherwise the old one is destroyed and a new
 * one created first.
 */
#include "lib/tavrpcsvc/rpc_call.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "lib/tavrpcsvc/clnt/clnt_generic.h"
#include "lib/tavrpcsvc/sysutl.h"

namespace {

constexpr size_t kHostMax = 63;
constexpr size_t kNettypeMax = 31;
constexpr timeval kRetryTimeout{5, 0};
constexpr timeval kTotalTimeout{25, 0};

struct CachedClient {
  CLIENT *client = nullptr;
  bool valid = false;
  // After a fork the child sees another process id and makes its own client instead of sharing the
  // parent's socket.
  pid_t pid = 0;
  uint32_t prog = 0;
  uint32_t vers = 0;
  std::string host;
  std::string nettype;

  void drop() {
    if (client) CLNT_DESTROY(client);
    client = nullptr;
    valid = false;
  }
  ~CachedClient() { drop(); }
};

thread_local CachedClient t_cached;

}  // namespace

clnt_stat ks_rpc_call(const char *host, uint32_t prog, uint32_t vers, uint32_t proc, xdrproc_t inproc,
                      void *in, xdrproc_t outproc, void *out, const char *nettype) {
  if (!nettype || !*nettype) nettype = "netpath";
  CachedClient &rc = t_cached;
  // A null host could be neither compared with the cached string nor stored in it.
  if (!host) host = "";
  bool same = rc.valid && rc.pid == getpid() && rc.prog == prog && rc.vers == vers && rc.host == host &&
              rc.nettype == nettype;
  if (!same) {
    rc.drop();
    rc.client = ks_clnt_create(host, prog, vers, nettype);
    // drop has already cleared valid, so after a failed creation the next call tries again.
    if (!rc.client) return __ks_rpc_createerr()->cf_stat;
    timeval retry = kRetryTimeout;
    CLNT_CONTROL(rc.client, CLSET_RETRY_TIMEOUT, &retry);
    int fd = -1;
    if (CLNT_CONTROL(rc.client, CLGET_FD, &fd)) duvirad_sysutl_set_cloexec_other(fd, 1);
    rc.pid = getpid();
    rc.prog = prog;
    rc.vers = vers;
    // Names longer than the cache keeps are served but not kept for the next call.
    rc.valid = std::strlen(host) <= kHostMax && std::strlen(nettype) <= kNettypeMax;
    rc.host = host;
    rc.nettype = nettype;
  }
  clnt_stat st = CLNT_CALL(rc.client, proc, inproc, in, outproc, out, kTotalTimeout);
  // A client whose names are too long to keep is destroyed here even after success, so it serves
  // one call.
  if (st != RPC_SUCCESS || !rc.valid) rc.drop();
  return st;
}

int ks_callrpc(const char *host, uint32_t prog, uint32_t vers, uint32_t proc, xdrproc_t inproc, void *in,
               xdrproc_t outproc, void *out) {
  return ks_rpc_call(host, prog, vers, proc, inproc, in, outproc, out, "udp");
}

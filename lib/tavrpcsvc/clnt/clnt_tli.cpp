// A client on a socket, or on a new socket made for a netconfig entry.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/tavrpcsvc/bindresvport.h"
#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/clnt/clnt_perror.h"
#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/sysutl.h"

namespace {

// The netconfig entry decides when there is one; otherwise the socket's address family does.
bool is_inet(const netconfig *nconf, int family) {
  if (nconf) return !std::strcmp(nconf->nc_protofmly, "inet") || !std::strcmp(nconf->nc_protofmly, "inet6");
  return family == AF_INET || family == AF_INET6;
}

}  // namespace

CLIENT *ks_clnt_tli_create(int fd, const netconfig *nconf, const netbuf *svcaddr, uint32_t prog,
                           uint32_t vers, unsigned sendsz, unsigned recvsz) {
  // Marks a socket made here, which is closed on failure and later handed to the client; a
  // caller's own socket is left open.
  bool madefd = false;
  if (fd == -1) {
    if (!nconf) {
      ks_clnt_set_createerr(RPC_UNKNOWNPROTO, 0);
      return nullptr;
    }
    fd = ks_rpc_nconf2fd(nconf);
    if (fd == -1) {
      ks_clnt_set_createerr(RPC_SYSTEMERROR, errno);
      return nullptr;
    }
    madefd = true;
    duvirad_sysutl_set_cloexec_other(fd, 1);
    // The result is ignored, so creation goes on even when the bind fails.
    ks_bindresvport_sa(fd, nullptr);
  }
  auto fail = [&](clnt_stat st, int posix_errno) -> CLIENT * {
    // RPC_SUCCESS means the error has been recorded already and must not be overwritten.
    if (st != RPC_SUCCESS) ks_clnt_set_createerr(st, posix_errno);
    if (madefd) close(fd);
    return nullptr;
  };

  ks_rpc_sockinfo si;
  if (!ks_fd2sockinfo(fd, &si)) return fail(RPC_UNKNOWNPROTO, 0);
  // The address must at least hold its family, which the next check reads.
  if (!svcaddr || !svcaddr->buf || svcaddr->len < sizeof(sa_family_t)) return fail(RPC_UNKNOWNADDR, 0);
  if (static_cast<const sockaddr *>(svcaddr->buf)->sa_family != si.si_af) return fail(RPC_UNKNOWNHOST, 0);

  CLIENT *cl;
  switch (si.si_socktype) {
    case SOCK_STREAM:
      if (is_inet(nconf, si.si_af)) {
        int on = 1;
        // Lets small calls go out at once, without being held back for an earlier acknowledgement.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
      cl = ks_clnt_vc_create(fd, svcaddr, prog, vers, sendsz, recvsz);
      break;
    case SOCK_DGRAM: cl = ks_clnt_dg_create(fd, svcaddr, prog, vers, sendsz, recvsz); break;
    default: return fail(RPC_UNKNOWNPROTO, 0);
  }
  // The creation function has set the creation error.
  if (!cl) return fail(RPC_SUCCESS, 0);

  const char *netid = nconf ? nconf->nc_netid : ks_rpc_netid_of(si.si_af, si.si_proto);
  cl->cl_netid = strdup(netid ? netid : "");
  cl->cl_tp = strdup(nconf && nconf->nc_device ? nconf->nc_device : "");
  if (!cl->cl_netid || !cl->cl_tp) {
    // A failed strdup leaves null, which free accepts. The client has not been told to close the
    // socket yet, so that is left to fail.
    CLNT_DESTROY(cl);
    return fail(RPC_SYSTEMERROR, ENOMEM);
  }
  if (madefd) CLNT_CONTROL(cl, CLSET_FD_CLOSE, nullptr);
  return cl;
}

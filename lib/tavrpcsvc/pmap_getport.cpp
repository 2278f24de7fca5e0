/*
 * Asks the port mapper of a host, over UDP, for the port of a registered program. The caller's
 * address serves as the server address: its port is set to the mapper's for the call and cleared
 * on the way out, also when no client could be made.
 */
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "lib/tavrpcsvc/bindresvport.h"
#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/clnt/clnt_perror.h"
#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/pmap_clnt.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace {

constexpr unsigned kBufferSize = 400;
const timeval kRetryTimeout = {5, 0};
const timeval kTotalTimeout = {60, 0};

bool_t xdr_port(XDR *xdrs, uint16_t *port) { return xdr_u_int16_t(xdrs, port); }

}  // namespace

uint16_t ks_pmap_getport(sockaddr_in *address, uint32_t prog, uint32_t vers, uint32_t protocol) {
  uint16_t port = 0;
  rpc_createerr *ce = __ks_rpc_createerr();
  address->sin_port = htons(PMAPPORT);
  // The port mapper's client is made directly: it is no creation the client programs meter.
  netbuf server{sizeof *address, sizeof *address, address};
  CLIENT *client = ks_clnt_tli_create(-1, ks_getnetconfigent("udp"), &server, PMAPPROG, PMAPVERS, kBufferSize,
                                      kBufferSize);
  if (client) {
    CLNT_CONTROL(client, CLSET_RETRY_TIMEOUT, const_cast<timeval *>(&kRetryTimeout));
    pmap parms{prog, vers, protocol, 0};
    clnt_stat st = CLNT_CALL(client, PMAPPROC_GETPORT, ks_xdrproc(xdr_ks_pmap), &parms, ks_xdrproc(xdr_port),
                             &port, kTotalTimeout);
    if (st != RPC_SUCCESS) {
      ce->cf_stat = RPC_PMAPFAILURE;
      // The error is copied out while the client still exists, since CLNT_DESTROY follows.
      CLNT_GETERR(client, &ce->cf_error);
      port = 0;
    } else if (port == 0) {
      // The mapper answers 0 for a program it does not know, so a call that succeeded can still be
      // a failed look-up.
      ce->cf_stat = RPC_PROGNOTREGISTERED;
    }
    CLNT_DESTROY(client);
  }
  address->sin_port = 0;
  return port;
}

/*
 * Builds client handles that carry a unix credential. The create function fills the parameter
 * struct, encodes it through the filter into a stack buffer and passes the bytes on to the shared
 * credential code; the default form calls it with the local host name.
 */
#include "lib/tavrpcsvc/auth_unix.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lib/tavrpcsvc/auth_cred.h"
#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

bool_t xdr_ks_authunix_parms(XDR *xdrs, authunix_parms *p) {
  return xdr_u_int32_t(xdrs, &p->aup_time) && xdr_string(xdrs, &p->aup_machname, MAX_MACHINE_NAME) &&
         xdr_int(xdrs, &p->aup_uid) && xdr_int(xdrs, &p->aup_gid) &&
         xdr_array(xdrs, reinterpret_cast<char **>(&p->aup_gids), &p->aup_len, NGRPS, sizeof(int),
                   ks_xdrproc(xdr_int));
}

AUTH *ks_authunix_create(const char *machine, int uid, int gid, int count, const int *gids) {
  authunix_parms aup;
  aup.aup_time = static_cast<uint32_t>(std::time(nullptr));
  aup.aup_machname = const_cast<char *>(machine);
  aup.aup_uid = uid;
  aup.aup_gid = gid;
  // Clamped to 0..16 so the filter's array limit cannot reject the list: -1 becomes 0 and 20
  // becomes 16.
  aup.aup_len = count < 0 ? 0u : count > static_cast<int>(NGRPS) ? NGRPS : static_cast<unsigned>(count);
  aup.aup_gids = const_cast<int *>(gids);

  char encoded[MAX_AUTH_BYTES];
  XDR xdrs;
  xdrmem_create(&xdrs, encoded, sizeof encoded, XDR_ENCODE);
  if (!xdr_ks_authunix_parms(&xdrs, &aup)) std::abort();
  unsigned len = XDR_GETPOS(&xdrs);
  XDR_DESTROY(&xdrs);
  return ks_auth_cred_create(AUTH_UNIX, encoded, len, "ks_authunix_create: out of memory",
                             "auth_none.c - Fatal marshalling problem", kAuthCredMarshalSize);
}

AUTH *ks_authunix_create_default() {
  char machname[MAX_MACHINE_NAME + 1];
  if (gethostname(machname, MAX_MACHINE_NAME) == -1) std::abort();
  // A name cut by gethostname may lack its terminator, so the byte held back from the call
  // supplies it.
  machname[MAX_MACHINE_NAME] = 0;
  return ks_authunix_create(machname, 0, 0, 0, nullptr);
}

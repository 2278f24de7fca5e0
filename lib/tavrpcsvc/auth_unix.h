// The unix authentication flavour (AUTH_SYS): credential filter and client handles.
#ifndef TAVRPCSVC_AUTH_UNIX_H
#define TAVRPCSVC_AUTH_UNIX_H

#include <cstdint>

#include "lib/tavrpcsvc/auth.h"

constexpr unsigned MAX_MACHINE_NAME = 255;
constexpr unsigned NGRPS = 16;

struct authunix_parms {
  uint32_t aup_time;
  char *aup_machname;
  int aup_uid;
  int aup_gid;
  unsigned aup_len;
  int *aup_gids;
};

// Time, machine name of at most 255 bytes, uid, gid and at most 16 group ids.
bool_t xdr_ks_authunix_parms(XDR *, authunix_parms *);

// A handle whose credential carries the current time and at most the first 16 group ids. Null when memory
// runs out ("ks_authunix_create: out of memory").
AUTH *ks_authunix_create(const char *machine, int uid, int gid, int count, const int *gids);
// The same for this host with uid 0, gid 0 and no groups.
AUTH *ks_authunix_create_default();

#endif  // TAVRPCSVC_AUTH_UNIX_H

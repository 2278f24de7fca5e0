// Server-side check of a call's credential, and handlers of further flavours.
#ifndef TAVRPCSVC_SVC_AUTH_H
#define TAVRPCSVC_SVC_AUTH_H

#include "lib/tavrpcsvc/auth.h"
#include "lib/tavrpcsvc/auth_nt.h"
#include "lib/tavrpcsvc/auth_unix.h"
#include "lib/tavrpcsvc/rpc_msg.h"
#include "lib/tavrpcsvc/svc/svc_xprt.h"

// The decoded unix credential inside the request's credential area.
struct ks_authunix_area {
  authunix_parms aup;
  char machname[MAX_MACHINE_NAME + 1];
  int gids[NGRPS];
};

// The decoded NT credential inside the request's credential area; the machine name, the pointers and the
// SIDs they point at all lie inside the area.
constexpr unsigned KS_AUTHNT_MAX_GROUPS = 330;
struct ks_authnt_cred {
  uint32_t time;
  char *machname;
  KS_SID *user;
  KS_SID *group;
  unsigned ngroups;
  KS_SID **groups;
};

typedef auth_stat (*ks_svc_auth_fn)(svc_req *, rpc_msg *);

// Copies the call's credential into the request, resets the transport's reply verifier to an empty one of
// flavour 0 and checks the credential: flavour 0 passes, 1 and 127 are decoded into the request's area,
// 2 is refused, others go to a registered handler.
auth_stat _ks_authenticate(svc_req *request, rpc_msg *msg);
auth_stat ks_svcauth_unix(svc_req *request, rpc_msg *msg);
auth_stat ks_svcauth_nt(svc_req *request, rpc_msg *msg);
// 0 registered; 1 for flavours 0 to 2 or one registered already; -1 out of memory.
int ks_svc_auth_reg(int flavour, ks_svc_auth_fn handler);

#endif  // TAVRPCSVC_SVC_AUTH_H

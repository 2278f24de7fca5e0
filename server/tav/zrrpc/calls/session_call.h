// Whether a call names a login session, read from the first bytes of its record: a connection whose call
// carries a session's handle is that user's (svc_vc.h), from the call's first fragment on, before the rest of
// a large record has come.
//
// The handle is where every request header of a session puts it: after the ARM correlator (a length of at
// most 512 and its padded bytes) and, in fetch_props and put_props, the domain flag (FALSE). Its 16 bytes
// are a session's identifier drawn from the kernel's random source when the login succeeded, handed to the
// client that gave the password and to nobody else, so no other client can name it but by guessing 128 bits.
#ifndef ZRRPC_SESSION_CALL_H
#define ZRRPC_SESSION_CALL_H

#include "lib/tavrpcsvc/svc/svc_vc.h"

namespace ZrRpc {

// The runtime's check of a call's head (ks_svc_vc_set_user_check): a call of this program whose request
// header names a registered login session. Procedures without a session in their header (the null
// procedure, shutdown, delete_state, login and the three that need no login) name none.
bool names_login_session(const ks_svc_call_head* head);

}  // namespace ZrRpc

#endif

// ONC RPC version 2 messages (RFC 5531) and their filters.
#ifndef TAVRPCSVC_RPC_MSG_H
#define TAVRPCSVC_RPC_MSG_H

#include <cstdint>

#include "lib/tavrpcsvc/auth.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

constexpr uint32_t RPC_MSG_VERSION = 2;

enum msg_type : int { CALL = 0, REPLY = 1 };
enum reply_stat : int { MSG_ACCEPTED = 0, MSG_DENIED = 1 };
enum accept_stat : int {
  SUCCESS = 0,
  PROG_UNAVAIL = 1,
  PROG_MISMATCH = 2,
  PROC_UNAVAIL = 3,
  GARBAGE_ARGS = 4,
  SYSTEM_ERR = 5,
};
enum reject_stat : int { RPC_MISMATCH = 0, AUTH_ERROR = 1 };

struct accepted_reply {
  opaque_auth ar_verf;
  accept_stat ar_stat;
  union {
    struct {
      uint32_t low;
      uint32_t high;
    } AR_versions;
    struct {
      void *where;
      xdrproc_t proc;
    } AR_results;
  } ru;
};

struct rejected_reply {
  reject_stat rj_stat;
  union {
    struct {
      uint32_t low;
      uint32_t high;
    } RJ_versions;
    auth_stat RJ_why;
  } ru;
};

struct reply_body {
  reply_stat rp_stat;
  union {
    accepted_reply RP_ar;
    rejected_reply RP_dr;
  } ru;
};

struct call_body {
  uint32_t cb_rpcvers;
  uint32_t cb_prog;
  uint32_t cb_vers;
  uint32_t cb_proc;
  opaque_auth cb_cred;
  opaque_auth cb_verf;
};

struct rpc_msg {
  uint32_t rm_xid;
  msg_type rm_direction;
  union {
    call_body RM_cmb;
    reply_body RM_rmb;
  } ru;
};

// Client-side statuses of a call; the texts belong to the clients.
enum clnt_stat : int {
  RPC_SUCCESS = 0,
  RPC_CANTENCODEARGS = 1,
  RPC_CANTDECODERES = 2,
  RPC_CANTSEND = 3,
  RPC_CANTRECV = 4,
  RPC_TIMEDOUT = 5,
  RPC_VERSMISMATCH = 6,
  RPC_AUTHERROR = 7,
  RPC_PROGUNAVAIL = 8,
  RPC_PROGVERSMISMATCH = 9,
  RPC_PROCUNAVAIL = 10,
  RPC_CANTDECODEARGS = 11,
  RPC_SYSTEMERROR = 12,
  RPC_UNKNOWNHOST = 13,
  RPC_PMAPFAILURE = 14,
  RPC_PROGNOTREGISTERED = 15,
  RPC_FAILED = 16,
  RPC_UNKNOWNPROTO = 17,
  RPC_INTR = 18,
  RPC_UNKNOWNADDR = 19,
  RPC_TLIERROR = 20,
  RPC_NOBROADCAST = 21,
  RPC_N2AXLATEFAILURE = 22,
};

struct rpc_err {
  clnt_stat re_status;
  union {
    int RE_errno;
    auth_stat RE_why;
    struct {
      uint32_t low;
      uint32_t high;
    } RE_vers;
    struct {
      int32_t s1;
      int32_t s2;
    } RE_lb;
  } ru;
};

// The whole call message. Decoding fails unless it is a CALL of RPC version 2 with bodies of at most
// MAX_AUTH_BYTES; bodies are read into the buffers the message points at, or allocated when it has none.
bool_t xdr_ks_callmsg(XDR *, rpc_msg *);
// Encodes transaction id, CALL, RPC version 2, program and version.
bool_t xdr_ks_callhdr(XDR *, rpc_msg *);
bool_t xdr_ks_replymsg(XDR *, rpc_msg *);
bool_t xdr_ks_accepted_reply(XDR *, accepted_reply *);
bool_t xdr_ks_rejected_reply(XDR *, rejected_reply *);

// Turns a decoded reply into the client status it stands for.
void ks_seterr_reply(const rpc_msg *msg, rpc_err *error);

#endif  // TAVRPCSVC_RPC_MSG_H

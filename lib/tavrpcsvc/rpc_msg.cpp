/*
 * Converts ONC RPC call and reply messages to and from XDR streams, and turns a decoded reply into
 * a client status. The same filters serve encoding and decoding: the stream's x_op picks the
 * direction, and the order of the statements is the order of the fields on the wire. A reply is
 * filtered from the outside in, with xdr_ks_replymsg reading the reply status and handing the
 * matching union member to the accepted or rejected filter. ks_seterr_reply later walks the same
 * two levels to fill an rpc_err.
 */
#include "lib/tavrpcsvc/rpc_msg.h"

#include <cstdlib>
#include <cstring>

namespace {

bool_t xdr_enum_field(XDR *xdrs, void *field) { return xdr_enum(xdrs, static_cast<enum_t *>(field)); }

// Reads or writes one body of a credential or verifier whose length has already passed the limit.
bool_t body(XDR *xdrs, opaque_auth *oa) {
  if (xdrs->x_op == XDR_DECODE && oa->oa_length > 0 && oa->oa_base == nullptr) {
    // The buffer gets the full MAX_AUTH_BYTES rather than oa_length, so whatever length passed the
    // limit fits. It stays with the message until an XDR_FREE pass releases it.
    oa->oa_base = static_cast<char *>(std::calloc(1, MAX_AUTH_BYTES));
    if (!oa->oa_base) return 0;
  }
  return xdr_opaque(xdrs, oa->oa_base, oa->oa_length);
}

bool_t auth_part(XDR *xdrs, opaque_auth *oa) {
  if (!xdr_enum(xdrs, &oa->oa_flavor) || !xdr_u_int(xdrs, &oa->oa_length)) return 0;
  // When decoding, the length comes from the peer, so it must be checked before body reads that
  // many bytes into a buffer of MAX_AUTH_BYTES.
  if (oa->oa_length > MAX_AUTH_BYTES) return 0;
  return body(xdrs, oa);
}

}  // namespace

// Unlike auth_part, this leaves the limit and the allocation of a missing buffer to xdr_bytes.
bool_t xdr_ks_opaque_auth(XDR *xdrs, opaque_auth *ap) {
  if (!xdr_enum(xdrs, &ap->oa_flavor)) return 0;
  return xdr_bytes(xdrs, &ap->oa_base, &ap->oa_length, MAX_AUTH_BYTES);
}

bool_t xdr_ks_des_block(XDR *xdrs, des_block *blkp) { return xdr_opaque(xdrs, blkp->c, sizeof(des_block)); }

bool_t xdr_ks_callmsg(XDR *xdrs, rpc_msg *cmsg) {
  call_body &cb = cmsg->ru.RM_cmb;
  if (xdrs->x_op == XDR_ENCODE) {
    if (cb.cb_cred.oa_length > MAX_AUTH_BYTES || cb.cb_verf.oa_length > MAX_AUTH_BYTES) return 0;
    if (cmsg->rm_direction != CALL || cb.cb_rpcvers != RPC_MSG_VERSION) return 0;
  }
  // Both bodies go to free, so a message whose oa_base points at a caller's own array must not be
  // passed with XDR_FREE. Clearing the pointers makes a second pass harmless.
  if (xdrs->x_op == XDR_FREE) {
    std::free(cb.cb_cred.oa_base);
    cb.cb_cred.oa_base = nullptr;
    std::free(cb.cb_verf.oa_base);
    cb.cb_verf.oa_base = nullptr;
    return 1;
  }
  // The ten words up to the credential's length are converted in place when the stream can lend them.
  if (int32_t *buf = XDR_INLINE(xdrs, 8 * BYTES_PER_XDR_UNIT)) {
    // XDR words are big-endian: the bytes 00 00 00 02 load as 0x02000000 on a little-endian host
    // and swap to 2.
    auto word = [](int32_t *p) {
      uint32_t w;
      std::memcpy(&w, p, 4);
      return __builtin_bswap32(w);
    };
    auto put = [](int32_t *p, uint32_t v) {
      v = __builtin_bswap32(v);
      std::memcpy(p, &v, 4);
    };
    if (xdrs->x_op == XDR_ENCODE) {
      put(buf + 0, cmsg->rm_xid);
      put(buf + 1, static_cast<uint32_t>(cmsg->rm_direction));
      put(buf + 2, cb.cb_rpcvers);
      put(buf + 3, cb.cb_prog);
      put(buf + 4, cb.cb_vers);
      put(buf + 5, cb.cb_proc);
      put(buf + 6, static_cast<uint32_t>(cb.cb_cred.oa_flavor));
      put(buf + 7, cb.cb_cred.oa_length);
    } else {
      cmsg->rm_xid = word(buf + 0);
      cmsg->rm_direction = static_cast<msg_type>(word(buf + 1));
      if (cmsg->rm_direction != CALL) return 0;
      cb.cb_rpcvers = word(buf + 2);
      if (cb.cb_rpcvers != RPC_MSG_VERSION) return 0;
      cb.cb_prog = word(buf + 3);
      cb.cb_vers = word(buf + 4);
      cb.cb_proc = word(buf + 5);
      cb.cb_cred.oa_flavor = static_cast<enum_t>(word(buf + 6));
      cb.cb_cred.oa_length = word(buf + 7);
      // This path reads the credential's header without auth_part, so the limit that body relies
      // on is applied here.
      if (cb.cb_cred.oa_length > MAX_AUTH_BYTES) return 0;
    }
    if (!body(xdrs, &cb.cb_cred)) return 0;
    return auth_part(xdrs, &cb.cb_verf);
  }
  // When the stream lends no buffer, the same fields go through one at a time, with the same
  // refusals.
  if (!xdr_u_int32_t(xdrs, &cmsg->rm_xid) || !xdr_enum_field(xdrs, &cmsg->rm_direction)) return 0;
  if (cmsg->rm_direction != CALL) return 0;
  if (!xdr_u_int32_t(xdrs, &cb.cb_rpcvers)) return 0;
  if (cb.cb_rpcvers != RPC_MSG_VERSION) return 0;
  return xdr_u_int32_t(xdrs, &cb.cb_prog) && xdr_u_int32_t(xdrs, &cb.cb_vers) &&
         xdr_u_int32_t(xdrs, &cb.cb_proc) && auth_part(xdrs, &cb.cb_cred) && auth_part(xdrs, &cb.cb_verf);
}

// The caller fills in only the transaction id, program and version. Direction and RPC version are
// set here, even when the call then fails because the stream is not encoding.
bool_t xdr_ks_callhdr(XDR *xdrs, rpc_msg *cmsg) {
  cmsg->rm_direction = CALL;
  cmsg->ru.RM_cmb.cb_rpcvers = RPC_MSG_VERSION;
  if (xdrs->x_op != XDR_ENCODE) return 0;
  return xdr_u_int32_t(xdrs, &cmsg->rm_xid) && xdr_enum_field(xdrs, &cmsg->rm_direction) &&
         xdr_u_int32_t(xdrs, &cmsg->ru.RM_cmb.cb_rpcvers) && xdr_u_int32_t(xdrs, &cmsg->ru.RM_cmb.cb_prog) &&
         xdr_u_int32_t(xdrs, &cmsg->ru.RM_cmb.cb_vers);
}

bool_t xdr_ks_accepted_reply(XDR *xdrs, accepted_reply *ar) {
  if (!xdr_ks_opaque_auth(xdrs, &ar->ar_verf) || !xdr_enum_field(xdrs, &ar->ar_stat)) return 0;
  switch (ar->ar_stat) {
    // The reply does not describe its results, so the caller must set both where and proc before
    // decoding.
    case SUCCESS: return ar->ru.AR_results.proc(xdrs, ar->ru.AR_results.where);
    // The two versions share a union with where and proc, so decoding a mismatch overwrites the
    // results pointer; set it again before reusing the message.
    case PROG_MISMATCH:
      return xdr_u_int32_t(xdrs, &ar->ru.AR_versions.low) && xdr_u_int32_t(xdrs, &ar->ru.AR_versions.high);
    // Other statuses carry no body. An unknown one passes too and is left for ks_seterr_reply to
    // report.
    default: return 1;
  }
}

bool_t xdr_ks_rejected_reply(XDR *xdrs, rejected_reply *rr) {
  if (!xdr_enum_field(xdrs, &rr->rj_stat)) return 0;
  switch (rr->rj_stat) {
    case RPC_MISMATCH:
      return xdr_u_int32_t(xdrs, &rr->ru.RJ_versions.low) && xdr_u_int32_t(xdrs, &rr->ru.RJ_versions.high);
    case AUTH_ERROR: return xdr_enum_field(xdrs, &rr->ru.RJ_why);
  }
  // An unknown reject status fails, since the layout of what follows it is not known.
  return 0;
}

bool_t xdr_ks_replymsg(XDR *xdrs, rpc_msg *rmsg) {
  if (!xdr_u_int32_t(xdrs, &rmsg->rm_xid) || !xdr_enum_field(xdrs, &rmsg->rm_direction)) return 0;
  if (rmsg->rm_direction != REPLY) return 0;
  reply_body &rb = rmsg->ru.RM_rmb;
  if (!xdr_enum_field(xdrs, &rb.rp_stat)) return 0;
  switch (rb.rp_stat) {
    case MSG_ACCEPTED: return xdr_ks_accepted_reply(xdrs, &rb.ru.RP_ar);
    case MSG_DENIED: return xdr_ks_rejected_reply(xdrs, &rb.ru.RP_dr);
  }
  return 0;
}

void ks_seterr_reply(const rpc_msg *msg, rpc_err *error) {
  const reply_body &rb = msg->ru.RM_rmb;
  switch (rb.rp_stat) {
    case MSG_ACCEPTED: {
      const accepted_reply &ar = rb.ru.RP_ar;
      switch (ar.ar_stat) {
        case SUCCESS: error->re_status = RPC_SUCCESS; return;
        case PROG_UNAVAIL: error->re_status = RPC_PROGUNAVAIL; return;
        case PROG_MISMATCH:
          error->re_status = RPC_PROGVERSMISMATCH;
          error->ru.RE_vers.low = ar.ru.AR_versions.low;
          error->ru.RE_vers.high = ar.ru.AR_versions.high;
          return;
        case PROC_UNAVAIL: error->re_status = RPC_PROCUNAVAIL; return;
        case GARBAGE_ARGS: error->re_status = RPC_CANTDECODEARGS; return;
        case SYSTEM_ERR: error->re_status = RPC_SYSTEMERROR; return;
      }
      // An accept status without a client status of its own is kept in s2, with s1 = 0 for an
      // accepted reply: status 17 gives {0, 17}.
      error->re_status = RPC_FAILED;
      error->ru.RE_lb.s1 = 0;
      error->ru.RE_lb.s2 = ar.ar_stat;
      return;
    }
    case MSG_DENIED: {
      const rejected_reply &rr = rb.ru.RP_dr;
      switch (rr.rj_stat) {
        case RPC_MISMATCH:
          error->re_status = RPC_VERSMISMATCH;
          error->ru.RE_vers.low = rr.ru.RJ_versions.low;
          error->ru.RE_vers.high = rr.ru.RJ_versions.high;
          return;
        case AUTH_ERROR:
          error->re_status = RPC_AUTHERROR;
          error->ru.RE_why = rr.ru.RJ_why;
          return;
      }
      error->re_status = RPC_FAILED;
      error->ru.RE_lb.s1 = 1;
      error->ru.RE_lb.s2 = rr.rj_stat;
      return;
    }
  }
  // Reached for a reply status that is neither accepted nor denied, which xdr_ks_replymsg refuses
  // to decode.
  error->re_status = RPC_FAILED;
  error->ru.RE_lb.s1 = rb.rp_stat;
  error->ru.RE_lb.s2 = 0;
}

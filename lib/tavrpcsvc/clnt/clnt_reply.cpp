/*
 * Judges a decoded reply in order: status, verifier, then results. The verifier is freed whatever
 * the outcome, so callers only act on the returned flag.
 */
#include "lib/tavrpcsvc/clnt/clnt_reply.h"

#include <cstring>

void ks_clnt_reply_init(rpc_msg *reply) {
  std::memset(reply, 0, sizeof *reply);
  reply->ru.RM_rmb.ru.RP_ar.ru.AR_results.proc = ks_xdrproc(xdr_void);
}

void ks_clnt_free_verifier(opaque_auth *verf) {
  if (verf->oa_base) xdr_free(ks_xdrproc(xdr_ks_opaque_auth), verf);
  verf->oa_base = nullptr;
}

bool ks_clnt_take_reply(CLIENT *cl, rpc_msg *reply, XDR *xdrs, xdrproc_t xres, void *res, rpc_err *error,
                        int *refreshes) {
  opaque_auth *verf = &reply->ru.RM_rmb.ru.RP_ar.ar_verf;
  ks_seterr_reply(reply, error);
  bool again = false;
  if (error->re_status == RPC_SUCCESS) {
    if (!AUTH_VALIDATE(cl->cl_auth, verf)) {
      error->re_status = RPC_AUTHERROR;
      error->ru.RE_why = AUTH_INVALIDRESP;
    } else if (!xres(xdrs, res) && error->re_status == RPC_SUCCESS) {
      error->re_status = RPC_CANTDECODERES;
    }
  } else if (error->re_status == RPC_AUTHERROR && (*refreshes)-- > 0 && AUTH_REFRESH(cl->cl_auth)) {
    // With a count of 2 the first two refusals can lead to a resend, and the third is reported as
    // RPC_AUTHERROR.
    again = true;
  }
  ks_clnt_free_verifier(verf);
  return again;
}

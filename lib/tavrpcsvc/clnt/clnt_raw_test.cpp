/*
 * Sends calls through the in-process client to a small program registered on the raw transport and
 * checks the status and, for the echo, the result. Registration comes first and is undone at the
 * end, since it belongs to the process. Each row creates its client anew but gets the same one
 * with a rewritten header.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/svc/svc_raw.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/testprogs/clnt_peers.h"

namespace {

// A program of its own: registrations are process-wide.
constexpr uint32_t kRawProgram = 0x20031866;

// 0 null; 1 echo a string; 2 no reply at all; others PROC_UNAVAIL.
void raw_dispatch(svc_req *rq, SVCXPRT *xprt) {
  switch (rq->rq_proc) {
    case 0: ks_svc_sendreply(xprt, ks_xdrproc(xdr_void), nullptr); return;
    case 1: {
      // Null makes the string filter allocate the text; svc_freeargs releases it once the reply
      // has been encoded.
      char *text = nullptr;
      if (!svc_getargs(xprt, ks_xdrproc(xdr_wrapstring), &text)) {
        ks_svcerr_decode(xprt);
        return;
      }
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_wrapstring), &text);
      svc_freeargs(xprt, ks_xdrproc(xdr_wrapstring), &text);
      return;
    }
    case 2: return;
    default: ks_svcerr_noproc(xprt); return;
  }
}

TEST(RawClient, CallsAreServedInTheCallingThread) {
  SVCXPRT *xprt = ks_svc_raw_create();
  ASSERT_NE(xprt, nullptr);
  ASSERT_TRUE(ks_svc_register(xprt, kRawProgram, 1, raw_dispatch, 0));
  ASSERT_TRUE(ks_svc_register(xprt, kRawProgram, 2, raw_dispatch, 0));
  struct Row {
    uint32_t prog, vers, proc;
    bool echo;
    clnt_stat want;
  };
  // Version 5 misses the registered versions 1 and 2, and kRawProgram + 1 is not registered at
  // all. The last row repeats the first to show that the failures leave the client usable.
  const Row rows[] = {
      {kRawProgram, 1, 0, false, RPC_SUCCESS},
      {kRawProgram, 2, 1, true, RPC_SUCCESS},
      {kRawProgram, 1, 9, false, RPC_PROCUNAVAIL},
      {kRawProgram, 1, 2, false, RPC_CANTDECODERES},  // unanswered: the buffer still holds the call
      {kRawProgram, 5, 0, false, RPC_PROGVERSMISMATCH},
      {kRawProgram + 1, 1, 0, false, RPC_PROGUNAVAIL},
      {kRawProgram, 1, 0, false, RPC_SUCCESS},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.prog << "/" << r.vers << "/" << r.proc);
    CLIENT *cl = ks_clnt_raw_create(r.prog, r.vers);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(ks_clntraw_create(r.prog, r.vers), cl);  // one per process
    clnt_stat st;
    if (r.echo) {
      std::string text = "through the shared buffer";
      char *in = &text[0];
      // Null lets the decoder allocate; CLNT_FREERES releases the text after the comparison.
      char *out = nullptr;
      st = CLNT_CALL(cl, r.proc, ks_xdrproc(xdr_wrapstring), &in, ks_xdrproc(xdr_wrapstring), &out,
                     timeval{0, 0});
      EXPECT_STREQ(out, text.c_str());
      CLNT_FREERES(cl, ks_xdrproc(xdr_wrapstring), &out);
    } else {
      st = CLNT_CALL(cl, r.proc, nullptr, nullptr, ks_xdrproc(xdr_void), nullptr, timeval{0, 0});
    }
    peers::expect_call_status(cl, st, r.want);
    CLNT_DESTROY(cl);
  }
  ks_svc_unregister(kRawProgram, 1);
  ks_svc_unregister(kRawProgram, 2);
}

}  // namespace

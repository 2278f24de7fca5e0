/*
 * Checks the RPC message filters against byte sequences written out by hand, in both directions.
 * The words helper builds the expected big-endian bytes and encode runs a filter over a memory
 * stream and returns what it wrote. Calls are encoded, compared and decoded again, and malformed
 * calls must be refused. Each kind of reply goes through encoding, decoding and ks_seterr_reply in
 * turn.
 */
#include "lib/tavrpcsvc/rpc_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Splits each value into four bytes, highest first, so the expectation does not depend on the
// host's byte order: 401 becomes 00 00 01 91.
Bytes words(std::initializer_list<uint32_t> ws) {
  Bytes b;
  for (uint32_t w : ws) {
    b.push_back(static_cast<uint8_t>(w >> 24));
    b.push_back(static_cast<uint8_t>(w >> 16));
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(w));
  }
  return b;
}

// The bytes are returned even when the filter fails, so callers check ok separately. A message
// must fit in the 1024 bytes of the buffer.
Bytes encode(const std::function<bool_t(XDR *)> &f, bool *ok) {
  alignas(4) char buf[1024];
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  *ok = f(&x);
  return Bytes(buf, buf + XDR_GETPOS(&x));
}

TEST(RpcMessages, CallEncodesInWireOrderAndDecodesBack) {
  // Five bytes are deliberately not a multiple of four, so the encoder has to pad the body to
  // eight.
  char cred_body[8] = {'a', 'b', 'c', 'd', 'e', 0, 0, 0};
  rpc_msg m{};
  m.rm_xid = 0x11223344;
  m.rm_direction = CALL;
  m.ru.RM_cmb.cb_rpcvers = 2;
  m.ru.RM_cmb.cb_prog = 0x20031855;
  m.ru.RM_cmb.cb_vers = 1;
  m.ru.RM_cmb.cb_proc = 3;
  m.ru.RM_cmb.cb_cred = {AUTH_UNIX, cred_body, 5};
  m.ru.RM_cmb.cb_verf = {AUTH_NONE, nullptr, 0};
  bool ok;
  Bytes b = encode([&](XDR *x) { return xdr_ks_callmsg(x, &m); }, &ok);
  ASSERT_TRUE(ok);
  // The last two words are the credential's flavor, 1 for AUTH_UNIX, and its length. The length
  // stays 5 although eight bytes follow.
  Bytes want = words({0x11223344, 0, 2, 0x20031855, 1, 3, 1, 5});
  Bytes body = {'a', 'b', 'c', 'd', 'e', 0, 0, 0};
  want.insert(want.end(), body.begin(), body.end());
  Bytes verf = words({0, 0});
  want.insert(want.end(), verf.begin(), verf.end());
  EXPECT_EQ(b, want);

  // Decoding through an aligned buffer (words converted in place) and an odd one (field by field).
  for (int shift : {0, 1}) {
    SCOPED_TRACE(shift);
    alignas(4) char buf[128];
    std::memcpy(buf + shift, b.data(), b.size());
    XDR x;
    xdrmem_create(&x, buf + shift, static_cast<unsigned>(b.size()), XDR_DECODE);
    rpc_msg d{};
    // Both buffers have the full limit because the filter checks lengths against MAX_AUTH_BYTES
    // and not against the size of a supplied buffer.
    char cred[MAX_AUTH_BYTES], vbody[MAX_AUTH_BYTES];
    d.ru.RM_cmb.cb_cred.oa_base = cred;
    d.ru.RM_cmb.cb_verf.oa_base = vbody;
    ASSERT_TRUE(xdr_ks_callmsg(&x, &d));
    EXPECT_EQ(d.rm_xid, 0x11223344u);
    EXPECT_EQ(d.ru.RM_cmb.cb_prog, 0x20031855u);
    EXPECT_EQ(d.ru.RM_cmb.cb_proc, 3u);
    EXPECT_EQ(d.ru.RM_cmb.cb_cred.oa_flavor, AUTH_UNIX);
    EXPECT_EQ(d.ru.RM_cmb.cb_cred.oa_length, 5u);
    EXPECT_EQ(std::memcmp(cred, "abcde", 5), 0);
    // Nothing may be left over: the 32 bytes of header words, 8 of padded credential and 8 of
    // empty verifier make up the whole input.
    EXPECT_EQ(x.x_handy, 0u);
  }
}

TEST(RpcMessages, CallsThatAreNotVersionTwoCallsAreRefused) {
  struct Case {
    const char *name;
    Bytes bytes;
  };
  // The body is really present, 401 bytes padded to 404 and then 8 for an empty verifier, so the
  // refusal comes from the length limit and not from running out of input.
  Bytes big = words({1, 0, 2, 7, 1, 0, 1, 401});
  big.resize(big.size() + 404 + 8, 0);
  const Case cases[] = {
      {"RPC version 3", words({1, 0, 3, 7, 1, 0, 0, 0, 0, 0})},
      {"a reply", words({1, 1, 2, 7, 1, 0, 0, 0, 0, 0})},
      {"credential of 401 bytes", big},
      {"verifier of 401 bytes", words({1, 0, 2, 7, 1, 0, 0, 0, 0, 401})},
      {"cut short", words({1, 0, 2, 7, 1, 0, 0, 0, 0})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Runs each case with caller buffers and with null ones, as the filter allocates bodies only
    // in the second situation.
    for (bool allocate : {false, true}) {
      alignas(4) char buf[1024];
      std::memcpy(buf, c.bytes.data(), c.bytes.size());
      XDR x;
      xdrmem_create(&x, buf, static_cast<unsigned>(c.bytes.size()), XDR_DECODE);
      rpc_msg d{};
      char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
      if (!allocate) {
        d.ru.RM_cmb.cb_cred.oa_base = cred;
        d.ru.RM_cmb.cb_verf.oa_base = verf;
      }
      EXPECT_FALSE(xdr_ks_callmsg(&x, &d));
      // Only the run with null bases may be freed this way, since the other run's bases point at
      // arrays on the stack.
      if (allocate) xdr_free(ks_xdrproc(xdr_ks_callmsg), &d);
    }
  }
  // Encoding applies the version rule as well, and refuses before a word is written.
  rpc_msg m{};
  m.rm_direction = CALL;
  m.ru.RM_cmb.cb_rpcvers = 3;
  bool ok;
  encode([&](XDR *x) { return xdr_ks_callmsg(x, &m); }, &ok);
  EXPECT_FALSE(ok);
}

// Every kind of reply: its bytes, and the client status it turns into.
TEST(RpcMessages, RepliesAndTheClientStatusOfEach) {
  struct Case {
    const char *name;
    reply_stat rs;
    // Held as an int so that one column serves both enums and can also carry 17, which neither of
    // them defines.
    int stat;  // accept or reject status
    // The low and high version for the mismatch rows; for the auth error, a is the reason and b is
    // unused.
    uint32_t a, b;
    Bytes bytes;
    clnt_stat client;
  };
  // The words are transaction id 9, direction 1 and the reply status. Accepted rows continue with
  // an empty verifier of two words and the accept status, denied rows with the reject status.
  const Case cases[] = {
      {"success", MSG_ACCEPTED, SUCCESS, 0, 0, words({9, 1, 0, 0, 0, 0, 42}), RPC_SUCCESS},
      {"program unavailable", MSG_ACCEPTED, PROG_UNAVAIL, 0, 0, words({9, 1, 0, 0, 0, 1}), RPC_PROGUNAVAIL},
      {"program mismatch", MSG_ACCEPTED, PROG_MISMATCH, 1, 3, words({9, 1, 0, 0, 0, 2, 1, 3}),
       RPC_PROGVERSMISMATCH},
      {"procedure unavailable", MSG_ACCEPTED, PROC_UNAVAIL, 0, 0, words({9, 1, 0, 0, 0, 3}), RPC_PROCUNAVAIL},
      {"garbage arguments", MSG_ACCEPTED, GARBAGE_ARGS, 0, 0, words({9, 1, 0, 0, 0, 4}), RPC_CANTDECODEARGS},
      {"system error", MSG_ACCEPTED, SYSTEM_ERR, 0, 0, words({9, 1, 0, 0, 0, 5}), RPC_SYSTEMERROR},
      {"unknown accept status", MSG_ACCEPTED, 17, 0, 0, words({9, 1, 0, 0, 0, 17}), RPC_FAILED},
      {"rpc mismatch", MSG_DENIED, RPC_MISMATCH, 2, 2, words({9, 1, 1, 0, 2, 2}), RPC_VERSMISMATCH},
      {"auth error", MSG_DENIED, AUTH_ERROR, AUTH_TOOWEAK, 0, words({9, 1, 1, 1, 5}), RPC_AUTHERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int result = 42;
    rpc_msg m{};
    m.rm_xid = 9;
    m.rm_direction = REPLY;
    m.ru.RM_rmb.rp_stat = c.rs;
    if (c.rs == MSG_ACCEPTED) {
      accepted_reply &ar = m.ru.RM_rmb.ru.RP_ar;
      ar.ar_verf = {AUTH_NONE, nullptr, 0};
      ar.ar_stat = static_cast<accept_stat>(c.stat);
      if (c.stat == SUCCESS) {
        ar.ru.AR_results.where = &result;
        ar.ru.AR_results.proc = ks_xdrproc(xdr_int);
      } else {
        // Set for the other accept statuses too, but only a program mismatch puts them on the
        // wire.
        ar.ru.AR_versions.low = c.a;
        ar.ru.AR_versions.high = c.b;
      }
    } else {
      rejected_reply &rr = m.ru.RM_rmb.ru.RP_dr;
      rr.rj_stat = static_cast<reject_stat>(c.stat);
      if (c.stat == RPC_MISMATCH) {
        rr.ru.RJ_versions.low = c.a;
        rr.ru.RJ_versions.high = c.b;
      } else {
        rr.ru.RJ_why = static_cast<auth_stat>(c.a);
      }
    }
    bool ok;
    EXPECT_EQ(encode([&](XDR *x) { return xdr_ks_replymsg(x, &m); }, &ok), c.bytes);
    EXPECT_TRUE(ok);

    alignas(4) char buf[64];
    std::memcpy(buf, c.bytes.data(), c.bytes.size());
    XDR x;
    xdrmem_create(&x, buf, static_cast<unsigned>(c.bytes.size()), XDR_DECODE);
    rpc_msg d{};
    int back = 0;
    // Where the results go has to be known before decoding. Rows other than success ignore it or
    // overwrite it through the union.
    d.ru.RM_rmb.ru.RP_ar.ru.AR_results.where = &back;
    d.ru.RM_rmb.ru.RP_ar.ru.AR_results.proc = ks_xdrproc(xdr_int);
    ASSERT_TRUE(xdr_ks_replymsg(&x, &d));
    rpc_err err{};
    ks_seterr_reply(&d, &err);
    EXPECT_EQ(err.re_status, c.client);
    if (c.client == RPC_PROGVERSMISMATCH || c.client == RPC_VERSMISMATCH) {
      EXPECT_EQ(err.ru.RE_vers.low, c.a);
      EXPECT_EQ(err.ru.RE_vers.high, c.b);
    }
    if (c.client == RPC_AUTHERROR) {
      EXPECT_EQ(err.ru.RE_why, AUTH_TOOWEAK);
    }
    // The row with accept status 17 is the one that ends here: s1 = 0 marks an accepted reply and
    // s2 keeps the status.
    if (c.client == RPC_FAILED) {
      EXPECT_EQ(err.ru.RE_lb.s1, 0);
      EXPECT_EQ(err.ru.RE_lb.s2, 17);
    }
    if (c.client == RPC_SUCCESS) {
      EXPECT_EQ(back, 42);
    }
  }
}

// The message leaves the RPC version at 0, yet the third word must be 2 because the filter sets
// it. Five words come out, with no procedure number or credentials.
TEST(RpcMessages, CallHeaderPrefix) {
  rpc_msg m{};
  m.rm_xid = 5;
  m.ru.RM_cmb.cb_prog = 100000;
  m.ru.RM_cmb.cb_vers = 4;
  bool ok;
  EXPECT_EQ(encode([&](XDR *x) { return xdr_ks_callhdr(x, &m); }, &ok), words({5, 0, 2, 100000, 4}));
  EXPECT_TRUE(ok);
}

}  // namespace

/*
 * Exercises both ends of authentication: credentials built by the client handles, and bodies
 * written by hand, are passed through _ks_authenticate as a served call would pass them.
 * CheckedCall stands for the transport and owns the area the server decodes into, so the tests
 * read the result straight from that area. shape_of looks at an NT credential on the wire instead,
 * which shows what the client chose to send apart from what the server made of it.
 */
#include "lib/tavrpcsvc/svc/svc_auth.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/tavrpcsvc/auth_nt.h"
#include "lib/tavrpcsvc/auth_unix.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a SID from its sub-authorities: sid({32, 544}) is S-1-5-32-544. The authority is a 6-byte
// big-endian number, so a small value goes into its last byte.
KS_SID sid(std::initializer_list<uint32_t> subs, uint8_t authority = 5) {
  KS_SID s{};
  s.Revision = 1;
  s.SubAuthorityCount = static_cast<uint8_t>(subs.size());
  s.IdentifierAuthority[5] = authority;
  int i = 0;
  for (uint32_t v : subs) s.SubAuthority[i++] = v;
  return s;
}

// The counts are compared first because the length for memcmp is taken from a alone; with equal
// counts it holds for b too.
bool same_sid(const KS_SID *a, const KS_SID *b) {
  return a->SubAuthorityCount == b->SubAuthorityCount && std::memcmp(a, b, ks_sid_length(a)) == 0;
}

// The words of an NT credential as it travels: domain count, pair count and the pairs.
struct NtShape {
  uint32_t group_index, domains, pairs;
};

// Walks the body by hand rather than with the server's decoder. The domains vary in length, so
// each one has to be read through to reach the pair count behind them; the pairs themselves are
// not read.
NtShape shape_of(const opaque_auth &cred) {
  alignas(4) char buf[MAX_AUTH_BYTES];
  std::memcpy(buf, cred.oa_base, cred.oa_length);
  XDR x;
  xdrmem_create(&x, buf, cred.oa_length, XDR_DECODE);
  NtShape s{};
  uint32_t time;
  char *machine = nullptr;
  xdr_u_int32_t(&x, &time);
  xdr_wrapstring(&x, &machine);
  std::free(machine);
  xdr_u_int32_t(&x, &s.group_index);
  xdr_u_int32_t(&x, &s.domains);
  for (uint32_t d = 0; d < s.domains; d++) {
    int n;
    char auth[8];
    xdr_int(&x, &n);
    // Six bytes of authority take eight on the wire, as XDR pads opaque data to a multiple of
    // four.
    xdr_opaque(&x, auth, 6);
    for (int i = 0; i < n; i++) {
      uint32_t v;
      xdr_u_int32_t(&x, &v);
    }
  }
  xdr_u_int32_t(&x, &s.pairs);
  return s;
}

// A served call with the given credential, checked as the transport would check it.
struct CheckedCall {
  SVCXPRT xprt{};
  char verf[MAX_AUTH_BYTES];
  alignas(16) char area[RQCRED_SIZE];
  // The 4 spare bytes leave room for a shifted body of the greatest length.
  alignas(4) char cred_buf[MAX_AUTH_BYTES + 4];
  svc_req req{};
  rpc_msg msg{};

  auth_stat check(enum_t flavour, const char *body, unsigned len, unsigned shift = 0) {
    if (len) std::memcpy(cred_buf + shift, body, len);
    xprt.xp_verf.oa_base = verf;
    // A value the server has to overwrite, so that a verifier left untouched shows up in the
    // checks.
    xprt.xp_verf.oa_flavor = 99;
    req.rq_xprt = &xprt;
    req.rq_clntcred = area;
    msg.ru.RM_cmb.cb_cred = {flavour, cred_buf + shift, len};
    return _ks_authenticate(&req, &msg);
  }
};

// A Unix credential with a 5-byte name padded to 8. It is 28 + 4 * ngids bytes long, and cut takes
// bytes off the end without correcting the group count.
Bytes unix_body(unsigned ngids, size_t cut = 0) {
  Bytes b;
  auto w = [&](uint32_t v) {
    v = htonl(v);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
    b.insert(b.end(), p, p + 4);
  };
  w(77);
  w(5);
  // The explicit length keeps the three zero bytes of padding, which a plain C string would lose.
  for (char c : std::string("hostx\0\0\0", 8)) b.push_back(static_cast<uint8_t>(c));
  w(1000);
  w(100);
  w(ngids);
  for (unsigned i = 0; i < ngids; i++) w(i + 10);
  b.resize(b.size() - cut);
  return b;
}

TEST(Authentication, NoneHandleIsSharedAndSendsEmptyBodies) {
  AUTH *a = ks_authnone_create();
  EXPECT_EQ(a, ks_authnone_create());
  alignas(4) char buf[64];
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  ASSERT_TRUE(AUTH_MARSHALL(a, &x));
  // Credential and verifier are each a flavour word and a length word, all zero: 2 * 8 = 16 bytes.
  EXPECT_EQ(XDR_GETPOS(&x), 16u);
  EXPECT_EQ(std::memcmp(buf, std::string(16, '\0').data(), 16), 0);
  EXPECT_FALSE(AUTH_REFRESH(a));
  AUTH_DESTROY(a);
  EXPECT_EQ(a, ks_authnone_create());
}

TEST(Authentication, UnixHandleSendsAtMostSixteenGroupsAndTakesAShortCredential) {
  std::vector<int> gids(20);
  for (int i = 0; i < 20; i++) gids[static_cast<size_t>(i)] = 500 + i;
  AUTH *a = ks_authunix_create("builder", 11, 22, 20, gids.data());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ah_cred.oa_flavor, AUTH_UNIX);
  CheckedCall call;
  ASSERT_EQ(call.check(AUTH_UNIX, a->ah_cred.oa_base, a->ah_cred.oa_length), AUTH_OK);
  auto *area = reinterpret_cast<ks_authunix_area *>(call.area);
  EXPECT_STREQ(area->aup.aup_machname, "builder");
  EXPECT_EQ(area->aup.aup_uid, 11);
  EXPECT_EQ(area->aup.aup_gid, 22);
  ASSERT_EQ(area->aup.aup_len, 16u);
  // Twenty groups were given and the first sixteen are sent, so the last one is 500 + 15.
  EXPECT_EQ(area->aup.aup_gids[15], 515);

  // The server hands back a short credential in its verifier; a refresh returns to the full one once.
  alignas(4) char shortbuf[32];
  XDR x;
  xdrmem_create(&x, shortbuf, sizeof shortbuf, XDR_ENCODE);
  char token[] = "tok1";
  // The short credential travels as the body of the verifier, itself encoded as flavour, length
  // and token; hence one opaque_auth inside another.
  opaque_auth inner{AUTH_SHORT, token, 4};
  ASSERT_TRUE(xdr_ks_opaque_auth(&x, &inner));
  opaque_auth verf{AUTH_SHORT, shortbuf, XDR_GETPOS(&x)};
  // Kept to show that the refresh goes back to the very buffer of the full credential.
  char *full = a->ah_cred.oa_base;
  ASSERT_TRUE(AUTH_VALIDATE(a, &verf));
  EXPECT_EQ(a->ah_cred.oa_flavor, AUTH_SHORT);
  EXPECT_EQ(std::memcmp(a->ah_cred.oa_base, "tok1", 4), 0);
  EXPECT_TRUE(AUTH_REFRESH(a));
  EXPECT_EQ(a->ah_cred.oa_base, full);
  EXPECT_FALSE(AUTH_REFRESH(a));
  AUTH_DESTROY(a);
}

TEST(Authentication, NtCredentialCarriesDomainGroupsOnly) {
  KS_SID user = sid({21, 1, 2, 3, 500});
  KS_SID group = sid({21, 1, 2, 3, 513});
  KS_SID builtin = sid({32, 544});
  KS_SID other_domain = sid({21, 9, 9, 9, 1100});
  KS_SID *two[] = {&builtin, &other_domain};
  AUTH *a = authnt_create("pc", &user, &group, 2, two);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ah_cred.oa_flavor, AUTH_NT);
  NtShape s = shape_of(a->ah_cred);
  EXPECT_EQ(s.group_index, 1u);
  EXPECT_EQ(s.domains, 2u);  // the user's domain and the other one; the built-in group is left out
  EXPECT_EQ(s.pairs, 3u);

  CheckedCall call;
  ASSERT_EQ(call.check(AUTH_NT, a->ah_cred.oa_base, a->ah_cred.oa_length), AUTH_OK);
  auto *cred = reinterpret_cast<ks_authnt_cred *>(call.area);
  EXPECT_STREQ(cred->machname, "pc");
  EXPECT_TRUE(same_sid(cred->user, &user));
  EXPECT_TRUE(same_sid(cred->group, &group));
  // The 3 pairs sent include the user and the primary group, which the server stores apart, so one
  // further group remains.
  ASSERT_EQ(cred->ngroups, 1u);
  EXPECT_TRUE(same_sid(cred->groups[0], &other_domain));
  // The decoder's own copies are freed before the call returns, so the SIDs have to be the ones
  // copied into the area.
  for (const void *p : {static_cast<const void *>(cred->user), static_cast<const void *>(cred->groups[0])}) {
    EXPECT_GE(static_cast<const char *>(p), call.area);
    EXPECT_LT(static_cast<const char *>(p), call.area + RQCRED_SIZE);
  }
  AUTH_DESTROY(a);

  AUTH *same_domain = authnt_create("pc", &user, &group, 0, nullptr);
  s = shape_of(same_domain->ah_cred);
  EXPECT_EQ(s.domains, 1u);
  EXPECT_EQ(s.pairs, 2u);
  AUTH_DESTROY(same_domain);
}

TEST(Authentication, NtCredentialWithManyGroupsSendsWhatFits) {
  KS_SID user = sid({21, 1, 2, 3, 500});
  KS_SID group = sid({21, 1, 2, 3, 513});
  std::vector<KS_SID> groups;
  for (uint32_t i = 0; i < 100; i++) groups.push_back(sid({21, 1, 2, 3, 2000 + i}));
  // The pointers are taken only once groups has stopped growing, since push_back may move its
  // elements.
  std::vector<KS_SID *> ptrs;
  for (KS_SID &g : groups) ptrs.push_back(&g);
  AUTH *a = authnt_create("pc", &user, &group, 100, ptrs.data());
  ASSERT_NE(a, nullptr);
  EXPECT_LE(a->ah_cred.oa_length, MAX_AUTH_BYTES);
  EXPECT_EQ(shape_of(a->ah_cred).pairs, 35u);  // user, primary group and 33 further groups
  CheckedCall call;
  ASSERT_EQ(call.check(AUTH_NT, a->ah_cred.oa_base, a->ah_cred.oa_length), AUTH_OK);
  EXPECT_EQ(reinterpret_cast<ks_authnt_cred *>(call.area)->ngroups, 33u);
  AUTH_DESTROY(a);

  // A long machine name leaves room for fewer groups.
  std::string machine(200, 'm');
  a = authnt_create(machine.c_str(), &user, &group, 100, ptrs.data());
  ASSERT_NE(a, nullptr);
  uint32_t pairs = shape_of(a->ah_cred).pairs;
  EXPECT_LT(pairs, 35u);
  // The user and the primary group are sent however little room the name leaves.
  EXPECT_GE(pairs, 2u);
  AUTH_DESTROY(a);

  AUTH *user_as_group = authnt_create("pc", &user, &user, 0, nullptr);
  ASSERT_NE(user_as_group, nullptr);
  AUTH_DESTROY(user_as_group);
  KS_SID empty = sid({});
  // A SID without sub-authorities has no last number to split off from a domain, so no handle is
  // made.
  EXPECT_EQ(authnt_create("pc", &empty, &group, 0, nullptr), nullptr);
}

// Its answer is neither AUTH_OK nor the AUTH_REJECTEDCRED of an unknown flavour, so seeing it
// proves that the handler ran.
auth_stat answer_weak(svc_req *, rpc_msg *) { return AUTH_TOOWEAK; }

TEST(Authentication, ServerChecksEveryFlavour) {
  Bytes good = unix_body(16);
  Bytes many = unix_body(17);
  Bytes cut = unix_body(4, 8);
  Bytes long_name = unix_body(0);
  long_name[7] = 0xFF;  // name length 255, far beyond the body
  // The handler list lasts as long as the process: a test that registered flavour 300 earlier
  // would turn the 0 expected below into 1.
  ASSERT_EQ(ks_svc_auth_reg(1, answer_weak), 1);
  ASSERT_EQ(ks_svc_auth_reg(2, answer_weak), 1);
  ASSERT_EQ(ks_svc_auth_reg(300, answer_weak), 0);
  ASSERT_EQ(ks_svc_auth_reg(300, answer_weak), 1);
  struct Case {
    const char *name;
    enum_t flavour;
    Bytes body;
    auth_stat want;
  };
  // The 17-group body has a consistent length and fails on the group limit alone, while the cut
  // one promises 4 groups, 44 bytes, and has 36.
  const Case cases[] = {
      {"none", AUTH_NONE, {}, AUTH_OK},
      {"unix", AUTH_UNIX, good, AUTH_OK},
      {"unix with 17 groups", AUTH_UNIX, many, AUTH_BADCRED},
      {"unix cut short", AUTH_UNIX, cut, AUTH_BADCRED},
      {"unix name longer than the body", AUTH_UNIX, long_name, AUTH_BADCRED},
      {"unix empty", AUTH_UNIX, {}, AUTH_BADCRED},
      {"short", AUTH_SHORT, Bytes(8, 0), AUTH_REJECTEDCRED},
      {"unregistered flavour", 9, {}, AUTH_REJECTEDCRED},
      {"registered flavour", 300, {}, AUTH_TOOWEAK},
      {"NT garbage", AUTH_NT, Bytes(12, 0xFF), AUTH_BADCRED},
  };
  for (const Case &c : cases) {
    for (unsigned shift : {0u, 1u}) {  // in place, and through the filter when the body is not aligned
      SCOPED_TRACE(std::string(c.name) + (shift ? " unaligned" : ""));
      // A fresh call for each pass, so no credential or verifier carries over from the one before.
      CheckedCall call;
      testing::internal::CaptureStdout();
      EXPECT_EQ(call.check(c.flavour, reinterpret_cast<const char *>(c.body.data()),
                           static_cast<unsigned>(c.body.size()), shift),
                c.want);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // standard output carries only the handshake
      EXPECT_EQ(call.xprt.xp_verf.oa_flavor, AUTH_NONE);
      EXPECT_EQ(call.xprt.xp_verf.oa_length, 0u);
      // The credential is copied into the request before it is judged, so this holds for refused
      // calls as well.
      EXPECT_EQ(call.req.rq_cred.oa_flavor, c.flavour);
    }
  }
}

TEST(Authentication, LengthComplaintAboutAUnixCredentialGoesToStandardError) {
  Bytes cut = unix_body(4, 8);
  CheckedCall call;
  testing::internal::CaptureStderr();
  // Left unshifted, so the body is read in place, the path that writes the complaint. The 36 in
  // the message is the 44 bytes of a 4-group body less the 8 cut off.
  EXPECT_EQ(
      call.check(AUTH_UNIX, reinterpret_cast<const char *>(cut.data()), static_cast<unsigned>(cut.size())),
      AUTH_BADCRED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad auth_len gid 4 str 5 auth 36\n");
}

}  // namespace

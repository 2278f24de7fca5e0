/*
 * Checks the wire form of the binder records from both sides. The first test runs the encoding
 * filters and compares their output with bytes put together field by field, so an error in a
 * filter cannot hide behind a matching one in its decoding. The second feeds such bytes to the
 * decoders and releases the results with xdr_free, after failed decodes too.
 */
#include "lib/tavrpcsvc/rpcb_prot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/testprogs/wire_client.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

using wire::Bytes;

// Returns the bytes up to the stream's position. A filter that fails still gives back what it
// wrote before it stopped, so the caller has to look at ok as well.
Bytes encode(xdrproc_t proc, void *object, bool *ok) {
  alignas(4) char buf[512];
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  *ok = proc(&x, object);
  return Bytes(buf, buf + XDR_GETPOS(&x));
}

Bytes rpcb_bytes(uint32_t prog, uint32_t vers, const char *netid, const char *addr, const char *owner) {
  Bytes b;
  wire::put32(b, prog);
  wire::put32(b, vers);
  wire::put_string(b, netid);
  wire::put_string(b, addr);
  wire::put_string(b, owner);
  return b;
}

TEST(BinderRecords, EncodeAsTheProtocolLaysThemOut) {
  rpcb reg{0x20031899, 3, const_cast<char *>("tcp"), const_cast<char *>("0.0.0.0.8.1"),
           const_cast<char *>("")};
  rp__list second{{7, 1, const_cast<char *>("udp6"), const_cast<char *>("::.0.111"), const_cast<char *>("x")},
                  nullptr};
  rp__list first{reg, &second};
  rpcblist_ptr list = &first;
  int value = 42;
  rpcb_rmtcallargs rmt{100, 2, 5, &value, ks_xdrproc(xdr_int)};
  sockaddr_in sin{};
  netbuf nb{sizeof sin, 4, &sin};
  std::memcpy(&sin, "\x01\x02\x03\x04", 4);

  // Each record travels behind a 1 and a 0 ends the list, so two records become 1, r1, 1, r2, 0.
  Bytes list_bytes;
  wire::put32(list_bytes, 1);
  Bytes r1 = rpcb_bytes(0x20031899, 3, "tcp", "0.0.0.0.8.1", "");
  list_bytes.insert(list_bytes.end(), r1.begin(), r1.end());
  wire::put32(list_bytes, 1);
  Bytes r2 = rpcb_bytes(7, 1, "udp6", "::.0.111", "x");
  list_bytes.insert(list_bytes.end(), r2.begin(), r2.end());
  wire::put32(list_bytes, 0);
  Bytes rmt_bytes;
  // The fourth word has no counterpart in rmt: it is the encoded size of the argument, 4 bytes for
  // one xdr_int, which the filter has to work out itself.
  for (uint32_t v : {100u, 2u, 5u, 4u, 42u}) wire::put32(rmt_bytes, v);
  Bytes nb_bytes;
  wire::put32(nb_bytes, sizeof sin);
  wire::put_opaque(nb_bytes, "\x01\x02\x03\x04", 4);

  struct Case {
    const char *name;
    xdrproc_t proc;
    void *object;
    Bytes bytes;
  } cases[] = {
      {"registration", ks_xdrproc(xdr_ks_rpcb), &reg, r1},
      {"list of two", ks_xdrproc(xdr_ks_rpcblist_ptr), &list, list_bytes},
      {"indirect call arguments counted", ks_xdrproc(xdr_ks_rpcb_rmtcallargs), &rmt, rmt_bytes},
      {"socket address", ks_xdrproc(xdr_ks_netbuf), &nb, nb_bytes},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    EXPECT_EQ(encode(c.proc, c.object, &ok), c.bytes);
    EXPECT_TRUE(ok);
  }
}

TEST(BinderRecords, DecodeAndFreeAListAndAnIndirectResult) {
  Bytes b;
  for (uint32_t i = 0; i < 3; i++) {
    wire::put32(b, 1);
    Bytes r = rpcb_bytes(i, i + 1, "tcp", "127.0.0.1.0.111", "superuser");
    b.insert(b.end(), r.begin(), r.end());
  }
  wire::put32(b, 0);
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char *>(b.data()), static_cast<unsigned>(b.size()), XDR_DECODE);
  // Null asks the filter to allocate the records; xdr_free sets it back to null, so the second
  // decode can reuse it.
  rpcblist_ptr list = nullptr;
  ASSERT_TRUE(xdr_ks_rpcblist_ptr(&x, &list));
  std::vector<uint32_t> progs;
  for (rp__list *p = list; p; p = p->rpcb_next) progs.push_back(p->rpcb_map.r_prog);
  EXPECT_EQ(progs, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_STREQ(list->rpcb_next->rpcb_map.r_owner, "superuser");
  xdr_free(ks_xdrproc(xdr_ks_rpcblist_ptr), &list);
  EXPECT_EQ(list, nullptr);

  // A list cut short fails and leaves nothing that cannot be freed.
  xdrmem_create(&x, reinterpret_cast<char *>(b.data()), 30, XDR_DECODE);
  // Thirty bytes end inside the first record: marker, program, version and the counted "tcp" take
  // 20, the address length makes 24, and the padded address needs 16 more.
  EXPECT_FALSE(xdr_ks_rpcblist_ptr(&x, &list));
  xdr_free(ks_xdrproc(xdr_ks_rpcblist_ptr), &list);

  Bytes res;
  wire::put_string(res, "127.0.0.1.8.1");
  wire::put32(res, 4);
  wire::put32(res, 77);
  int value = 0;
  rpcb_rmtcallres out{nullptr, 0, &value, ks_xdrproc(xdr_int)};
  xdrmem_create(&x, reinterpret_cast<char *>(res.data()), static_cast<unsigned>(res.size()), XDR_DECODE);
  ASSERT_TRUE(xdr_ks_rpcb_rmtcallres(&x, &out));
  EXPECT_STREQ(out.addr, "127.0.0.1.8.1");
  EXPECT_EQ(value, 77);
  xdr_free(ks_xdrproc(xdr_ks_rpcb_rmtcallres), &out);

  // A result length beyond what arrived is refused.
  Bytes lying;
  wire::put_string(lying, "a");
  // Claims 4000 bytes where one word follows. The address before it is well formed and may already
  // be allocated, hence the xdr_free after the failure.
  wire::put32(lying, 4000);
  wire::put32(lying, 1);
  xdrmem_create(&x, reinterpret_cast<char *>(lying.data()), static_cast<unsigned>(lying.size()), XDR_DECODE);
  rpcb_rmtcallres bad{nullptr, 0, &value, ks_xdrproc(xdr_int)};
  EXPECT_FALSE(xdr_ks_rpcb_rmtcallres(&x, &bad));
  xdr_free(ks_xdrproc(xdr_ks_rpcb_rmtcallres), &bad);
}

}  // namespace

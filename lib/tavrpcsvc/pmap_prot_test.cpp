/*
 * Checks the list filter of the port mapper when encoding, decoding and freeing. One test compares
 * the encoded words with a table and decodes the same buffer back; the other cuts the input short.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lib/tavrpcsvc/pmap_clnt.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

// Assembles big-endian words, the byte order of XDR, independently of the host: bytes 0, 1, 0x86,
// 0xa0 give 100000.
std::vector<uint32_t> words(const char *buf, unsigned n) {
  std::vector<uint32_t> out;
  for (unsigned i = 0; i + 4 <= n; i += 4) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buf) + i;
    out.push_back((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
  }
  return out;
}

TEST(PortMapperFilters, ListsTravelAsMoreFlagsAndFourWordEntries) {
  struct Row {
    std::vector<pmap> entries;
    std::vector<uint32_t> wire;
  };
  // A list of n entries takes 5n + 1 words, so three entries make 16 words, or 64 bytes of the
  // buffer.
  const Row rows[] = {
      {{}, {0}},
      {{{100000, 2, 6, 111}}, {1, 100000, 2, 6, 111, 0}},
      {{{100000, 2, 6, 111}, {0x20031855, 1, 17, 2345}, {7, 8, 9, 65535}},
       {1, 100000, 2, 6, 111, 1, 0x20031855, 1, 17, 2345, 1, 7, 8, 9, 65535, 0}},
  };
  for (const Row &r : rows) {
    // Encode a list built by hand.
    std::vector<pmaplist> nodes(r.entries.size());
    // The vector already has its final size, so the pointers between its elements stay valid.
    for (size_t i = 0; i < nodes.size(); i++) {
      nodes[i].pml_map = r.entries[i];
      nodes[i].pml_next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
    }
    pmaplist *head = nodes.empty() ? nullptr : &nodes[0];
    char buf[256];
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    ASSERT_TRUE(xdr_ks_pmaplist(&x, &head));
    EXPECT_EQ(words(buf, XDR_GETPOS(&x)), r.wire);

    // Decode it back, then free what decoding allocated.
    pmaplist *decoded = nullptr;
    // The encoder's position is read before the stream is set up again, which limits decoding to
    // the bytes written.
    xdrmem_create(&x, buf, XDR_GETPOS(&x), XDR_DECODE);
    ASSERT_TRUE(xdr_ks_pmaplist_ptr(&x, &decoded));
    size_t i = 0;
    for (pmaplist *p = decoded; p; p = p->pml_next, i++) {
      ASSERT_LT(i, r.entries.size());
      EXPECT_EQ(p->pml_map.pm_prog, r.entries[i].pm_prog);
      EXPECT_EQ(p->pml_map.pm_port, r.entries[i].pm_port);
    }
    EXPECT_EQ(i, r.entries.size());
    xdr_free(ks_xdrproc(xdr_ks_pmaplist), &decoded);
    EXPECT_EQ(decoded, nullptr);
  }
}

TEST(PortMapperFilters, CutOffListFailsAndFreesWhatWasDecoded) {
  // One whole entry (100000, 2, 6, 111), then a "more" flag of 1 and just two bytes of the entry
  // it promises.
  const unsigned char bytes[] = {0, 0, 0, 1, 0, 1, 0x86, 0xa0, 0, 0, 0, 2, 0,
                                 0, 0, 6, 0, 0, 0, 111,  0,    0, 0, 1, 0, 0};
  pmaplist *decoded = nullptr;
  XDR x;
  xdrmem_create(&x, const_cast<char *>(reinterpret_cast<const char *>(bytes)), sizeof bytes, XDR_DECODE);
  EXPECT_FALSE(xdr_ks_pmaplist(&x, &decoded));
  // A failed decode leaves its finished part with the caller, who has to free it.
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->pml_map.pm_prog, 100000u);
  xdr_free(ks_xdrproc(xdr_ks_pmaplist), &decoded);
  EXPECT_EQ(decoded, nullptr);
}

}  // namespace

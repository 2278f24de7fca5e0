// The framework's wire forms: texts, one-byte booleans, 64-bit integers, identifiers, the correlator and the
// interruptible part, written by the server's routines and checked against bytes built by the test.
#include "server/tav/tavrpc/xdr_object.h"

#include "server/tav/tavrpc/state_item.h"
#include "server/tav/tavrpc/tavrpc_test_support.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>

namespace {

using tavrpc_test::decoded;
using tavrpc_test::encoded;
using tavrpc_test::XdrWriter;

// Adds the zero bytes that bring opaque data to a multiple of four: 513 bytes get 3 more. The
// outer remainder turns the 4 that an exact multiple would give into 0.
std::string padded(const std::string& bytes) { return bytes + std::string((4 - bytes.size() % 4) % 4, '\0'); }

TEST(TavrpcWireForms, NumbersIdentifiersAndFlags) {
  int64_t value = (int64_t{1} << 32) | 2;
  EXPECT_EQ(encoded([&](XDR* x) { return TavRpc::xdr_hyper(x, &value) != 0; }),
            XdrWriter().i32(1).i32(2).bytes());
  // As 64 bits, -2 is 0xFFFFFFFFFFFFFFFE: the high word is all ones, which is -1 as an int, and
  // the low word is -2. A sign lost in the split would show here.
  int64_t negative = -2;
  EXPECT_EQ(encoded([&](XDR* x) { return TavRpc::xdr_hyper(x, &negative) != 0; }),
            XdrWriter().i32(-1).i32(-2).bytes());

  Kesh::Oid oid;
  // The words 1 to 4 as they lie in memory on a little-endian machine, lowest byte first. On the
  // wire each of them becomes a big-endian XDR int, so the image and the wire bytes differ.
  const unsigned char image[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  memcpy(&oid.bits(), image, sizeof image);
  const std::string four = XdrWriter().i32(1).i32(2).i32(3).i32(4).bytes();
  EXPECT_EQ(encoded([&](XDR* x) { return TavRpc::xdr_oid(x, &oid) != 0; }), four);
  Kesh::Oid back;
  ASSERT_TRUE(decoded(four, [&](XDR* x) { return TavRpc::xdr_oid(x, &back) != 0; }));
  EXPECT_EQ(memcmp(&back.bits(), image, sizeof image), 0);

  struct FlagCase {
    unsigned char value;
    std::string wire;
  };
  // The 7 shows that a non-zero byte other than 1 is normalised on the wire.
  const FlagCase flags[] = {
      {0, XdrWriter().u32(0).bytes()}, {1, XdrWriter().u32(1).bytes()}, {7, XdrWriter().u32(1).bytes()}};
  for (const FlagCase& c : flags) {
    unsigned char flag = c.value;
    EXPECT_EQ(encoded([&](XDR* x) { return TavRpc::xdr_bool_flag(x, &flag) != 0; }), c.wire) << int(c.value);
  }
  // Starts at a value that no decode may store, so a routine that left the byte untouched would
  // fail the first check.
  unsigned char read = 9;
  ASSERT_TRUE(
      decoded(XdrWriter().u32(1).bytes(), [&](XDR* x) { return TavRpc::xdr_bool_flag(x, &read) != 0; }));
  EXPECT_EQ(read, 1);
  ASSERT_TRUE(
      decoded(XdrWriter().u32(0).bytes(), [&](XDR* x) { return TavRpc::xdr_bool_flag(x, &read) != 0; }));
  EXPECT_EQ(read, 0);

  // The empty string means success with nothing written; a failed encode would give "<failed>".
  TavRpc::XdrVoid nothing;
  EXPECT_EQ(encoded([&](XDR* x) { return nothing.xdr(x) != 0; }), "");
}

TEST(TavrpcWireForms, TextsAroundTheStackBufferAndTextsTheRecordCannotHold) {
  // 1023, 1024 and 1025 lie on both sides of the 1024-byte limit for reading without the heap, and
  // 5000 lies well past it. Even the longest fits the 8192-byte stream with its length word.
  for (size_t length : {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{5000}}) {
    const std::string utf8(length, 'a');
    Kesh::UString text(utf8.c_str(), "UTF-8");
    const std::string wire = XdrWriter().string(utf8).bytes();
    EXPECT_EQ(encoded([&](XDR* x) { return TavRpc::xdr_ustring(x, &text) != 0; }, 8192), wire) << length;
    // Begins with a text of its own, so that the case of length 0 proves the old text is replaced
    // by an empty one.
    Kesh::UString back(Kesh::UString("old", "UTF-8"));
    ASSERT_TRUE(decoded(wire, [&](XDR* x) { return TavRpc::xdr_ustring(x, &back) != 0; })) << length;
    EXPECT_EQ(back.utf8_str().std_str(), utf8) << length;
  }
  // A length beyond the record fails and leaves the text as it was.
  Kesh::UString kept(Kesh::UString("kept", "UTF-8"));
  // The length claims almost 2 GiB while four bytes follow.
  EXPECT_FALSE(decoded(XdrWriter().u32(0x7FFFFFF0u).raw("abcd").bytes(),
                       [&](XDR* x) { return TavRpc::xdr_ustring(x, &kept) != 0; }));
  EXPECT_EQ(kept.utf8_str().std_str(), "kept");
}

// An argument class that reads the correlator and the interruptible part.
class PagedArgs : public TavRpc::ArmCorrelatorArg, public TavRpc::InterruptibleArgs {
 public:
  // The order is the wire order. When the correlator fails, the interruptible part is not read and
  // keeps its initial values.
  bool_t xdr(XDR* xdrs) override { return xdr_correlator(xdrs) && xdr_interruptible(xdrs); }
};

// The item is registered first, because a decoded handle gives a state only when it names a
// registered item.
TEST(TavrpcWireForms, CorrelatorAndInterruptiblePart) {
  TavRpc::StateItemPtr item = std::make_shared<TavRpc::StateItem>();
  const Kesh::Oid oid = TavRpc::register_state_item(item);
  // A handle is the length 16 followed by the identifier's bytes exactly as they lie in memory.
  const std::string handle =
      XdrWriter().u32(16).raw(std::string(reinterpret_cast<const char*>(&oid.bits()), 16)).bytes();
  struct Case {
    const char* what;
    std::string wire;
    bool accepted;
    bool resuming;
    bool has_state;
    int max_items;
  };
  // The correlator cases sit on the limit: 512 bytes pass and 513 fail. The two oversized inputs
  // are complete and padded, so the refusal comes from the length and not from a short record. The
  // handle for none is a length of 4 and a zero word: it decodes, resuming is true, and there is
  // no state.
  const Case cases[] = {
      {"no correlator, not resuming", XdrWriter().u32(0).i32(5).boolean(false).bytes(), true, false, false,
       5},
      {"resuming with a registered handle", XdrWriter().u32(0).i32(5).boolean(true).raw(handle).bytes(), true,
       true, true, 5},
      {"resuming with the handle for none", XdrWriter().u32(0).i32(5).boolean(true).u32(4).u32(0).bytes(),
       true, true, false, 5},
      {"a correlator of 512 bytes",
       XdrWriter().u32(512).raw(std::string(512, 'c')).i32(1).boolean(false).bytes(), true, false, false, 1},
      {"a correlator of 513 bytes",
       XdrWriter().u32(513).raw(padded(std::string(513, 'c'))).i32(1).boolean(false).bytes(), false, false,
       false, 0},
      {"a handle of 17 bytes",
       XdrWriter().u32(0).i32(5).boolean(true).u32(17).raw(padded(std::string(17, 'h'))).bytes(), false, true,
       false, 0},
  };
  for (const Case& c : cases) {
    PagedArgs args;
    EXPECT_EQ(decoded(c.wire, [&](XDR* x) { return args.xdr(x) != 0; }), c.accepted) << c.what;
    // A refused decode may have filled some members already, as the 17-byte handle does after
    // reading the item count and the flag, so their values are compared only for accepted input.
    if (c.accepted) {
      EXPECT_EQ(args.resuming(), c.resuming) << c.what;
      EXPECT_EQ(args.state() != nullptr, c.has_state) << c.what;
      EXPECT_EQ(args.max_items(), c.max_items) << c.what;
    }
  }
  // The table outlives this test, so the entry is taken out again.
  TavRpc::remove_state_item(oid);
}

TEST(TavrpcWireForms, TheContextKeepsItsDefaults) {
  class Context : public TavRpc::ContextArg {
   public:
    bool_t xdr(XDR* xdrs) override { return xdr_operation(xdrs); }
    // Reads nothing and succeeds, since only the context's own fields matter here.
    bool_t xdr_operation(XDR*) override { return 1; }
  };
  Context context;
  EXPECT_EQ(context.client_locale().utf8_str().std_str(), "en_US");
  EXPECT_EQ(context.client_time_zone().utf8_str().std_str(), "");
  EXPECT_EQ(context.arm_user().utf8_str().std_str(), "");
  EXPECT_EQ(context.arm_uri().utf8_str().std_str(), "");
  EXPECT_FALSE(context.omits_correlator());
  // Calls the two readers directly, in wire order, after the defaults have been checked on the
  // same object.
  ASSERT_TRUE(decoded(XdrWriter().string("fr_FR").string("CET").bytes(), [&](XDR* x) {
    return context.xdr_client_locale(x) && context.xdr_client_time_zone(x);
  }));
  EXPECT_EQ(context.client_locale().utf8_str().std_str(), "fr_FR");
  EXPECT_EQ(context.client_time_zone().utf8_str().std_str(), "CET");
}

}  // namespace

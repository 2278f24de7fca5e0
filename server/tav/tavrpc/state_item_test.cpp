// State items and delete_state in process: a registered item is answered FALSE and deleted once, also when a
// request names it twice; the handle of an item is registered when first sent and stays the same.
#include "server/tav/tavrpc/state_item.h"

#include "server/tav/tavrpc/tavrpc_test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using tavrpc_test::decoded;
using tavrpc_test::encoded;
using tavrpc_test::XdrWriter;

// Counts its destructions.
class CountedItem : public TavRpc::StateItem {
 public:
  explicit CountedItem(int& destroyed) : destroyed_(destroyed) {}
  ~CountedItem() override { ++destroyed_; }

 private:
  // Refers to the test's own counter, which must outlive the item.
  int& destroyed_;
};

// The length word 16 and the raw identifier, 20 bytes in all.
std::string handle_of(const Kesh::Oid& oid) {
  return XdrWriter().u32(16).raw(std::string(reinterpret_cast<const char*>(&oid.bits()), 16)).bytes();
}

// The reply booleans of one delete_state request naming `handles` (without the flag the row's encoder adds).
std::string delete_state(const std::vector<std::string>& handles) {
  XdrWriter request;
  // A zero word and the count come before the handles, so two item handles make 4 + 4 + 40 = 48
  // bytes.
  request.u32(0).i32(static_cast<int32_t>(handles.size()));
  for (const std::string& h : handles) {
    request.raw(h);
  }
  TavRpc::DeleteStateArgs args;
  if (!decoded(request.bytes(), [&](XDR* x) { return args.xdr(x) != 0; })) {
    // Nine characters cannot match an encoded reply, whose length is a multiple of four.
    return "<garbage>";
  }
  TavRpc::DeleteStateResp reply(args);
  return encoded([&](XDR* x) { return reply.xdr(x) != 0; });
}

std::string booleans(std::initializer_list<bool> values) {
  XdrWriter writer;
  for (bool v : values) {
    writer.boolean(v);
  }
  return writer.bytes();
}

TEST(TavrpcStateItems, ARegisteredItemIsDeletedOnceAndThenUnknown) {
  int destroyed = 0;
  Kesh::Oid oid;
  {
    // The local pointer ends with this block, which leaves the table holding the last reference;
    // otherwise the deletion below would not bring the counter to 1.
    TavRpc::StateItemPtr item = std::make_shared<CountedItem>(destroyed);
    oid = TavRpc::register_state_item(item);
  }
  const std::string unknown = XdrWriter().u32(16).raw(std::string(16, '\x33')).bytes();
  // FALSE answers a handle whose item was deleted, TRUE one that names no item.
  EXPECT_EQ(delete_state({handle_of(oid)}), booleans({false}));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(TavRpc::find_state_item(oid), nullptr);
  EXPECT_EQ(delete_state({handle_of(oid)}), booleans({true}));
  EXPECT_EQ(delete_state({unknown}), booleans({true}));
  // No handles give no booleans, so the reply is empty.
  EXPECT_EQ(delete_state({}), "");
  EXPECT_EQ(destroyed, 1);
}

TEST(TavrpcStateItems, AnItemNamedTwiceIsDeletedOnce) {
  int destroyed = 0;
  Kesh::Oid oid = TavRpc::register_state_item(std::make_shared<CountedItem>(destroyed));
  // The table is shared by the whole process, so the test compares counts instead of expecting a
  // fixed one.
  const size_t before = TavCommon::state_item_count();
  // The first mention takes the item out of the table, so the second finds nothing.
  EXPECT_EQ(delete_state({handle_of(oid), handle_of(oid)}), booleans({false, true}));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(TavCommon::state_item_count(), before - 1);
}

TEST(TavrpcStateItems, SendingAHandleRegistersTheItemOnceUnderOneIdentifier) {
  TavRpc::StateItemPtr item = std::make_shared<TavRpc::StateItem>();
  // An item has no identifier until it is registered, here by the first encoding.
  EXPECT_TRUE(item->oid().is_nil());
  const std::string first = encoded([&](XDR* x) { return TavRpc::xdr_state_handle(x, &item) != 0; });
  ASSERT_FALSE(item->oid().is_nil());
  EXPECT_EQ(first, handle_of(item->oid()));
  EXPECT_EQ(encoded([&](XDR* x) { return TavRpc::xdr_state_handle(x, &item) != 0; }), first);
  EXPECT_EQ(TavRpc::find_state_item(item->oid()), item);
  TavRpc::StateItemPtr none;
  EXPECT_EQ(encoded([&](XDR* x) { return TavRpc::xdr_state_handle(x, &none) != 0; }),
            XdrWriter().u32(4).u32(0).bytes());
  // Starts out set, so that the null below proves the decoding cleared it.
  TavRpc::StateItemPtr back = item;
  ASSERT_TRUE(decoded(XdrWriter().u32(4).u32(0).bytes(),
                      [&](XDR* x) { return TavRpc::xdr_state_handle(x, &back) != 0; }));
  EXPECT_EQ(back, nullptr);
  // Keeps the item from staying in the process-wide table after this test.
  EXPECT_TRUE(TavRpc::remove_state_item(item->oid()));
}

}  // namespace

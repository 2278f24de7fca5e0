#include "server/tav/common/handle_table.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

struct Item {
  Kesh::Oid oid() const { return oid_; }
  void set_oid(const Kesh::Oid& oid) { oid_ = oid; }
  Kesh::Oid oid_;
};

std::string encode(Kesh::Oid oid) {
  char buffer[32];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  EXPECT_TRUE(TavCommon::xdr_handle_oid(&xdrs, &oid));
  return std::string(buffer, XDR_GETPOS(&xdrs));
}

// A misaligned buffer gives a stream that cannot lend its bytes in place, so the handle is copied out of it.
bool decode(const std::string& bytes, Kesh::Oid& oid, bool misaligned = false) {
  std::string buffer = std::string(misaligned ? 1 : 4, '\0') + bytes;
  XDR xdrs;
  xdrmem_create(&xdrs, &buffer[misaligned ? 1 : 4], static_cast<unsigned>(bytes.size()), XDR_DECODE);
  return TavCommon::xdr_handle_oid(&xdrs, &oid);
}

TEST(HandleTable, NewItemsAreEnteredOnceAndRemovedOnce) {
  TavCommon::HandleTable<Item> table;
  auto item = std::make_shared<Item>();
  bool entered = false;
  Kesh::Oid oid = table.identify(item, entered);
  EXPECT_TRUE(entered);
  EXPECT_FALSE(oid.is_nil());
  EXPECT_EQ(table.identify(item, entered), oid);
  EXPECT_FALSE(entered);
  EXPECT_EQ(table.find(oid), item);
  std::shared_ptr<Item> removed;
  EXPECT_TRUE(table.remove(oid, removed));
  EXPECT_EQ(removed, item);
  EXPECT_FALSE(table.remove(oid, removed));
  EXPECT_EQ(table.find(oid), nullptr);
  EXPECT_EQ(table.size(), 0u);
  // An item removed keeps its identifier; entering it again uses it.
  EXPECT_EQ(table.enter(item), oid);
  EXPECT_EQ(table.find(oid), item);
}

TEST(HandleTable, ManyItemsAreEachFoundUnderTheirOwnIdentifier) {
  TavCommon::HandleTable<Item> table;
  std::vector<std::shared_ptr<Item>> items;
  for (int i = 0; i < 64; ++i) {
    items.push_back(std::make_shared<Item>());
    table.enter(items.back());
  }
  EXPECT_EQ(table.size(), items.size());
  for (const auto& item : items) {
    EXPECT_EQ(table.find(item->oid()), item);
  }
  EXPECT_EQ(table.find(Kesh::Oid::gen()), nullptr);
}

TEST(HandleTable, HandleWireForms) {
  Kesh::Oid oid = Kesh::Oid::gen();
  std::string image(reinterpret_cast<const char*>(&oid.bits()), 16);
  const std::string length16("\0\0\0\x10", 4);
  const std::string none("\0\0\0\x04\0\0\0\0", 8);
  EXPECT_EQ(encode(oid), length16 + image);
  EXPECT_EQ(encode(Kesh::Oid()), none);
  struct Case {
    const char* what;
    std::string wire;
    bool decodes;
    bool is_the_oid;
  };
  const Case cases[] = {
      {"an item", length16 + image, true, true},
      {"none", none, true, false},
      {"eight bytes", std::string("\0\0\0\x08", 4) + image.substr(0, 8), true, false},
      {"seventeen bytes", std::string("\0\0\0\x11", 4) + image + std::string(4, '\0'), false, false},
      {"cut short", length16 + image.substr(0, 7), false, false},
  };
  for (bool misaligned : {false, true}) {
    for (const Case& c : cases) {
      Kesh::Oid decoded = Kesh::Oid::gen();
      EXPECT_EQ(decode(c.wire, decoded, misaligned), c.decodes) << c.what << " misaligned=" << misaligned;
      if (c.decodes) {
        EXPECT_EQ(decoded == oid, c.is_the_oid) << c.what << " misaligned=" << misaligned;
        EXPECT_EQ(decoded.is_nil(), !c.is_the_oid) << c.what << " misaligned=" << misaligned;
      }
    }
  }
}

}  // namespace

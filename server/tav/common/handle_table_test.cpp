/*
 * Exercises the handle table and the handle wire form. Single-threaded tests follow items through
 * entry, lookup, removal and re-entry; a threaded test has eight threads identify the same items
 * in different orders while they add and remove items of their own; the last test decodes each
 * wire image from an aligned and a misaligned buffer. Item has no lock and so serves only the
 * single-threaded tests, while SharedItem guards its identifier with a mutex.
 */
#include "server/tav/common/handle_table.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

struct Item {
  Kesh::Oid oid() const { return oid_; }
  void set_oid(const Kesh::Oid& oid) { oid_ = oid; }
  // Starts out nil, which is how the table recognises an item that has no identifier yet.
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
  // The padding of 1 or 4 bytes only shifts where the wire bytes start; the stream's size counts
  // the wire bytes alone, so a handle cut short runs out of data.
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
  // 64 items over 16 shards average four a shard, so size has to add up several maps and find has
  // to pick the right one.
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

// An item whose identifier several threads may read and set at once, as the servers' items are.
struct SharedItem {
  Kesh::Oid oid() const {
    std::lock_guard<std::mutex> hold(mutex);
    return oid_;
  }
  void set_oid(const Kesh::Oid& oid) {
    std::lock_guard<std::mutex> hold(mutex);
    oid_ = oid;
  }
  // Mutable so that the const oid() can lock it.
  mutable std::mutex mutex;
  Kesh::Oid oid_;
};

// Threads that send the same new items at once register each of them once, under one identifier, while
// other threads enter, find and remove items of their own.
TEST(HandleTable, ItemsSentByManyThreadsAtOnceAreEnteredOnce) {
  TavCommon::HandleTable<SharedItem> table;
  constexpr int kThreads = 8;
  constexpr int kItems = 200;
  std::vector<std::shared_ptr<SharedItem>> items;
  for (int i = 0; i < kItems; ++i) items.push_back(std::make_shared<SharedItem>());
  // Each thread writes only its own row here and its own counter below, so the results need no
  // lock; they are read after the joins.
  std::vector<std::vector<Kesh::Oid>> seen(kThreads, std::vector<Kesh::Oid>(kItems));
  std::vector<int> entered_count(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kItems; ++i) {
        // Each thread starts 37 items further on, so the threads meet the shared items in
        // different orders: thread 7 starts at 7 * 37 % 200 = 59 and wraps round to 0 after 199.
        const int k = (i + t * 37) % kItems;
        bool entered = false;
        seen[t][k] = table.identify(items[k], entered);
        entered_count[t] += entered ? 1 : 0;
        auto own = std::make_shared<SharedItem>();
        const Kesh::Oid own_oid = table.enter(own);
        EXPECT_EQ(table.find(own_oid), own);
        std::shared_ptr<SharedItem> removed;
        EXPECT_TRUE(table.remove(own_oid, removed));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  int entered_total = 0;
  for (int t = 0; t < kThreads; ++t) entered_total += entered_count[t];
  // Exactly one of the eight callers is told it entered a given item, so the counts add up to 200;
  // the threads' own items have been removed again, which leaves the same 200 in the table.
  EXPECT_EQ(entered_total, kItems);
  EXPECT_EQ(table.size(), static_cast<size_t>(kItems));
  for (int i = 0; i < kItems; ++i) {
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t][i], items[i]->oid());
    EXPECT_EQ(table.find(items[i]->oid()), items[i]);
  }
}

TEST(HandleTable, HandleWireForms) {
  Kesh::Oid oid = Kesh::Oid::gen();
  // The opaque part is the identifier's memory image without byte swapping, so the expected bytes
  // are taken straight from bits().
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
      // Starting from a random identifier makes a nil result prove that the decode overwrote it.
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

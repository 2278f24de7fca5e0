#include "lib/tavrpcsvc/rpcb_addr_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

RpcbAddrCache::Entry entry(const std::string &host, const std::string &netid, char tag) {
  return RpcbAddrCache::Entry{host, netid, {tag}, host + ".0.111"};
}

TEST(BinderAddressCache, KeepsSixNewestFirstAndEvictsTheOldest) {
  RpcbAddrCache cache;
  for (int i = 1; i <= 6; i++) cache.add(entry("10.0.0." + std::to_string(i), "tcp", static_cast<char>(i)));
  RpcbAddrCache::Entry e;
  ASSERT_TRUE(cache.find("10.0.0.1", "tcp", &e));
  EXPECT_EQ(e.address, std::vector<char>{1});
  EXPECT_EQ(e.uaddr, "10.0.0.1.0.111");
  EXPECT_FALSE(cache.find("10.0.0.1", "udp", &e));  // the netid is part of the key

  // A seventh host replaces the entry added first, however recently that one was looked up.
  cache.add(entry("10.0.0.7", "tcp", 7));
  EXPECT_FALSE(cache.find("10.0.0.1", "tcp", &e));
  auto keys = cache.keys();
  ASSERT_EQ(keys.size(), RpcbAddrCache::kCapacity);
  EXPECT_EQ(keys.front().first, "10.0.0.7");
  EXPECT_EQ(keys.back().first, "10.0.0.2");

  // Adding a pair that is held already replaces it rather than taking a second slot.
  cache.add(entry("10.0.0.4", "tcp", 40));
  keys = cache.keys();
  EXPECT_EQ(keys.size(), RpcbAddrCache::kCapacity);
  EXPECT_EQ(keys.front().first, "10.0.0.4");
  ASSERT_TRUE(cache.find("10.0.0.2", "tcp", &e));

  cache.remove("10.0.0.4", "tcp");
  EXPECT_FALSE(cache.find("10.0.0.4", "tcp", &e));
  EXPECT_EQ(cache.keys().size(), RpcbAddrCache::kCapacity - 1);
}

}  // namespace

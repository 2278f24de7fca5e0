#include "server/tav/zrrpc/handle_registry.h"

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "platform/zrobjmodel/captured_diagnostics.h"

namespace {

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Encodes the item's handle and answers the 16 identifier bytes sent.
std::string encode_handle(ZrRpc::StateItemPtr item) {
  char buffer[32];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  EXPECT_TRUE(ZrRpc::xdr_state_handle(&xdrs, &item));
  return std::string(buffer + 4, 16);
}

// Replies on several workers that send the same new item at once must register it once: the identifier is
// taken, or made and entered, under the registry's lock. Otherwise an item the client deleted between two
// such replies could be entered again and never freed.
TEST_F(CapturedDiagnostics, ConcurrentRepliesSendingOneNewItemRegisterItOnce) {
  AdDiagnostic::Configure("66:1");
  constexpr int kItems = 200;
  constexpr int kSenders = 8;
  const size_t registered = ZrRpc::pointer_entry_count();
  for (int i = 0; i < kItems; ++i) {
    ZrRpc::StateItemPtr item = std::make_shared<ZrRpc::StateItem>();
    std::atomic<int> ready{0};
    std::vector<std::string> sent(kSenders);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, s] {
        ++ready;
        while (ready.load() < kSenders) {
        }
        sent[s] = encode_handle(item);
      });
    }
    for (std::thread& sender : senders) {
      sender.join();
    }
    for (const std::string& handle : sent) {
      EXPECT_EQ(handle, sent[0]);
    }
    EXPECT_TRUE(ZrRpc::remove_pointer_entry(item->oid()));
    EXPECT_FALSE(ZrRpc::remove_pointer_entry(item->oid()));
  }
  EXPECT_EQ(count_of(written(), "add_pointer_entry: (item:"), static_cast<size_t>(kItems));
  EXPECT_EQ(ZrRpc::pointer_entry_count(), registered);
}

}  // namespace

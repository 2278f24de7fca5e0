// The state items of a call: the look-up that hands a call an item takes it for the call, a second call
// naming it waits for the first to give it back or is refused when the wait is over, an item that the
// first call ended meanwhile is found no more, and items that every call of a login uses at once are never
// taken. Each call runs on a thread of its own, as calls of two connections do.
#include "server/tav/zrrpc/call_items.h"

#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/server_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

class HeldItem : public ZrRpc::StateItem {};

class SharedItem : public ZrRpc::StateItem {
 public:
  bool serves_calls_at_once() const override { return true; }
};

struct Lookup {
  bool answered = false;
  ZrRpc::StateItemPtr item;
  bool refused = false;
};

// The look-up of a call of its own on another thread, the call ending right after it.
Lookup look_up_in_another_call(const Kesh::Oid& oid) {
  Lookup result;
  std::thread call([&] {
    ZrRpc::CallItems items;
    result.answered = ZrRpc::take_pointer_entry(oid, &result.item);
    result.refused = items.refused();
  });
  call.join();
  return result;
}

bool free_for_another_call(const ZrRpc::StateItemPtr& item) {
  int other = 0;
  if (!item->take_for_call(&other, std::chrono::steady_clock::now())) {
    return false;
  }
  item->give_back(&other);
  return true;
}

class CallItemsTest : public ::testing::Test {
 protected:
  void SetUp() override { ZrRpc::server_settings() = ZrRpc::ServerSettings(); }
  void TearDown() override {
    for (const ZrRpc::StateItemPtr& item : {held_, shared_}) ZrRpc::remove_pointer_entry(item->oid());
    ZrRpc::server_settings() = ZrRpc::ServerSettings();
  }

  const ZrRpc::StateItemPtr held_ = std::make_shared<HeldItem>();
  const ZrRpc::StateItemPtr shared_ = std::make_shared<SharedItem>();
  const Kesh::Oid held_oid_ = ZrRpc::add_pointer_entry(held_);
  const Kesh::Oid shared_oid_ = ZrRpc::add_pointer_entry(shared_);
};

TEST_F(CallItemsTest, ItemServesOneCallAtATime) {
  ZrRpc::server_settings().state_item_wait_ms = 0;
  ZrRpc::StateItemPtr found;
  // Outside a call nothing is taken.
  ASSERT_TRUE(ZrRpc::take_pointer_entry(held_oid_, &found));
  EXPECT_EQ(found, held_);
  EXPECT_TRUE(free_for_another_call(held_));
  {
    ZrRpc::CallItems call;
    ASSERT_TRUE(ZrRpc::take_pointer_entry(held_oid_, &found));
    EXPECT_EQ(found, held_);
    // Named twice by one call.
    ASSERT_TRUE(ZrRpc::take_pointer_entry(held_oid_, &found));
    EXPECT_EQ(found, held_);
    ASSERT_TRUE(ZrRpc::take_pointer_entry(shared_oid_, &found));
    EXPECT_EQ(found, shared_);

    const Lookup second = look_up_in_another_call(held_oid_);
    EXPECT_FALSE(second.answered);
    EXPECT_EQ(second.item, nullptr);
    EXPECT_TRUE(second.refused);
    const Lookup session = look_up_in_another_call(shared_oid_);
    EXPECT_TRUE(session.answered);
    EXPECT_EQ(session.item, shared_);
    EXPECT_FALSE(session.refused);
    EXPECT_FALSE(call.refused());
  }
  const Lookup after = look_up_in_another_call(held_oid_);
  EXPECT_TRUE(after.answered);
  EXPECT_EQ(after.item, held_);
  EXPECT_TRUE(free_for_another_call(held_));
}

TEST_F(CallItemsTest, ItemThatAReplySendsIsTheCallsBeforeItsHandleIsOut) {
  ZrRpc::server_settings().state_item_wait_ms = 0;
  const ZrRpc::StateItemPtr made = std::make_shared<HeldItem>();
  {
    ZrRpc::CallItems call;
    call.take_sent(made);
    const Kesh::Oid oid = ZrRpc::add_pointer_entry(made);
    EXPECT_FALSE(look_up_in_another_call(oid).answered);
  }
  EXPECT_TRUE(free_for_another_call(made));
  ZrRpc::remove_pointer_entry(made->oid());
}

struct WaitCase {
  const char* name;
  bool ended_meanwhile;  // the first call takes the item out of the registry before it gives it back
};

TEST_F(CallItemsTest, WaitingCallGetsTheItemOnceTheOtherGivesItBack) {
  const WaitCase cases[] = {{"given back", false}, {"ended meanwhile", true}};
  for (const WaitCase& c : cases) {
    const ZrRpc::StateItemPtr item = std::make_shared<HeldItem>();
    const Kesh::Oid oid = ZrRpc::add_pointer_entry(item);
    Lookup second;
    {
      ZrRpc::CallItems first;
      ZrRpc::StateItemPtr found;
      ASSERT_TRUE(ZrRpc::take_pointer_entry(oid, &found)) << c.name;
      std::thread waiter([&] { second = look_up_in_another_call(oid); });
      while (ZrRpc::CallItems::waiting() == 0) std::this_thread::yield();
      if (c.ended_meanwhile) ZrRpc::remove_pointer_entry(oid);
      first.give_back();
      waiter.join();
    }
    EXPECT_TRUE(second.answered) << c.name;
    EXPECT_FALSE(second.refused) << c.name;
    EXPECT_EQ(second.item, c.ended_meanwhile ? nullptr : item) << c.name;
    EXPECT_TRUE(free_for_another_call(item)) << c.name;
    ZrRpc::remove_pointer_entry(oid);
  }
}

}  // namespace

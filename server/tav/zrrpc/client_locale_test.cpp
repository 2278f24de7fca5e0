#include "server/tav/zrrpc/client_locale.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "lib/pellutil/thr.h"
#include "lib/pellutil/ustring.h"
#include "lib/pellutil/utf8_string.h"

namespace {

Kesh::UString from_utf8(const std::string& bytes) { return Kesh::UString(Kesh::Utf8String(bytes)); }

// Runs `work` on a thread of the thread layer, as the RPC runtime's workers are, so that the thread's
// locale buffer is released when it ends; waits until it has.
class LayerThread {
 public:
  explicit LayerThread(std::function<void()> work) : work_(std::move(work)) {
    thr_t id;
    started_ = thr_create(&id, nullptr, run, this) == 0;
  }
  void join() {
    for (int i = 0; started_ && !done_ && i < 2000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Give the ending thread the moment it needs to run its key destructors.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

 private:
  static void* run(void* self) {
    LayerThread* thread = static_cast<LayerThread*>(self);
    thread->work_();
    thread->done_ = true;
    return nullptr;
  }

  std::function<void()> work_;
  bool started_ = false;
  std::atomic<bool> done_{false};
};

// What a fresh worker thread reads back after setting `locale`.
std::string stored_on_a_worker(const Kesh::UString& locale) {
  std::string stored;
  LayerThread worker([&] {
    ZrRpc::tavrpc_abstract_set_client_locale(locale);
    stored = ZrRpc::tavrpc_abstract_get_client_locale();
  });
  worker.join();
  return stored;
}

TEST(ClientLocale, EachThreadKeepsItsOwnLocaleAndDefaultsToEnUs) {
  ASSERT_TRUE(ZrRpc::init_client_locale_key());
  std::string seen_first;
  std::string seen_second;
  std::string seen_fresh;
  LayerThread first([&] {
    ZrRpc::tavrpc_abstract_set_client_locale(from_utf8("fr_FR"));
    seen_first = ZrRpc::tavrpc_abstract_get_client_locale();
  });
  LayerThread second([&] {
    seen_fresh = ZrRpc::tavrpc_abstract_get_client_locale();
    ZrRpc::tavrpc_abstract_set_client_locale(from_utf8("ja_JP"));
    ZrRpc::tavrpc_abstract_set_client_locale(from_utf8("de_DE"));
    seen_second = ZrRpc::tavrpc_abstract_get_client_locale();
  });
  first.join();
  second.join();
  EXPECT_EQ(seen_first, "fr_FR");
  EXPECT_EQ(seen_second, "de_DE");
  EXPECT_EQ(seen_fresh, "en_US");
}

TEST(ClientLocale, LongLocalesAreCutToTheBufferAtACharacterBoundary) {
  ASSERT_TRUE(ZrRpc::init_client_locale_key());
  struct Case {
    std::string locale;
    std::string stored;
  };
  const Case cases[] = {
      {std::string(127, 'a'), std::string(127, 'a')},
      {std::string(300, 'b'), std::string(127, 'b')},
      // 126 ASCII bytes, then a two-byte character that would end at byte 128: it is left out whole.
      {std::string(126, 'c') + "\xC3\xA9", std::string(126, 'c')},
      {std::string(125, 'd') + "\xC3\xA9", std::string(125, 'd') + "\xC3\xA9"},
      {std::string(128, 'e'), std::string(127, 'e')},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stored_on_a_worker(from_utf8(c.locale)), c.stored) << c.locale.size();
  }
}

TEST(ClientLocale, StoredTextStopsBeforeAZeroAndIsEmptyForALoneSurrogate) {
  ASSERT_TRUE(ZrRpc::init_client_locale_key());
  struct Case {
    std::u16string units;
    std::string stored;
  };
  const Case cases[] = {
      {u"fr_FR", "fr_FR"},
      {std::u16string(u"fr\0FR", 5), "fr"},
      {u"caf\u00e9", "caf\xC3\xA9"},
      {u"x" + std::u16string(1, static_cast<char16_t>(0xD800)), ""},
  };
  for (const Case& c : cases) {
    Kesh::UString locale;
    locale.assign(c.units.data(), static_cast<unsigned int>(c.units.size()));
    EXPECT_EQ(stored_on_a_worker(locale), c.stored) << c.units.size();
  }
}

}  // namespace

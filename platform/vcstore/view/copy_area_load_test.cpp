// A copy area's load through the stand-in: the files it writes and what it leaves in the area's bookkeeping
// folder.
#include "platform/vcstore/view/copy_area_load.h"

#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vcstore {
namespace {

constexpr int kFiles = 20;

std::string text_of(int i) { return "text of file " + std::to_string(i) + "\n"; }

// The repository "\sample" with the folder "src" of kFiles files, and alice's view of it, its scope set
// and nothing loaded yet.
class CopyAreaLoad : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    ASSERT_TRUE(make_test_vob("\\sample", &vobh_));
    {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      const VobRecord& r = vob_handle_record(vobh_);
      const long long src = make_element(r, ensure_model(r), "src", kMtypeDirElement, "alice", "dev", 0775);
      for (int i = 0; i < kFiles; ++i) {
        const long long file =
            make_element(r, src, "f" + std::to_string(i) + ".txt", kMtypeFileElement, "alice", "dev", 0664);
        add_text_version(r, main_branch(r, file), text_of(i));
      }
    }
    root_ = home_ + "/views/alice_v";
    ASSERT_EQ(make_view("alice_v", root_), 0);
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    const char* scopes[] = {"sample"};
    ASSERT_EQ(ws_replace_scopes(area, scopes, 1, 1), 0);
    ws_free_handle(area);
  }

  vob_vob_h_t vobh_ = nullptr;
  std::string root_;
};

// A first load finds no file at any name: it writes each text in place once the record committed, and stages
// none in the bookkeeping folder (nor makes a staging folder there for them).
TEST_F(CopyAreaLoad, AFirstLoadWritesEachFileInPlaceAndStagesNoneInTheBookkeepingFolder) {
  const std::string folder = root_ + "/" + kAreaFolder;
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    load_copy_area(root_);
  }
  std::vector<std::string> made;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) made.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  std::vector<std::string> staged;
  for (const std::string& name : made)
    if (name.compare(0, 7, "staged_") == 0 || name.compare(0, 8, "staging_") == 0) staged.push_back(name);
  EXPECT_EQ(staged.size(), 0u) << "the first of them: " << (staged.empty() ? "" : staged[0]);
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = root_ + "/sample/src/f" + std::to_string(i) + ".txt";
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text_of(i))
        << path;
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, 0444u) << path;
  }
}

}  // namespace
}  // namespace vcstore

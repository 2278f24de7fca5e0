// Test aid: a repository "\\sample" with "src/hello.c" (/trunk/1 the base, /trunk/2 changed at the top,
// /trunk/dev/1 from the base changed at the bottom) and "src/other.c", loaded in alice's view (the latest of
// /trunk); error messages the libraries print are kept in `errors_`.
#ifndef VCSTORE_AREA_TEST_SUPPORT_H
#define VCSTORE_AREA_TEST_SUPPORT_H

#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vcstore {

// Sets up a loaded copy area for tests that derive from it. SetUp builds on the site made by
// SiteTest: repository content first, then the view, its scope and the load, because each step
// uses what the one before it made. Tests then work through the ids and paths left in the fields,
// and the helpers reach the repository through `vobh_`.
class SampleArea : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    ASSERT_TRUE(make_test_vob("\\sample", &vobh_));
    {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      const VobRecord& r = vob_handle_record(vobh_);
      src_ = make_element(r, ensure_model(r), "src", kMtypeDirElement, "alice", "dev", 0775);
      hello_ = make_element(r, src_, "hello.c", kMtypeFileElement, "alice", "dev", 0664);
      other_ = make_element(r, src_, "other.c", kMtypeFileElement, "alice", "dev", 0664);
      long long trunk = main_branch(r, hello_);
      long long base = add_text(trunk, "a\nb\nc\nd\ne\n");
      add_text(trunk, "A\nb\nc\nd\ne\n");
      // Sprouting from `base`, not from the newer trunk version, gives the two lines a common
      // ancestor: trunk changes only "a" and dev only "e".
      long long dev = make_branch(r, base, make_type(r, kMtypeBranchType, "dev"));
      dev1_ = add_text(dev, "a\nb\nc\nd\nE\n");
    }
    root_ = home_ + "/views/alice_v";
    ASSERT_EQ(make_view("alice_v", root_), 0);
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    const char* scopes[] = {"sample"};
    ASSERT_EQ(ws_replace_scopes(area, scopes, 1, 1), 0);
    ws_free_handle(area);
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    load_copy_area(root_);
    file_ = root_ + "/sample/src/hello.c";
    // Starts the test with an empty list; the redirect is installed last, so messages from the
    // setup are not collected.
    errors_.clear();
    imsg_output_proc_t procs[IMSG_KIND_COUNT] = {};
    // A lambda without captures converts to the plain function pointer; the fixture comes back as
    // `self`, the `this` given below.
    procs[IMSG_KIND_ERROR] = [](void* self, char* text) {
      static_cast<SampleArea*>(self)->errors_.push_back(text);
    };
    imsg_set_redirect_procs(procs, IMSG_KIND_COUNT, this);
  }
  void TearDown() override {
    // The redirect holds a pointer to this fixture, so it must go before the object is destroyed.
    imsg_set_redirect_procs(nullptr, 0, nullptr);
    SiteTest::TearDown();
  }

  // Takes no lock itself, unlike arrows_from; SetUp calls it with the site mutex held.
  long long add_text(long long branch, const std::string& text) {
    return add_text_version(vob_handle_record(vobh_), branch, text);
  }
  int checkout(const std::string& path) { return checkout_path(path); }
  // A file that cannot be opened reads as an empty string, just like an empty file.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<HyperlinkRow> arrows_from(long long version) {
    // The mutex is recursive, so a test already holding it may call this.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    return hyperlinks_of(vob_handle_record(vobh_), version, 1);
  }

  vob_vob_h_t vobh_ = nullptr;
  long long src_ = 0, hello_ = 0, other_ = 0, dev1_ = 0;
  std::string root_, file_;
  std::vector<std::string> errors_;
};

}  // namespace vcstore

#endif  // VCSTORE_AREA_TEST_SUPPORT_H

/*
 * Compares directory listings byte for byte with text the test builds itself, then checks that
 * failed calls leave nothing behind and that version names resolve to the right objects. The
 * fixture makes one folder with two versions that name different entries and points TMPDIR at an
 * empty folder of its own, so each file found there comes from the call under test. The expected
 * lines come from field() and entry(), which take creation times from the map SetUp fills.
 */
#include "platform/vcstore/vob/content/vob_utl_ddiff.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace vcstore {
namespace {

namespace fs = std::filesystem;

// The folder "src" of repository "\src" with versions /trunk/1 (hello.c, lib) and /trunk/2 (hello.c,
// current -> hello.c); temporary files go to a folder of the test.
class DdiffFiles : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    ASSERT_TRUE(make_test_vob("\\src", &vobh_));
    // The path arrays handed out by the calls live in this area, so it is deleted only in
    // TearDown, after the last look at them.
    area_ = stg_create_area(0);
    tmp_ = home_ + "/tmp";
    fs::create_directories(tmp_);
    const char* old = std::getenv("TMPDIR");
    // The value is copied at once because setenv below may invalidate the pointer getenv returned.
    // The separate flag keeps an unset variable apart from an empty one, so TearDown can restore
    // either.
    old_tmpdir_ = old != nullptr ? old : "";
    had_tmpdir_ = old != nullptr;
    setenv("TMPDIR", tmp_.c_str(), 1);
    // The model functions below are called directly and not through an entry point, so the site
    // lock is held until SetUp returns.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    long long top = ensure_model(r);
    folder_ = make_element(r, top, "src", kMtypeDirElement, "alice", "dev", 0775);
    hello_ = make_element(r, folder_, "hello.c", kMtypeFileElement, "alice", "dev", 0664);
    lib_ = make_element(r, folder_, "lib", kMtypeDirElement, "bob", "dev", 0775);
    link_ = make_element(r, folder_, "current", kMtypeSymlink, "alice", "dev", 0777, "hello.c");
    long long branch = main_branch(r, folder_);
    // A directory version has no content (empty hash, size 0) and carries the names of its entries
    // instead. The folder holds three elements but each version names two, so a listing taken from
    // the folder and not from the version would show one too many.
    v1_ = add_version(r, branch, "", 0, {"hello.c", "lib"}, 100);
    v2_ = add_version(r, branch, "", 0, {"current", "hello.c"}, 200);
    file_version_ =
        add_version(r, main_branch(r, hello_), store_content_bytes(r.storage, "x\n").hash, 2, {}, 100);
    hello_oid_ = object_row(r, hello_).oid;
    lib_oid_ = object_row(r, lib_).oid;
    link_oid_ = object_row(r, link_).oid;
    // Each entry carries its own element's creation time, which may fall in another second than the others'.
    for (long long element : {hello_, lib_, link_}) {
      EventRow made;
      ASSERT_TRUE(find_event(r, element, kEventCreate, made));
      // Keyed by oid because entry() knows its element only by oid; an oid missing here makes at()
      // throw and the test fail.
      made_[object_row(r, element).oid] = std::to_string(made.time);
    }
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    stg_delete_area(area_);
    SiteTest::TearDown();
  }
  // "lib" gives "3:lib " and an empty text gives "0: ", so an empty link target still takes its
  // place in the line.
  static std::string field(const std::string& text) { return std::to_string(text.size()) + ":" + text + " "; }
  // Field order is the format itself: name, oid, kind, link target, time, user. The user is the
  // element's owner, not the login that asks for the listing.
  std::string entry(const std::string& name, const std::string& oid, int kind, const std::string& link,
                    const std::string& user) const {
    return field(name) + field(oid) + field(std::to_string(kind)) + field(link) + field(made_.at(oid)) +
           field(user) + "\n";
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool tmp_is_empty() const { return fs::is_empty(tmp_); }

  vob_vob_h_t vobh_ = nullptr;
  stg_area_t area_ = nullptr;
  std::string tmp_, old_tmpdir_, hello_oid_, lib_oid_, link_oid_;
  std::map<std::string, std::string> made_;  // element oid -> creation time
  bool had_tmpdir_ = false;
  long long folder_ = 0, hello_ = 0, lib_ = 0, link_ = 0, v1_ = 0, v2_ = 0, file_version_ = 0;
};

TEST_F(DdiffFiles, OneOwnerOnlyListingPerDirectoryVersion) {
  // The header text is 18 bytes long, so the second line of the first listing is
  // "18:\src\src^^/trunk/1 ". The null name makes the second listing use "8:/trunk/2 ".
  const char* names[] = {"\\src\\src^^/trunk/1", nullptr};
  const vob_dbid_t versions[] = {static_cast<vob_dbid_t>(v1_), static_cast<vob_dbid_t>(v2_)};
  char** paths = nullptr;
  ASSERT_EQ(vob_utl_construct_ddiff_files(vobh_, area_, 2, names, versions, &paths), 0);
  ASSERT_NE(paths, nullptr);
  // "lib" belongs to bob although alice makes the call, which shows that the user field follows
  // the element.
  EXPECT_EQ(read(paths[0]), "DDIFF_Format: 1\n" + field("\\src\\src^^/trunk/1") + "\n" +
                                entry("hello.c", hello_oid_, 0, "", "alice") +
                                entry("lib", lib_oid_, 1, "", "bob"));
  EXPECT_EQ(read(paths[1]), "DDIFF_Format: 1\n" + field("/trunk/2") + "\n" +
                                entry("current", link_oid_, 2, "hello.c", "alice") +
                                entry("hello.c", hello_oid_, 0, "", "alice"))
      << "no header text given: the version's id";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(fs::path(paths[i]).parent_path(), fs::path(tmp_));
    struct stat st {};
    ASSERT_EQ(stat(paths[i], &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// In the first three cases a good version precedes the bad one, so a listing already written for
// it would have to be removed again. The last case passes a count of 0.
TEST_F(DdiffFiles, AFailureLeavesNoListing) {
  struct Case {
    const char* what;
    vob_dbid_t second;
    int count;
    int code;
  } cases[] = {
      {"a file version", static_cast<vob_dbid_t>(file_version_), 2, TBS_ST_INVALID},
      {"an element", static_cast<vob_dbid_t>(folder_), 2, TBS_ST_INVALID},
      {"an unknown object", 999999, 2, TBS_ST_NOT_FOUND},
      {"no version at all", 0, 0, TBS_ST_INVALID},
  };
  for (const Case& c : cases) {
    const vob_dbid_t versions[] = {static_cast<vob_dbid_t>(v1_), c.second};
    char** paths = nullptr;
    EXPECT_EQ(vob_utl_construct_ddiff_files(vobh_, area_, c.count, nullptr, versions, &paths), c.code)
        << c.what;
    EXPECT_EQ(paths, nullptr) << c.what;
    EXPECT_TRUE(tmp_is_empty()) << c.what;
  }
}

TEST_F(DdiffFiles, ResolvesVersionNamesWithTheirElementAndKind) {
  struct Case {
    const char* name;
    int code;
    // An element name without a version resolves to the element itself, so object and element are
    // both folder_ in that case.
    long long object;  // 0: not checked
    long long element;
    int mtype;
  } cases[] = {
      {"\\src\\src^^/trunk/2", 0, v2_, folder_, 3},
      {"\\src/src/hello.c^^/trunk/1", 0, file_version_, hello_, 8},
      {"\\src\\src^^", 0, folder_, folder_, 2},
      {"\\src\\src^^/trunk/9", TBS_ST_NOT_FOUND, 0, 0, 0},
      {"", TBS_ST_INVALID, 0, 0, 0},
  };
  for (const Case& c : cases) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0, element = 0;
    int mtype = 0;
    char resolved[1024];
    ASSERT_EQ(cmd_resolve_obj_long(c.name, 1, 0, &vob, &dbid, &element, &mtype, sizeof resolved, resolved),
              c.code)
        << c.name;
    // The output values are compared only after a success.
    if (c.code != 0) continue;
    EXPECT_EQ(vob, vobh_) << c.name;
    EXPECT_EQ(static_cast<long long>(dbid), c.object) << c.name;
    EXPECT_EQ(static_cast<long long>(element), c.element) << c.name;
    EXPECT_EQ(mtype, c.mtype) << c.name;
  }
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  // Eight bytes cannot take the resolved name, which is an error of its own. With size 0 and a
  // null buffer the caller does not ask for the name, and the call succeeds.
  char small[8];
  EXPECT_EQ(
      cmd_resolve_obj_long("\\src\\src^^/trunk/2", 1, 0, &vob, &dbid, nullptr, nullptr, sizeof small, small),
      TBS_ST_PATH_TOO_LONG);
  EXPECT_EQ(cmd_resolve_obj_long("\\src\\src^^/trunk/2", 1, 0, &vob, &dbid, nullptr, nullptr, 0, nullptr), 0);
}

}  // namespace
}  // namespace vcstore

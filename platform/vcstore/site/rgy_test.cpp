/*
 * Tests the registry calls on a site with three repositories and five views made by alice. A walk
 * or find starts from a null cursor and fills an array of entries and a count; values are then
 * read from an entry by field number, and the caller deletes the entry. An identifier read from a
 * tag entry is the key that finds the matching object entry. Further tests cover the default
 * region and a view made by another process.
 */
#include "platform/vcstore/site/rgy.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/site/site_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vcstore {
namespace {

class Rgy : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    for (const char* tag : {"\\alpha", "\\beta", "/gamma"}) {
      cmd_mkvob_args_t vob{};
      vob.kind = CMD_MKVOB_KIND;
      vob.tag = tag;
      // The letter after the separator picks the variant: \beta is private, /gamma is a project
      // repository, and \alpha is public without being a project.
      vob.is_public = tag[1] != 'b';
      vob.project = tag[1] == 'g';
      ASSERT_EQ(cmd_mkvob(&vob), 0) << tag;
    }
    for (const char* tag : {"v1", "v2", "v3", "v4", "v5"}) {
      ASSERT_EQ(make_view(tag, home_ + "/views/" + tag), 0) << tag;
    }
  }

  // Every field 10 (14 for view objects, 16 for VOB objects) of a walk in batches of `batch`, with the
  // batch sizes seen.
  std::vector<std::string> walk(int kind, const char* region, int batch, std::vector<int>& sizes) {
    std::vector<std::string> keys;
    // Null is both the starting value of the cursor and the sign that the walk has ended, so the
    // loop must call once before it tests the cursor.
    rgy_cursor_t cursor = nullptr;
    // Room for one batch: `batch` must not exceed 8.
    rgy_entry_t entries[8];
    do {
      // A count the call fails to write shows up as -1 in the sizes.
      int n = -1;
      EXPECT_EQ(rgy_get_entry(kind, 0, region, &cursor, batch, entries, &n), 0);
      sizes.push_back(n);
      for (int i = 0; i < n; ++i) {
        char text[1024];
        EXPECT_EQ(rgy_getstring_from_entry(entries[i],
                                           kind == RGY_VIEW_OBJECT  ? 14
                                           : kind == RGY_VOB_OBJECT ? 16
                                                                    : 10,
                                           sizeof text, text),
                  0);
        keys.push_back(text);
        rgy_delete_entry(entries[i]);
      }
    } while (cursor);
    return keys;
  }
};

// A batch smaller than asked for does not end a walk: five views in batches of two give 2, 2, 1
// and then a call with 0, which nulls the cursor. Three repositories give 2, 1, 0, and a region
// without tags gives a single 0.
TEST_F(Rgy, WalksGiveEachEntryOnceAndCloseWithAnEmptyCall) {
  struct Case {
    int kind;
    const char* region;
    std::vector<int> sizes;
  } cases[] = {
      {RGY_VIEW_TAG, "main", {2, 2, 1, 0}}, {RGY_VIEW_OBJECT, nullptr, {2, 2, 1, 0}},
      {RGY_VOB_TAG, "main", {2, 1, 0}},     {RGY_VOB_OBJECT, nullptr, {2, 1, 0}},
      {RGY_VOB_TAG, "other", {0}},          {RGY_REGION, nullptr, {2, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int> sizes;
    std::vector<std::string> keys = walk(c.kind, c.region, 2, sizes);
    EXPECT_EQ(sizes, c.sizes) << "kind " << c.kind;
    // Right sizes could still hide an entry returned twice in place of another, so the distinct
    // keys are counted against all keys.
    std::map<std::string, int> seen;
    for (const std::string& k : keys) ++seen[k];
    EXPECT_EQ(seen.size(), keys.size()) << "kind " << c.kind << ": an entry given twice";
  }
  // One batch of 8 holds all three tags, which come back in this order; the one made as /gamma is
  // reported as \gamma.
  std::vector<int> sizes;
  EXPECT_EQ(walk(RGY_VOB_TAG, "main", 8, sizes), (std::vector<std::string>{"\\alpha", "\\beta", "\\gamma"}));
}

TEST_F(Rgy, FindsByTagAndUuidAndReadsFields) {
  const char* region = nullptr;
  ASSERT_EQ(rgy_get_default_region(&region), 0);
  EXPECT_STREQ(region, "main");

  rgy_cursor_t cursor = nullptr;
  rgy_entry_t tag_entry = nullptr;
  int n = 0;
  ASSERT_EQ(rgy_findbystring_entry(RGY_VOB_TAG, 0, region, 10, "\\beta", &cursor, 1, &tag_entry, &n), 0);
  ASSERT_EQ(n, 1);
  rgy_close_cursor(&cursor);
  EXPECT_EQ(cursor, nullptr);
  const char* text = nullptr;
  ASSERT_EQ(rgy_getstring_from_entry_const(tag_entry, 6, &text), 0);
  EXPECT_STREQ(text, "private");
  ASSERT_EQ(rgy_getstring_from_entry_const(tag_entry, 2, &text), 0);
  EXPECT_STREQ(text, "<no-gpath>");
  EXPECT_EQ(rgy_getstring_from_entry_const(tag_entry, 18, &text), 1002) << "tags carry no kind words";
  // The tag \beta needs six bytes with its terminator, so a buffer of four is refused.
  char small[4];
  EXPECT_EQ(rgy_getstring_from_entry(tag_entry, 10, sizeof small, small), 1072);
  // The identifier is copied out here, so it stays usable after the tag entry is deleted.
  tbs_uuid_t replica;
  ASSERT_EQ(rgy_getuuid_from_entry_fast(tag_entry, 16, &replica), 0);
  rgy_delete_entry(tag_entry);

  rgy_entry_t object = nullptr;
  ASSERT_EQ(rgy_findbyuuid_entry(RGY_VOB_OBJECT, 0, nullptr, 16, &replica, &cursor, 1, &object, &n), 0);
  ASSERT_EQ(n, 1);
  rgy_close_cursor(&cursor);
  ASSERT_EQ(rgy_getstring_from_entry_const(object, 5, &text), 0);
  EXPECT_EQ(std::string(text), home_ + "/vobs/beta");
  rgy_delete_entry(object);

  EXPECT_EQ(rgy_findbystring_entry(RGY_VIEW_TAG, 0, region, 10, "missing", &cursor, 1, &object, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(cursor, nullptr) << "a find that matches nothing closes its cursor";

  ASSERT_EQ(rgy_findbystring_entry(RGY_VIEW_TAG, 0, region, 10, "v3", &cursor, 1, &tag_entry, &n), 0);
  ASSERT_EQ(n, 1);
  rgy_close_cursor(&cursor);
  tbs_uuid_t view_uuid;
  ASSERT_EQ(rgy_getuuid_from_entry(tag_entry, 14, &view_uuid), 0);
  rgy_delete_entry(tag_entry);
  ASSERT_EQ(rgy_findbyuuid_entry(RGY_VIEW_OBJECT, 0, nullptr, 14, &view_uuid, &cursor, 1, &object, &n), 0);
  ASSERT_EQ(n, 1);
  rgy_close_cursor(&cursor);
  ASSERT_EQ(rgy_getstring_from_entry_const(object, 18, &text), 0);
  EXPECT_STREQ(text, "snapshot webview");
  ASSERT_EQ(rgy_getstring_from_entry_const(object, 23, &text), 0);
  EXPECT_STREQ(text, "alice");
  ASSERT_EQ(rgy_getstring_from_entry_const(object, 5, &text), 0);
  EXPECT_EQ(std::string(text), home_ + "/views/v3");
  rgy_delete_entry(object);
}

// Only repository tags accept both separators, so /beta finds \beta. Letter case and the presence
// of a separator still count: \Beta and beta find nothing, and /v3 does not find the view v3.
TEST_F(Rgy, AVobTagIsFoundInEitherSeparatorFormOtherFieldsExactly) {
  struct Case {
    int kind;
    int field;
    const char* value;
    int found;
  } cases[] = {{RGY_VOB_TAG, 10, "\\beta", 1}, {RGY_VOB_TAG, 10, "/beta", 1}, {RGY_VOB_TAG, 10, "/gamma", 1},
               {RGY_VOB_TAG, 10, "\\Beta", 0}, {RGY_VOB_TAG, 10, "beta", 0},  {RGY_VIEW_TAG, 10, "v3", 1},
               {RGY_VIEW_TAG, 10, "/v3", 0},   {RGY_REGION, 10, "main", 1},   {RGY_REGION, 10, "MAIN", 0}};
  for (const Case& c : cases) {
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    int n = -1;
    ASSERT_EQ(rgy_findbystring_entry(c.kind, 0, "main", c.field, c.value, &cursor, 1, &entry, &n), 0);
    EXPECT_EQ(n, c.found) << c.value;
    if (n == 1) rgy_delete_entry(entry);
    rgy_close_cursor(&cursor);
  }
}

TEST_F(Rgy, ProcessDefaultRegionMustExist) {
  EXPECT_EQ(rgy_set_process_default_region("nowhere"), 1002);
  ASSERT_EQ(rgy_set_process_default_region("other"), 0);
  const char* region = nullptr;
  ASSERT_EQ(rgy_get_default_region(&region), 0);
  EXPECT_STREQ(region, "other");
  ASSERT_EQ(rgy_set_process_default_region("main"), 0);
}

// A region is one site's: the region this process chose stops being its default once it works in another
// home, whose own default holds there, and holds again back in the home it was chosen in.
TEST_F(Rgy, AProcessDefaultRegionHoldsOnlyInItsOwnHome) {
  ASSERT_EQ(rgy_set_process_default_region("other"), 0);
  // mkdtemp writes the folder's name over the X's, so the pattern must be a writable array.
  char pattern[] = "/tmp/vcstore_home_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string second = pattern;
  set_home(second);
  close_site_connections();
  {
    // set_site_setting uses the shared site connection without taking the site mutex itself, so
    // the test holds it.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    add_region("east", "");
    set_site_setting("default_region", "east");
  }
  const char* region = nullptr;
  EXPECT_EQ(rgy_get_default_region(&region), 0);
  EXPECT_STREQ(region, "east");
  close_site_connections();
  set_home(home_);
  EXPECT_EQ(rgy_get_default_region(&region), 0);
  EXPECT_STREQ(region, "other");
  // With an error code the removal reports a failure instead of throwing, so a failed cleanup does
  // not fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(second, ignored);
}

TEST_F(Rgy, AViewMadeByOneProcessIsReadByAnother) {
  // The view is made in another process, so this one can only learn of it from the stored
  // registry, not from its own memory.
  int made = in_other_process([&] { return make_view("late", home_ + "/views/late"); });
  ASSERT_EQ(made, 0);
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t entry = nullptr;
  int n = 0;
  ASSERT_EQ(rgy_findbystring_entry(RGY_VIEW_TAG, 0, "main", 10, "late", &cursor, 1, &entry, &n), 0);
  EXPECT_EQ(n, 1);
  rgy_close_cursor(&cursor);
  rgy_delete_entry(entry);
}

}  // namespace
}  // namespace vcstore

// File stamps over real files, and the trigger types that may change a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_file_stamp.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_test_support.h"
#include "platform/vcstore/vob/types/vob_trigger.h"

namespace {

class WqwFileStamp : public vcstore::SiteTest {
 protected:
  std::string file(const char* name, const std::string& text) {
    std::string path = home_ + "/" + name;
    std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
    return path;
  }
  static void set_mtime(const std::string& path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

TEST_F(WqwFileStamp, ChangesAreSeenBySizeTimeAndChecksum) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;  // NULL: the file is removed
    bool stamp_other;   // stamped from another file with the same contents: times ignored
    bool touch;
    bool changed;
  } cases[] = {
      {"unchanged", "text\n", "text\n", false, false, false},
      {"vanished", "text\n", nullptr, false, false, true},
      {"empty, untouched", "", "", false, false, false},
      {"same size, other bytes", "text\n", "TEXT\n", false, false, true},
      {"other size", "text\n", "text!\n", false, false, true},
      {"touched, times compared", "text\n", "text\n", false, true, true},
      {"touched, times ignored", "text\n", "text\n", true, true, false},
  };
  for (const Case& c : cases) {
    std::string path = file("stamped", c.before);
    set_mtime(path, 1000000);
    WQW_FileStamp stamp(path.c_str());
    EXPECT_TRUE(stamp.contents_changed()) << c.what << ": a stamp holding nothing counts as changed";
    if (c.stamp_other) {
      std::string other = file("other", c.before);
      stamp.set_stamp(other.c_str());
    } else {
      stamp.set_stamp();
    }
    ASSERT_TRUE(stamp.valid()) << c.what;
    if (c.after == nullptr) {
      ASSERT_EQ(unlink(path.c_str()), 0);
    } else {
      file("stamped", c.after);
      set_mtime(path, c.touch ? 2000000 : 1000000);
    }
    WQW_FileStamp copy(path.c_str());
    copy = stamp;
    EXPECT_EQ(stamp.contents_changed(), c.changed) << c.what;
    EXPECT_EQ(copy.contents_changed(), c.changed) << c.what << " (copy)";
  }
  WQW_FileStamp missing((home_ + "/never").c_str());
  missing.set_stamp();
  EXPECT_FALSE(missing.valid());
}

TEST_F(WqwFileStamp, TriggerTypesThatMayChangeAFileAreFound) {
  act_as("alice");
  vob_vob_h_t vob = nullptr;
  ASSERT_TRUE(vcstore::make_test_vob("\\stamps", &vob));
  stg_area_t area = stg_create_area(0);
  EXPECT_FALSE(WQW_FileStamp::maybe_modifying_triggers(vob, area, true, true));
  auto add = [&](const char* name, unsigned flags, int kind) {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::make_trigger_type(vcstore::vob_handle_record(vob), name, flags, kind, VOB_TRTYPE_REWRITE, "x");
  };
  add("pre_checkout", VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_PRE);
  add("post_checkin", VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_POST);
  EXPECT_FALSE(WQW_FileStamp::maybe_modifying_triggers(vob, area, true, true));
  add("before_checkin", VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_PRE);
  EXPECT_FALSE(WQW_FileStamp::maybe_modifying_triggers(vob, area, true, false));
  EXPECT_TRUE(WQW_FileStamp::maybe_modifying_triggers(vob, area, false, true));
  add("after_checkout", VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_POST);
  EXPECT_TRUE(WQW_FileStamp::maybe_modifying_triggers(vob, area, true, false));
  EXPECT_FALSE(WQW_FileStamp::maybe_modifying_triggers(vob, area, false, false));
  stg_delete_area(area);
}

}  // namespace

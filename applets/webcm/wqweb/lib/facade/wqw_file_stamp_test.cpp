// File stamps over real files, and the trigger types that may change a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_file_stamp.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_test_support.h"

namespace {

class WqwFileStamp : public vcstore::SiteTest {
 protected:
  // Truncates an existing file, so calling it again with the same name replaces the contents. The
  // stream is a temporary and is closed before the path is returned.
  std::string file(const char* name, const std::string& text) {
    std::string path = home_ + "/" + name;
    std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
    return path;
  }
  // Returns void because ASSERT_EQ leaves by a plain return; a failure ends this helper, not the
  // test that called it.
  static void set_mtime(const std::string& path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

// How a stamp is taken: of its own file, of another file with the same contents (times ignored), or of a
// stored text with the same contents whose checksum is read only when needed (times ignored).
enum class Stamped { own, other, text };

// Each row writes a file, stamps it, then rewrites or removes it and compares. "text\n" and
// "TEXT\n" are both 5 bytes, so only the checksum can tell them apart, while "text!\n" has 6 and
// differs by size.
TEST_F(WqwFileStamp, ChangesAreSeenBySizeTimeAndChecksum) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;  // NULL: the file is removed
    Stamped stamped;
    bool touch;
    bool changed;
  } cases[] = {
      {"unchanged", "text\n", "text\n", Stamped::own, false, false},
      {"vanished", "text\n", nullptr, Stamped::own, false, true},
      {"empty, untouched", "", "", Stamped::own, false, false},
      {"same size, other bytes", "text\n", "TEXT\n", Stamped::own, false, true},
      {"other size", "text\n", "text!\n", Stamped::own, false, true},
      {"touched, times compared", "text\n", "text\n", Stamped::own, true, true},
      {"touched, times ignored", "text\n", "text\n", Stamped::other, true, false},
      {"a text's stamp, touched", "text\n", "text\n", Stamped::text, true, false},
      {"a text's stamp, empty", "", "", Stamped::text, false, false},
      {"a text's stamp, same size, other bytes", "text\n", "TEXT\n", Stamped::text, false, true},
      {"a text's stamp, other size", "text\n", "text!\n", Stamped::text, false, true},
      {"a text's stamp, vanished", "text\n", nullptr, Stamped::text, false, true},
  };
  for (const Case& c : cases) {
    std::string path = file("stamped", c.before);
    // A fixed time can be restored after the rewrite below; otherwise the rewrite alone would make
    // the "unchanged" row differ by time.
    set_mtime(path, 1000000);
    WQW_FileStamp stamp(path.c_str());
    EXPECT_TRUE(stamp.contents_changed()) << c.what << ": a stamp holding nothing counts as changed";
    if (c.stamped == Stamped::other) {
      // This file keeps the time of its creation, unlike the stamped one, so the row also fails if
      // times are compared by mistake.
      std::string other = file("other", c.before);
      stamp.set_stamp(other.c_str());
    } else if (c.stamped == Stamped::text) {
      std::string text = file("text", c.before);
      stamp.set_stamp_of_text(text.c_str());
    } else {
      stamp.set_stamp();
    }
    ASSERT_TRUE(stamp.valid()) << c.what;
    if (c.after == nullptr) {
      ASSERT_EQ(unlink(path.c_str()), 0);
    } else {
      file("stamped", c.after);
      // Only a touched row gets a new time, which separates the time test from the size and
      // checksum tests.
      set_mtime(path, c.touch ? 2000000 : 1000000);
    }
    // Assigned before the stamp is first compared, so a text's checksum is still pending and the
    // copy must read it through its own path.
    WQW_FileStamp copy(path.c_str());
    copy = stamp;
    EXPECT_EQ(stamp.contents_changed(), c.changed) << c.what;
    EXPECT_EQ(copy.contents_changed(), c.changed) << c.what << " (copy)";
  }
  WQW_FileStamp missing((home_ + "/never").c_str());
  missing.set_stamp();
  EXPECT_FALSE(missing.valid());
  // The stamp's own file exists here; it is the text that cannot be examined, and that alone must
  // leave the stamp invalid.
  WQW_FileStamp no_text(file("stamped", "text\n").c_str());
  no_text.set_stamp_of_text((home_ + "/never").c_str());
  EXPECT_FALSE(no_text.valid());
  EXPECT_TRUE(no_text.contents_changed());
}

TEST_F(WqwFileStamp, TriggerTypesThatMayChangeAFileAreFound) {
  act_as("alice");
  vob_vob_h_t vob = nullptr;
  ASSERT_TRUE(vcstore::make_test_vob("\\stamps", &vob));
  stg_area_t area = stg_create_area(0);
  EXPECT_FALSE(WQW_FileStamp::maybe_modifying_triggers(vob, area, true, true));
  auto add = [&](const char* name, unsigned flags, int kind) {
    // Held only while the type is added and released when the lambda returns, before the next
    // query.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::make_trigger_type(vcstore::vob_handle_record(vob), name, flags, kind, VOB_TRTYPE_REWRITE, "x");
  };
  // These two pair each operation with the moment that is not asked about, so neither may be found
  // even with both switches on.
  add("pre_checkout", VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_PRE);
  add("post_checkin", VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_POST);
  EXPECT_FALSE(WQW_FileStamp::maybe_modifying_triggers(vob, area, true, true));
  add("before_checkin", VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_PRE);
  // Only the check-in type matches so far, so asking about checkouts alone must still give false.
  EXPECT_FALSE(WQW_FileStamp::maybe_modifying_triggers(vob, area, true, false));
  EXPECT_TRUE(WQW_FileStamp::maybe_modifying_triggers(vob, area, false, true));
  add("after_checkout", VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_POST);
  EXPECT_TRUE(WQW_FileStamp::maybe_modifying_triggers(vob, area, true, false));
  // Both matching types now exist, yet with neither switch on they must be ignored.
  EXPECT_FALSE(WQW_FileStamp::maybe_modifying_triggers(vob, area, false, false));
  stg_delete_area(area);
}

}  // namespace

#include "platform/vcstore/site/site_registry.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace vcstore {
namespace {

// alice's web view "v1".
class SiteRegistry : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    root_ = home_ + "/views/v1";
    ASSERT_EQ(make_view("v1", root_), 0);
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    ASSERT_TRUE(find_view_by_tag("v1", v1_));
  }

  // The look-ups, each under the site's lock (which no other process may inherit held).
  static bool by_tag(const std::string& tag, ViewRecord& out) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    return find_view_by_tag(tag, out);
  }
  static bool by_uuid(const std::string& uuid, ViewRecord& out) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    return find_view_by_uuid(uuid, out);
  }
  static bool by_root(const std::string& root, ViewRecord& out) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    return find_view_by_root(root, out);
  }

  // Runs a statement on the registry in another process: 0 when it changed a row.
  static int change_in_other_process(const std::string& sql) {
    return in_other_process([&] {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      SqliteStmt q(site_db().handle(), sql.c_str());
      q.run();
      SqliteStmt changed(site_db().handle(), "SELECT changes()");
      return changed.step() && changed.int64(0) > 0 ? 0 : 1;
    });
  }

  std::string root_;
  ViewRecord v1_;
};

// A process keeps the views it looked up; a change another process makes to a view row (its spec, its tag,
// the row removed, a row made again) is seen by the next look-up by each key (tag, uuid, copy-area root),
// each asked after the same look-ups were kept before the change.
TEST_F(SiteRegistry, KeptViewsFollowChangesOfAnotherProcess) {
  const std::string id = std::to_string(v1_.id);
  struct Case {
    const char* change;
    std::string sql;
    const char* tag;   // the view's tag after the change ("": no view)
    const char* spec;  // its config spec after the change
  };
  const Case cases[] = {
      {"its spec written", "UPDATE view SET config_spec = '# one\n' WHERE id = " + id, "v1", "# one\n"},
      {"its spec written again", "UPDATE view SET config_spec = '# two\n' WHERE id = " + id, "v1", "# two\n"},
      {"its tag changed", "UPDATE view SET tag = 'w1' WHERE id = " + id, "w1", "# two\n"},
      {"its row removed", "DELETE FROM view WHERE id = " + id, "", ""},
      {"its row made again",
       "INSERT INTO view (id, uuid, tag, region, host, storage, global_path, kind_words, owner, grp, mode, "
       "text_mode, config_spec, stream, activity, created, accessed, comment) SELECT " +
           id + ", '" + v1_.uuid + "', 'v1', 'main', 'h', '" + v1_.storage +
           "', '', 'snapshot webview', 'alice', 'dev', 493, 0, '# three\n', '', '', 0, 0, ''",
       "v1", "# three\n"},
  };
  ViewRecord seen;
  ASSERT_TRUE(by_uuid(v1_.uuid, seen));
  ASSERT_TRUE(by_root(root_, seen));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ASSERT_EQ(change_in_other_process(c.sql), 0);
    const bool exists = *c.tag != '\0';
    for (const char* tag : {"v1", "w1"}) {
      const bool found = by_tag(tag, seen);
      EXPECT_EQ(found, exists && std::string(tag) == c.tag) << tag;
      if (found) {
        EXPECT_EQ(seen.config_spec.str(), c.spec);
      }
    }
    ASSERT_EQ(by_uuid(v1_.uuid, seen), exists);
    if (exists) {
      EXPECT_EQ(seen.config_spec.str(), c.spec);
    }
    ASSERT_EQ(by_root(root_, seen), exists);
    if (exists) {
      EXPECT_EQ(seen.config_spec.str(), c.spec);
    }
  }
}

// A row read inside a change of this process that is then taken back is not kept: another process's change
// brings the registry's counter of written view rows to the value it had inside, with another spec.
TEST_F(SiteRegistry, ARowReadInAChangeTakenBackIsNotKept) {
  ViewRecord seen;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    site_db().exec_script("BEGIN IMMEDIATE;");
    update_view_config_spec(v1_.id, "# taken back\n");
    ASSERT_TRUE(find_view_by_uuid(v1_.uuid, seen));
    EXPECT_EQ(seen.config_spec.str(), "# taken back\n");
    site_db().exec_script("ROLLBACK;");
  }
  ASSERT_EQ(change_in_other_process("UPDATE view SET config_spec = '# theirs\n' WHERE id = " +
                                    std::to_string(v1_.id)),
            0);
  ASSERT_TRUE(by_uuid(v1_.uuid, seen));
  EXPECT_EQ(seen.config_spec.str(), "# theirs\n");
}

// Setting a view's activity to the one it has writes no row, so the processes that keep views keep them; a
// new activity, and clearing it, are written.
TEST_F(SiteRegistry, AnActivitySetAgainWritesNoViewRow) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  struct Step {
    const char* activity;
    bool written;
  };
  const Step steps[] = {{"activity:a1@\\pvob", true},
                        {"activity:a1@\\pvob", false},
                        {"activity:a2@\\pvob", true},
                        {"", true},
                        {"", false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.activity);
    const long long before = view_generation_of_site();
    update_view_activity(v1_.id, step.activity);
    EXPECT_EQ(view_generation_of_site() != before, step.written);
    ViewRecord seen;
    ASSERT_TRUE(find_view_by_uuid(v1_.uuid, seen));
    EXPECT_EQ(seen.activity, step.activity);
  }
}

// Fresh ids are distinct and well formed, and a later one sorts after an earlier one in the text the
// repositories index them by: new objects land together at the end of the index.
TEST(FreshUuids, AreDistinctAndSortByTheTimeTheyWereMade) {
  std::set<std::string> seen;
  std::string last;
  for (int i = 0; i < 2000; ++i) {
    const std::string text = new_uuid_text();
    tbs_uuid_t u;
    ASSERT_EQ(tbs_uuid_from_str(text.c_str(), &u), 0) << text;
    EXPECT_EQ(u.time_hi_and_version >> 12, 7) << text;
    EXPECT_EQ(u.clock_seq_hi_and_reserved & 0xc0, 0x80) << text;
    EXPECT_TRUE(seen.insert(text).second) << text;
    last = text;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (int i = 0; i < 20; ++i) EXPECT_LT(last, new_uuid_text());
}

}  // namespace
}  // namespace vcstore

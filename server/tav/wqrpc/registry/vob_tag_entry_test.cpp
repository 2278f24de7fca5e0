// The VOB tag entries of the sample site's registry, read through the wrapper.
#include "server/tav/wqrpc/registry/vob_tag_entry.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "server/tav/wqrpc/targets/target_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using WqRpc::VobTagEntry;

// Supplies both sides of the comparison: the registry entry to wrap, and the oids that the VOB
// itself reports.
class VobTagEntryTest : public wqrpc_test::SiteHomeTest {
 protected:
  // The registry's entry of a VOB tag of the default region.
  static rgy_entry_t entry_of(const char* tag) {
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    int count = 0;
    // EXPECT and not ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value.
    EXPECT_EQ(rgy_findbystring_entry(RGY_VOB_TAG, 0, "sample", 10, tag, &cursor, 1, &entry, &count), 0);
    rgy_close_cursor(&cursor);
    EXPECT_EQ(count, 1) << tag;
    return entry;
  }
  static Kesh::Oid oid_of(vob_vob_h_t vob, bool family) {
    tbs_oid_t oid;
    // The family oid is the one the library calls the VOB oid.
    EXPECT_EQ(family ? vob_ob_get_vob_oid(vob, &oid) : vob_ob_get_replica_oid(vob, &oid), 0);
    return Kesh::Oid(oid);
  }
};

// Compares each wrapper with the table, the oids of the opened VOB and the site's directory, then
// releases it and expects the empty answers.
TEST_F(VobTagEntryTest, FieldsOfEachRepositoryTag) {
  struct Case {
    const char* tag;
    bool project;
    const char* comment;
  } cases[] = {{"\\sample", false, "A small source tree"},
               {"\\samplepvob", true, "The project repository of the project Sample"}};
  for (const Case& c : cases) {
    vob_vob_h_t vob = nullptr;
    ASSERT_EQ(vob_ob_tag_to_vobh(c.tag, &vob), 0);
    // The wrapper takes over the entry from entry_of(), so the test does not delete it itself.
    VobTagEntry entry(entry_of(c.tag));
    for (int round = 0; round < 2; ++round) {  // the second round answers from what was kept
      EXPECT_STREQ(entry.tag(), c.tag);
      EXPECT_STREQ(entry.comment(), c.comment);
      EXPECT_STREQ(entry.global_path(), "<no-gpath>");
      EXPECT_STREQ(entry.mount_options(), "");
      EXPECT_NE(std::string(entry.host_name()), "");
      EXPECT_TRUE(entry.replica_oid() == oid_of(vob, false)) << c.tag;
      EXPECT_TRUE(entry.family_oid() == oid_of(vob, true)) << c.tag;
      EXPECT_EQ(entry.is_project_vob(), c.project) << c.tag;
      EXPECT_TRUE(entry.is_public());
      // c.tag + 1 skips the backslash: "\sample" is expected at vobs/sample below the site's home.
      EXPECT_EQ(std::string(entry.host_path()), home() + "/vobs/" + std::string(c.tag + 1));
    }
    // Both rounds have filled the kept values, so an answer that survives this call would show
    // below.
    entry.release();
    EXPECT_EQ(entry.tag(), nullptr) << "released: no entry";
    EXPECT_STREQ(entry.comment(), "");
    EXPECT_TRUE(entry.replica_oid().is_nil());
    EXPECT_TRUE(entry.family_oid().is_nil());
    EXPECT_FALSE(entry.is_project_vob());
    EXPECT_FALSE(entry.is_public());
    EXPECT_STREQ(entry.host_path(), "");
    entry.release();  // nothing left to release
  }
  // A wrapper that had no entry from the start must answer like a released one.
  VobTagEntry empty(nullptr);
  EXPECT_EQ(empty.tag(), nullptr);
  EXPECT_TRUE(empty.replica_oid().is_nil());
}

}  // namespace

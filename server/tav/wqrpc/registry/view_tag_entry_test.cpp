// The view tag entries of the sample site's registry, read through the wrapper: view types and Oxa states
// from the view objects' kind words.
#include "server/tav/wqrpc/registry/view_tag_entry.h"

#include "lib/pellutil/oid.h"
#include "platform/vcstore/view/sum_view.h"
#include "server/tav/wqrpc/targets/target_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using WqRpc::ViewTagEntry;

class ViewTagEntryTest : public wqrpc_test::SiteHomeTest {};

// Wraps each view tag entry the registry lists and compares it with the table row of the same tag.
// The expected uuid comes from SUM_View, a second path to the same view, so the wrapper is not
// checked against its own reading.
TEST_F(ViewTagEntryTest, ViewTypesAndOxaStatesOfEveryView) {
  struct Case {
    const char* tag;
    int view_type;
    int oxa_state;
  } cases[] = {
      {"alice_Sample_dev", ViewTagEntry::VIEW_TYPE_WEB,
       ViewTagEntry::OXA_STATE_OXA},  // "snapshot webview sumview"
      {"Sample_Integration", ViewTagEntry::VIEW_TYPE_WEB, ViewTagEntry::OXA_STATE_OXA},
      {"bob_base", ViewTagEntry::VIEW_TYPE_WEB, ViewTagEntry::OXA_STATE_NOT_OXA},
      {"alice_snapshot", ViewTagEntry::VIEW_TYPE_SNAPSHOT, ViewTagEntry::OXA_STATE_NOT_OXA},
      {"bob_dynamic", ViewTagEntry::VIEW_TYPE_DYNAMIC, ViewTagEntry::OXA_STATE_NOT_OXA},
  };
  // Every view tag of the default region, in one walk.
  rgy_cursor_t cursor = nullptr;
  // Room for more than the five expected entries, so an extra tag would show in the count below.
  rgy_entry_t entries[16];
  int count = 0;
  ASSERT_EQ(rgy_get_entry(RGY_VIEW_TAG, 0, "sample", &cursor, 16, entries, &count), 0);
  rgy_close_cursor(&cursor);
  ASSERT_EQ(count, 5);
  int seen = 0;
  for (int i = 0; i < count; ++i) {
    ViewTagEntry entry(entries[i]);
    ASSERT_NE(entry.tag(), nullptr);
    for (const Case& c : cases) {
      // Rows are matched by tag, so the order in which the registry lists the entries does not
      // matter.
      if (std::string(entry.tag()) != c.tag) continue;
      ++seen;
      SUM_View view;
      ASSERT_EQ(SUM_View::construct_from_tag(c.tag, view), 0);
      SUM_Uuid uuid;
      ASSERT_EQ(view.uuid(uuid), 0);
      EXPECT_TRUE(Kesh::Oid(entry.uuid()) == Kesh::Oid(uuid.uuid())) << c.tag;
      EXPECT_EQ(entry.view_type(), c.view_type) << c.tag;
      EXPECT_EQ(entry.oxa_state(), c.oxa_state) << c.tag;
      EXPECT_STREQ(entry.comment(), "") << c.tag;
    }
    // The accessors have already kept their values here, so the checks below show that release()
    // drops the kept values as well as the entries.
    entry.release();
    EXPECT_EQ(entry.tag(), nullptr);
    EXPECT_EQ(entry.view_type(), ViewTagEntry::VIEW_TYPE_UNKNOWN);
    EXPECT_EQ(entry.oxa_state(), ViewTagEntry::OXA_STATE_UNKNOWN);
    EXPECT_TRUE(Kesh::Oid(entry.uuid()).is_nil());
  }
  // An entry without a row would pass through the loop unchecked; this count catches it.
  EXPECT_EQ(seen, 5);
  ViewTagEntry empty(nullptr);
  EXPECT_EQ(empty.view_type(), ViewTagEntry::VIEW_TYPE_UNKNOWN);
  empty.release();
  EXPECT_EQ(empty.tag(), nullptr);
}

}  // namespace

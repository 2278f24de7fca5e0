// A view's information as its server tells it, over a copy of the sample site: the event list, protection and
// flags, the file-time property and the freeze state.
#include "platform/vcstore/view/view_info.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/view_events.h"
#include "platform/vcstore/view/sum_view.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vcstore {
namespace {

class ViewInfo : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("bob");
  }
  void TearDown() override {
    unsetenv("VCSTORE_FAIL");
    SampleHomeTest::TearDown();
  }
  // The information of a view of the sample through the service of this site's host.
  std::unique_ptr<view_info_t, void (*)(view_info_t*)> info_of(const char* tag) {
    std::unique_ptr<view_info_t, void (*)(view_info_t*)> out(nullptr, view_get_info_free);
    ViewRecord view;
    EXPECT_TRUE(find_view_by_tag(tag, view)) << tag;
    adm_svch_t service = nullptr;
    int error = -1;
    EXPECT_EQ(adm_get_direct_svch(site_host().c_str(), &service, &error), 0);
    EXPECT_EQ(error, 0);
    view_info_t* info = nullptr;
    EXPECT_EQ(view_get_info(service, absolute_path(view.storage).c_str(), &info), 0) << tag;
    adm_free_svch(service);
    out.reset(info);
    return out;
  }
  // The state and the file-time property of a view.
  std::pair<int, int> state_of(const char* tag) {
    SUM_View view;
    EXPECT_EQ(SUM_View::construct_from_tag(tag, view), 0);
    view_handle_t handle = nullptr;
    EXPECT_EQ(view.handle(&handle), 0);
    int state = -1;
    int preserve = -1;
    EXPECT_EQ(view_frz_get_freeze_state(handle, &state), 0);
    EXPECT_EQ(view_getprop(handle, VIEW_PROP_PRESERVE_VOB_TIMES, &preserve), 0);
    int other = 0;
    EXPECT_EQ(view_getprop(handle, 4, &other), TBS_ST_INVALID);
    view_free_handle(handle);
    return {state, preserve};
  }
};

TEST_F(ViewInfo, EventsStartWithTheCreationThenFollowTheRecord) {
  auto bob = info_of("bob_base");
  ASSERT_NE(bob, nullptr);
  EXPECT_STREQ(bob->owner, "bob");
  EXPECT_STREQ(bob->group, "developers");
  EXPECT_STREQ(bob->creator, "bob");
  EXPECT_EQ(bob->mode, 0755u);
  EXPECT_EQ(bob->flags, static_cast<unsigned>(VIEW_INFO_SNAPSHOT));
  // The creation, the config spec the site was built with, and the fixture's update a day older.
  ASSERT_EQ(bob->event_count, 3);
  EXPECT_EQ(bob->events[0].kind, 0);
  EXPECT_EQ(bob->events[0].time, bob->created);
  EXPECT_EQ(bob->events[1].kind, 4);
  EXPECT_EQ(bob->events[2].kind, 4);
  EXPECT_EQ(bob->events[2].time, bob->created - 86400);
  EXPECT_STREQ(bob->events[2].user, "bob");

  // Setting a config spec records an event in the setter's name.
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("bob_base", view), 0);
  ASSERT_EQ(view.set_config_spec(SUM_String("select * latest /trunk\nload sample\n")), 0);
  bob = info_of("bob_base");
  ASSERT_EQ(bob->event_count, 4);
  EXPECT_EQ(bob->events[3].kind, 4);
  EXPECT_STREQ(bob->events[3].user, "bob");

  auto dynamic = info_of("bob_dynamic");
  EXPECT_EQ(dynamic->flags, 0u);
  EXPECT_EQ(dynamic->event_count, 1);

  // Another host's service cannot be reached; a storage no view has is not found.
  adm_svch_t service = nullptr;
  int error = 0;
  EXPECT_EQ(adm_get_direct_svch("west.example.net", &service, &error), 0);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(service, nullptr);
  ASSERT_EQ(adm_get_direct_svch(site_host().c_str(), &service, &error), 0);
  view_info_t* info = nullptr;
  EXPECT_EQ(view_get_info(service, "/nowhere", &info), TBS_ST_NOT_FOUND);
  EXPECT_EQ(info, nullptr);
  adm_free_svch(service);

  // A removed view takes its events with it.
  ViewRecord record;
  ASSERT_TRUE(find_view_by_tag("bob_base", record));
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  delete_view(record.id);
  EXPECT_TRUE(view_events(record.id).empty());
}

TEST_F(ViewInfo, FreezeStatesAndFileTimes) {
  EXPECT_EQ(state_of("bob_base"), (std::pair<int, int>{VIEW_FRZ_LOADED, 1}));
  EXPECT_EQ(state_of("bob_dynamic"), (std::pair<int, int>{VIEW_FRZ_NO_LOAD_RULES, 0}));
  setenv("VCSTORE_FAIL", "view_frz_get_freeze_state.state=7", 1);
  EXPECT_EQ(state_of("bob_base").first, 7);
  EXPECT_EQ(state_of("bob_base").first, VIEW_FRZ_LOADED);
}

}  // namespace
}  // namespace vcstore

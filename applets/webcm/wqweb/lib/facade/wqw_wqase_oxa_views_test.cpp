// Views of streams over the sample site: a view made on a stream or from an Oxa configuration view (a rebase
// running in that view too), whether an Oxa view's config spec follows its stream, the load rules of an Oxa
// view, and the temporary views of the web operations.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_registry.h"

namespace {

using wqweb_test::text_or_null;

// Makes views through the facade on the sample site and reads them back by tag for their stream,
// config spec or activity. The tests change shared site state, such as a stored rebase row or a
// new baseline, before they ask the facade again, so the order of their steps matters. The
// temporary views are checked in a child process, which reports through its exit code.
class WqwOxaViews : public wqweb_test::WqwSampleSite {
 protected:
  // The tests give either config_view or stream and leave the other null. The folder under home_
  // has a fixed name, so a second call in one test asks for the same folder again.
  std::string make_view(const char* tag, const char* config_view, const char* stream, WCM_Status& status) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s/mine", home_.c_str());
    facade_.create_view(tag, config_view, stream, WQW_WQase::VIEW_TEXT_MODE_NONE, nullptr, false, false,
                        pool_, path, false, status);
    return path;
  }
  std::string current_activity(const char* tag) {
    WQW_WQase::OXAObjectEntry entry;
    WCM_Status status;
    facade_.get_activity(tag, pool_, entry, status);
    return text_or_null(entry.name);
  }
};

TEST_F(WqwOxaViews, AViewOnAStreamFollowsItsStream) {
  WCM_Status status;
  make_view("alice_second", nullptr, "stream:alice_Sample_dev@\\samplepvob", status);
  ASSERT_EQ(status.status(), 0) << status.text();
  char stream[256];
  char target[256];
  facade_.get_view_streams("alice_second", stream, target, status);
  EXPECT_STREQ(stream, "stream:alice_Sample_dev@\\samplepvob");
  EXPECT_TRUE(facade_.view_cspec_in_sync("alice_second", pool_, status)) << status.text();
  bool oxa = false;
  const char* spec = facade_.get_view_cspec("alice_second", oxa, pool_, status);
  EXPECT_TRUE(oxa);
  EXPECT_NE(text_or_null(spec).find("oxa\n"), std::string::npos) << text_or_null(spec);

  // A status of its own keeps this expected failure apart from the earlier results. The null uuid
  // at the end shows that the tag was not left registered.
  WCM_Status missing;
  make_view("nowhere", nullptr, "stream:nothing@\\samplepvob", missing);
  EXPECT_EQ(missing.status(), 1002) << "a stream that does not resolve makes no view";
  WCM_Status lookup;
  EXPECT_EQ(facade_.get_view_uuid("nowhere", pool_, lookup), nullptr);
}

TEST_F(WqwOxaViews, AViewFromAnOxaViewTakesItsStreamRulesAndActivity) {
  WCM_Status status;
  // The custom rule goes into the source view first. The SETCS_STREAM call after it sets the spec
  // by the stream again, and the rule has to survive that to be found in the copy. The temporary
  // SUM_String lives until the call returns, so its text is valid throughout.
  facade_.set_view_cspec("alice_Sample_dev", SUM_String("select sample/docs/... latest /trunk\n").string(),
                         status);
  WCM_Status setcs;
  facade_.set_view_cspec("alice_Sample_dev", WQW_WQase::SETCS_STREAM, nullptr, pool_, setcs);
  ASSERT_EQ(setcs.status(), 0) << setcs.text();
  make_view("alice_copy", "alice_Sample_dev", nullptr, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  char stream[256];
  char target[256];
  facade_.get_view_streams("alice_copy", stream, target, status);
  EXPECT_STREQ(stream, "stream:alice_Sample_dev@\\samplepvob");
  EXPECT_EQ(current_activity("alice_copy"), "fix_greeting");
  bool oxa = false;
  const std::string spec = text_or_null(facade_.get_view_cspec("alice_copy", oxa, pool_, status));
  EXPECT_NE(spec.find("select sample/docs/... latest /trunk\n"), std::string::npos) << spec;
}

TEST_F(WqwOxaViews, AConfigurationViewBeingRebasedGivesAWarningAndNoCustomRules) {
  WCM_Status status;
  const std::string uuid = view_uuid("alice_Sample_dev");
  {
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\samplepvob", r));
    // No rebase is run: the stored row alone puts the view in that state. Stream and target stream
    // are the same here, and the uuid in target_view ties the row to alice_Sample_dev.
    vcstore::IntegrationRow row;
    row.stream = vcstore::find_oxa(r, vcstore::kOxaStream, "alice_Sample_dev");
    row.kind = vcstore::kIntegrationRebase;
    row.target_stream = row.stream;
    row.target_view = uuid;
    vcstore::write_integration(r, row);
  }
  make_view("alice_rebasing", "alice_Sample_dev", nullptr, status);
  // This status comes with a view that was made, so a caller that took a nonzero status to mean no
  // view would lose track of it.
  EXPECT_EQ(status.status(), 1033);
  EXPECT_STREQ(
      status.text(),
      "The view \"alice_Sample_dev\" is currently being rebased,\nso any custom rules in its config spec "
      "were not applied to the new view.\n");
  EXPECT_EQ(current_activity("alice_rebasing"), "fix_greeting") << "the view exists, with its activity";

  WCM_Status removal;
  facade_.remove_view(view_root("alice_Sample_dev").c_str(), true, pool_, removal);
  EXPECT_EQ(removal.status(), 1001) << "the view a rebase runs in stays";
  EXPECT_EQ(std::string(removal.text())
                .find("View \"" + view_root("alice_Sample_dev") +
                      "\" has a OXA deliver or rebase operation in progress."),
            0u)
      << removal.text();
  EXPECT_NE(view_uuid("alice_Sample_dev"), "(null)");
}

TEST_F(WqwOxaViews, ConfigSpecFollowsTheStreamUntilANewRecommendedBaseline) {
  act_as("admin");
  WCM_Status status;
  EXPECT_TRUE(facade_.view_cspec_in_sync("Sample_Integration", pool_, status)) << status.text();
  EXPECT_TRUE(facade_.view_cspec_in_sync("bob_base", pool_, status)) << "a base view is always in sync";
  const char* components[] = {"component:sample@\\samplepvob"};
  facade_.create_baseline("Sample_BL2", "stream:Sample_Integration@\\samplepvob", components, 1, true, false,
                          pool_, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_FALSE(facade_.view_cspec_in_sync("Sample_Integration", pool_, status));
  // The new baseline does not change the spec the view already has; setting it from the stream
  // again is what brings the two back in step.
  facade_.set_view_cspec("Sample_Integration", WQW_WQase::SETCS_STREAM, nullptr, pool_, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_TRUE(facade_.view_cspec_in_sync("Sample_Integration", pool_, status));
  const std::string load_rules =
      text_or_null(facade_.get_view_load_rules("Sample_Integration", pool_, status));
  EXPECT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(load_rules.find("oxa"), std::string::npos) << "the stream's block stays out of the load rules";
}

// A web operation that makes temporary views.
struct TemporaryViewRpc : WQW_AbstractRpc {
  using WQW_AbstractRpc::WQW_AbstractRpc;
  void send_response_body() override {}
};

// The current user's folders are computed once per process: this runs in a fresh one.
int two_temporary_views(const std::string& home) {
  // Answers 0 when the checks hold and 1 otherwise, which becomes the exit code. The parent looks
  // at that code alone, so the values behind a failure are written to standard error.
  WCM_MemPool pool;
  WCM_Status status;
  std::istringstream in;
  WQW_Request request(0, nullptr, in, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "rpc=x"}}, pool);
  std::ostringstream out;
  WQW_WQase facade;
  TemporaryViewRpc rpc(&request, nullptr, &pool, &status, &out, &facade);
  SUM_Stream stream;
  if (SUM_Stream::construct_from_selector("stream:alice_Sample_dev@\\samplepvob", SUM_Vob(), 0, stream) !=
      0) {
    std::cerr << "no stream\n";
    return 1;
  }
  SUM_View first;
  SUM_View second;
  WCM_Status one;
  WCM_Status two;
  bool created = false;
  // The two calls follow each other directly, so they are likely to fall in the same second. The
  // first asks for a temporary view outright, the second through the resolver with creation
  // allowed.
  rpc.create_temporary_view(stream, &first, &one);
  rpc.get_name_resolver_view(stream, true, &created, &second, &two);
  SUM_String a;
  SUM_String b;
  first.tag(a);
  second.tag(b);
  bool ok = one.is_ok() && two.is_ok() && created && !(first == second);
  // The prefix is 24 characters long: 7 for "Sample.", 16 for the stream name and 1 for the dot. A
  // length of 34 therefore leaves 10 for the rest of the tag.
  ok = ok && std::strncmp(a.string(), "Sample.alice_Sample_dev.", 24) == 0 && std::strlen(a.string()) == 34;
  SUM_View none;
  WCM_Status unasked;
  // created is still true from the call before, so finding it false shows that the method resets
  // it. Not being allowed to create is no error: the view stays null and the status ok.
  rpc.get_name_resolver_view(stream, false, &created, &none, &unasked);
  ok = ok && none.is_null() && !created && unasked.is_ok();
  WCM_Status refused;
  rpc.get_name_resolver_view(SUM_Stream(), true, &created, &none, &refused);
  ok = ok && refused.status() == 1072 && std::strcmp(refused.text(), "Cannot create temporary view") == 0;
  SUM_String root;
  first.view_root(root);
  ok = ok && std::string(root.string()).rfind(home + "/hostdata/wqweb/", 0) == 0;
  if (!ok) {
    std::cerr << a.string() << " " << b.string() << " " << one.text() << two.text() << refused.text() << " "
              << root.string() << "\n";
  }
  return ok ? 0 : 1;
}

TEST_F(WqwOxaViews, TwoTemporaryViewsInOneSecondGetTwoTags) {
  // This style starts the test program anew for the child instead of just forking, so values kept
  // per process are computed again there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs the fixture again, with a home of its own, and ends without the fixture's tear-down.
  EXPECT_EXIT(
      {
        const int code = two_temporary_views(home_);
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

/*
 * Tests how a recorded deliver is seen and how its view is reset, on a small site built afresh for
 * each test. The fixture makes a source repository, a project repository with two streams, and a
 * loaded view on the integration stream. A helper then writes a deliver row from a second process,
 * so what the tests read back must come from the stored data and not from memory in this process.
 * One test compares the answers before and after that write; the other checks out a file and
 * follows reset_deliver_view through its modes.
 */
#include "platform/vcstore/oxa/sum_integration.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/view_handle.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace vcstore {
namespace {

// \sample with src/hello.c; \pvob with the project "Sample", its integration stream and alice's stream
// "alice_dev"; the integration view "int_v" (loaded, its spec from the stream) and bob's plain view.
class SumIntegration : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("admin");
    vob_vob_h_t vobh = nullptr, pvobh = nullptr;
    ASSERT_TRUE(make_test_vob("\\sample", &vobh));
    ASSERT_TRUE(make_test_vob("\\pvob", &pvobh));
    {
      // The lock covers only the building of the model and is released at the end of this block,
      // before the view is made.
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      const VobRecord& r = vob_handle_record(vobh);
      long long src = make_element(r, ensure_model(r), "src", kMtypeDirElement, "admin", "ops", 0775);
      hello_ = make_element(r, src, "hello.c", kMtypeFileElement, "admin", "ops", 0666);
      StoredContent c = store_content_bytes(r.storage, "hello\n");
      // Versions are added from the inside out: the file, then the folder that lists it, then the
      // root that lists the folder.
      add_version(r, main_branch(r, hello_), c.hash, c.size, {}, 100);
      add_version(r, main_branch(r, src), "", 0, {"hello.c"}, 100);
      add_version(r, main_branch(r, ensure_model(r)), "", 0, {"src"}, 100);
      const VobRecord& p = vob_handle_record(pvobh);
      long long component = make_component(p, "sample", "\\sample", ensure_model(r));
      long long project = make_project(p, "Sample", ensure_oxa(p), {component});
      // The baseline is looked up by name once the component and project exist, and both streams
      // are given it, so they start from the same state.
      long long initial = find_oxa(p, kOxaBaseline, "sample_INITIAL");
      integration_ = make_stream(p, "Sample_Integration", project, 0, true, {initial});
      dev_ = make_stream(p, "alice_dev", project, 0, false, {initial});
    }
    root_ = home_ + "/views/int_v";
    ASSERT_EQ(make_loaded_oxa_view("int_v", root_, "stream:Sample_Integration@\\pvob", "sample"), 0);
  }

  // A stopped deliver of alice's stream into int_v, with hello.c still to merge; written by another process.
  int write_deliver_elsewhere() {
    // Returns nonzero when the view's uuid cannot be read here or the project repository cannot be
    // found in the other process, so tests assert on 0.
    SUM_View view;
    SUM_Uuid uuid;
    SUM_String text;
    if (SUM_View::construct_from_tag("int_v", view) || view.uuid(uuid) || uuid.string(text)) return 1;
    std::string view_uuid = text.string();
    // Copied to locals so that the lambda captures plain values and not the fixture through its
    // this pointer.
    long long dev = dev_, integration = integration_, hello = hello_;
    return in_other_process([=] {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      VobRecord p;
      if (!find_vob_by_tag("\\pvob", p)) return 1;
      IntegrationRow row;
      row.stream = dev;
      row.kind = kIntegrationDeliver;
      // Source and stream are both alice's stream; the row is filed under it, and the integration
      // stream appears only as the target.
      row.source = dev;
      row.target_stream = integration;
      row.target_view = view_uuid;
      row.step = 3;
      row.pending = {{"\\sample", hello}};
      write_integration(p, row);
      return 0;
    });
  }

  // A selector that fails is reported but does not end the test, since a function that returns a
  // value cannot use ASSERT.
  static SUM_Stream stream(const char* selector) {
    SUM_Stream s;
    EXPECT_EQ(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, s), 0);
    return s;
  }

  long long hello_ = 0, integration_ = 0, dev_ = 0;
  std::string root_;
};

TEST_F(SumIntegration, ADeliverWrittenByOneProcessIsReportedByAnother) {
  SUM_Stream dev = stream("stream:alice_dev@\\pvob");
  // Starting from -1 shows that the calls really write their answers, because 0 is one of the
  // expected results.
  int in_progress = -1, flag = -1;
  ASSERT_EQ(SUM_Deliver::has_deliver_in_progress(dev, in_progress), 0);
  EXPECT_EQ(in_progress, 0);
  SUM_View int_v;
  ASSERT_EQ(SUM_View::construct_from_tag("int_v", int_v), 0);
  // The same handle is asked before and after the other process writes, so the second answer must
  // not come from something remembered in the handle. It is freed only after its uuid has been
  // used in the expected text.
  view_handle_t handle = nullptr;
  ASSERT_EQ(int_v.handle(&handle), 0);
  int busy = -1;
  ASSERT_EQ(sum_view_integration_in_progress(handle, &busy), 0);
  EXPECT_EQ(busy, 0);

  ASSERT_EQ(write_deliver_elsewhere(), 0);
  SUM_String state;
  SUM_View target;
  ASSERT_EQ(SUM_Deliver::has_deliver_in_progress(dev, in_progress, state, flag, target), 0);
  EXPECT_EQ(in_progress, 1);
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(target == int_v);
  // The state text names the streams by selector but the view by uuid, and its step is the 3
  // written by the helper.
  EXPECT_STREQ(
      state.string(),
      ("deliver;step=3;stream=stream:alice_dev@\\pvob;target=stream:Sample_Integration@\\pvob;view=" +
       std::string(handle->uuid))
          .c_str());
  ASSERT_EQ(sum_view_integration_in_progress(handle, &busy), 0);
  EXPECT_EQ(busy, 1);
  view_free_handle(handle);

  SUM_Deliver details;
  bool found = false;
  ASSERT_EQ(SUM_Deliver::get_details(dev, details, found), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(details.op_is_default(), 1);
  EXPECT_EQ(details.op_posted(), 0);
  ASSERT_EQ(SUM_Deliver::must_post_deliver(dev, flag), 0);
  EXPECT_EQ(flag, 0);

  // A rebase is another operation: none is in progress.
  SUM_Rebase* rebase = nullptr;
  EXPECT_EQ(SUM_Rebase::rebase_in_progress(dev, rebase, 1), TBS_ST_NOT_FOUND);
  EXPECT_EQ(rebase, nullptr);
  ASSERT_EQ(SUM_Rebase::has_rebase_in_progress(dev, flag), 0);
  EXPECT_EQ(flag, 0);
}

TEST_F(SumIntegration, ResetDeliverViewTellsThenUndoesTheCheckouts) {
  ASSERT_EQ(write_deliver_elsewhere(), 0);
  SUM_Stream dev = stream("stream:alice_dev@\\pvob");
  SUM_View int_v;
  ASSERT_EQ(SUM_View::construct_from_tag("int_v", int_v), 0);
  EXPECT_EQ(SUM_Deliver::reset_deliver_view(dev, int_v, 0), 0);  // nothing checked out yet

  std::string path = root_ + "/sample/src/hello.c";
  ASSERT_EQ(checkout_path(path), 0);
  // Mode 0 only reports the checkout in the way, and mode 1 undoes it. The following call with 0
  // succeeds only because no checkout is left.
  EXPECT_EQ(SUM_Deliver::reset_deliver_view(dev, int_v, 0), TBS_ST_CHECKOUTS_IN_THE_WAY);
  ASSERT_EQ(SUM_Deliver::reset_deliver_view(dev, int_v, 1), 0);
  EXPECT_EQ(SUM_Deliver::reset_deliver_view(dev, int_v, 0), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // 0222 masks the write bits of owner, group and others. A mode of 0444 gives 0, while 0644 would
  // give 0200, so this shows that the file is read-only again.
  EXPECT_EQ(st.st_mode & 0222, 0u);

  SUM_Stream integration = stream("stream:Sample_Integration@\\pvob");
  // The integration stream is the target of the deliver but has none filed under itself, so it is
  // not found.
  EXPECT_EQ(SUM_Deliver::reset_deliver_view(integration, int_v, 0), TBS_ST_NOT_FOUND);
  EXPECT_EQ(SUM_Deliver::reset_deliver_view(dev, int_v, 2), TBS_ST_INVALID);
}

}  // namespace
}  // namespace vcstore

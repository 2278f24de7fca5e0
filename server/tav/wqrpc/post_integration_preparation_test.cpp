// Deliver and rebase preparation through the real program: alice asks what a deliver from her development
// stream would do (the default target, other targets and their refusals, a deliver already in progress) and
// what a rebase of it would do (nothing to do, an invalid configuration, a rebase in progress elsewhere).
// The sample's Oxa views first take their streams' rules; what a test needs besides is made in this process
// through the stand-in, before the server starts or while it runs.
#include "server/tav/wqrpc/post_test_support.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

using wqrpc_test::OperationsOverTheWire;
using wqweb_test::ResponsePart;
using Fields = std::vector<std::pair<std::string, std::string>>;

const char k_deliver[] = "WQW_WQase::prepare_deliver_rpc";
const char k_rebase[] = "WQW_WQase::prepare_rebase_rpc";
const char k_rmview[] = "WQW_WQase::rmview_rpc";
const char k_dev[] = "stream:alice_Sample_dev@\\samplepvob";
const char k_integration[] = "stream:Sample_Integration@\\samplepvob";
const char k_tracked[] = "stream:Tracked_Integration@\\samplepvob";

class IntegrationPreparation : public OperationsOverTheWire {
 protected:
  void prepare_site() override {
    apply_stream_rules_to_sample_oxa_views();
    if (HasFatalFailure()) return;
    vcstore::set_process_identity("alice");
  }

  std::string file(const std::string& tag) const { return root(tag) + "/sample/src/hello.c"; }
  // Starts a deliver of fix_greeting from the development stream into the view `tag`, in process, as the
  // identity in force.
  static void start_deliver_in_process(const char* tag) {
    SUM_View view;
    SUM_Uuid uuid;
    SUM_String text;
    ASSERT_EQ(SUM_View::construct_from_tag(tag, view), 0);
    ASSERT_EQ(view.uuid(uuid), 0);
    ASSERT_EQ(uuid.string(text), 0);
    const std::string args = "ViewUuid=" + std::string(text.string()) + "\nDevStream=" + k_dev +
                             "\nActivityCount=1\nActivity=fix_greeting\n";
    std::ostringstream out;
    WCM_Status status;
    {
      WQW_WQase facade;
      WCM_MemPool pool;
      facade.deliver_start_rpc(args.c_str(), out, pool, status);
    }
    ASSERT_TRUE(status.is_ok()) << status.text() << out.str();
  }
  // A new version of the file through its copy area, as the identity in force.
  static void edit(const std::string& path, const std::string& text) {
    ASSERT_EQ(vcstore::checkout_path(path), 0) << path;
    std::ofstream(path, std::ios::trunc) << text;
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.path = path.c_str();
    ASSERT_EQ(cmd_checkin(&ci), 0) << path;
  }
  // An Oxa view of the stream with the stream's rules and the sample loaded, as the identity in force.
  void make_loaded_view(const char* tag, const char* stream) {
    const std::string at = root(tag);
    cmd_mkview_args_t view{};
    view.kind = CMD_MKVIEW_KIND;
    view.tag = tag;
    view.web_view = 1;
    view.path = at.c_str();
    view.stream = stream;
    ASSERT_EQ(sumcmd_mkview(&view), 0) << tag;
    cmd_setcs_args_t cs{};
    cs.kind = CMD_SETCS_KIND;
    cs.tag = tag;
    cs.mode = 3;
    ASSERT_EQ(cmd_setcs(&cs), 0);
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(at.c_str(), 0, &area), 0);
    const char* scopes[] = {"sample"};
    const int code = ws_replace_scopes(area, scopes, 1, 1);
    ws_free_handle(area);
    ASSERT_EQ(code, 0);
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::load_copy_area(at);
  }
  // A stream of the project Sample, as admin.
  static void make_stream(const char* selector, bool read_only) {
    vcstore::set_process_identity("admin");
    const char* names[] = {selector};
    const char* baselines[] = {"baseline:Sample_BL1@\\samplepvob"};
    sumcmd_mkstream_args_t a{};
    a.kind = SUMCMD_MKSTREAM_KIND;
    a.names = names;
    a.count = 1;
    a.project = "project:Sample@\\samplepvob";
    a.parent = k_integration;
    a.baselines = baselines;
    a.baseline_count = 1;
    a.read_only = read_only ? 1 : 0;
    ASSERT_EQ(sumcmd_mkstream(&a), 0) << selector;
  }

  std::vector<ResponsePart> prepare_deliver(const std::string& target,
                                            const char* view = "alice_Sample_dev") {
    return ask(k_deliver, uuid_line(view) + "TargetStream=" + target + "\n");
  }
  std::vector<ResponsePart> deliver_start(const char* target_view) {
    return ask("WQW_WQase::deliver_start_rpc",
               uuid_line(target_view) + "DevStream=" + k_dev + "\nActivityCount=1\nActivity=fix_greeting\n");
  }

  // Facts of the site copy, read through the stand-in.
  std::string pvob_replica() {
    std::string text;
    on_site([&] {
      SUM_Vob vob;
      tbs_oid_t oid;
      char buffer[TBS_UUID_STR_SIZE];
      ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, vob), 0);
      ASSERT_EQ(vob.replica_oid(oid), 0);
      text = tbs_oid_to_str(&oid, buffer);
    });
    return text;
  }
  std::string dbid_of(const char* selector) {
    std::string text;
    on_site([&] {
      SUM_Stream stream;
      if (SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream) == 0) {
        text = std::to_string(stream.dbid());
        return;
      }
      SUM_Project project;
      ASSERT_EQ(SUM_Project::construct_from_selector(selector, SUM_Vob(), 0, project), 0) << selector;
      text = std::to_string(project.dbid());
    });
    return text;
  }
};

// Without a target the source stream's default target is described: parts PreDeliverInfo, ProjectInfo and
// PVobInfo, with the source stream's policies 5 and 16.
TEST_F(IntegrationPreparation, TheDefaultTargetIsDescribed) {
  const std::vector<ResponsePart> parts = prepare_deliver("");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"PreDeliverInfo", "ProjectInfo", "PVobInfo", "Status"}))
      << last_response_;
  const std::string replica = pvob_replica();
  EXPECT_EQ(fields(parts[0]), (Fields{{"DeliverInProgress", "0"},
                                      {"PostedDeliverInProgress", "0"},
                                      {"isStreamAnIntStream", "0"},
                                      {"ReplicaUuid", replica},
                                      {"StreamDbid", dbid_of(k_integration)},
                                      {"StreamName", "Sample_Integration"},
                                      {"StreamSelector", k_integration},
                                      {"Posted", "0"},
                                      {"PolicyDeliverNcoDevstr", "true"},
                                      {"PolicyDeliverNcoSelact", "false"}}));
  const Fields project = fields(parts[1]);
  ASSERT_EQ(project.size(), 6u);
  EXPECT_EQ(project[0], (std::pair<std::string, std::string>{"Project", "Sample"}));
  EXPECT_EQ(project[1], (std::pair<std::string, std::string>{"IsObsolete", "0"}));
  EXPECT_EQ(project[2], (std::pair<std::string, std::string>{"isProjectSingleStream", "0"}));
  EXPECT_EQ(project[3].first, "CreatedOn");
  EXPECT_GT(std::stoll(project[3].second), 0);
  EXPECT_EQ(project[4],
            (std::pair<std::string, std::string>{"ProjectDbid", dbid_of("project:Sample@\\samplepvob")}));
  EXPECT_EQ(project[5].first, "Description");
  EXPECT_EQ(fields(parts[2]), (Fields{{"Pvob", "\\samplepvob"}, {"ReplicaUuid", replica}}));
  EXPECT_EQ(parts[3].header("Status"), "0");
  EXPECT_EQ(parts[3].body, "");
}

// A target other than the default one is checked: refusals write no part; a target that passes is described
// first in "TargetStreamInfo". Policy 8 is read only for a target in another project.
TEST_F(IntegrationPreparation, AnotherTargetIsCheckedAgainstTheDeliverRules) {
  on_site([&] {
    make_stream("stream:Sample_frozen@\\samplepvob", true);
    make_stream("stream:Sample_open@\\samplepvob", false);
    make_stream("stream:Sample_locked@\\samplepvob", false);
    const char* objects[] = {"stream:Sample_locked@\\samplepvob"};
    cmd_lock_args_t lock{};
    lock.kind = CMD_LOCK_KIND;
    lock.objects = objects;
    lock.count = 1;
    ASSERT_EQ(cmd_lock(&lock), 0);
  });
  struct Refusal {
    const char* what;
    std::string target;
    const char* status;
    std::string text;
  } refusals[] = {
      {"the source stream", k_dev, "1001", "The source and target streams cannot be the same.\n"},
      {"no such stream", "stream:nosuch@/samplepvob", "1002",
       "The target stream \"stream:nosuch@\\samplepvob\" does not exist.\n"},
      {"a read-only stream", "stream:Sample_frozen@\\samplepvob", "1001",
       "The target stream \"Sample_frozen\" is read-only.\n"},
      {"a locked stream", "stream:Sample_locked@\\samplepvob", "1001", "The deliver target is read-only.\n"},
      {"another project's stream whose policy 8 is DISABLED", k_tracked, "1001",
       "Cannot deliver to the specified target stream \"Tracked_Integration\".\n"
       "Inter-project deliveries to this stream are disabled.\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const std::vector<ResponsePart> parts = prepare_deliver(r.target);
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), r.status);
    EXPECT_EQ(parts[0].body, r.text);
  }

  // A stream of the same project passes whatever its policy 8 says (Sample's is never set: "DISABLED").
  std::vector<ResponsePart> open = prepare_deliver("stream:Sample_open@\\samplepvob");
  ASSERT_EQ(ids(open), (std::vector<std::string>{"TargetStreamInfo", "PreDeliverInfo", "ProjectInfo",
                                                 "PVobInfo", "Status"}))
      << last_response_;
  EXPECT_EQ(open[0].header("StreamName"), "Sample_open");
  EXPECT_EQ(open[4].header("Status"), "0") << open[4].body;

  // The project Tracked lets other projects deliver to its streams; its stream is named with "/".
  on_site(
      [] {
        const char* names[] = {"project:Tracked@\\samplepvob"};
        const int policies[] = {SUM_POLICY_INTERPROJECT_DELIVER};
        const int enabled[] = {1};
        sumcmd_chproject_args_t a{};
        a.kind = SUMCMD_CHPROJECT_KIND;
        a.names = names;
        a.count = 1;
        a.policies = policies;
        a.policy_enabled = enabled;
        a.policy_count = 1;
        ASSERT_EQ(sumcmd_chproject(&a), 0);
      },
      "admin");
  const std::string replica = pvob_replica();
  std::vector<ResponsePart> parts = prepare_deliver("stream:Tracked_Integration@/samplepvob");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"TargetStreamInfo", "PreDeliverInfo", "ProjectInfo",
                                                  "PVobInfo", "Status"}))
      << last_response_;
  EXPECT_EQ(fields(parts[0]), (Fields{{"ReplicaUuid", replica},
                                      {"StreamDbid", dbid_of(k_tracked)},
                                      {"StreamName", "Tracked_Integration"},
                                      {"StreamSelector", k_tracked}}));
  EXPECT_EQ(parts[1].header("StreamName"), "Tracked_Integration");
  EXPECT_EQ(parts[1].header("StreamSelector"), k_tracked) << "the text given, made local";
  EXPECT_EQ(parts[2].header("Project"), "Sample") << "the source project";
  EXPECT_EQ(parts[4].header("Status"), "0") << parts[4].body;
}

// A deliver in progress to a web view of the user's: its view is named, and the view cannot be removed
// meanwhile.
TEST_F(IntegrationPreparation, ADeliverInProgressNamesItsViewAndKeepsIt) {
  on_site([&] {
    make_loaded_view("alice_int", k_integration);
    edit(file("alice_Sample_dev"), "int main(void) { return 7; }\n");
  });
  std::vector<ResponsePart> parts = deliver_start("alice_int");
  ASSERT_EQ(parts.back().header("Status"), "0") << last_response_;

  parts = prepare_deliver("");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"PreDeliverInfo", "ProjectInfo", "PVobInfo", "Status"}))
      << last_response_;
  const Fields info = fields(parts[0]);
  ASSERT_GE(info.size(), 4u);
  EXPECT_EQ(Fields(info.begin(), info.begin() + 4),
            (Fields{{"DeliverInProgress", "1"},
                    {"PostedDeliverInProgress", "0"},
                    {"DipView", "alice_int"},
                    {"Uuid", wqrpc_test::view_uuid(site_, "alice_int")}}));
  EXPECT_EQ(parts[0].header("StreamName"), "Sample_Integration");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;

  parts = ask(k_rmview, uuid_line("alice_int"));
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1001");
  EXPECT_NE(parts[0].body.find("alice_int"), std::string::npos) << parts[0].body;
  EXPECT_TRUE(std::filesystem::exists(root("alice_int")));
  EXPECT_NE(wqrpc_test::view_uuid(site_, "alice_int"), "");

  // A target view the site no longer knows is one kept at another site: the deliver counts as posted, and
  // its view is neither named nor looked at.
  on_site([] {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    storecommon::SqliteStmt q(vcstore::site_db().handle(), "DELETE FROM view WHERE tag = 'alice_int'");
    q.run();
  });
  parts = prepare_deliver("");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"PreDeliverInfo", "ProjectInfo", "PVobInfo", "Status"}))
      << last_response_;
  SUM_String null_uuid;
  SUM_Uuid().string(null_uuid);
  const Fields posted = fields(parts[0]);
  ASSERT_GE(posted.size(), 4u);
  EXPECT_EQ(Fields(posted.begin(), posted.begin() + 4), (Fields{{"DeliverInProgress", "1"},
                                                                {"PostedDeliverInProgress", "1"},
                                                                {"DipView", ""},
                                                                {"Uuid", null_uuid.string()}}));
  EXPECT_EQ(parts[3].header("Status"), "0") << parts[3].body;
}

// A deliver in progress (started before the server) whose target view's tag cannot be read (the second tag
// the server reads: the first is the source view's): 100014 with that message alone, and the three parts as
// without a deliver.
class DeliverToAnUnreadableView : public IntegrationPreparation {
 protected:
  std::vector<std::string> environment() const override {
    return site_.environment({"ZRSTORE_HOME=" + zr_home(), "VCSTORE_FAIL=SUM_View::tag@2=1002"});
  }
  void prepare_site() override {
    IntegrationPreparation::prepare_site();
    make_loaded_view("alice_int", k_integration);
    edit(file("alice_Sample_dev"), "int main(void) { return 7; }\n");
    start_deliver_in_process("alice_int");
  }
};

TEST_F(DeliverToAnUnreadableView, TheStatusSaysSoAlone) {
  const std::vector<ResponsePart> parts = prepare_deliver("");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"PreDeliverInfo", "ProjectInfo", "PVobInfo", "Status"}))
      << last_response_;
  EXPECT_EQ(parts[0].header("DeliverInProgress"), "0");
  EXPECT_EQ(parts[0].header("PostedDeliverInProgress"), "0");
  EXPECT_EQ(parts[0].header("DipView"), "(none)");
  EXPECT_EQ(parts[3].header("Status"), "100014");
  EXPECT_EQ(
      parts[3].body,
      "There is a deliver in progress from your source stream.\nThe tag of the target view could not be "
      "accessed.\nIt is possible that the view was deleted.\n");
}

// A deliver in progress to a view of another user cannot be continued here: 100014 naming that view.
TEST_F(IntegrationPreparation, ADeliverInProgressToAnotherUsersViewIsNotContinuedHere) {
  // The integration view is admin's: only admin (or the view's owner) may start a deliver into it.
  on_site([&] {
    edit(file("alice_Sample_dev"), "int main(void) { return 7; }\n");
    vcstore::set_process_identity("admin");
    start_deliver_in_process("Sample_Integration");
    vcstore::set_process_identity("alice");
  });
  std::vector<ResponsePart> parts = prepare_deliver("");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"PreDeliverInfo", "ProjectInfo", "PVobInfo", "Status"}))
      << last_response_;
  EXPECT_EQ(parts[0].header("DeliverInProgress"), "0");
  EXPECT_EQ(parts[0].header("PostedDeliverInProgress"), "0");
  EXPECT_EQ(parts[0].header("DipView"), "(none)");
  EXPECT_EQ(parts[3].header("Status"), "100014");
  EXPECT_EQ(parts[3].body,
            "There is a deliver in progress from your source stream.\nThe target view \"Sample_Integration\" "
            "was not created\nby the current user or was not created by this Wiqmar web server.\n");
}

// A stream already on the recommended baselines needs no rebase; the part says where it would come from.
TEST_F(IntegrationPreparation, ARebaseWithNothingToDoSaysSo) {
  const std::vector<ResponsePart> parts = ask(k_rebase, uuid_line("alice_Sample_dev"));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"RpcResult", "Status"})) << last_response_;
  EXPECT_EQ(fields(parts[0]), (Fields{{"RebaseInProgress", "0"},
                                      {"RipViewTag", ""},
                                      {"RipViewUuid", ""},
                                      {"RipCopyAreaRoot", ""},
                                      {"ReplicaUuid", pvob_replica()},
                                      {"SourceStream", "Sample_Integration"},
                                      {"SrcStreamDbid", dbid_of(k_integration)},
                                      {"SrcStreamSelector", k_integration},
                                      {"TargetStream", "alice_Sample_dev"},
                                      {"ValidConfig", "1"},
                                      {"PolicyRebaseWithCo", "false"}}));
  EXPECT_EQ(parts[1].header("Status"), "0");
  EXPECT_EQ(parts[1].body,
            "No rebase needed: stream \"alice_Sample_dev\" is already based on the recommended baselines.\n");
}

// A recommended baseline of a component the project does not hold makes the new configuration invalid:
// the status stays 0 with its message, and ValidConfig says 0.
TEST_F(IntegrationPreparation, AnInvalidConfigurationIsReportedNotRefused) {
  on_site(
      [] {
        std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
        vob_vob_h_t pvob = nullptr;
        vob_vob_h_t sample = nullptr;
        vob_dbid_t docs = 0;
        ASSERT_EQ(vob_ob_tag_to_vobh("\\samplepvob", &pvob), 0);
        ASSERT_EQ(vob_resolve_vob_obj("\\sample\\docs", 0, 0, &sample, &docs), 0);
        const vcstore::VobRecord& r = vcstore::vob_handle_record(pvob);
        const long long extra = vcstore::make_component(r, "extra", "\\sample", static_cast<long long>(docs));
        const long long integration = vcstore::find_oxa(r, vcstore::kOxaStream, "Sample_Integration");
        std::vector<long long> recommended = vcstore::recommended(r, integration);
        recommended.push_back(vcstore::find_oxa(r, vcstore::kOxaBaseline, "extra_INITIAL"));
        ASSERT_NE(extra, 0);
        vcstore::set_recommended(r, integration, recommended);
      },
      "admin");
  const std::vector<ResponsePart> parts = ask(k_rebase, uuid_line("alice_Sample_dev"));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"RpcResult", "Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("RebaseInProgress"), "0");
  EXPECT_EQ(parts[0].header("ValidConfig"), "0");
  EXPECT_EQ(parts[1].header("Status"), "0");
  EXPECT_EQ(parts[1].body,
            "The proposed configuration change to the development stream \"alice_Sample_dev\" is invalid.\n");
}

// A rebase of the stream in progress in one view: asked from another view of the stream, the part names the
// view the rebase runs in.
TEST_F(IntegrationPreparation, ARebaseInProgressNamesItsView) {
  on_site([&] {
    vcstore::set_process_identity("admin");
    const char* names[] = {"greeting_fix"};
    sumcmd_mkactivity_args_t act{};
    act.kind = SUMCMD_MKACTIVITY_KIND;
    act.names = names;
    act.count = 1;
    act.stream = k_integration;
    act.title = "Greeting of the integration";
    ASSERT_EQ(sumcmd_mkactivity(&act), 0);
    sumcmd_setactivity_args_t set{};
    set.kind = SUMCMD_FOLDER_KIND;
    set.view_tag = "Sample_Integration";
    set.activity = "greeting_fix";
    ASSERT_EQ(sumcmd_setactivity(&set), 0);
    edit(file("Sample_Integration"), "int main(void) { return 1; }\n");
    const char* components[] = {"component:sample@\\samplepvob"};
    sumcmd_mkbl_args_t bl{};
    bl.kind = SUMCMD_MKBL_KIND;
    bl.target = k_integration;
    bl.components = components;
    bl.component_count = 1;
    bl.level_code = 2;
    bl.name = "Sample_BL2";
    ASSERT_EQ(sumcmd_mkbl(&bl), 0);
    vcstore::set_process_identity("alice");
    edit(file("alice_Sample_dev"), "int main(void) { return 2; }\n");
    make_loaded_view("alice_dev_2", k_dev);
  });
  std::vector<ResponsePart> parts =
      ask("WQW_WQase::rebase_start_rpc", uuid_line("alice_Sample_dev") + "BaselineCount=0\n");
  ASSERT_EQ(parts.back().header("Status"), "0") << last_response_;

  parts = ask(k_rebase, uuid_line("alice_dev_2"));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"RpcResult", "Status"})) << last_response_;
  EXPECT_EQ(fields(parts[0]), (Fields{{"RebaseInProgress", "1"},
                                      {"RipViewTag", "alice_Sample_dev"},
                                      {"RipViewUuid", wqrpc_test::view_uuid(site_, "alice_Sample_dev")},
                                      {"RipCopyAreaRoot", ""},
                                      {"TargetStream", "alice_Sample_dev"},
                                      {"ValidConfig", "0"},
                                      {"PolicyRebaseWithCo", "false"}}));
  EXPECT_EQ(parts[1].header("Status"), "0");
  EXPECT_EQ(parts[1].body, "There is a rebase in progress for the view \"" + root("alice_dev_2") +
                               "\".  You cannot start a rebase while another rebase is in progress.\n");
}

}  // namespace

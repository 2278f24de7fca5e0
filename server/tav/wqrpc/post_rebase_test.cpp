// Rebases through post on the real program over a copy of the sample site, prepared in this process through
// the stand-in before the server starts: the policy that lets a view with checkouts rebase, and a continued
// rebase whose view cannot be prepared.
#include "server/tav/wqrpc/wqrpc_post_wire.h"

#include "platform/vcstore/base/test_home.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/sum_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using wqrpc_test::PostResponse;
using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::ServerProcess;
using wqrpc_test::status_code;
using wqrpc_test::url_encoded;

const char kStream[] = "stream:alice_Sample_dev@\\samplepvob";
const char kProject[] = "project:Sample@\\samplepvob";

class RebaseOverTheWire : public vcstore::TestHome {
 protected:
  void SetUp() override {
    vcstore::TestHome::SetUp();
    vcstore::close_site_connections();
    std::filesystem::copy(
        VCSTORE_SAMPLE_HOME, home_,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    vcstore::close_site_connections();
    // The sample's Oxa views take their streams' rules, as their owners.
    for (const char* owner_and_tag : {"alice", "admin"}) {
      const std::string tag =
          std::string(owner_and_tag) == "alice" ? "alice_Sample_dev" : "Sample_Integration";
      vcstore::set_process_identity(owner_and_tag);
      cmd_setcs_args_t cs{};
      cs.kind = CMD_SETCS_KIND;
      cs.tag = tag.c_str();
      cs.mode = 3;
      ASSERT_EQ(cmd_setcs(&cs), 0) << tag;
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::load_copy_area(root(tag));
    }
    vcstore::set_process_identity("alice");
  }
  void TearDown() override {
    if (server_.pid() > 0) server_.shut_down();
    vcstore::close_site_connections();
    vcstore::TestHome::TearDown();
  }

  std::string root(const std::string& tag) const { return home_ + "/views/" + tag; }
  std::string file(const std::string& tag, const char* path = "src/hello.c") const {
    return root(tag) + "/sample/" + path;
  }
  static std::string uuid(const char* tag) {
    SUM_View view;
    SUM_Uuid uuid;
    SUM_String text;
    EXPECT_EQ(SUM_View::construct_from_tag(tag, view), 0) << tag;
    EXPECT_EQ(view.uuid(uuid), 0);
    EXPECT_EQ(uuid.string(text), 0);
    return text.string();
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
  static void set_policy(bool of_stream, bool enabled) {
    const char* names[] = {of_stream ? kStream : kProject};
    const int policies[] = {SUM_POLICY_INTEGRATE_WITH_CHECKOUTS};
    const int flags[] = {enabled ? 1 : 0};
    if (of_stream) {
      sumcmd_chstream_args_t args{};
      args.kind = SUMCMD_CHSTREAM_KIND;
      args.names = names;
      args.count = 1;
      args.policies = policies;
      args.policy_enabled = flags;
      args.policy_count = 1;
      ASSERT_EQ(sumcmd_chstream(&args), 0);
    } else {
      vcstore::set_process_identity("admin");
      sumcmd_chproject_args_t args{};
      args.kind = SUMCMD_CHPROJECT_KIND;
      args.names = names;
      args.count = 1;
      args.policies = policies;
      args.policy_enabled = flags;
      args.policy_count = 1;
      ASSERT_EQ(sumcmd_chproject(&args), 0);
      vcstore::set_process_identity("alice");
    }
  }
  // A new recommended baseline of the integration stream whose change to hello.c overlaps alice's: a rebase
  // of alice's stream stops at that merge.
  void new_baseline_and_conflict() {
    vcstore::set_process_identity("admin");
    const char* names[] = {"greeting_fix"};
    sumcmd_mkactivity_args_t act{};
    act.kind = SUMCMD_MKACTIVITY_KIND;
    act.names = names;
    act.count = 1;
    act.stream = "stream:Sample_Integration@\\samplepvob";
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
    bl.target = "stream:Sample_Integration@\\samplepvob";
    bl.components = components;
    bl.component_count = 1;
    bl.level_code = 2;
    bl.name = "Sample_BL2";
    ASSERT_EQ(sumcmd_mkbl(&bl), 0);
    vcstore::set_process_identity("alice");
    edit(file("alice_Sample_dev"), "int main(void) { return 2; }\n");
  }

  // The server over this site, alice logged on.
  void start(std::vector<std::string> environment = {}) {
    vcstore::close_site_connections();
    environment.push_back("VCSTORE_HOME=" + home_);
    environment.push_back("VCSTORE_TIME_SCALE=0.01");
    ASSERT_TRUE(server_.start({}, environment));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
    RpcReply reply;
    ASSERT_TRUE(connection_.call(++xid_, wqrpc_test::kLogin,
                                 wqrpc_test::login_arguments({"alice", "sample-alice", "", ""}), reply));
    ASSERT_EQ(wqrpc_test::XdrReader(reply.results).u32(), 0u);
  }
  PostResponse post(const std::string& rpc, const std::string& rpcargs) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(
        ++xid_, wqrpc_test::kPost,
        wqrpc_test::post_arguments(
            4096, wqrpc_test::get("rpc=" + url_encoded(rpc) + "&rpcargs=" + url_encoded(rpcargs)), {}),
        reply))
        << server_.standard_error();
    PostResponse response = wqrpc_test::read_post_reply(reply, 4096);
    EXPECT_TRUE(response.ok);
    return response;
  }

  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

const char kNotNeeded[] = "A rebase is not needed: stream \"alice_Sample_dev\" is already updated";
const char kCheckouts[] = "the project/stream policy does not allow rebase with checkouts";

// With checkouts in the view, the policy as the stream holds it decides: its own setting when it has one,
// else its project's. Each step changes the settings of the one before.
TEST_F(RebaseOverTheWire, AViewWithCheckoutsRebasesByTheStreamsOwnPolicy) {
  ASSERT_EQ(vcstore::checkout_path(file("alice_Sample_dev", "src/Makefile")), 0);
  start();
  const struct {
    const char* name;
    int project;  // -1: left as it is
    int stream;
    long status;
    const char* text;
  } steps[] = {
      {"neither sets it", -1, -1, 1001, kCheckouts},
      {"the project enables it, the stream has none of its own", 1, -1, 0, kNotNeeded},
      {"the project enables it, the stream disables it", -1, 0, 1001, kCheckouts},
      {"the stream enables it, its project disables it", 0, 1, 0, kNotNeeded},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.project >= 0) set_policy(false, step.project == 1);
    if (step.stream >= 0) set_policy(true, step.stream == 1);
    vcstore::close_site_connections();
    const PostResponse response =
        post("WQW_WQase::rebase_start_rpc", "ViewUuid=" + uuid("alice_Sample_dev") + "\nBaselineCount=0\n");
    vcstore::close_site_connections();
    EXPECT_EQ(status_code(response.text), step.status) << response.text;
    EXPECT_NE(response.text.find(step.text), std::string::npos) << response.text;
  }
}

// Resume, complete and cancel prepare the view first: a failure there ends the request with its code and
// the message that names the view.
TEST_F(RebaseOverTheWire, AContinuedRebaseWhoseViewCannotBePreparedSaysSo) {
  new_baseline_and_conflict();
  // The start prepares the view once; each continuation after it once more.
  start(
      {"VCSTORE_FAIL=SUM_Rebase::prepare_view@2=1072,SUM_Rebase::prepare_view@3=1072,"
       "SUM_Rebase::prepare_view@4=1072"});
  const std::string args = "ViewUuid=" + uuid("alice_Sample_dev") + "\n";
  const PostResponse started = post("WQW_WQase::rebase_start_rpc", args + "BaselineCount=0\n");
  ASSERT_EQ(status_code(started.text), 0) << started.text;
  for (const char* rpc :
       {"WQW_WQase::rebase_resume_rpc", "WQW_WQase::rebase_complete_rpc", "WQW_WQase::rebase_cancel_rpc"}) {
    SCOPED_TRACE(rpc);
    const PostResponse response = post(rpc, args);
    EXPECT_EQ(status_code(response.text), 1072) << response.text;
    EXPECT_NE(response.text.find("Unable to prepare view \"alice_Sample_dev\" for rebasing: "),
              std::string::npos)
        << response.text;
    EXPECT_EQ(response.text.find("REBASE_SERVER_STATE"), std::string::npos) << "nothing run";
  }
  // The next cancel prepares the view and ends the rebase.
  const PostResponse cancelled = post("WQW_WQase::rebase_cancel_rpc", args);
  EXPECT_EQ(status_code(cancelled.text), 0) << cancelled.text;
  EXPECT_NE(cancelled.text.find("rebase;cancelled"), std::string::npos) << cancelled.text;
}

}  // namespace

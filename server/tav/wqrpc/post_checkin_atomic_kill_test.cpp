// The atomic check-in through the real program, its process killed (SIGKILL) at random moments while it
// works: after each restart every file of the check-in is in the view with its old contents or its new ones,
// the repository took the new contents of all of them or of none, and nothing staged is left, neither in the
// view nor in the server's temporary folder.
#include "server/tav/wqrpc/wqrpc_post_wire.h"

#include "platform/vcstore/base/wqgzip.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_cltxt.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using wire::read_file;
using wqrpc_test::BuiltSite;
using wqrpc_test::RpcConnection;
using wqrpc_test::ServerProcess;
using wqrpc_test::SiteHomeCopy;

namespace fs = std::filesystem;

constexpr int kFiles = 8;
constexpr size_t kFileBytes = 384 * 1024;
// Twenty kills in all, ten per test: each test starts the server eleven times, which fits a test's time
// limit under the sanitizers on a busy machine.
constexpr int kKills = 10;

std::string leaf(int i) { return "f" + std::to_string(i) + ".bin"; }

// The id of the version a path of a copy area names (the view's checkout first), "(none)" without one.
std::string version_at(const std::string& path) {
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  if (vob_resolve_l_vob_obj(path.c_str(), 0, &vob, &dbid) != 0) return "(none)";
  char id[1024];
  return vob_ver_get_idstr(vob, dbid, sizeof id, id) == 0 ? id : "(no id)";
}

std::string view_uuid(const char* tag) {
  SUM_View view;
  SUM_Uuid uuid;
  SUM_String text;
  EXPECT_EQ(SUM_View::construct_from_tag(tag, view), 0) << tag;
  EXPECT_EQ(view.uuid(uuid), 0);
  EXPECT_EQ(uuid.string(text), 0);
  return text.string();
}

// bob's web view of \kill, every file of it checked out.
std::string kill_fixture() {
  std::string xml = R"(<site realm="KILL" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="bob" full-name="Bob" password="sample-bob" group="dev"/>
  <vob tag="\kill" kind="plain" owner="bob" group="dev">
)";
  for (int i = 0; i < kFiles; ++i) {
    xml += "    <element path=\"" + leaf(i) + "\" kind=\"file\"><version><contents>first " +
           std::to_string(i) + "\n</contents></version></element>\n";
  }
  xml += R"(  </vob>
  <view tag="bob_kill" owner="bob" kind="web">
    <config-spec>select * checkedout
select * latest /trunk
load kill
</config-spec>
    <load scope="kill"/>
)";
  for (int i = 0; i < kFiles; ++i) xml += "    <checkout path=\"kill/" + leaf(i) + "\"/>\n";
  return xml + "  </view>\n</site>\n";
}

class AtomicCheckinKilled : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { built_ = new BuiltSite(kill_fixture()); }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }
  void SetUp() override {
    fs::create_directories(tmp());
    vcstore::set_process_identity("bob");
  }
  void TearDown() override {
    if (server_ && server_->pid() > 0) server_->shut_down();
    vob_ob_close_idle();
    vcstore::close_site_connections();
  }

  std::string tmp() const { return home_.folder() + "/tmp"; }
  std::string file(int i) const { return home_.home() + "/views/bob_kill/kill/" + leaf(i); }

  void start() {
    vob_ob_close_idle();
    vcstore::close_site_connections();
    server_.reset(new ServerProcess);
    connection_.close_connection();
    const std::string failed = wqrpc_test::start_logged_on(
        *server_, connection_, xid_, "bob", {},
        {"VCSTORE_HOME=" + home_.home(), "VCSTORE_TIME_SCALE=0.01", "TMPDIR=" + tmp()});
    ASSERT_EQ(failed, "");
  }

  // The whole post of an atomic check-in of every file with `contents`, as its bytes go on the wire.
  wire::Bytes checkin_call(const std::vector<std::string>& contents) {
    std::string bundle;
    const std::string plain = home_.folder() + "/plain", packed = plain + ".gz";
    for (int i = 0; i < kFiles; ++i) {
      std::ofstream(plain, std::ios::binary | std::ios::trunc) << contents[i];
      EXPECT_EQ(wqgzip_file_compress(plain.c_str(), packed.c_str()), 0);
      const std::string data = read_file(packed);
      bundle += std::to_string(data.size()) + "|kill/" + leaf(i) + std::string(1, '\0') + data;
    }
    std::string rpcargs = "ViewUuid=" + view_uuid("bob_kill") +
                          "\nComment=killed\nIdentical=1\nNumItems=" + std::to_string(kFiles) + "\n";
    for (int i = 0; i < kFiles; ++i) rpcargs += "Scope=kill/" + leaf(i) + "\n";
    const std::string b = "killBoundary";
    const std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\n" +
                             "WQW_WQase::checkin_atomic_rpc\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"rpcargs\"\r\n\r\n" + rpcargs +
                             "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bundle\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             bundle + "\r\n--" + b + "--\r\n";
    const wqrpc_test::Variables variables = {{"REQUEST_METHOD", "POST"},
                                             {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
                                             {"CONTENT_LENGTH", std::to_string(body.size())}};
    const std::string arguments =
        wqrpc_test::post_arguments(65536, variables, wqrpc_test::pieces(body, 65536));
    return wire::record(wire::call_body(++xid_, wire::kProgram, wire::kVersion, wqrpc_test::kPost,
                                        wire::to_bytes(arguments)));
  }

  // What each file holds now; every file checked out first (a check-in that went through took them out).
  std::vector<std::string> check_out_all() {
    std::vector<std::string> held;
    for (int i = 0; i < kFiles; ++i) {
      if (!checked_out(i)) {
        EXPECT_EQ(vcstore::checkout_path(file(i)), 0) << file(i);
      }
      held.push_back(fs::exists(file(i)) ? read_file(file(i)) : "(missing)");
    }
    vob_ob_close_idle();
    vcstore::close_site_connections();
    return held;
  }
  bool checked_out(int i) const {
    const std::string id = version_at(file(i));
    return id.size() >= 11 && id.compare(id.size() - 11, 11, "/CHECKEDOUT") == 0;
  }
  // The stored contents of version /trunk/<number> of file i, "(none)" without one.
  std::string stored(int i, int number) const {
    const std::string path = file(i) + "^^/trunk/" + std::to_string(number);
    view_cltxt_handle_t handle = nullptr;
    const char* pname = nullptr;
    if (view_cltxt_get_handle(path.c_str(), &handle) != 0) return "(none)";
    std::string text = view_cltxt_get_pname(handle, nullptr, &pname) == 0 ? read_file(pname) : "(none)";
    view_cltxt_free_handle(&handle);
    return text;
  }
  // Staged files in the view and folders of requests in the temporary folder.
  std::vector<std::string> staged_leftovers() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(home_.home() + "/views/bob_kill", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".wqw_bundle_", 0) == 0 || name.rfind("staged_", 0) == 0 ||
          name.rfind("staging_", 0) == 0)
        names.push_back(entry.path());
    }
    for (const std::string& name : wire::folder_names(tmp())) {
      if (name.rfind("wqweb_upload_", 0) == 0 || name.rfind("wqweb_trash_", 0) == 0) names.push_back(name);
    }
    return names;
  }

  // Checks in once to its end, then `kills` times with the server killed at a random moment of the check-in.
  void check_in_and_kill(int kills);

  static BuiltSite* built_;
  SiteHomeCopy home_{built_->home()};
  std::unique_ptr<ServerProcess> server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

BuiltSite* AtomicCheckinKilled::built_ = nullptr;

void AtomicCheckinKilled::check_in_and_kill(int kills) {
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  // Bytes that do not compress, so that the bundle is as large as the files.
  auto contents_of_round = [&](int round) {
    std::vector<std::string> contents;
    for (int i = 0; i < kFiles; ++i) {
      std::string text = "round " + std::to_string(round) + " file " + std::to_string(i) + "\n";
      text.resize(kFileBytes);
      for (size_t at = 32; at + 8 <= text.size(); at += 8) {
        const uint64_t word = random();
        std::memcpy(&text[at], &word, 8);
      }
      contents.push_back(text);
    }
    return contents;
  };
  // The newest version of every file on /trunk: the fixture made /trunk/1.
  std::vector<int> newest(kFiles, 1);

  // One check-in that runs to its end gives the span the kills are spread over.
  ASSERT_NO_FATAL_FAILURE(start());
  std::vector<std::string> old_contents = check_out_all();
  std::vector<std::string> new_contents = contents_of_round(0);
  wire::Bytes call = checkin_call(new_contents);
  ASSERT_TRUE(wire::send_all(connection_.fd(), call));
  const auto sent = std::chrono::steady_clock::now();
  wqrpc_test::RpcReply reply;
  ASSERT_TRUE(connection_.read_reply(reply, 600000));
  const auto span = std::chrono::steady_clock::now() - sent;
  const wqrpc_test::PostResponse response = wqrpc_test::read_post_reply(reply, 65536);
  ASSERT_EQ(wqrpc_test::status_code(response.text), 0) << response.text;
  for (int& number : newest) ++number;

  for (int round = 1; round <= kills; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    old_contents = check_out_all();
    new_contents = contents_of_round(round);
    call = checkin_call(new_contents);
    ASSERT_TRUE(wire::send_all(connection_.fd(), call));

    const auto moment = std::chrono::duration_cast<std::chrono::microseconds>(span) *
                        std::uniform_real_distribution<double>(0.0, 1.0)(random);
    std::this_thread::sleep_for(moment);
    server_->signal(SIGKILL);
    ASSERT_TRUE(server_->wait_exit());
    ASSERT_NO_FATAL_FAILURE(start());

    // A file the repository took holds its new contents where it is still in the view; any other is still
    // checked out and there, with its old contents or its new ones.
    int taken = 0;
    for (int i = 0; i < kFiles; ++i) {
      SCOPED_TRACE(leaf(i));
      const std::string next = stored(i, newest[i] + 1);
      if (next != "(none)") {
        ++taken;
        ++newest[i];
        EXPECT_TRUE(next == new_contents[i]) << next.substr(0, 20);
        if (fs::exists(file(i))) {
          EXPECT_TRUE(read_file(file(i)) == new_contents[i]);
        }
      } else {
        EXPECT_TRUE(checked_out(i));
        ASSERT_TRUE(fs::exists(file(i))) << "a checked-out file is lost";
        const std::string now = read_file(file(i));
        EXPECT_TRUE(now == old_contents[i] || now == new_contents[i]) << now.substr(0, 20);
      }
    }
    EXPECT_TRUE(taken == 0 || taken == kFiles) << taken << " of " << kFiles << " files checked in";
    EXPECT_EQ(staged_leftovers(), std::vector<std::string>{});
    vob_ob_close_idle();
    vcstore::close_site_connections();
  }
}

TEST_F(AtomicCheckinKilled, EveryFileKeepsItsOldOrItsNewContentsAndNothingStagedIsLeft) {
  check_in_and_kill(kKills);
}

// The same with other moments, in a site of its own.
TEST_F(AtomicCheckinKilled, EveryFileKeepsItsContentsAtOtherMomentsToo) { check_in_and_kill(kKills); }

}  // namespace

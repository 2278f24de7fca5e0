// Test-side tools for post: a fixture that starts the real program over a copy of the sample site, over the
// wire form of post as a client writes and reads it (wqrpc_post_wire.h).
#ifndef WQRPC_POST_TEST_SUPPORT_H
#define WQRPC_POST_TEST_SUPPORT_H

#include "server/tav/wqrpc/wqrpc_post_wire.h"

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace wqrpc_test {

class PostOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start({}, environment()));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
  }
  void TearDown() override { server_.shut_down(); }
  // The server's environment: the site's, with what a test adds.
  virtual std::vector<std::string> environment() const { return site_.environment(); }

  RpcReply call(uint32_t procedure, const std::string& arguments) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, arguments, reply)) << server_.standard_error();
    return reply;
  }
  // Logs `user` on with the sample site's password.
  void login(const std::string& user = "alice") {
    XdrReader in(
        call(wqrpc_test::kLogin, wqrpc_test::login_arguments({user, "sample-" + user, "", ""})).results);
    ASSERT_EQ(in.u32(), 0u);
  }
  PostResponse post(const Variables& variables, const std::vector<std::string>& body = {},
                    int32_t chunk_size = 64) {
    RpcReply reply = call(wqrpc_test::kPost, post_arguments(chunk_size, variables, body));
    EXPECT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
    PostResponse response = read_post_reply(reply, chunk_size);
    EXPECT_TRUE(response.ok) << response.text;
    return response;
  }

  SampleSite site_;
  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

// The uuid of a view of the site, read through the stand-in as the server reads it.
inline std::string view_uuid(const SampleSite& site, const char* tag) {
  setenv("VCSTORE_HOME", site.home().c_str(), 1);
  SUM_View view;
  SUM_Uuid uuid;
  SUM_String text;
  EXPECT_EQ(SUM_View::construct_from_tag(tag, view), 0) << tag;
  EXPECT_EQ(view.uuid(uuid), 0);
  EXPECT_EQ(uuid.string(text), 0);
  unsetenv("VCSTORE_HOME");
  return text.string();
}

// A copy of a built site, removed with the object.
class SiteCopy {
 public:
  explicit SiteCopy(const std::string& from) {
    char pattern[] = "/tmp/wqrpc_site_copy_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    home_ = pattern;
    std::filesystem::copy(from, home_, std::filesystem::copy_options::recursive);
  }
  ~SiteCopy() {
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
  }
  const std::string& home() const { return home_; }

 private:
  std::string home_;
};

// Reads the stand-in of a home in this process, as the server reads it.
class InHome {
 public:
  explicit InHome(const std::string& home) { setenv("VCSTORE_HOME", home.c_str(), 1); }
  ~InHome() {
    vcstore::close_site_connections();
    unsetenv("VCSTORE_HOME");
  }
  std::string view_uuid(const char* tag) const {
    SUM_View view;
    SUM_Uuid uuid;
    SUM_String text;
    EXPECT_EQ(SUM_View::construct_from_tag(tag, view), 0) << tag;
    EXPECT_EQ(view.uuid(uuid), 0);
    EXPECT_EQ(uuid.string(text), 0);
    return text.string();
  }
  // The dbid of an object named by a repository path ("\tree\t.c^^/trunk/1").
  unsigned long dbid(const std::string& name) const {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    EXPECT_EQ(vob_resolve_vob_obj(name.c_str(), 0, 0, &vob, &dbid), 0) << name;
    return dbid;
  }
  std::string oid(const std::string& name) const {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    tbs_oid_t oid;
    char text[64] = "";
    EXPECT_EQ(vob_resolve_vob_obj(name.c_str(), 0, 0, &vob, &dbid), 0) << name;
    EXPECT_EQ(vob_obj_get_oid(vob, dbid, &oid), 0);
    return tbs_oid_to_str(&oid, text);
  }
  std::string replica_uuid(const char* tag) const {
    vob_vob_h_t vob = nullptr;
    tbs_uuid_t uuid;
    char text[64] = "";
    EXPECT_EQ(vob_ob_tag_to_vobh(tag, &vob), 0);
    EXPECT_EQ(vob_ob_get_replica_uuid(vob, &uuid), 0);
    vob_ob_vobsvr_free_handle(vob);
    return tbs_uuid_to_str(&uuid, text);
  }
};

// Web operations through the real program over a copy of the sample site and, beside it, a copy of the
// change-request sample (ZRSTORE_HOME): prepare_site runs first in this process through the stand-in, then
// the server starts and logs in (login_call; alice by default). Every response is handed to Python's mail
// parser.
class OperationsOverTheWire : public PostOverTheWire {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(zr_home());
    for (const auto& entry : std::filesystem::directory_iterator(ZRSTORE_SAMPLE_HOME)) {
      if (entry.path().extension() == ".zrdb") {
        std::filesystem::copy_file(entry.path(), zr_home() + "/" + entry.path().filename().string());
      }
    }
    on_site([this] { prepare_site(); });
    PostOverTheWire::SetUp();
    XdrReader in(call(kLogin, login_call()).results);
    ASSERT_EQ(in.u32(), 0u) << "login";
  }
  std::vector<std::string> environment() const override {
    return site_.environment({"ZRSTORE_HOME=" + zr_home()});
  }
  // Changes to the site copy before the server starts.
  virtual void prepare_site() {}
  // The arguments of the login call (alice's, by default).
  virtual std::string login_call() const { return login_arguments({"alice", "sample-alice", "", ""}); }

  std::string zr_home() const { return site_.home() + "/zrstore"; }
  std::string root(const std::string& tag) const { return site_.home() + "/views/" + tag; }
  std::string uuid_line(const char* tag) const { return "ViewUuid=" + view_uuid(site_, tag) + "\n"; }

  // Inside prepare_site: the sample's Oxa views take their streams' rules, each set by its owner (alice's
  // development view, admin's integration view), and their copy areas are loaded. The caller's identity
  // is admin's afterwards.
  void apply_stream_rules_to_sample_oxa_views() {
    for (const char* tag : {"alice_Sample_dev", "Sample_Integration"}) {
      vcstore::set_process_identity(std::string(tag) == "alice_Sample_dev" ? "alice" : "admin");
      cmd_setcs_args_t cs{};
      cs.kind = CMD_SETCS_KIND;
      cs.tag = tag;
      cs.mode = 3;
      ASSERT_EQ(cmd_setcs(&cs), 0) << tag;
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::load_copy_area(root(tag));
    }
  }

  // Runs `body` with the stand-in over the site copy as `login` (the server may be running: the stand-in
  // keeps its data across processes), its connections closed afterwards.
  void on_site(const std::function<void()>& body, const char* login = "alice") {
    setenv("VCSTORE_HOME", site_.home().c_str(), 1);
    vcstore::set_process_identity(login);
    body();
    vob_ob_close_idle();
    vcstore::close_site_connections();
    unsetenv("VCSTORE_HOME");
  }

  // The parts of the response to the operation (without rpcargs when `rpcargs` is NULL), the "Status" part
  // last.
  std::vector<wqweb_test::ResponsePart> ask(const char* rpc, const char* rpcargs) {
    std::string query = std::string("rpc=") + url_encoded(rpc);
    if (rpcargs != nullptr) query += "&rpcargs=" + url_encoded(rpcargs);
    last_response_ = post(get(query), {}, 4096).text;
    EXPECT_EQ(wqweb_test::mail_parser_problems(last_response_), "") << last_response_;
    std::vector<wqweb_test::ResponsePart> parts = wqweb_test::response_parts(last_response_);
    EXPECT_FALSE(parts.empty()) << last_response_;
    if (parts.empty()) parts.emplace_back();
    EXPECT_EQ(parts.back().header("Content-ID"), "Status") << last_response_;
    return parts;
  }
  std::vector<wqweb_test::ResponsePart> ask(const char* rpc, const std::string& rpcargs) {
    return ask(rpc, rpcargs.c_str());
  }
  // The Content-IDs of the parts.
  static std::vector<std::string> ids(const std::vector<wqweb_test::ResponsePart>& parts) {
    std::vector<std::string> out;
    for (const wqweb_test::ResponsePart& p : parts) out.push_back(p.header("Content-ID"));
    return out;
  }
  // A part's headers after Content-ID, Content-Type and Content-Length.
  static std::vector<std::pair<std::string, std::string>> fields(const wqweb_test::ResponsePart& part) {
    return part.headers.size() > 3 ? std::vector<std::pair<std::string, std::string>>(
                                         part.headers.begin() + 3, part.headers.end())
                                   : std::vector<std::pair<std::string, std::string>>();
  }

  std::string last_response_;
};

}  // namespace wqrpc_test

#endif

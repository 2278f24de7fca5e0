// Test-side tools for post: a fixture that starts the real program over a copy of the sample site, over the
// wire form of post as a client writes and reads it (wqrpc_post_wire.h).
#ifndef WQRPC_POST_TEST_SUPPORT_H
#define WQRPC_POST_TEST_SUPPORT_H

#include "server/tav/wqrpc/wqrpc_post_wire.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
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
  void login() {
    XdrReader in(
        call(wqrpc_test::kLogin, wqrpc_test::login_arguments({"alice", "sample-alice", "", ""})).results);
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

// A site built once from a fixture text and copied into each test's own home.
class BuiltSite {
 public:
  explicit BuiltSite(const std::string& fixture) {
    char pattern[] = "/tmp/wqrpc_built_site_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    vcstore::build_site(vcstore::read_site_fixture_text(fixture), folder_ + "/home", false);
    vcstore::close_site_connections();
  }
  ~BuiltSite() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  std::string home() const { return folder_ + "/home"; }

 private:
  std::string folder_;
};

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

}  // namespace wqrpc_test

#endif

// Test-side tools for the checkout and check-in requests through the real program: a copy of the sample site
// prepared in the test's process through the stand-in (versions added behind a view's back, checkouts, types
// mastered elsewhere) before the server starts on it, a post with an optional uploaded file as a client sends
// it (multipart form data), and the parts of the response after Python's mail parser has read it.
#ifndef WQRPC_POST_CHECKOUTS_TEST_SUPPORT_H
#define WQRPC_POST_CHECKOUTS_TEST_SUPPORT_H

#include "server/tav/wqrpc/wqrpc_post_wire.h"

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/test_home.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace wqrpc_test {

class CheckoutsOverTheWire : public vcstore::TestHome {
 protected:
  void SetUp() override {
    vcstore::TestHome::SetUp();
    vcstore::close_site_connections();
    std::filesystem::copy(
        VCSTORE_SAMPLE_HOME, home_,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    char pattern[] = "/tmp/wqrpc_checkouts_tmp_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tmp_ = pattern;
  }
  void TearDown() override {
    if (server_ && server_->pid() > 0) server_->shut_down();
    vob_ob_close_idle();
    nt_revert_to_self();
    vcstore::close_site_connections();
    std::error_code ignored;
    std::filesystem::remove_all(tmp_, ignored);
    vcstore::TestHome::TearDown();
  }

  // A new server over this site with `user` logged on (one that runs is shut down first); its temporary
  // folder is the test's own.
  void start(const char* user, std::vector<std::string> environment = {}) {
    launch(std::move(environment));
    RpcReply reply;
    ASSERT_TRUE(connection_.call(++xid_, kLogin,
                                 login_arguments({user, std::string("sample-") + user, "", ""}), reply));
    ASSERT_EQ(XdrReader(reply.results).u32(), 0u);
  }
  // The same server, connected to but not logged on.
  void launch(std::vector<std::string> environment = {}) {
    if (server_ && server_->pid() > 0) server_->shut_down();
    server_.reset(new ServerProcess);
    vob_ob_close_idle();
    vcstore::close_site_connections();
    environment.push_back("VCSTORE_HOME=" + home_);
    environment.push_back("VCSTORE_TIME_SCALE=0.01");
    environment.push_back("TMPDIR=" + tmp_);
    ASSERT_TRUE(server_->start({}, environment));
    ASSERT_TRUE(server_->read_handshake()) << server_->standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_->port()));
  }

  // A request as a web client sends it: the form's fields, then the uploaded file when there is one.
  std::vector<wqweb_test::ResponsePart> post(const std::string& rpc, const std::string& rpcargs,
                                             const std::string* upload = nullptr) {
    const std::string b = "wqrpcCheckoutsBoundary";
    auto field = [&](const std::string& name, const std::string& value) {
      return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    std::string body = field("rpc", rpc) + field("rpcargs", rpcargs);
    if (upload != nullptr) {
      body += "--" + b +
              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"upload\"\r\nContent-Type: "
              "application/octet-stream\r\n\r\n" +
              *upload + "\r\n";
    }
    body += "--" + b + "--\r\n";
    const Variables variables = {{"REQUEST_METHOD", "POST"},
                                 {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
                                 {"CONTENT_LENGTH", std::to_string(body.size())}};
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, kPost, post_arguments(65536, variables, pieces(body, 65536)), reply))
        << server_->standard_error();
    const PostResponse response = read_post_reply(reply, 65536);
    EXPECT_TRUE(response.ok) << response.text;
    EXPECT_EQ(wqweb_test::mail_parser_problems(response.text), "") << response.text;
    std::vector<wqweb_test::ResponsePart> parts = wqweb_test::response_parts(response.text);
    EXPECT_FALSE(parts.empty()) << response.text;
    if (parts.empty() || parts.back().header("Content-ID") != "Status") {
      ADD_FAILURE() << "no Status part last: " << response.text;
      parts.push_back(wqweb_test::ResponsePart{{{"Content-ID", "Status"}, {"Status", "-1"}}, ""});
    }
    return parts;
  }

  static const wqweb_test::ResponsePart& status_of(const std::vector<wqweb_test::ResponsePart>& parts) {
    return parts.back();
  }
  // The Content-IDs of the parts but the Status part.
  static std::vector<std::string> ids_of(const std::vector<wqweb_test::ResponsePart>& parts) {
    std::vector<std::string> ids;
    for (size_t i = 0; i + 1 < parts.size(); ++i) ids.push_back(parts[i].header("Content-ID"));
    return ids;
  }
  static const wqweb_test::ResponsePart* part_named(const std::vector<wqweb_test::ResponsePart>& parts,
                                                    const std::string& id) {
    for (const auto& part : parts) {
      if (part.header("Content-ID") == id) return &part;
    }
    return nullptr;
  }

  std::string root(const std::string& tag) const { return home_ + "/views/" + tag; }
  std::string file(const std::string& tag, const std::string& path) const {
    return root(tag) + "/sample/" + path;
  }
  static std::string uuid_of(const char* tag) {
    SUM_View view;
    SUM_Uuid uuid;
    SUM_String text;
    EXPECT_EQ(SUM_View::construct_from_tag(tag, view), 0) << tag;
    EXPECT_EQ(view.uuid(uuid), 0);
    EXPECT_EQ(uuid.string(text), 0);
    return text.string();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The dbid of a version of \sample by element path and version id ("src/hello.c", "/trunk/3").
  vob_dbid_t version_dbid(const std::string& element, const std::string& id) {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& r = vcstore::vob_handle_record(sample());
    return static_cast<vob_dbid_t>(vcstore::version_by_id(r, vcstore::element_by_path(r, element), id));
  }
  // The oid text of that version, as a client sends it in CurVerId.
  std::string oid_of(const std::string& element, const std::string& id) {
    tbs_oid_t oid;
    EXPECT_EQ(vob_obj_get_oid(sample(), version_dbid(element, id), &oid), 0) << element << id;
    char text[TBS_UUID_STR_SIZE];
    return tbs_oid_to_str(&oid, text);
  }
  // A new version of the element on the branch, behind every view's back.
  void add_version(const std::string& element, const std::string& branch, const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& r = vcstore::vob_handle_record(sample());
    vcstore::add_text_version(r, vcstore::branch_by_path(r, vcstore::element_by_path(r, element), branch),
                              text);
  }
  // The id of the version a path of a copy area names (the view's checkout first), "(none)" without one.
  static std::string version_at(const std::string& path) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    if (vob_resolve_l_vob_obj(path.c_str(), 0, &vob, &dbid) != 0) return "(none)";
    char id[1024];
    return vob_ver_get_idstr(vob, dbid, sizeof id, id) == 0 ? id : "(no id)";
  }
  static int checkin_in_process(const std::string& path) {
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.path = path.c_str();
    return cmd_checkin(&ci);
  }
  static int uncheckout_in_process(const std::string& path) {
    cmd_checkin_args_t un{};
    un.kind = CMD_UNCHECKOUT_KIND;
    un.path = path.c_str();
    return cmd_uncheckout(&un);
  }

  std::unique_ptr<ServerProcess> server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
  std::string tmp_;
  // The handle of \sample, opened again after the handles were closed for the server's start.
  static vob_vob_h_t sample() {
    vob_vob_h_t vob = nullptr;
    EXPECT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
    return vob;
  }
};

}  // namespace wqrpc_test

#endif

// Test-side tools for the requests on the Oxa objects and views (baselines, streams, view properties): the
// real program over a copy of the sample site that a test may change before the server starts, a logged-in
// user, and requests whose responses are checked with Python's mail parser and split into parts.
#ifndef WQRPC_POST_OXA_TEST_SUPPORT_H
#define WQRPC_POST_OXA_TEST_SUPPORT_H

#include "server/tav/wqrpc/post_test_support.h"

#include <stdlib.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/vob_ob.h"

namespace wqrpc_test {

using Headers = std::vector<std::pair<std::string, std::string>>;

class OxaRequests : public PostOverTheWire {
 protected:
  void SetUp() override {
    prepare_site();
    PostOverTheWire::SetUp();
    login(user());
  }
  // Changes to the site copy before the server starts.
  virtual void prepare_site() {}
  // The user logged on.
  virtual std::string user() const { return "alice"; }

  // The parts of the response (the last one "Status").
  std::vector<wqweb_test::ResponsePart> ask(const char* rpc, const std::string& rpcargs) {
    const std::string query = std::string("rpc=") + url_encoded(rpc) + "&rpcargs=" + url_encoded(rpcargs);
    const std::string text = post(get(query), {}, 4096).text;
    EXPECT_EQ(wqweb_test::mail_parser_problems(text), "") << text;
    std::vector<wqweb_test::ResponsePart> parts = wqweb_test::response_parts(text);
    EXPECT_FALSE(parts.empty()) << text;
    if (parts.empty()) parts.emplace_back();
    EXPECT_EQ(parts.back().header("Content-ID"), "Status") << text;
    return parts;
  }

  std::string uuid_line(const char* tag) { return "ViewUuid=" + view_uuid(site_, tag) + "\n"; }

  // Runs `body` with the stand-in over the site copy, under the site lock, as the site's administrator.
  void on_site(const std::function<void()>& body) {
    setenv("VCSTORE_HOME", site_.home().c_str(), 1);
    {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::set_process_identity("admin");
      body();
      vcstore::clear_process_identity();
    }
    vob_ob_close_idle();
    unsetenv("VCSTORE_HOME");
  }
  // The repository record of a tag.
  static vcstore::VobRecord vob_record(const char* tag) {
    vcstore::VobRecord r;
    EXPECT_TRUE(vcstore::find_vob_by_tag(tag, r)) << tag;
    return r;
  }

  static std::vector<std::string> ids(const std::vector<wqweb_test::ResponsePart>& parts) {
    std::vector<std::string> out;
    for (const wqweb_test::ResponsePart& p : parts) out.push_back(p.header("Content-ID"));
    return out;
  }
  // The parts of that name, in order.
  static std::vector<wqweb_test::ResponsePart> named(const std::vector<wqweb_test::ResponsePart>& parts,
                                                     const char* name) {
    std::vector<wqweb_test::ResponsePart> out;
    for (const wqweb_test::ResponsePart& p : parts) {
      if (p.header("Content-ID") == name) out.push_back(p);
    }
    return out;
  }
  // A part's headers after Content-ID, Content-Type and Content-Length.
  static Headers headers_of(const wqweb_test::ResponsePart& part) {
    return part.headers.size() > 3 ? Headers(part.headers.begin() + 3, part.headers.end()) : Headers();
  }
  // One header of every part of that name, in order.
  static std::vector<std::string> values(const std::vector<wqweb_test::ResponsePart>& parts, const char* name,
                                         const char* header) {
    std::vector<std::string> out;
    for (const wqweb_test::ResponsePart& p : named(parts, name)) out.push_back(p.header(header));
    return out;
  }
  static std::string status_of(const std::vector<wqweb_test::ResponsePart>& parts) {
    return parts.back().header("Status");
  }
};

}  // namespace wqrpc_test

#endif  // WQRPC_POST_OXA_TEST_SUPPORT_H

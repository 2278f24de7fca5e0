// The sample site for the deliver and rebase tests: a copy per test, changes made through the copy areas,
// the facade's responses split into their parts, and the CGI test program logged on as a user of the sample.
// No library source includes this file.
#ifndef WQWEB_WQW_INTEGRATION_TEST_SUPPORT_H
#define WQWEB_WQW_INTEGRATION_TEST_SUPPORT_H

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqweb_cgi_runner.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/cmd_merge.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/view/checkout_test_support.h"

namespace wqweb_test {

// One part of a response.
struct Part {
  std::string name;
  std::map<std::string, std::string> headers;
  std::string body;
  std::string header(const std::string& key) const {
    auto it = headers.find(key);
    return it == headers.end() ? "<none>" : it->second;
  }
};

// The parts of a multipart response in order, the "Status" part last.
inline std::vector<Part> parts_of(const std::string& response) {
  std::vector<Part> parts;
  const std::string marker = std::string("--") + WQW_MULTIPART_BOUNDARY + "\r\n";
  size_t at = response.find(marker);
  while (at != std::string::npos) {
    at += marker.size();
    const size_t end_of_headers = response.find("\r\n\r\n", at);
    if (end_of_headers == std::string::npos) break;
    Part part;
    std::istringstream lines(response.substr(at, end_of_headers - at));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) part.headers[line.substr(0, colon)] = line.substr(colon + 2);
    }
    part.name = part.header("Content-ID");
    const size_t length = std::stoul(part.header("Content-Length"));
    part.body = response.substr(end_of_headers + 4, length);
    parts.push_back(part);
    at = response.find(marker, end_of_headers + 4 + length);
  }
  return parts;
}

inline std::vector<std::string> names_of(const std::vector<Part>& parts) {
  std::vector<std::string> names;
  for (const Part& p : parts) names.push_back(p.name);
  return names;
}

typedef void (WQW_WQase::*RpcMethod)(const char*, std::ostream&, WCM_MemPool&, WCM_Status&);

// What a request method answered: its status, and the parts it wrote.
struct Answer {
  int code;
  std::string text;
  std::vector<Part> parts;
};

// A request method of a facade of its own, in this process.
inline Answer call(RpcMethod method, const std::string& rpcargs) {
  std::ostringstream out;
  WCM_Status status;
  {
    WQW_WQase facade;
    WCM_MemPool pool;
    (facade.*method)(rpcargs.c_str(), out, pool, status);
  }
  return {status.status(), status.text(), parts_of(out.str())};
}

class IntegrationSite : public vcstore::SiteTest {
 protected:
  void SetUp() override {
    vcstore::TestHome::SetUp();
    vcstore::close_site_connections();
    std::filesystem::copy(
        VCSTORE_SAMPLE_HOME, home_,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    vcstore::close_site_connections();
    // The sample's Oxa views start with plain rules; they take their streams' rules, as their owners.
    const struct {
      const char* tag;
      const char* owner;
    } views[] = {{"alice_Sample_dev", "alice"}, {"Sample_Integration", "admin"}};
    for (const auto& v : views) {
      act_as(v.owner);
      cmd_setcs_args_t cs{};
      cs.kind = CMD_SETCS_KIND;
      cs.tag = v.tag;
      cs.mode = 3;
      ASSERT_EQ(cmd_setcs(&cs), 0) << v.tag;
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::load_copy_area(root(v.tag));
    }
    act_as("alice");
  }

  std::string root(const char* tag) const { return home_ + "/views/" + tag; }
  std::string file(const char* tag, const char* path = "src/hello.c") const {
    return root(tag) + "/sample/" + path;
  }
  std::string uuid(const char* tag) {
    WQW_WQase facade;
    WCM_MemPool pool;
    WCM_Status status;
    const char* text = facade.get_view_uuid(tag, pool, status);
    EXPECT_TRUE(status.is_ok()) << status.text();
    return text != nullptr ? text : "";
  }
  static int checkout(const std::string& path) { return vcstore::checkout_path(path); }
  static int checkin(const std::string& path, int kind = CMD_CHECKIN_KIND) {
    cmd_checkin_args_t ci{};
    ci.kind = kind;
    ci.path = path.c_str();
    return kind == CMD_UNCHECKOUT_KIND ? cmd_uncheckout(&ci) : cmd_checkin(&ci);
  }
  // A new version of the file through its copy area, as the identity in force.
  static void edit(const std::string& path, const std::string& text) {
    ASSERT_EQ(checkout(path), 0) << path;
    std::ofstream(path, std::ios::trunc) << text;
    ASSERT_EQ(checkin(path), 0) << path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Records that the checkout `to` holds the version `from` (a version-extended name), as a client does
  // once it resolved a merge.
  static int record_merge(const std::string& from, const std::string& to) {
    const char* froms[] = {from.c_str()};
    cmd_merge_args_t m{};
    m.kind = CMD_MERGE_KIND;
    m.from = froms;
    m.from_count = 1;
    m.to = to.c_str();
    m.no_data = 1;
    m.comment_mode = 2;
    return cmd_merge(&m);
  }
  // The CGI test program logged on as `user` over a request of the facade method `rpc`.
  CgiRun cgi(const char* user, const std::string& rpc, const std::string& rpcargs) {
    const std::string login = scratch_.path() + "/login";
    std::ofstream(login, std::ios::trunc) << "user=" << user << "\ndomain=\npassword=sample-" << user << "\n";
    chmod(login.c_str(), 0600);
    const std::string b = "wqweb-integration-test-boundary";
    const std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\n" + rpc +
                             "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"rpcargs\"\r\n\r\n" +
                             rpcargs + "\r\n--" + b + "--\r\n";
    WCM_Variables variables = {
        {"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "multipart/form-data; boundary=wqweb-integration-test-boundary"},
        {"CONTENT_LENGTH", std::to_string(body.size())},
        {"VCSTORE_HOME", home_}};
    return run_cgi(scratch_, variables, body, login);
  }

  kesh_test::ScratchDir scratch_;
};

}  // namespace wqweb_test

#endif  // WQWEB_WQW_INTEGRATION_TEST_SUPPORT_H

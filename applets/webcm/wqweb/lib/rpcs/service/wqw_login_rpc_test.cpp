// The web login in process, over a copy of the sample site: which claimed groups reach WIQMAR_GROUPS, and
// that the password never reaches the trace.
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_login_rpc.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

std::string url_encoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class WqwLoginRpc : public wqweb_test::WqwSampleSite {
 protected:
  void SetUp() override {
    WqwSampleSite::SetUp();
    unsetenv("WIQMAR_GROUPS");
    WQW_Config::newInstance("", false, "", "", 0, "", "", 0, "LF", "", 0, 0);
  }
  void TearDown() override {
    unsetenv("WIQMAR_GROUPS");
    WqwSampleSite::TearDown();
  }
  // The login's response: the client speaks 5, claims `groups` for `user`.
  std::string login(const std::string& user, const std::string& password,
                    const std::vector<std::string>& groups) {
    std::string rpcargs = "username=" + user + "\npassword=" + password +
                          "\ndomain=\nmin_clnt_proto_ver=5\nmax_clnt_proto_ver=5\nnum_wiqmar_groups=" +
                          std::to_string(groups.size()) + "\n";
    for (const std::string& g : groups) rpcargs += "wiqmar_group=" + g + "\n";
    WCM_MemPool pool;
    std::istringstream in;
    WQW_Request request(0, nullptr, in,
                        {{"REQUEST_METHOD", "GET"},
                         {"QUERY_STRING", "rpc=WQW_WQase%3A%3Alogin_rpc&rpcargs=" + url_encoded(rpcargs)}},
                        pool);
    WCM_Status status;
    std::ostringstream out;
    {
      WQW_LoginRpc rpc(&request, nullptr, &pool, &status, &out, &facade_);
      rpc.respond();
    }
    return out.str();
  }
  static std::string groups_variable() {
    const char* value = std::getenv("WIQMAR_GROUPS");
    return value != nullptr ? value : "(unset)";
  }
};

// The user in force is bob (member of developers, and of integrators beside it): only his own groups are
// published, trimmed; a claim for another user, or for groups bob is not in, publishes nothing.
TEST_F(WqwLoginRpc, GroupsReachTheEnvironmentOnlyWhereTheSiteHasTheUser) {
  act_as("bob");
  const struct {
    const char* user;
    std::vector<std::string> groups;
    std::string published;
  } cases[] = {
      {"bob", {" developers ", "integrators", "vcsadmins"}, "developers;integrators"},
      {"bob", {"vcsadmins"}, "(unset)"},
      {"alice", {"developers"}, "(unset)"},
      {"bob", {}, "(unset)"},
      {"bob", {"nosuchgroup", "\tintegrators"}, "integrators"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.groups.size()));
    unsetenv("WIQMAR_GROUPS");
    const std::string response = login(c.user, "any", c.groups);
    EXPECT_NE(response.find("Status: 0"), std::string::npos) << response;
    EXPECT_NE(response.find("Content-ID: logininfo4"), std::string::npos) << response;
    EXPECT_EQ(groups_variable(), c.published);
  }
}

// Traced at the highest level, the login writes its user, groups and steps, never the password.
TEST_F(WqwLoginRpc, ThePasswordIsNeverTraced) {
  act_as("bob");
  WQW_Trace::setup_trace_file("bob", 1, 1);
  WQW_Trace::set_trace("WQRC", WQW_Trace::TRACE_LEVEL_4);
  const std::string secret = "Pw-Secret-4711";
  const std::string response = login("bob", secret, {"developers"});
  WQW_Trace::close_trace_file();
  const std::string file = WQW_Trace::get_trace_file();
  WQW_Trace::set_trace(nullptr, 0);
  std::ifstream in(file);
  std::stringstream trace;
  trace << in.rdbuf();
  EXPECT_NE(trace.str().find("From RPC user and domain are bob and NULL"), std::string::npos) << trace.str();
  EXPECT_EQ(trace.str().find(secret), std::string::npos);
  EXPECT_EQ(response.find(secret), std::string::npos);
}

}  // namespace

#include "platform/vcstore/tools/site_builder.h"

#include "platform/vcstore/cmd_view.h"
#include "platform/vcstore/nt_logon.h"
#include "platform/vcstore/rgy.h"
#include "platform/vcstore/site_db.h"
#include "platform/vcstore/site_registry.h"
#include "platform/vcstore/site_users.h"
#include "platform/vcstore/test_home.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/ws.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vcstore {
namespace {

namespace fs = std::filesystem;

const char* const kSmallSite = R"(<site realm="R" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="ann" password="pw" group="dev"/>
  OWNERS
</site>)";

std::string small_site(const std::string& body) {
  std::string text = kSmallSite;
  return text.replace(text.find("OWNERS"), 6, body);
}

// Runs the build tool; its exit status, with its standard error in `err`.
int run_tool(const std::vector<std::string>& args, std::string& err) {
  std::string command = VCSTORE_BUILD_TOOL;
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>&1 >/dev/null";
  FILE* p = popen(command.c_str(), "r");
  char buf[512];
  err.clear();
  while (fgets(buf, sizeof buf, p)) err += buf;
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SiteFixture, RefusesFaultyFixturesNamingTheFault) {
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"unknown owner", small_site(R"(<view tag="v" owner="zed"/>)"), "unknown user 'zed'"},
      {"unknown group", small_site(R"(<vob tag="\v" owner="ann" group="ops"/>)"), "unknown group 'ops'"},
      {"view tag with a separator", small_site(R"(<view tag="a/b" owner="ann"/>)"), "attribute 'tag'"},
      {"VOB tag going up", small_site(R"(<vob tag="\a\..\b" owner="ann"/>)"), "attribute 'tag'"},
      {"tag twice", small_site(R"(<vob tag="\v" owner="ann"/><vob tag="/v" owner="ann"/>)"), "given twice"},
      {"misspelt attribute", small_site(R"(<view tag="v" owner="ann" kid="web"/>)"),
       "unexpected attribute 'kid'"},
      {"unknown element", small_site(R"(<branch name="x"/>)"), "unexpected element <branch>"},
      {"load in a dynamic view",
       small_site(R"(<view tag="v" owner="ann" kind="dynamic"><load scope="s"/></view>)"), "no copy area"},
      {"two passwords", small_site(R"(<user login="b" password="x" password-hash="$y$x" group="dev"/>)"),
       "exactly one"},
      {"document type", "<!DOCTYPE site [<!ENTITY e 'x'>]><site realm='R' default-region='main'/>",
       "not well-formed"},
      {"no default region", R"(<site realm="R" default-region="elsewhere"><region name="main"/></site>)",
       "default region"},
  };
  for (const Case& c : cases) {
    try {
      read_site_fixture_text(c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FixtureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

class SiteBuild : public TestHome {
 protected:
  void TearDown() override {
    clear_process_identity();
    close_site_connections();
    TestHome::TearDown();
  }
  std::string write_fixture(const std::string& text) {
    std::string path = home_ + "/fixture.xml";
    std::ofstream(path) << text;
    return path;
  }
};

TEST_F(SiteBuild, AFixtureNamingAnUnknownUserWritesNothing) {
  std::string fixture =
      write_fixture(small_site(R"(<vob tag="\v" owner="ann"/><view tag="w" owner="zed"/>)"));
  std::string site = home_ + "/site";
  std::string err;
  EXPECT_EQ(run_tool({"--home", site, fixture}, err), 1);
  EXPECT_NE(err.find("unknown user 'zed'"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(site));
  for (const fs::directory_entry& e : fs::directory_iterator(home_))
    EXPECT_EQ(e.path().filename(), "fixture.xml") << "left behind: " << e.path();
}

TEST_F(SiteBuild, IfMissingKeepsAnExistingSiteAndReplaceRebuildsIt) {
  std::string site = home_ + "/site";
  std::string err;
  ASSERT_EQ(run_tool({"--home", site, write_fixture(small_site(R"(<vob tag="\one" owner="ann"/>)"))}, err), 0)
      << err;
  std::string second = write_fixture(small_site(R"(<vob tag="\two" owner="ann"/>)"));
  EXPECT_EQ(run_tool({"--home", site, second}, err), 1) << "an existing site is kept without --replace";
  EXPECT_EQ(run_tool({"--home", site, "--if-missing", second}, err), 0);
  EXPECT_TRUE(fs::exists(site + "/vobs/one"));
  EXPECT_FALSE(fs::exists(site + "/vobs/two"));
  EXPECT_EQ(run_tool({"--home", site, "--replace", second}, err), 0) << err;
  EXPECT_FALSE(fs::exists(site + "/vobs/one"));
  EXPECT_TRUE(fs::exists(site + "/vobs/two"));
}

TEST_F(SiteBuild, ACopyOfTheSampleSiteServesItsUsersViewsAndRepositories) {
  fs::copy(VCSTORE_SAMPLE_HOME, home_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  close_site_connections();
  nt_token_t token = nullptr;
  ASSERT_EQ(nt_logon_user("alice", "SAMPLE", "sample-alice", &token), 0);
  nt_close_token(token);

  const char* region = nullptr;
  ASSERT_EQ(rgy_get_default_region(&region), 0);
  EXPECT_STREQ(region, "sample");
  ViewRecord view;
  ASSERT_TRUE(find_view_by_tag("alice_Sample_dev", view));
  EXPECT_EQ(view.owner, "alice");
  EXPECT_EQ(view.kind_words, "snapshot webview sumview");
  EXPECT_EQ(view.storage, "views/alice_Sample_dev") << "stored relative to the home";

  // The copy area moved with the home: a path inside it finds the view.
  std::string inside = home_ + "/views/alice_Sample_dev/sample/src";
  fs::create_directories(inside);
  char tag[256];
  ASSERT_EQ(cmd_utl_get_view_tag(inside.c_str(), 0, sizeof tag, tag), 0);
  EXPECT_STREQ(tag, "alice_Sample_dev");
  ws_handle_t h = nullptr;
  ASSERT_EQ(ws_get_handle(inside.c_str(), 1, &h), 0);
  char** scopes = nullptr;
  int count = 0;
  ASSERT_EQ(ws_get_scopes(h, &scopes, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(scopes[0], "sample");
  ws_free_scopes(scopes, count);
  ws_free_handle(h);

  VobRecord vob;
  ASSERT_TRUE(find_vob_by_tag("\\samplepvob", vob));
  EXPECT_EQ(vob.kind_words, "sumvob");
  EXPECT_EQ(vob.group, "integrators");
  ASSERT_TRUE(find_vob_by_tag("\\sample", vob));
  EXPECT_EQ(find_user("admin").administrator, true);
}

}  // namespace
}  // namespace vcstore

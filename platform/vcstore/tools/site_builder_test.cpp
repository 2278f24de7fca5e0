/*
 * Checks the fixture reader and the built site at three levels: texts that must be refused with a
 * message naming what is wrong, small sites made by running the build tool or calling build_site,
 * and copies of the home at VCSTORE_SAMPLE_HOME. The refusal tables only call
 * read_site_fixture_text, so they need no home. The other tests derive from SiteBuild and keep
 * both fixture and site under home_. Site connections and the acting user belong to the process,
 * so a test that looks inside a site first calls close_site_connections, and TearDown clears both.
 * Changes are made on a copy or a freshly built site, which leaves the sample home as it was.
 */
#include "platform/vcstore/tools/site_builder.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/test_home.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/cmd_mkattr.h"
#include "platform/vcstore/cmd/cmd_mklabel.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_replica.h"
#include "platform/vcstore/vob/vob_resolve.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vcstore {
namespace {

namespace fs = std::filesystem;

// Smallest surroundings a case needs: one region, one group and one user. Names such as 'west',
// 'ops' and 'zed' in the cases count as unknown because they are absent here, so adding them would
// spoil those cases. OWNERS is a placeholder that small_site swaps for the case's own elements.
const char* const kSmallSite = R"(<site realm="R" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="ann" password="pw" group="dev"/>
  OWNERS
</site>)";

// Works on a fresh copy, replacing the 6 characters of OWNERS with `body`. The body lands after
// the group and the user, so it may refer to both and may declare further users. Should the
// placeholder vanish from kSmallSite, find gives npos and replace throws std::out_of_range.
std::string small_site(const std::string& body) {
  std::string text = kSmallSite;
  return text.replace(text.find("OWNERS"), 6, body);
}

// Runs the build tool; its exit status, with its standard error in `err`.
int run_tool(const std::vector<std::string>& args, std::string& err) {
  std::string command = VCSTORE_BUILD_TOOL;
  // Single quotes keep the shell from touching backslashes and spaces in an argument; an argument
  // must therefore hold no single quote itself.
  for (const std::string& a : args) command += " '" + a + "'";
  // The order of the redirections matters: standard error is first pointed at the pipe, then
  // standard output alone is sent to /dev/null. Written the other way round, both would be thrown
  // away and `err` would stay empty.
  command += " 2>&1 >/dev/null";
  FILE* p = popen(command.c_str(), "r");
  char buf[512];
  // Emptied first so that a test can pass the same string to several runs and see just the
  // messages of the latest one.
  err.clear();
  while (fgets(buf, sizeof buf, p)) err += buf;
  // The pipe has been read to its end by now, so the tool cannot be stuck writing to it. pclose
  // gives a wait status, not an exit code; -1 stands for a command that did not exit normally,
  // which no caller expects.
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SiteFixture, RefusesFaultyFixturesNamingTheFault) {
  // Each text is meant to break one rule, and `expected` is the part of the message that
  // identifies it. Some cases sit on an edge: dbid 4294967296 is the first number past the 32-bit
  // limit 4294967295, and the tags '\v' and '/v' clash because either separator spells the same
  // tag. In the case of '\w' twice, the further tag of '\v' in region main meets the main tag of
  // the second repository, which falls in the default region, also main.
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
      {"an event of no kind", small_site(R"(<view tag="v" owner="ann"><event kind="7"/></view>)"),
       "attribute 'kind' must be 0 to 6"},
      {"an event at no time",
       small_site(R"(<view tag="v" owner="ann"><event kind="4" offset="soon"/></view>)"),
       "attribute 'offset'"},
      {"an event of nobody", small_site(R"(<view tag="v" owner="ann"><event kind="4" user="zed"/></view>)"),
       "unknown user 'zed'"},
      {"two passwords", small_site(R"(<user login="b" password="x" password-hash="$y$x" group="dev"/>)"),
       "exactly one"},
      {"document type", "<!DOCTYPE site [<!ENTITY e 'x'>]><site realm='R' default-region='main'/>",
       "not well-formed"},
      {"no default region", R"(<site realm="R" default-region="elsewhere"><region name="main"/></site>)",
       "default region"},
      {"a further tag in an unknown region",
       small_site(R"(<vob tag="\v" owner="ann"><tag region="west"/></vob>)"), "unknown region 'west'"},
      {"a tag twice in a region",
       small_site(
           R"(<vob tag="\v" owner="ann"><tag region="main" name="\w"/></vob><vob tag="\w" owner="ann"/>)"),
       "has the tag '\\w' twice"},
      {"a replica's tag without its region",
       small_site(R"(<vob tag="\v" owner="ann"><replica name="r" tag="\r"/></vob>)"), "give both"},
      {"an administrative repository the site lacks", small_site(R"(<vob tag="\v" owner="ann" admin="\w"/>)"),
       "attribute 'admin' must name another VOB"},
      {"a repository administering itself", small_site(R"(<vob tag="\v" owner="ann" admin="/v"/>)"),
       "attribute 'admin' must name another VOB"},
      {"a tag in an unknown region", small_site(R"(<vob tag="\v" owner="ann" region="west"/>)"),
       "unknown region 'west'"},
      {"an unknown instance constraint",
       small_site(R"(<vob tag="\v" owner="ann"><type kind="label" name="L" occurs="twice"/></vob>)"),
       "attribute 'occurs'"},
      {"an id past 32 bits",
       small_site(R"(<vob tag="\v" owner="ann"><type kind="label" name="L" dbid="4294967296"/></vob>)"),
       "attribute 'dbid' must be a number from 1 to 4294967295"},
      {"a hyperlink to an end and a replica",
       small_site(R"(<vob tag="\v" owner="ann"><type kind="hyperlink" name="H"/><element path="a"/>)"
                  R"(<hyperlink type="H" from="a" to="a" to-replica="r" to-dbid="3"/></vob>)"),
       "either 'to' or 'to-replica'"},
  };
  // The loop goes on after a failure, so one run reports all the cases that went wrong. Only
  // FixtureError is caught: another exception type would leave the loop and fail the test without
  // trying the remaining cases.
  for (const Case& c : cases) {
    try {
      read_site_fixture_text(c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FixtureError& e) {
      // Looks for a part of the message rather than the whole, so the wording around it may change
      // while the named attribute or object may not.
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// Gives each test the folder home_ from TestHome, and adds the cleanup of process-wide state that
// the site functions need.
class SiteBuild : public TestHome {
 protected:
  // Runs even when a failed ASSERT has left the test body early, so an identity set there cannot
  // carry over into the next test. Both calls come before the base class takes down the home they
  // relate to.
  void TearDown() override {
    clear_process_identity();
    close_site_connections();
    TestHome::TearDown();
  }
  // Uses one fixed path, so a second call overwrites the first fixture; a test may do that only
  // once the tool has finished with the earlier text. The stream is a temporary that closes at the
  // end of its statement, which puts the text on disk before the path is handed to the tool.
  std::string write_fixture(const std::string& text) {
    std::string path = home_ + "/fixture.xml";
    std::ofstream(path) << text;
    return path;
  }
};

// The repository comes first and is valid; only the view after it has an unknown owner. A tool
// that built while it read would already have made the repository, so this shows that the whole
// fixture is checked before anything is written.
TEST_F(SiteBuild, AFixtureNamingAnUnknownUserWritesNothing) {
  std::string fixture =
      write_fixture(small_site(R"(<vob tag="\v" owner="ann"/><view tag="w" owner="zed"/>)"));
  std::string site = home_ + "/site";
  std::string err;
  EXPECT_EQ(run_tool({"--home", site, fixture}, err), 1);
  EXPECT_NE(err.find("unknown user 'zed'"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(site));
  // Looks through the parent of the site as well, because the site is put together in a folder
  // beside its final place. Anything other than the fixture here would be such a folder left over.
  for (const fs::directory_entry& e : fs::directory_iterator(home_))
    EXPECT_EQ(e.path().filename(), "fixture.xml") << "left behind: " << e.path();
}

// Runs the tool four times against one home. The repository names tell which fixture the site came
// from: '\one' must survive the plain run and the --if-missing run, and give way to '\two' only
// with --replace.
TEST_F(SiteBuild, IfMissingKeepsAnExistingSiteAndReplaceRebuildsIt) {
  std::string site = home_ + "/site";
  std::string err;
  ASSERT_EQ(run_tool({"--home", site, write_fixture(small_site(R"(<vob tag="\one" owner="ann"/>)"))}, err), 0)
      << err;
  std::string second = write_fixture(small_site(R"(<vob tag="\two" owner="ann"/>)"));
  EXPECT_EQ(run_tool({"--home", site, second}, err), 1) << "an existing site is kept without --replace";
  // The same existing site that made the plain run exit with 1 is a success here: with
  // --if-missing the tool exits with 0 and leaves the site alone, which the next two checks
  // confirm.
  EXPECT_EQ(run_tool({"--home", site, "--if-missing", second}, err), 0);
  EXPECT_TRUE(fs::exists(site + "/vobs/one"));
  EXPECT_FALSE(fs::exists(site + "/vobs/two"));
  EXPECT_EQ(run_tool({"--home", site, "--replace", second}, err), 0) << err;
  // Replacing means a new site, not a merge: the repository that only the first fixture names must
  // be gone.
  EXPECT_FALSE(fs::exists(site + "/vobs/one"));
  EXPECT_TRUE(fs::exists(site + "/vobs/two"));
}

// A home named from the current folder is found again from anywhere (the site stores its paths relative to
// it), and every folder the tool makes for the site is the owner's alone, whatever the umask it was started
// with.
TEST_F(SiteBuild, ARelativeHomeUnderAnOpenUmaskGivesAnOwnerOnlySite) {
  const std::string fixture = write_fixture(small_site(
      R"(<vob tag="\v" owner="ann"/><view tag="w" owner="ann"/><view tag="s" owner="ann" kind="snapshot"/>)"
      R"(<view tag="d" owner="ann" kind="dynamic"/>)"));
  // The cd and the umask happen inside the shell that starts the tool, so the test process keeps
  // its own folder and mask. Neither 'made' nor 'made/for' exists yet, so the tool has to create
  // the parents of the home too.
  const std::string command = "cd '" + home_ + "' && umask 0 && '" + std::string(VCSTORE_BUILD_TOOL) +
                              "' --home made/for/site '" + fixture + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string site = home_ + "/made/for/site";
  ASSERT_TRUE(fs::exists(site + "/site.db"));
  // The walk below starts at the site and yields only what is inside it, so the two parents are
  // listed here and the site itself is added after the loop.
  std::vector<std::string> folders = {home_ + "/made", home_ + "/made/for"};
  // is_directory follows links, so a link to a folder would pass for one; the second condition
  // leaves links out, since stat would then judge the target's mode.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(site))
    if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path().string());
  folders.push_back(site);
  for (const std::string& folder : folders) {
    struct stat info;
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    // The mask 0777 leaves just the permission bits. With umask 0 nothing is taken away from the
    // mode a folder is created with, so a folder made with the usual 0777 would show up as 0777
    // instead of 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  // View 'w' gives no kind and must have a copy area just as the snapshot view 's' does. The
  // dynamic view 'd' is in the fixture for its folders' modes and has no such check, since a
  // dynamic view has no copy area.
  EXPECT_TRUE(fs::exists(site + "/views/w/.vcsarea"))
      << "the views were made in the home, not the current folder";
  EXPECT_TRUE(fs::exists(site + "/views/s/.vcsarea"));

  // The site serves its views from the absolute home; what it stores is relative to the home.
  set_home(site);
  // Dropped after the change of home, so that the lookups below open the database of the new site
  // and not one opened earlier.
  close_site_connections();
  ViewRecord view;
  ASSERT_TRUE(find_view_by_tag("w", view));
  EXPECT_EQ(view.storage, "views/w");
  char tag[256];
  // Goes the opposite way from the lookup above: from an absolute path back to the tag, which
  // works only if the relative 'views/w' is joined to the current home.
  ASSERT_EQ(cmd_utl_get_view_tag((site + "/views/w").c_str(), 0, sizeof tag, tag), 0);
  EXPECT_STREQ(tag, "w");
}

TEST_F(SiteBuild, ACopyOfTheSampleSiteServesItsUsersViewsAndRepositories) {
  fs::copy(VCSTORE_SAMPLE_HOME, home_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The copy has just replaced the contents of home_, so a connection opened before it must not be
  // used for the lookups that follow.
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
  // Makes sure the path exists whatever the view has loaded. It lies two folders below the view's
  // own, so the lookups must climb to find the copy area.
  fs::create_directories(inside);
  char tag[256];
  ASSERT_EQ(cmd_utl_get_view_tag(inside.c_str(), 0, sizeof tag, tag), 0);
  EXPECT_STREQ(tag, "alice_Sample_dev");
  ws_handle_t h = nullptr;
  ASSERT_EQ(ws_get_handle(inside.c_str(), 1, &h), 0);
  char** scopes = nullptr;
  int count = 0;
  ASSERT_EQ(ws_get_scopes(h, &scopes, &count), 0);
  // Stops the test here unless there is exactly one scope, because the next line reads scopes[0].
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

TEST(SiteFixture, RefusesFaultyRepositoryContents) {
  // These bodies go inside a plain repository '\v' owned by ann. In the case of a version counted
  // past, count="3" makes /trunk/1 to /trunk/3 and the single version after it makes /trunk/4, so
  // /trunk/5 is the first that does not exist. The counts 0 and 100001 lie just outside the
  // permitted 1 to 100000.
  struct Case {
    const char* name;
    const char* body;
    const char* expected;
  } cases[] = {
      {"unknown label", R"(<element path="a"><version><label name="L"/></version></element>)",
       "unknown label type 'L'"},
      {"unknown branch", R"(<element path="a"><version branch="/trunk/x"/></element>)",
       "unknown branch '/trunk/x'"},
      {"branch from a missing version",
       R"(<type kind="branch" name="b"/><element path="a"><branch name="b" from="/trunk/4"/></element>)",
       "unknown version '/trunk/4'"},
      {"element without its folder", R"(<element path="x/a"/>)", "not an earlier directory element"},
      {"path leaving the repository", R"(<element path="../a"/>)", "names separated by '/'"},
      {"file outside the fixture", R"(<element path="a"><version file="../secret"/></element>)",
       "inside the fixture's folder"},
      {"lock by an unknown user", R"(<element path="a"/><lock object="a" by="zed"/>)", "unknown user 'zed'"},
      {"hyperlink to an unknown version",
       R"(<type kind="hyperlink" name="H"/><element path="a"/><hyperlink type="H" from="a" to="a^^/trunk/2"/>)",
       "unknown version '/trunk/2'"},
      {"Oxa object in a plain repository", R"(<folder name="F"/>)", "belong in a project repository"},
      {"no versions", R"(<element path="a"><version count="0"/></element>)", "'count' must be 1 to 100000"},
      {"too many versions", R"(<element path="a"><version count="100001"/></element>)",
       "'count' must be 1 to 100000"},
      {"a count that is no number", R"(<element path="a"><version count="2x"/></element>)",
       "'count' must be 1 to 100000"},
      {"a version counted past", R"(<element path="a"><version count="3"/><version/></element>
       <hyperlink type="Merge" from="a^^/trunk/1" to="a^^/trunk/5"/>)",
       "unknown version '/trunk/5'"},
      {"branch mastered by an unknown replica",
       R"(<type kind="branch" name="b"/><element path="a"><branch name="b" from="/trunk/0" master="far"/>
       </element>)",
       "unknown replica 'far'"},
      {"lock of an unknown branch", R"(<element path="a"/><lock object="a^^/trunk/b" by="ann"/>)",
       "unknown branch 'a^^/trunk/b'"},
      {"type mastered by no replica", R"(<type kind="branch" name="b" master="far"/>)",
       "attribute 'master' must name an earlier replica of the VOB"},
  };
  for (const Case& c : cases) {
    std::string text = small_site(std::string(R"(<vob tag="\v" owner="ann">)") + c.body + "</vob>");
    try {
      // The second argument is a folder that does not exist, so no case can depend on reading a
      // file. For '../secret' this means the path is refused for leaving the fixture's folder, not
      // because the file could not be opened.
      read_site_fixture_text(text, "/nonexistent");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FixtureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(SiteFixture, RefusesOxaObjectsNamingWhatDoesNotComeBefore) {
  // A name counts only once its element has been read, so most of these bodies use an object that
  // nothing before them declares. The promotion level 'A' is refused for that reason: the body has
  // no promotion-levels element ahead of its baseline.
  struct Case {
    const char* name;
    const char* body;
    const char* expected;
  } cases[] = {
      {"project in an unknown folder", R"(<project name="P" folder="F"/>)", "unknown folder 'F'"},
      {"stream of an unknown project", R"(<stream name="S" project="P"/>)", "unknown project 'P'"},
      {"component of an unknown repository", R"(<component name="c" root="\nowhere"/>)", "unknown VOB"},
      {"foundation not yet made", R"(<project name="P"/><stream name="S" project="P" foundation="B"/>)",
       "unknown baseline 'B'"},
      {"stream twice", R"(<project name="P"/><stream name="S" project="P"/><stream name="S" project="P"/>)",
       "given twice"},
      {"record without its type",
       R"(<project name="P"/><stream name="S" project="P"/><activity name="a" stream="S" record="R1"/>)",
       "needs 'record-type'"},
      {"promotion level not yet listed",
       R"(<component name="c" root="\v"/><project name="P" components="c"/><stream name="S" project="P"/>)"
       R"(<baseline name="B" stream="S" components="c" promotion-level="A"/>)",
       "unknown promotion-levels 'A'"},
      {"a level twice", R"(<promotion-levels levels="A B A"/>)", "'A' given twice"},
      {"a default that is no level", R"(<promotion-levels levels="A B" default="C"/>)", "the default 'C'"},
      {"two lists", R"(<promotion-levels levels="A"/><promotion-levels levels="B"/>)",
       "one promotion-levels"},
      {"a level that is no plain name", R"(<promotion-levels levels="A,B"/>)", "not a plain name"},
      {"change set of an unknown activity", R"(<change-set activity="a" vob="\v" version="x^^/trunk/0"/>)",
       "unknown activity 'a'"},
      {"change set of a later repository",
       R"(<project name="P"/><stream name="S" project="P"/><activity name="a" stream="S"/>
       <change-set activity="a" vob="\later" version="x^^/trunk/0"/>)",
       "unknown VOB"},
  };
  for (const Case& c : cases) {
    // kind="project" is needed because a plain repository refuses these elements outright, which
    // would hide the message each case is after.
    std::string text =
        small_site(std::string(R"(<vob tag="\v" owner="ann" kind="project">)") + c.body + "</vob>");
    try {
      read_site_fixture_text(text, "/nonexistent");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FixtureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// Replicas: one deleted, one registered at this site with its tag in a second region, where the
// repository's own replica has a further tag too.
TEST_F(SiteBuild, ReplicasAndFurtherTagsReachTheRegistry) {
  // Written out in full rather than through small_site, because it needs the second region 'west'.
  const std::string text = R"(<site realm="R" default-region="main">
  <region name="main"/>
  <region name="west"/>
  <group name="dev"/>
  <user login="ann" password="pw" group="dev"/>
  <vob tag="\v" owner="ann">
    <replica name="gone" host="old.example" deleted="true"/>
    <replica name="far" host="far.example" tag="\v_far" region="west"/>
    <type kind="branch" name="west_dev" master="far"/>
    <type kind="branch" name="main_dev"/>
    <tag region="west" comment="west side"/>
  </vob>
</site>)";
  // Called in this process, not through the tool. `replace` is true because home_ already exists
  // as the test's own folder, and build_site would otherwise fail.
  build_site(read_site_fixture_text(text), home_, true);
  close_site_connections();
  set_home(home_);
  vob_vob_h_t vob = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\v", &vob), 0);
  int replicated = 0;
  ASSERT_EQ(vob_ob_is_replicated(vob, &replicated), 0);
  EXPECT_EQ(replicated, 1);
  stg_area_t area = stg_create_area(0);
  vob_dbid_t* dbids = nullptr;
  char** names = nullptr;
  int count = 0;
  ASSERT_EQ(cmd_utl_get_replicas(area, vob, &dbids, &names, &count), 0);
  std::vector<std::string> seen;
  for (int i = 0; i < count; ++i) {
    // Starts at -1 so that a call that sets nothing still counts as true below and shows up as a
    // wrong ' deleted' in the list.
    int deleted = -1;
    EXPECT_EQ(vob_replica_is_deleted(vob, dbids[i], &deleted), 0);
    seen.push_back(std::string(names[i]) + (deleted ? " deleted" : ""));
  }
  // The names were copied into `seen` as strings first, since the arrays were handed out from this
  // area and end with it.
  stg_delete_area(area);
  // The repository's own replica comes first as 'original' although the fixture never names it;
  // the others follow in fixture order. A deleted replica stays in the list and is told apart only
  // by its flag.
  EXPECT_EQ(seen, (std::vector<std::string>{"original", "gone deleted", "far"}));

  // A type mastered by another replica is no longer this replica's to change.
  for (const auto& type : {std::make_pair("west_dev", 0), std::make_pair("main_dev", 1)}) {
    // The pair holds a type's name and the expected answer: 0 for 'west_dev', which the fixture
    // gives to replica 'far', and 1 for 'main_dev', which names no master and so stays with this
    // replica.
    vob_dbid_t dbid = 0;
    ASSERT_EQ(vob_obj_resolve(vob, type.first, 14, &dbid), 0) << type.first;
    int here = -1;
    ASSERT_EQ(SUM_VobObject(vob, dbid).has_local_mastership(&here), 0);
    EXPECT_EQ(here, type.second) << type.first;
  }

  // Tag entries of the region "west", with their comments and the replica they name.
  tbs_uuid_t own;
  // The text form of this replica's id is what the registry entries are compared with below, to
  // tell the repository's own tag from that of 'far'.
  ASSERT_EQ(vob_ob_get_replica_uuid(vob, &own), 0);
  char own_text[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(&own, own_text);
  std::vector<std::string> west;
  rgy_cursor_t cursor = nullptr;
  // A null cursor both starts the listing and marks its end, hence a loop that tests after the
  // first call. Entries come at most 4 at a time and `n` says how many are filled, so slots past
  // `n` must not be read.
  do {
    rgy_entry_t entries[4];
    int n = 0;
    ASSERT_EQ(rgy_get_entry(RGY_VOB_TAG, 0, "west", &cursor, 4, entries, &n), 0);
    for (int i = 0; i < n; ++i) {
      const char* tag = nullptr;
      const char* comment = nullptr;
      const char* replica = nullptr;
      rgy_getstring_from_entry_const(entries[i], 10, &tag);
      rgy_getstring_from_entry_const(entries[i], 11, &comment);
      rgy_getstring_from_entry_const(entries[i], 16, &replica);
      west.push_back(std::string(tag) + " " + comment +
                     (std::string(replica) == own_text ? " own" : " other"));
      // Deleted only after its strings have been copied into `west`, because the getters return
      // pointers that belong to the entry.
      rgy_delete_entry(entries[i]);
    }
  } while (cursor != nullptr);
  // The two spaces in the first string are right: 'far' has no tag comment, so tag, space, empty
  // comment and ' other' are joined. The second entry gives no name in the fixture and takes over
  // the repository's tag '\v'.
  EXPECT_EQ(west, (std::vector<std::string>{"\\v_far  other", "\\v west side own"}));

  // Removing the repository takes its own tags with it; the other replica's entries stay.
  set_process_identity("ann");
  char storage[1024];
  // Finds the storage folder by tag, here without its leading separator, because cmd_rmvob is
  // given storage paths and not tags.
  ASSERT_EQ(vob_utl_lookup_vob_prefix("v", 0, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                      sizeof storage, storage, 0, nullptr),
            0);
  const char* paths[] = {storage};
  cmd_rmvob_args_t rm{};
  rm.kind = CMD_RMVOB_KIND;
  rm.storage_paths = paths;
  rm.count = 1;
  ASSERT_EQ(cmd_rmvob(&rm), 0);
  // Held to the end of the test, as the calls below read the registry rows directly instead of
  // going through a command.
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  ASSERT_EQ(vob_tag_rows("west").size(), 1u);
  EXPECT_EQ(vob_tag_rows("west")[0].tag, "\\v_far");
  // Three replicas were listed before the removal; one row is left, so neither the repository's
  // own replica nor the deleted one leaves anything behind.
  EXPECT_EQ(all_vob_replica_rows().size(), 1u);
}

TEST_F(SiteBuild, TheSampleProjectRepositoryHoldsItsOxaObjects) {
  // copy_symlinks keeps links as links; without it the copy would hold the files they point to.
  fs::copy(
      VCSTORE_SAMPLE_HOME, home_,
      fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks);
  close_site_connections();
  // Collects the names of any list whose items have name(SUM_String&). It uses EXPECT because
  // ASSERT returns without a value, which a function returning a vector cannot do; a failed call
  // is reported and the collecting goes on.
  auto names = [](const auto& list) {
    std::vector<std::string> out;
    for (const auto& o : list) {
      SUM_String name;
      EXPECT_EQ(o.name(name), 0);
      out.push_back(name.string());
    }
    return out;
  };
  SUM_Vob pvob;
  ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, pvob), 0);
  SUM_Folder root;
  SUM_FolderList folders;
  SUM_ProjectList projects;
  ASSERT_EQ(SUM_Folder::root_folder(pvob, root), 0);
  ASSERT_EQ(root.subfolders(folders), 0);
  // ASSERT rather than EXPECT, because at(0) on the next line relies on this one folder being
  // there.
  ASSERT_EQ(names(folders), std::vector<std::string>{"Products"});
  ASSERT_EQ(folders.at(0).projects(projects), 0);
  EXPECT_EQ(names(projects), (std::vector<std::string>{"Sample", "Tracked"}));
  // Starts as the opposite of the first answer, so a call that wrote nothing would be noticed. The
  // second check works the same way: `zr` is false by then and must become true.
  bool zr = true;
  ASSERT_EQ(SUM_Project::is_zr_enabled(projects.at(0), &zr, 1), 0);
  EXPECT_FALSE(zr);
  ASSERT_EQ(SUM_Project::is_zr_enabled(projects.at(1), &zr, 1), 0);
  EXPECT_TRUE(zr);
  SUM_String policy;
  ASSERT_EQ(projects.at(0).policy(5, policy), 0);
  EXPECT_STREQ(policy.string(), "ENABLED");
  ASSERT_EQ(projects.at(1).policy(5, policy), 0);
  EXPECT_STREQ(policy.string(), "DISABLED");

  SUM_StreamList streams, children;
  ASSERT_EQ(projects.at(0).streams(streams), 0);
  // The project's list is flat: 'alice_Sample_dev' appears here and again below as a child of the
  // integration stream. The order counts, since the next call takes at(0) as the integration
  // stream.
  EXPECT_EQ(names(streams), (std::vector<std::string>{"Sample_Integration", "alice_Sample_dev"}));
  ASSERT_EQ(streams.at(0).streams(children, 0), 0);
  EXPECT_EQ(names(children), std::vector<std::string>{"alice_Sample_dev"});
  SUM_ActivityList activities;
  ASSERT_EQ(children.at(0).activities(activities), 0);
  EXPECT_EQ(names(activities), (std::vector<std::string>{"fix_greeting", "tidy_docs"}));
  for (const SUM_Activity& a : activities) {
    SUM_String owner;
    ASSERT_EQ(a.owner(owner), 0);
    EXPECT_STREQ(owner.string(), "alice");
  }

  // The view's current activity from the fixture is the activity bound to the sample record.
  SUM_View view;
  SUM_Activity current;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_Sample_dev", view), 0);
  ASSERT_EQ(view.current_activity(current), 0);
  // activities.at(0) is 'fix_greeting', the first name in the list checked above, so the order of
  // that list matters here too.
  EXPECT_TRUE(current == activities.at(0));
  SUM_Stream stream;
  ASSERT_EQ(view.stream(stream), 0);
  EXPECT_TRUE(stream == children.at(0));

  SUM_BaselineList rec;
  ASSERT_EQ(projects.at(0).rec_baselines(rec), 0);
  EXPECT_EQ(names(rec), std::vector<std::string>{"Sample_BL1"});
  SUM_VersionList versions;
  ASSERT_EQ(rec.at(0).versions(versions), 0);
  EXPECT_GT(versions.count(), 5);
}

TEST_F(SiteBuild, TheSampleRepositoryHoldsItsTreeLoadedInTheViews) {
  fs::copy(
      VCSTORE_SAMPLE_HOME, home_,
      fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks);
  close_site_connections();
  set_process_identity("bob");
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0, element = 0, latest = 0, branch = 0;
  int mtype = 0;
  // A name ending in '^^' with no version after it stands for the element itself, so `element` is
  // the result used next. The steps then go from element to main branch to latest version, whose
  // id must read /trunk/3.
  ASSERT_EQ(cmd_resolve_general("\\sample\\src\\hello.c^^", 0, 0, 0, &vob, &dbid, &element, &mtype, nullptr,
                                nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(vob_elem_get_main_branch(vob, element, &branch), 0);
  ASSERT_EQ(vob_branch_get_latest_ver(vob, branch, &latest), 0);
  char text[256];
  ASSERT_EQ(vob_ver_get_idstr(vob, latest, sizeof text, text), 0);
  EXPECT_STREQ(text, "/trunk/3");
  vob_dbid_t merge = 0;
  // Overwrites `dbid` with version 1 of the dev branch while `latest` still holds /trunk/3. The
  // check that follows therefore asks for a merge from /trunk/dev/1 to /trunk/3, and 0 means that
  // one was found.
  ASSERT_EQ(cmd_resolve_general("\\sample\\src\\hello.c^^/trunk/dev/1", 0, 0, 0, &vob, &dbid, &element,
                                &mtype, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(vob_ver_find_merge(vob, dbid, latest, &merge), 0);

  std::ifstream loaded(home_ + "/views/bob_base/sample/src/hello.c");
  std::string first;
  std::getline(loaded, first);
  // Reads into the same string again on purpose: the first line is dropped and the second is
  // compared.
  std::getline(loaded, first);
  EXPECT_EQ(first, "int main(void) { puts(\"hello, world!\"); return 0; }");
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the type of its target.
  ASSERT_EQ(::lstat((home_ + "/views/bob_base/sample/src/current").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // Bob's fixture checkout of the Makefile, and the documentation lock (alice is exempt).
  ASSERT_EQ(cmd_resolve_general("\\sample\\src\\Makefile^^", 0, 0, 0, &vob, &dbid, &element, &mtype, nullptr,
                                nullptr, nullptr, nullptr),
            0);
  ViewRecord view;
  ASSERT_TRUE(find_view_by_tag("bob_base", view));
  tbs_uuid_t uuid;
  // A checkout belongs to a view, so it is looked up by element and view id together; the stored
  // id is text and has to be converted first.
  ASSERT_EQ(tbs_str_to_uuid(view.uuid.c_str(), &uuid), 0);
  vob_ckout_info_t info;
  EXPECT_EQ(vob_elem_get_ckout(vob, element, &uuid, &info), 0);
  cmd_checkout_args_t co{};
  co.kind = CMD_CHECKOUT_KIND;
  std::string guide = home_ + "/views/bob_base/sample/docs/guide.txt";
  co.path = guide.c_str();
  co.reserved = 1;
  co.no_callback = 1;
  // The lock refuses bob with status 1021. Alice's attempt below reuses the same arguments with
  // only the path changed to her view, so the different outcome comes from who asks and where.
  EXPECT_EQ(cmd_checkout(&co), 1021);
  set_process_identity("alice");
  std::string alice_guide = home_ + "/views/alice_Sample_dev/sample/docs/guide.txt";
  co.path = alice_guide.c_str();
  EXPECT_EQ(cmd_checkout(&co), 0);
  clear_process_identity();
}

TEST_F(SiteBuild, TheSampleFolderVersionsListTheirEntries) {
  fs::copy(
      VCSTORE_SAMPLE_HOME, home_,
      fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks);
  close_site_connections();
  // Version /trunk/0 of a folder already lists its entries here, and '\sample\.' names the
  // repository's top folder. The names are compared in order, which is by character code: capitals
  // come before small letters, so 'Makefile' precedes 'current'.
  struct Case {
    const char* folder;
    std::vector<std::string> names;
  } cases[] = {
      {"\\sample\\src^^/trunk/0", {"Makefile", "current", "hello.c"}},
      {"\\sample\\docs^^/trunk/0", {"guide.txt"}},
      {"\\sample\\.^^/trunk/0", {"README", "docs", "src"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    ASSERT_EQ(cmd_resolve_general(c.folder, 0, 0, 0, &vob, &dbid, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr),
              0);
    // Reads the stored row directly, using the repository record behind the handle, so the list is
    // checked as it is kept and not as some command presents it.
    EXPECT_EQ(version_row(vob_handle_record(vob), static_cast<long long>(dbid)).names, c.names);
  }
}

TEST_F(SiteBuild, GlobalTypesOfTheAdministrationChainAreUsedThroughALocalCopy) {
  fs::copy(
      VCSTORE_SAMPLE_HOME, home_,
      fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks);
  close_site_connections();
  set_process_identity("admin");
  const char* names[] = {"\\sample\\README"};
  cmd_mklabel_args_t label{};
  label.kind = CMD_MKLABEL_KIND;
  label.names = names;
  label.count = 1;
  label.version = "/trunk/0";
  // SITE_RELEASE is defined in \sampleadmin, two links above \sample.
  label.label_type = "SITE_RELEASE";
  EXPECT_EQ(cmd_mklabel(&label), 0);
  VobRecord sample;
  ASSERT_TRUE(find_vob_by_tag("\\sample", sample));
  // find_type gives 0 when the repository has no such type. The label command alone can have put
  // it here, as the type is defined in another repository.
  const long long copy = find_type(sample, kMtypeLabelType, "SITE_RELEASE");
  ASSERT_NE(copy, 0);
  EXPECT_EQ(type_globalness(sample, copy), VOB_TYPE_SCOPE_LOCAL);
  const long long readme = element_by_path(sample, "README");
  // Follows the label back from the element to the version that carries it, which must be number 0
  // as asked for in label.version.
  EXPECT_EQ(version_row(sample, labelled_version(sample, readme, copy)).number, 0);
  // A type nobody defines is still not found, and makes nothing.
  label.label_type = "NO_SUCH_RELEASE";
  EXPECT_EQ(cmd_mklabel(&label), TBS_ST_NOT_FOUND);
  // A failed lookup must not leave a half-made local type behind, so the repository is searched
  // again after the error.
  EXPECT_EQ(find_type(sample, kMtypeLabelType, "NO_SUCH_RELEASE"), 0);

  // An attribute type's selector names its repository with either separator.
  cmd_mkattr_args_t attr{};
  attr.kind = CMD_MKATTR_KIND;
  attr.names = names;
  attr.count = 1;
  // The inner quotes are part of the value: they mark it as a string.
  attr.value = "\"ready\"";
  for (const char* type : {"attype:Status@\\sample", "attype:Status@/sample"}) {
    SCOPED_TRACE(type);
    attr.attr_type = type;
    // Needed for the second round, which sets the same attribute on the same element that the
    // first round has already given a value.
    attr.replace = 1;
    EXPECT_EQ(cmd_mkattr(&attr), 0);
  }
  // A type's name is never a path component "." or "..".
  for (const char* name : {".", ".."})
    EXPECT_THROW(make_type(sample, kMtypeBranchType, name), VcsError) << name;
  clear_process_identity();
}

}  // namespace
}  // namespace vcstore

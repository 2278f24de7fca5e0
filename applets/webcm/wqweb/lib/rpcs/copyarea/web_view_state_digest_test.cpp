// The view-state digest over a small copy area: its canonical and frozen-objects texts, byte order, links,
// checkouts, filters, the count line, and every way the gathering fails.
#include "applets/webcm/wqweb/lib/rpcs/copyarea/web_view_state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "lib/pellutil/test_support.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

// The repository "\proj" holds d/ (files B, a, a.b, ab, é (made beside the fixture, which takes
// ASCII names only) and a link lnk to ab), a/b/x and a/b/c/x, a-b/y, a
// link dirlink to d, and u/f. The view "v" loads proj/d, proj/a, proj/a-b and proj/dirlink (not proj/u) and
// has d/a checked out; the view "empty" loads nothing.
const char k_site[] = R"(<site realm="TEST" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="alice" full-name="Alice" password="pw-alice" group="dev"/>
  <vob tag="\proj" kind="plain" owner="alice" group="dev" mode="0775" public="true">
    <element path="d" kind="directory"/>
    <element path="d/ab" kind="file"/>
    <element path="d/a.b" kind="file"/>
    <element path="d/a" kind="file"/>
    <element path="d/B" kind="file"/>
    <symlink path="d/lnk" target="ab"/>
    <symlink path="dirlink" target="d"/>
    <element path="a" kind="directory"/>
    <element path="a/b" kind="directory"/>
    <element path="a/b/x" kind="file"/>
    <element path="a/b/c" kind="directory"/>
    <element path="a/b/c/x" kind="file"/>
    <element path="a-b" kind="directory"/>
    <element path="a-b/y" kind="file"/>
    <element path="u" kind="directory"/>
    <element path="u/f" kind="file"/>
  </vob>
  <view tag="v" owner="alice" kind="web">
    <config-spec>select * checkedout
select * latest /trunk
</config-spec>
    <load scope="proj/d"/>
    <load scope="proj/a"/>
    <load scope="proj/a-b"/>
    <load scope="proj/dirlink"/>
  </view>
  <view tag="empty" owner="alice" kind="web"/>
</site>
)";

// Set in SetUpTestSuite and removed in TearDownTestSuite; source_home hands the path to the base
// fixture.
std::string g_template;

// The input goes through a file because popen connects one direction only, and here that is the
// command's output.
std::string run_with_input(const std::string& command, const std::string& input) {
  char path[] = "/tmp/digest_input_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "no temporary file";
  FILE* file = fdopen(fd, "w");
  std::fwrite(input.data(), 1, input.size(), file);
  // Closing flushes the buffered bytes; the command must not start before they are in the file.
  std::fclose(file);
  std::string out;
  if (FILE* pipe = popen((command + " < " + path).c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  std::remove(path);
  return out;
}

std::string sha256sum(const std::string& bytes) {
  const std::string out = run_with_input("sha256sum", bytes);
  // Reading standard input, sha256sum prints "-" for the name; the cut at the first space leaves
  // the digest.
  return out.substr(0, out.find(' '));
}

class ViewStateDigest : public wqweb_test::WqwSampleSite {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/wqw_digest_site_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The site lies one level below the temporary directory, which is why the teardown removes the
    // parent path.
    g_template = std::string(pattern) + "/home";
    vcstore::build_site(vcstore::read_site_fixture_text(k_site), g_template, false);
    vcstore::close_site_connections();
    vcstore::set_home(g_template);
    // alice owns the view: only she may load its copy area and check out in it.
    vcstore::set_process_identity("alice");
    {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::VobRecord r;
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\proj", r));
      // The name is "é" in UTF-8. It is made before load_copy_area, so that the load of proj/d
      // includes it.
      vcstore::make_element(r, vcstore::element_by_path(r, "d"), "\xc3\xa9", vcstore::kMtypeFileElement,
                            "alice", "dev", 0664);
      vcstore::load_copy_area(g_template + "/views/v");
    }
    // Checked out once loaded: a load would take the checkout itself as the loaded version.
    const std::string a = g_template + "/views/v/proj/d/a";
    cmd_checkout_args_t co{};
    co.kind = CMD_CHECKOUT_KIND;
    // Points into the string above, which must live until cmd_checkout returns.
    co.path = a.c_str();
    co.reserved = 1;
    co.no_callback = 1;
    ASSERT_EQ(cmd_checkout(&co), 0);
    // Identity, connections and home were set for this setup alone and are put back before the
    // first test runs.
    vcstore::clear_process_identity();
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the teardown.
    std::filesystem::remove_all(std::filesystem::path(g_template).parent_path(), ignored);
  }
  std::string source_home() const override { return g_template; }
  void TearDown() override {
    // Also covers a test that stopped before its own unsetenv, so the charset cannot reach the
    // next test.
    unsetenv("DUVIRAD_NATIVE_CHARSET");
    WqwSampleSite::TearDown();
  }

  static SUM_View view(const char* tag = "v") {
    SUM_View out;
    // ASSERT_EQ cannot be used in a function that returns a value, so a failure is recorded and
    // the test goes on.
    EXPECT_EQ(SUM_View::construct_from_tag(tag, out), 0);
    return out;
  }
  // The dense id of the version a path of the view's copy area names.
  std::string oid(const std::string& rel) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    const std::string path = view_root("v") + "/" + rel;
    // The path may carry a version extension, as in "proj/d/a^^/trunk/0", which names the version
    // that was loaded before the checkout.
    EXPECT_EQ(vob_resolve_vob_obj(path.c_str(), 0, 0, &vob, &dbid), 0) << rel;
    tbs_oid_t id{};
    EXPECT_EQ(vob_obj_get_oid(vob, dbid, &id), 0);
    SUM_String text;
    SUM_Oid(id).dstring(text);
    return text.string();
  }
  // Gathers the state if needed and keeps what was written to standard output in count_line_. On a
  // second call for the same digest that line is empty.
  std::string frozen(WebViewStateDigest& digest) {
    std::string text;
    testing::internal::CaptureStdout();
    try {
      digest.frozen_objects_text(text);
    } catch (const WebViewStateDigest::Exception& e) {
      // Caught here so that the capture below is still ended; googletest allows one capture of
      // standard output at a time.
      ADD_FAILURE() << e.text();
    }
    count_line_ = testing::internal::GetCapturedStdout();
    return text;
  }
  int update_state() {
    ws_handle_t area = nullptr;
    // Starts at a value no test expects, so a call that fails cannot pass for a free copy area.
    int state = -1;
    EXPECT_EQ(ws_get_handle(view_root("v").c_str(), 0, &area), 0);
    EXPECT_EQ(ws_ok_to_load(area, &state), 0);
    ws_free_handle(area);
    return state;
  }

  std::string count_line_;
};

TEST_F(ViewStateDigest, TheTextsOfASmallTree) {
  const std::string dir = "FType.DIRECTORY|false|";
  const std::string file = "FType.FILE|false|";
  // Folders and names in byte order: "proj/a-b" before "proj/a/b", "B" before "a", "a" before "a.b" before
  // "ab", "é" last. A link is its target; the checkout of a loaded version is "true".
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"proj/a", dir + oid("proj/a")},
      {"proj/a-b", dir + oid("proj/a-b")},
      {"proj/d", dir + oid("proj/d")},
      {"proj/dirlink", dir + oid("proj/d")},
      {"proj/a/b", dir + oid("proj/a/b")},
      {"proj/a-b/y", file + oid("proj/a-b/y")},
      {"proj/a/b/c", dir + oid("proj/a/b/c")},
      {"proj/a/b/x", file + oid("proj/a/b/x")},
      {"proj/a/b/c/x", file + oid("proj/a/b/c/x")},
      {"proj/d/B", file + oid("proj/d/B")},
      {"proj/d/a", "FType.FILE|true|" + oid("proj/d/a^^/trunk/0")},
      {"proj/d/a.b", file + oid("proj/d/a.b")},
      {"proj/d/ab", file + oid("proj/d/ab")},
      {"proj/d/lnk", file + oid("proj/d/ab")},
      {"proj/d/\xc3\xa9", file + oid("proj/d/\xc3\xa9")},
  };
  std::string expected_frozen;
  std::map<std::string, std::string> lines_of_folder;
  for (const auto& o : objects) {
    expected_frozen += o.first + " " + o.second + "\n";
    const size_t cut = o.first.rfind('/');
    // "proj/a/b/x" adds the line of "x" to the folder "proj/a/b". The list above already has each
    // folder's names in byte order, so appending keeps the order the hash needs.
    lines_of_folder[o.first.substr(0, cut)] += o.first.substr(cut + 1) + "|" + o.second + "\n";
  }
  std::string expected_canonical;
  // The folder order is written out by hand, so that it does not come from the same kind of map as
  // the code under test. "-" (0x2d) sorts before "/" (0x2f), which puts "proj/a-b" ahead of
  // "proj/a/b".
  for (const char* folder : {"proj", "proj/a", "proj/a-b", "proj/a/b", "proj/a/b/c", "proj/d"}) {
    expected_canonical += std::string(folder) + " " + sha256sum(lines_of_folder[folder]) + "\n";
  }

  WebViewStateDigest digest(view());
  const std::string text = frozen(digest);
  EXPECT_EQ(text, expected_frozen);
  // The folders hold 4, 1, 1, 2, 1 and 6 objects, 15 together. The unloaded proj/u adds nothing.
  EXPECT_EQ(count_line_, "wsos: 15; parents: 6; objects: 15\n");
  std::string canonical;
  testing::internal::CaptureStdout();
  digest.canonical_text(canonical);
  Sha256::Digest hash;
  digest.compute(hash);
  // Each successful gathering writes a count line, so silence shows that both calls used the state
  // already held.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the state is gathered once";
  EXPECT_EQ(canonical, expected_canonical);
  // The expected value comes from sha256sum, so it does not rest on the Sha256 class.
  EXPECT_EQ(hash.to_hex(), sha256sum(expected_canonical));
  // A client rebuilds the same digest from the frozen-objects text alone.
  const std::string script = std::string(WQWEB_TESTDATA_DIR) + "/frozen_state_digest.py";
  EXPECT_EQ(run_with_input(std::string(kesh_test::python3()) + " " + script, text), hash.to_hex() + "\n");
  EXPECT_EQ(update_state(), 0) << "the load session ended";
}

TEST_F(ViewStateDigest, AnEmptyViewHasTheDigestOfNothing) {
  WebViewStateDigest digest(view("empty"));
  EXPECT_EQ(frozen(digest), "");
  EXPECT_EQ(count_line_, "wsos: 0; parents: 0; objects: 0\n");
  // Filled beforehand to show that the call replaces the text and does not append to it.
  std::string canonical = "x";
  digest.canonical_text(canonical);
  EXPECT_EQ(canonical, "");
  Sha256::Digest hash;
  digest.compute(hash);
  // The SHA-256 of empty input, the same for any implementation.
  EXPECT_EQ(hash.to_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The paths listed of the frozen-objects text.
std::vector<std::string> paths_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    // "proj/a/b/x FType.FILE|false|<id>" is cut at its last space, so a path that contains spaces
    // stays whole.
    out.push_back(line.substr(0, line.rfind(' ')));
  }
  return out;
}

TEST_F(ViewStateDigest, FiltersTakeOneFolderOrEverythingBelowAPath) {
  using Paths = std::vector<std::string>;
  {
    WebViewStateDigest digest(view(), std::set<std::string>{"proj/a/b"});
    // A folder in the set stands for its direct members: "c" is listed but not "c/x", and
    // "proj/a/b" itself is missing because it is a member of "proj/a".
    EXPECT_EQ(paths_of(frozen(digest)), (Paths{"proj/a/b/c", "proj/a/b/x"}));
    // The filter acts on names already read, so all 15 are still counted as seen.
    EXPECT_EQ(count_line_, "wsos: 15; parents: 1; objects: 2\n");
  }
  {
    // Backslashes and a leading slash name the same folders, and a folder that does not exist adds
    // nothing. The result follows the byte order of the paths, not the order given here.
    WebViewStateDigest digest(view(), std::set<std::string>{"\\proj\\a\\b", "/proj/a-b", "proj/nothing"});
    EXPECT_EQ(paths_of(frozen(digest)), (Paths{"proj/a-b/y", "proj/a/b/c", "proj/a/b/x"}));
  }
  {
    WebViewStateDigest digest(view(), std::string("proj/a/b"));
    // A single path takes itself and everything below. "proj/a/b" comes first because it is
    // printed with its own folder "proj/a".
    EXPECT_EQ(paths_of(frozen(digest)), (Paths{"proj/a/b", "proj/a/b/c", "proj/a/b/x", "proj/a/b/c/x"}));
  }
  {
    // All 15 objects lie below "proj", so this filter drops none.
    WebViewStateDigest digest(view(), std::string("/proj"));
    EXPECT_EQ(paths_of(frozen(digest)).size(), 15u);
  }
}

// A checkout of an element the copy area has not loaded is kept apart, and only within the filter.
TEST_F(ViewStateDigest, ACheckoutOfAnUnloadedElementCountsOnlyInsideTheFilter) {
  cmd_checkout_args_t co{};
  co.kind = CMD_CHECKOUT_KIND;
  const std::string path = view_root("v") + "/proj/u/f";
  co.path = path.c_str();
  co.reserved = 1;
  // Set because proj/u is in none of the view's load scopes.
  co.unloaded_ok = 1;
  co.no_callback = 1;
  ASSERT_EQ(cmd_checkout(&co), 0);
  struct Case {
    const char* title;
    // Held by pointer because the class cannot be copied or moved into the array.
    std::unique_ptr<WebViewStateDigest> digest;
    // Counts the checkout of u/f alone. d/a is checked out as well, but when loaded and in scope
    // it is marked on its object, and otherwise its path is outside the filter.
    size_t checkouts;
  };
  Case cases[] = {
      {"no filter", std::make_unique<WebViewStateDigest>(view()), 1},
      {"its folder", std::make_unique<WebViewStateDigest>(view(), std::set<std::string>{"proj/u"}), 1},
      {"a path above", std::make_unique<WebViewStateDigest>(view(), std::string("proj")), 1},
      {"another folder", std::make_unique<WebViewStateDigest>(view(), std::set<std::string>{"proj/d"}), 0},
      {"another path", std::make_unique<WebViewStateDigest>(view(), std::string("proj/d")), 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string text = frozen(*c.digest);
    // The checkout shows in checkouts() alone; the text lists loaded objects, and proj/u is not
    // loaded.
    EXPECT_EQ(text.find("proj/u"), std::string::npos);
    // Stops the test on a wrong count, because the next step reads the first element.
    ASSERT_EQ(c.digest->checkouts().size(), c.checkouts);
    if (c.checkouts == 1) {
      // The set holds the checked-out version itself, not the version it was made from.
      EXPECT_EQ(c.digest->checkouts().begin()->dbid(), co.version);
    }
  }
}

TEST_F(ViewStateDigest, FailuresStopTheGatheringWithTheirDescription) {
  struct Case {
    const char* title;
    const char* fail;     // VCSTORE_FAIL
    const char* charset;  // DUVIRAD_NATIVE_CHARSET
    bool null_view;
    std::string text;  // the exception's text, or its first line
    bool core;         // a library failure: a line on standard error
  };
  const Case cases[] = {
      {"null view", nullptr, nullptr, true, "view is null", false},
      {"invalid view", "SUM_View::validate", nullptr, false, "view is invalid", false},
      {"kinds", "vob_obj_get_mtypes", nullptr, false,
       "Unexpected core WQ error in method WebViewStateDigest::Util::fetch_mtypes\n", true},
      {"the walk", "view_ws_get_unvisited_wsos@2", nullptr, false,
       "Unexpected core WQ error in method WebViewStateDigest::fetch_frozen_objects\n", true},
      {"a link", "ws_lookup_pn", nullptr, false,
       "Unexpected core WQ error in method WebViewStateDigest::resolve_slinks\n", true},
      {"checkouts", "vob_ob_next_ckouts", nullptr, false,
       "Unexpected core WQ error in method WebViewStateDigest::fetch_checkouts\n", true},
      {"a name not in the native set", nullptr, "US-ASCII", false, "UTF-8 conversion failed\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.fail != nullptr) setenv("VCSTORE_FAIL", c.fail, 1);
    // With US-ASCII as the native charset the bytes of "é" cannot be converted, so to_utf8 raises
    // in the middle of the walk while the load session is open.
    if (c.charset != nullptr) setenv("DUVIRAD_NATIVE_CHARSET", c.charset, 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Differs from every expected text, so a gathering that does not raise fails the comparison.
    std::string thrown = "(nothing)";
    {
      // The inner block destroys the digest before the checks. Its destructor has to end a session
      // that a broken walk left open, which update_state verifies at the end of each case.
      WebViewStateDigest digest(c.null_view ? SUM_View() : view());
      std::string text;
      try {
        digest.frozen_objects_text(text);
      } catch (const WebViewStateDigest::Exception& e) {
        thrown = e.text();
      }
    }
    const std::string error = testing::internal::GetCapturedStderr();
    // The count line is written as the last step of a gathering, so no failure listed above may
    // let it appear.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no count line";
    unsetenv("VCSTORE_FAIL");
    unsetenv("DUVIRAD_NATIVE_CHARSET");
    if (c.core) {
      // Only the first line is compared in full; the lines after it name the source file and line,
      // which change with the code.
      EXPECT_EQ(thrown.substr(0, c.text.size()), c.text);
      EXPECT_NE(thrown.find("\n  File: web_view_state_digest.cpp\n  Line: "), std::string::npos) << thrown;
      EXPECT_NE(thrown.find("\n  Status: 1001 (General failure)\n IMSG text: \n"), std::string::npos)
          << thrown;
      // The prefix "Unexpected core WQ error in method " has 35 characters; taking 36 off the
      // length also drops the final newline and leaves the method name. rfind from position 0
      // tests that the output begins with the text.
      EXPECT_EQ(error.rfind("Core Wiqmar error in method " + c.text.substr(35, c.text.size() - 36) +
                                " with status 1001(file=web_view_state_digest.cpp, line=",
                            0),
                0u)
          << error;
    } else {
      EXPECT_EQ(thrown, c.text);
      // Errors the class raises itself do not pass through a library status, so nothing is written
      // to standard error.
      EXPECT_EQ(error, "");
    }
    EXPECT_EQ(update_state(), 0) << "no load session is left open";
  }
}

// The test aid fails the call once: the same digest asked again gathers the whole state anew.
TEST_F(ViewStateDigest, AGatheringAfterAFailureStartsAfresh) {
  WebViewStateDigest fresh(view());
  // The reference comes from a digest that met no failure.
  const std::string expected = frozen(fresh);
  // The three calls fail at different stages: after the objects were collected, after they were
  // indexed, and during the walk with the session still open.
  for (const char* fail : {"vob_obj_get_mtypes", "vob_ob_next_ckouts", "view_ws_get_unvisited_wsos@2"}) {
    SCOPED_TRACE(fail);
    setenv("VCSTORE_FAIL", fail, 1);
    WebViewStateDigest digest(view());
    std::string text;
    testing::internal::CaptureStderr();
    EXPECT_THROW(digest.frozen_objects_text(text), WebViewStateDigest::Exception);
    // Ends the capture so that the next round can start one; the text itself is checked in the
    // test above.
    testing::internal::GetCapturedStderr();
    // The same object is asked again, so leftovers of the failed attempt would show as repeated
    // lines or as a session that cannot be opened.
    EXPECT_EQ(frozen(digest), expected);
    // A count carried over from the failed walk would make the first number larger than 15.
    EXPECT_EQ(count_line_, "wsos: 15; parents: 6; objects: 15\n");
    unsetenv("VCSTORE_FAIL");
  }
}

}  // namespace

// The facade's views, config specs, load rules and copy-area entry points over a copy of the sample site:
// three web views, alice_Sample_dev (alice) and Sample_Integration (admin) Oxa views, bob_base (bob) a base
// one, each loading the scope "sample"; alice_snapshot (alice), a snapshot view loading it too; bob_dynamic
// (bob), a dynamic view without copy area.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_vob_op_observer.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/test_home.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_ob.h"

namespace fs = std::filesystem;

namespace {

using wqweb_test::text_or_null;
using WqwWQaseSampleSite = wqweb_test::WqwSampleSite;

// The expected tags show how the bits combine. 0x02 drops the dynamic view, 0x04 keeps web views,
// 0x20 keeps the dynamic one, and 0x40 keeps the views of the acting user. These narrow one
// another, so 0x22 asks for a view that is dynamic and not dynamic and gets none. 0x08 (Oxa) and
// 0x10 (not Oxa) widen each other instead: 0x18 lists both kinds. 0x01 alone changes nothing. The
// order is by byte value, which puts the capital "S" before "alice".
TEST_F(WqwWQaseSampleSite, ViewListSelectsByEveryBitAndSortsByTag) {
  struct Case {
    int flags;
    const char* user;
    std::vector<std::string> tags;
  } cases[] = {
      {0x00,
       "alice",
       {"Sample_Integration", "alice_Sample_dev", "alice_snapshot", "bob_base", "bob_dynamic"}},
      {0x01,
       "alice",
       {"Sample_Integration", "alice_Sample_dev", "alice_snapshot", "bob_base", "bob_dynamic"}},
      {0x02, "alice", {"Sample_Integration", "alice_Sample_dev", "alice_snapshot", "bob_base"}},
      {0x04, "alice", {"Sample_Integration", "alice_Sample_dev", "bob_base"}},
      {0x08, "alice", {"Sample_Integration", "alice_Sample_dev"}},
      {0x10, "alice", {"alice_snapshot", "bob_base", "bob_dynamic"}},
      {0x18,
       "alice",
       {"Sample_Integration", "alice_Sample_dev", "alice_snapshot", "bob_base", "bob_dynamic"}},
      {0x20, "alice", {"bob_dynamic"}},
      {0x22, "alice", {}},
      {0x40, "alice", {"alice_Sample_dev", "alice_snapshot"}},
      {0x40, "bob", {"bob_base", "bob_dynamic"}},
      {0x48, "bob", {}},
      {0x50, "bob", {"bob_base", "bob_dynamic"}},
  };
  for (const Case& c : cases) {
    // The acting user matters for 0x40: the same flags give two alice views in one row and two bob
    // views in the next.
    act_as(c.user);
    WCM_Status status;
    // The pointer starts as a non-null value that must not be followed, so the null check below
    // for an empty list passes only if the call itself wrote null.
    WQW_WQase::ViewTagEntry* list = reinterpret_cast<WQW_WQase::ViewTagEntry*>(1);
    int count = -1;
    facade_.get_view_list(c.flags, pool_, &list, count, status);
    EXPECT_EQ(status.status(), 0) << status.text();
    std::vector<std::string> tags;
    for (int i = 0; i < count; ++i) {
      tags.push_back(list[i].tag);
      EXPECT_EQ(list[i].global_path, nullptr) << "\"<no-gpath>\" is listed as NULL";
      // A dynamic view has no copy area: its storage lies in the home's "vws".
      const std::string storage =
          std::string(list[i].tag) == "bob_dynamic" ? home_ + "/vws/bob_dynamic" : view_root(list[i].tag);
      EXPECT_EQ(text_or_null(list[i].host_path), storage);
      EXPECT_EQ(text_or_null(list[i].uuid), view_uuid(list[i].tag));
    }
    // An empty result is a null list with a count of 0, as for 0x22, or for 0x48 as bob, who owns
    // no Oxa view. Callers have to go by the count before they touch the list.
    if (count == 0) {
      EXPECT_EQ(list, nullptr);
    }
    EXPECT_EQ(tags, c.tags) << "flags " << c.flags << " as " << c.user;
  }
}

// A lookup answers through caller-supplied buffers and flags and reports a missing tag through the
// status alone.
TEST_F(WqwWQaseSampleSite, LookupViewGivesRegistryFactsAndNotFound) {
  char host[64];
  char host_path[1024];
  char global_path[1024];
  bool web = false;
  bool oxa = false;
  WCM_Status status;
  facade_.lookup_view("alice_Sample_dev", host, host_path, global_path, web, oxa, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(std::string(host_path), view_root("alice_Sample_dev"));
  EXPECT_STREQ(global_path, "") << "\"<no-gpath>\" gives an empty text";
  EXPECT_TRUE(web);
  EXPECT_TRUE(oxa);
  // A web view need not be an Oxa view: bob_base sets the first flag and clears the second, which
  // also shows that the true left in oxa by the call before is overwritten.
  facade_.lookup_view("bob_base", host, host_path, global_path, web, oxa, status);
  EXPECT_TRUE(web);
  EXPECT_FALSE(oxa);
  facade_.lookup_view("nobody", host, host_path, global_path, web, oxa, status);
  EXPECT_EQ(status.status(), 1002);
  // A separate status is used because the text is checked as well: get_view_uuid reports an
  // unknown tag with a null result and code 1002 but no message, so a caller that wants one has to
  // word it itself.
  WCM_Status uuid_status;
  EXPECT_EQ(facade_.get_view_uuid("nobody", pool_, uuid_status), nullptr);
  EXPECT_EQ(uuid_status.status(), 1002);
  EXPECT_STREQ(uuid_status.text(), "");
}

// The path argument works in both directions: it goes in as the parent folder and comes back as
// the folder that was made. With "newview" and "newview.1" already there, the first free name is
// "newview.2".
TEST_F(WqwWQaseSampleSite, CreateViewTakesTheFirstFreeFolderAndRemoveViewTakesItAway) {
  const std::string dir = home_ + "/mine";
  fs::create_directories(dir + "/newview");
  fs::create_directories(dir + "/newview.1");
  char path[1024];
  // The path has to sit in a writable buffer with room to grow, since create_view writes the
  // longer folder name back into it.
  std::strcpy(path, dir.c_str());
  WCM_Status status;
  facade_.create_view("newview", "bob_base", nullptr, WQW_WQase::VIEW_TEXT_MODE_NONE, nullptr, false, false,
                      pool_, path, false, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(std::string(path), dir + "/newview.2");
  EXPECT_TRUE(fs::is_directory(dir + "/newview.2/.vcsarea"));
  // Starts as true so that the false expected below can only come from the call.
  bool oxa = true;
  EXPECT_EQ(text_or_null(facade_.get_view_cspec("newview", oxa, pool_, status)),
            "select * checkedout\nselect * latest /trunk\n")
      << "the configuration view's rules without its load rules";
  EXPECT_FALSE(oxa);

  // The path now names the new folder "newview.2", not the parent it held before create_view, so
  // the view is removed by its storage folder and not by its tag.
  facade_.remove_view(path, true, pool_, status);
  EXPECT_EQ(status.status(), 0) << status.text();
  EXPECT_FALSE(fs::exists(dir + "/newview.2"));
  char host[64];
  char host_path[1024];
  char global_path[1024];
  bool web = false;
  facade_.lookup_view("newview", host, host_path, global_path, web, oxa, status);
  EXPECT_EQ(status.status(), 1002) << "the registry entries are gone";
}

// Each refusal has to come before any side effect: the caller's path keeps the parent folder and
// the disk stays as it was. A tag may not contain a path separator, because it becomes a folder
// name, and a configuration view and a stream exclude each other.
TEST_F(WqwWQaseSampleSite, CreateViewRefusals) {
  struct Case {
    const char* tag;
    const char* config_view;
    const char* stream;
    int code;
    const char* text;
  } cases[] = {
      {"both", "bob_base", "stream:alice_Sample_dev@\\samplepvob", 1072,
       "Both a configuration view and a stream were specified to create_view()\n"},
      {"../escape", nullptr, nullptr, 1072, "An invalid argument was used for \"../escape\"\n"},
      {"a/b", nullptr, nullptr, 1072, "An invalid argument was used for \"a/b\"\n"},
  };
  const std::string dir = home_ + "/mine";
  fs::create_directories(dir);
  for (const Case& c : cases) {
    char path[1024];
    // The buffer is filled again for each case because create_view may write to it.
    std::strcpy(path, dir.c_str());
    WCM_Status status;
    facade_.create_view(c.tag, c.config_view, c.stream, WQW_WQase::VIEW_TEXT_MODE_NONE, nullptr, false, false,
                        pool_, path, false, status);
    EXPECT_EQ(status.status(), c.code) << c.tag;
    EXPECT_STREQ(status.text(), c.text);
    EXPECT_STREQ(path, dir.c_str());
    EXPECT_TRUE(fs::is_empty(dir)) << c.tag << ": nothing made";
    // From the parent "mine", the tag "../escape" would resolve to this folder next to it, which
    // the check on the parent alone would not notice.
    EXPECT_FALSE(fs::exists(home_ + "/escape"));
  }
}

// Points TMPDIR at a fresh folder of its own for as long as the object lives, so that a test can
// see which temporary files a call leaves behind. The variable belongs to the whole process, so
// the object has to exist before the calls it watches.
class TmpDir {
 public:
  TmpDir() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/wqw_cspec_XXXXXX";
    dir_ = mkdtemp(pattern);
    // The old value is copied before setenv runs, since the pointer from getenv may not outlive a
    // change of the variable.
    old_ = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "";
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  ~TmpDir() {
    // An empty old value stands for a variable that was not set, so it is removed again and not
    // set to an empty text.
    if (old_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", old_.c_str(), 1);
    }
    fs::remove_all(dir_);
  }
  // No file left anywhere below: the process's trash folder, where a request's temporary files are made,
  // may stay.
  bool empty() const {
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (!entry.is_directory()) return false;
    return true;
  }

 private:
  std::string dir_;
  std::string old_;
};

// Covers both overloads of set_view_cspec: the one with a mode, which refuses values it does not
// know before it uses the text, and the plain one, which passes the spec on through a temporary
// file that must be gone after success, failure and refusal alike.
TEST_F(WqwWQaseSampleSite, SetViewCspecModesAndTheTemporaryFile) {
  act_as("bob");
  TmpDir tmp;
  for (int mode : {0, 6}) {
    WCM_Status status;
    facade_.set_view_cspec("bob_base", static_cast<WQW_WQase::setcs_mode_t>(mode), "x", pool_, status);
    EXPECT_EQ(status.status(), 1001) << mode;
    EXPECT_STREQ(status.text(), "Internal error in WQW_WQase::set_view_spec: unexpected value.\n");
  }
  // One load rule is indented and single-quoted, the other double-quoted. The stored spec must
  // come back byte for byte, while the scopes drop the word "load", the indent and the quotes and
  // keep the order of the rules: "sample/src", then "sample".
  const char spec[] = "select * latest /trunk\n  load 'sample/src'\nload \"sample\"\n";
  WCM_Status status;
  facade_.set_view_cspec("bob_base", spec, status);
  EXPECT_EQ(status.status(), 0) << status.text();
  EXPECT_TRUE(tmp.empty()) << "the temporary config spec file is removed";
  bool oxa = true;
  EXPECT_EQ(text_or_null(facade_.get_view_cspec("bob_base", oxa, pool_, status)), spec);
  EXPECT_EQ(text_or_null(facade_.get_view_load_scopes("bob_base", pool_, status)), "sample/src\nsample\n");
  EXPECT_EQ(text_or_null(facade_.get_view_version_rules("bob_base", pool_, status)),
            "select * latest /trunk\n");

  // Makes the named operation fail on purpose, so that the path where the command breaks after the
  // temporary file was written can be checked.
  setenv("VCSTORE_FAIL", "cmd_setcs", 1);
  facade_.set_view_cspec("bob_base", "select * latest /trunk\n", status);
  EXPECT_EQ(status.status(), 1001);
  EXPECT_STREQ(status.text(), "Unable to set the config spec for view \"bob_base\": General failure\n");
  EXPECT_TRUE(tmp.empty()) << "removed also when the command fails";

  act_as("alice");
  // A fresh status, so that 1006 cannot be mixed up with the 1001 left by the failure above.
  WCM_Status refused;
  facade_.set_view_cspec("bob_base", "select * latest /trunk\n", refused);
  EXPECT_EQ(refused.status(), 1006) << "only the owner sets a view's config spec";
  EXPECT_TRUE(tmp.empty());
}

// An unknown view still yields an empty text, so only the status tells the caller that the lookup
// failed.
TEST_F(WqwWQaseSampleSite, LoadScopesOfAnUnknownViewAreEmpty) {
  WCM_Status status;
  EXPECT_EQ(text_or_null(facade_.get_view_load_scopes("nobody", pool_, status)), "");
  EXPECT_EQ(status.status(), 1002);
  WCM_Status found;
  EXPECT_EQ(text_or_null(facade_.get_view_load_scopes("bob_base", pool_, found)), "sample\n") << found.text();
  // Scopes and rules differ in form: the same rule reads "sample" as a scope and "load sample" as
  // a rule.
  EXPECT_EQ(text_or_null(facade_.get_view_load_rules("alice_Sample_dev", pool_, found)), "load sample\n")
      << "the site builder writes the load rules of what it loads";
  EXPECT_EQ(found.status(), 0);
}

// The split goes line by line: after leading blanks or tabs, a line that begins with "load" is a
// load rule and any other line a version rule. Only the prefix counts, so "loader x" goes with the
// load rules, while "# load b" begins with "#" and stays with the version rules. Indents are kept,
// and a last line without a newline gains one: "load a" becomes "load a\n".
TEST(WqwWQaseConfigSpec, UserTextSplitsLoadRulesFromVersionRules) {
  struct Case {
    const char* spec;
    const char* version_rules;
    const char* load_rules;
  } cases[] = {
      {"", "", ""},
      {"select * latest\nload a\n", "select * latest\n", "load a\n"},
      {"select * latest\nload a", "select * latest\n", "load a\n"},
      {" \tload a\nelement * /main/LATEST", "element * /main/LATEST\n", " \tload a\n"},
      {"loader x\n# load b\n", "# load b\n", "loader x\n"},
  };
  for (const Case& c : cases) {
    WCM_MemPool pool;
    SUM_String spec(c.spec);
    SUM_String versions;
    SUM_String loads;
    WQW_WQase::config_spec_user_text(pool, spec, versions, loads);
    EXPECT_STREQ(versions.string(), c.version_rules) << c.spec;
    EXPECT_STREQ(loads.string(), c.load_rules) << c.spec;
  }
}

// Exercises the calls that lead from a path or a tag to a view. The path calls accept places below
// the view root, not just the root itself.
TEST_F(WqwWQaseSampleSite, ViewsOfPathsAndTags) {
  WCM_Status status;
  const std::string inside = view_root("bob_base") + "/sample";
  EXPECT_TRUE(WQW_WQase::is_snapshot_path(inside.c_str(), status));
  EXPECT_EQ(status.status(), 0);
  // True is therefore an answer only while the status is 0; a caller that looks at the result
  // alone would take a path outside every view for a snapshot path.
  EXPECT_TRUE(WQW_WQase::is_snapshot_path(home_.c_str(), status)) << "a failing check answers true";
  EXPECT_EQ(status.status(), 1002);
  EXPECT_STREQ(status.text(), "The internal operation \"cmd_utl_get_view_info\" failed.\n");

  char root[1024];
  const char* rest = nullptr;
  WCM_Status split;
  WQW_WQase::split_view_vob_pname(inside.c_str(), root, &rest, split);
  EXPECT_EQ(split.status(), 0);
  EXPECT_EQ(std::string(root), view_root("bob_base"));
  // The rest keeps its leading slash, so the root followed by the rest gives the full path again.
  EXPECT_STREQ(rest, "/sample");
  WQW_WQase::split_view_vob_pname(home_.c_str(), root, &rest, split);
  EXPECT_EQ(split.status(), 1072) << "outside every copy area";

  char vob_root[1024];
  WCM_Status vob;
  // With an empty view root the path is a full one, and so is the result: "<root>/sample/src" is
  // cut to "<root>/sample".
  facade_.get_vob_root("", (inside + "/src").c_str(), vob_root, vob);
  EXPECT_EQ(vob.status(), 0) << vob.text();
  EXPECT_EQ(std::string(vob_root), view_root("bob_base") + "/sample");
  // With a view root given, the path is relative to it and may use backslashes; the result is then
  // relative too, with forward slashes: "\sample\src" gives "/sample".
  facade_.get_vob_root(view_root("bob_base").c_str(), "\\sample\\src", vob_root, vob);
  EXPECT_STREQ(vob_root, "/sample");

  WCM_Status end;
  facade_.end_view("bob_base", true, end);
  EXPECT_EQ(end.status(), 0);
  facade_.end_view("nobody", true, end);
  EXPECT_EQ(end.status(), 1002);
  EXPECT_STREQ(end.text(), "Unable to determine the configuration of view \"nobody\": Not found\n");

  WCM_Status sync;
  EXPECT_TRUE(facade_.view_cspec_in_sync("bob_base", pool_, sync)) << "a base view is always in sync";
  EXPECT_EQ(sync.status(), 0);
}

// get_view_pname joins a client's relative path to the root of its copy area and refuses whatever
// would lead out of it, whether by ".." steps or through a symbolic link.
TEST_F(WqwWQaseSampleSite, ClientPathsStayInsideTheirCopyArea) {
  const std::string root = view_root("bob_base");
  const std::string outside = home_ + "/outside";
  fs::create_directories(outside);
  fs::create_symlink(outside, root + "/link");
  fs::create_directories(root + "/sample/dir");
  // The counterpart of "link": a symbolic link whose target lies inside the copy area, which has
  // to stay usable.
  fs::create_symlink(root + "/sample", root + "/inner");
  // The accepted rows show that the target need not exist, that a leading separator is not
  // doubled, that dots within a name ("a..b", "..c") are no parent step, and that "inner" stays in
  // the result unresolved. Among the refused rows, "link" fails even as the last part of the path,
  // and a path with a zero byte inside fails as a whole.
  struct Case {
    std::string relative;
    bool accepted;
    std::string joined;
  } cases[] = {
      {"a/b", true, root + "/a/b"},
      {"\\sample\\dir", true, root + "/sample/dir"},
      {"inner/dir/new", true, root + "/inner/dir/new"},
      {"a..b/..c", true, root + "/a..b/..c"},
      {"../x", false, ""},
      {"a/../../x", false, ""},
      {"sample\\..\\..\\x", false, ""},
      {"link/x", false, ""},
      {"link", false, ""},
      {std::string("a\0b", 3), false, ""},
  };
  for (const Case& c : cases) {
    // The buffer starts with a text so that a refusal is seen to empty it and not merely to leave
    // it alone.
    char out[1024] = "unchanged";
    WCM_Status status;
    // The length is passed apart from the data because the row with the zero byte would otherwise
    // end after its first character and look like the plain name "a".
    const bool ok =
        WQW_WQase::get_view_pname(root.c_str(), c.relative.data(), c.relative.size(), out, status);
    EXPECT_EQ(ok, c.accepted) << c.relative;
    EXPECT_EQ(std::string(out), c.joined) << c.relative;
    if (!c.accepted) {
      EXPECT_EQ(status.status(), 1072) << c.relative;
      // The message is an ordinary C text, so c_str() cuts the expected name at the zero byte too:
      // for the three bytes of that row it names only "a".
      EXPECT_EQ(std::string(status.text()),
                "An invalid argument was used for \"" + std::string(c.relative.c_str()) + "\"\n");
    }
  }
  EXPECT_TRUE(fs::is_empty(outside)) << "nothing touched outside";
  ws_handle_t handle = nullptr;
  EXPECT_EQ(ws_get_handle((root + "/link/x").c_str(), 1, &handle), 1072) << "the stand-in refuses it too";
  EXPECT_EQ(ws_get_handle((root + "/inner/dir").c_str(), 1, &handle), 0);
  // A handle obtained from ws_get_handle belongs to the caller and has to be given back; the
  // refused call above gave none to free.
  ws_free_handle(handle);
  WCM_Status status;
  // Because a failing check may answer true, the result counts only together with the status. The
  // line accepts either answer as long as it does not come with success.
  EXPECT_FALSE(WQW_WQase::is_snapshot_path((root + "/link/x").c_str(), status) && status.is_ok());
  EXPECT_EQ(status.status(), 1072);

  char stripped[1024];
  // strip_viewroot shortens the text in place, so it works on a writable copy.
  std::strcpy(stripped, (root + "/sample/dir").c_str());
  WQW_WQase::strip_viewroot(root.c_str(), stripped);
  EXPECT_STREQ(stripped, "/sample/dir");
}

// The response of a request method: its "RpcResult" part (empty when none) and its "Status" part.
struct Response {
  std::string result;
  std::string status_part;
};

// Cuts a multipart answer by its markers. Each part starts at its Content-ID header and ends
// before the boundary line that follows it. For the result, that is the last "\r\n--" before the
// Status part, or the closing one if there is no Status part; for the status it is the last one in
// the answer.
Response split_response(const std::string& bytes) {
  Response r;
  const size_t result = bytes.find("Content-ID: RpcResult\r\n");
  const size_t status = bytes.find("Content-ID: Status\r\n");
  if (result != std::string::npos) {
    r.result = bytes.substr(result, bytes.rfind("\r\n--", status) - result);
  }
  if (status != std::string::npos) {
    r.status_part = bytes.substr(status, bytes.rfind("\r\n--") - status);
  }
  return r;
}

// Drives several request methods through one table. They share a shape: arguments come in as
// "Name=value" lines, the answer goes to a stream, and a failure leaves out the result part but
// still sends a status part.
TEST_F(WqwWQaseSampleSite, RequestMethodsAnswerTheirResultPart) {
  const std::string uuid = view_uuid("bob_base");
  vob_vob_h_t vob = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
  tbs_oid_t replica;
  ASSERT_EQ(vob_ob_get_replica_oid(vob, &replica), 0);
  char replica_text[TBS_UUID_DSTR_SIZE];
  tbs_oid_to_dstr(&replica, replica_text);
  const std::string null_oid(32, '0');
  const std::string pid = std::to_string(getpid());

  // Opened once for the whole table: it is what the "update" row starts and ends its load session
  // on.
  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(view_root("bob_base").c_str(), 0, &area), 0);
  struct Case {
    const char* name;
    // The methods have the same signature, so a member pointer lets one loop call each of them.
    void (WQW_WQase::*method)(const char*, std::ostream&, WCM_MemPool&, WCM_Status&);
    std::string args;
    bool update_running;
    std::string result;  // with "<pid>" standing for this process's id
    int status;
  } cases[] = {
      {"scopes", &WQW_WQase::ws_get_scopes_rpc, "ViewUuid=" + uuid + "\n", false,
       "Content-ID: RpcResult\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: 7\r\n\r\nsample\n",
       0},
      {"no update", &WQW_WQase::ws_sync_check_in_progress_rpc, "ViewUuid=" + uuid + "\n", false,
       "Content-ID: RpcResult\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: 0\r\n"
       "HasSyncInProgress: 0\r\n\r\n",
       0},
      {"update", &WQW_WQase::ws_sync_check_in_progress_rpc, "ViewUuid=" + uuid + "\n", true,
       "Content-ID: RpcResult\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: 0\r\n"
       "HasSyncInProgress: 1\r\nStartTime: <time>\r\nWho: bob\r\nPid: <pid>\r\n\r\n",
       0},
      {"null object", &WQW_WQase::oid_to_pname_rpc,
       "ViewUuid=" + uuid + "\nReplicaOid=" + replica_text + "\nFileSystemObjectOid=" + null_oid + "\n",
       false,
       "Content-ID: RpcResult\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: 0\r\n"
       "Pathname: /sample\r\nElementVisible: 1\r\n\r\n",
       0},
      {"no ViewUuid", &WQW_WQase::ws_get_scopes_rpc, "Other=1\n", false, "", 1001},
      {"unknown view", &WQW_WQase::ws_get_scopes_rpc, "ViewUuid=" + std::string(32, '1') + "\n", false, "",
       1002},
  };
  // Set before a session is started, since the "update" row expects the running update to be
  // reported under bob's name.
  act_as("bob");
  for (const Case& c : cases) {
    int session = 0;
    int64_t start = 0;
    if (c.update_running) {
      // The session has to be open while the request runs, or the answer would be
      // "HasSyncInProgress: 0". Its start time is read here because the expected text cannot know
      // it beforehand.
      ASSERT_EQ(view_ws_begin_load_session(area, 0, &session), 0);
      char who[64];
      char pid_text[32];
      ASSERT_EQ(ws_get_load_info(area, 0, &start, nullptr, who, sizeof who, pid_text, sizeof pid_text), 0);
    }
    // Pool, status, stream and facade are new for each row, so no text or code from an earlier
    // request can reach the checks.
    WCM_MemPool pool;
    WCM_Status status;
    std::ostringstream out;
    WQW_WQase facade;
    (facade.*c.method)(c.args.c_str(), out, pool, status);
    // Ended straight after the call so that the session does not run on into the rows that follow.
    if (c.update_running) {
      view_ws_end_load_session(area, session, 0);
    }
    std::string expected = c.result;
    const size_t at_pid = expected.find("<pid>");
    if (at_pid != std::string::npos) {
      expected.replace(at_pid, 5, pid);
    }
    // Filled in from the start time the session reported; 6 is the length of the marker "<time>",
    // as 5 is that of "<pid>".
    const size_t at_time = expected.find("<time>");
    if (at_time != std::string::npos) {
      expected.replace(at_time, 6, std::to_string(start));
    }
    const Response response = split_response(out.str());
    EXPECT_EQ(response.result, expected) << c.name << "\n" << out.str();
    // The line end belongs to the searched text so that the whole number has to match and not just
    // its first digits. The code sent to the client and the one in the caller's status must agree.
    EXPECT_NE(response.status_part.find("Status: " + std::to_string(c.status) + "\r\n"), std::string::npos)
        << c.name << "\n"
        << out.str();
    EXPECT_EQ(status.status(), c.status) << c.name;
    if (std::string(c.name) == "no ViewUuid") {
      EXPECT_NE(response.status_part.find("ViewUuid"), std::string::npos) << "the parser's text is captured\n"
                                                                          << out.str();
    }
  }
  // Freed only after the loop, since the session calls inside it use the handle.
  ws_free_handle(area);
}

TEST_F(WqwWQaseSampleSite, CopyAreaHandleAndIdentityChecks) {
  WCM_Status status;
  {
    // The inner block destroys the object before the status is read, so the 1002 below is what
    // remains after its destructor has run.
    WQW_WsHandle area((home_ + "/nowhere").c_str(), status);
    EXPECT_EQ(area.get(), nullptr);
  }
  EXPECT_EQ(status.status(), 1002);
  // The message does not travel in the status: it is read back through facade_, although the
  // handle object was never given that facade.
  char* messages = facade_.msg_text(WQW_WQase::OUTPUT_ERROR, pool_);
  EXPECT_EQ(text_or_null(messages), "Unable to open view \"" + home_ + "/nowhere\".\n");
  // Clears the stored text, so that the exact comparison for the uuid mismatch further down sees
  // that message alone.
  facade_.clear_msg_text();

  const std::string root = view_root("bob_base");
  WCM_Status same;
  facade_.vrfy_copy_area_uuid(view_uuid("bob_base").c_str(), root.c_str(), same);
  EXPECT_EQ(same.status(), 0);
  facade_.vrfy_copy_area_uuid(std::string(32, '0').c_str(), root.c_str(), same);
  EXPECT_EQ(same.status(), 0) << "a null uuid is not checked";
  WCM_Status other;
  // A real uuid, but that of another view: the check compares the client's uuid with the one of
  // the copy area at the given root.
  facade_.vrfy_copy_area_uuid(view_uuid("alice_Sample_dev").c_str(), root.c_str(), other);
  EXPECT_EQ(other.status(), 1001);
  EXPECT_EQ(text_or_null(facade_.msg_text(WQW_WQase::OUTPUT_ERROR, pool_)),
            "The identity of the client's web view storage does not match the identity of its view \"" +
                root + "\".\n");

  SUM_String area_root(root.c_str());
  WCM_Status scoped;
  EXPECT_TRUE(facade_.is_within_load_rule_scopes("sample/src/a.c", area_root, scoped));
  // False with status 0 is a proper answer, not a failure: bob_base loads "sample", which covers
  // "sample/src/a.c" but not "other/a.c".
  EXPECT_FALSE(facade_.is_within_load_rule_scopes("other/a.c", area_root, scoped));
  EXPECT_EQ(scoped.status(), 0);

  vob_vob_h_t vob = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
  // The braces clear every field; for a branch type selector it is enough to fill in the vob.
  WQW_WQase::VobObjectInfo object{};
  object.vob = vob;
  char selector[1024];
  WCM_Status branch;
  WQW_WQase::get_branch_type_selector(object, "main", selector, branch);
  EXPECT_EQ(branch.status(), 0);
  // The selector is built from the kind, the type name and the tag of the vob: "brtype:", "main",
  // "@" and "\sample".
  EXPECT_STREQ(selector, "brtype:main@\\sample");
}

}  // namespace

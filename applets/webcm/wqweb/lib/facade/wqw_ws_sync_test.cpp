// The copy-area synchronisation in process, over a copy of the sample site: the load preferences each
// setting gives, the reading of sync-fetch and sync-commit requests, load rules made from a fetch's scopes,
// the commit's sections and items, follow-up downloads and the decisions a fetch makes per element.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/facade/wqw_sync_elem_data_source.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_downloads.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_sync_fetch.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/request/wqw_trash_folder.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/sum_string_list.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/view/ws_load.h"

namespace {

using wqweb_test::response_parts;
using wqweb_test::ResponsePart;

// The oid of a record whose element is to be unloaded: it names no next version. commit_of
// compares NextVerOid with it to decide whether an item needs its Dfh and link lines.
const std::string k_null_oid(32, '0');

// Keeps the order of the response, so comparing the list with an expected one checks both which
// parts were sent and their sequence.
std::vector<std::string> ids_of(const std::vector<ResponsePart>& parts) {
  std::vector<std::string> ids;
  for (const ResponsePart& p : parts) ids.push_back(p.header("Content-ID"));
  return ids;
}

// Matches by leaf alone, so of two records with the same leaf in different directories the first
// in the response is returned. The pointer points into `parts`, which must outlive its use; it is
// null when no record has the leaf.
const ResponsePart* record_of(const std::vector<ResponsePart>& parts, const std::string& leaf) {
  for (const ResponsePart& p : parts)
    if (p.header("Content-ID") == "SyncElemInfo" && p.header("Leaf") == leaf) return &p;
  return nullptr;
}

// Each test works on bob's copy area of the bob_base view. The helpers go in at two levels: fetch
// and commit send request text through the facade as a client would, while scopes, set_scopes and
// session_state open the copy area directly to arrange or inspect what the requests left behind.
class WqwWsSync : public wqweb_test::WqwSampleSite {
 protected:
  // The base class comes first, since home_ and the views are its work. TMPDIR is pointed below
  // home_ before any request runs, so cancel markers and gzip copies land where the tests can look
  // for them.
  void SetUp() override {
    WqwSampleSite::SetUp();
    tmp_ = home_ + "/tmp";
    std::filesystem::create_directories(tmp_);
    setenv("TMPDIR", tmp_.c_str(), 1);
    WQW_Config::newInstance(nullptr, false, nullptr, "", 100, nullptr, nullptr, 0, "LF", nullptr, -1, 1);
    // bob synchronises his own view.
    act_as("bob");
    root_ = view_root("bob_base");
    uuid_ = view_uuid("bob_base");
  }
  // TMPDIR belongs to the whole process: left set, it would send a later test's temporary files to
  // this test's folder.
  void TearDown() override {
    unsetenv("TMPDIR");
    WqwSampleSite::TearDown();
  }

  // The lines have a fixed order: the view, the mode, the switches, then the scopes. A caller that
  // passes its own `scopes` has to supply both counts, ScopeCnt and ScopeVerIdsCnt, each followed
  // by its lines, because the defaults are replaced as a whole.
  std::string fetch_args(const std::string& switches,
                         const std::string& scopes = "ScopeCnt=0\nScopeVerIdsCnt=0\n",
                         const std::string& mode = "SyncFromVob") const {
    return "SyncReqBegin\nViewUuid=" + uuid_ + "\nMode=" + mode + "\n" + switches + scopes + "SyncReqEnd\n";
  }
  // A request through the facade: its status and response.
  std::string fetch(const std::string& rpcargs, int& code) {
    WCM_Status status;
    std::ostringstream out;
    facade_.ws_sync_fetch_rpc(rpcargs.c_str(), true, out, pool_, status);
    code = status.status();
    return out.str();
  }
  // The code starts at -1 so that it cannot match an expected status by accident. A mismatch is
  // reported with the raw response but does not stop the test; the parts are returned either way.
  std::vector<ResponsePart> fetch_parts(const std::string& rpcargs, int expected = 0) {
    int code = -1;
    const std::string text = fetch(rpcargs, code);
    EXPECT_EQ(code, expected) << text;
    return response_parts(text);
  }
  std::string commit(const std::string& rpcargs, int& code) {
    WCM_Status status;
    std::ostringstream out;
    facade_.ws_sync_commit_rpc(rpcargs.c_str(), out, pool_, status);
    code = status.status();
    return out.str();
  }
  // Leaves the request open on purpose: the caller appends its Dir, Item and completed sections
  // and has to close with CommitReqEnd itself.
  std::string commit_head(const std::string& session) const {
    return "CommitReqBegin\nViewUuid=" + uuid_ + "\nSessionTimestamp=0\nSessionId=" + session + "\n";
  }
  // The commit of every element of a fetch's records, as its client would send it.
  std::string commit_of(const std::vector<ResponsePart>& parts) const {
    // The first part has to be SyncFetchBegin, which carries the SessionId that ties the commit to
    // its fetch. An empty list must not come here, as front() would then be undefined.
    std::string args = commit_head(parts.front().header("SessionId"));
    for (const ResponsePart& p : parts) {
      const std::string id = p.header("Content-ID");
      // A Dir section holds for the items after it, just as a SyncDirContext holds for the records
      // after it, so copying both in response order keeps each leaf in its own directory.
      if (id == "SyncDirContext") args += "Dir\nPname=" + p.header("Pname") + "\nDirEnd\n";
      // Contents parts and the begin and end parts have no counterpart in the commit and are
      // passed over.
      if (id != "SyncElemInfo") continue;
      args += "Item\nLeaf=" + p.header("Leaf") + "\nNextVerOid=" + p.header("NextVerOid") + "\n";
      // An unload ends after its null oid: the commit reader expects ItemEnd there and refuses a
      // Dfh. A loaded element goes on with its Dfh and link flag, and a symbolic link also with
      // its target.
      if (p.header("NextVerOid") != k_null_oid) {
        args += "Dfh=" + p.header("NextVerDfh") + "\nNextVerIsSlink=" + p.header("NextVerIsSlink") + "\n";
        if (p.header("NextVerIsSlink") == "1")
          args += "SlinkTgtDfh=" + p.header("NextVerSlinkTgtDfh") +
                  "\nSlinkTgtLeaf=" + p.header("NextVerSlinkTgtLeaf") + "\n";
      }
      args += "ItemEnd\n";
    }
    // The completed section tells the server that the client applied everything, and WasFullSync=1
    // that the fetch covered the whole copy area.
    return args + "SyncCompletedBegin\nWasFullSync=1\nCompletedOK=1\nSyncCompletedEnd\nCommitReqEnd\n";
  }
  // A full fetch whose every element the client applied and committed.
  void hold_everything() {
    // Tests call this when the client must already hold the site's elements, so that a later fetch
    // reports differences only. The ASSERT lines leave this helper but not the calling test, which
    // goes on with the failure recorded.
    const std::vector<ResponsePart> parts = fetch_parts(fetch_args(switches()));
    ASSERT_FALSE(parts.empty());
    int code = -1;
    const std::string text = commit(commit_of(parts), code);
    ASSERT_EQ(code, 0) << text;
  }
  // The arguments are positional: switches(true) asks for a preview, switches(false, true) for
  // load rules made from the scopes. AbortInprogressSync is 0 in every result.
  static std::string switches(bool preview = false, bool auto_rules = false, bool defer = false) {
    return std::string("Preview=") + (preview ? "1" : "0") + "\nAutoLoadRuleGen=" + (auto_rules ? "1" : "0") +
           "\nDeferLoad=" + (defer ? "1" : "0") + "\nAbortInprogressSync=0\n";
  }
  // Reads the load rules through a handle of its own, so it sees what is stored and not what an
  // earlier handle remembers. The names are copied into strings before ws_free_scopes releases the
  // library's list. If the call fails, the null list with count 0 gives an empty vector.
  std::vector<std::string> scopes() {
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    char** list = nullptr;
    int count = 0;
    EXPECT_EQ(ws_get_scopes(area, &list, &count), 0);
    std::vector<std::string> out(list, list + count);
    ws_free_scopes(list, count);
    ws_free_handle(area);
    return out;
  }
  // Replaces the whole rule list rather than adding to it, so a test's starting rules do not
  // depend on what an earlier fetch left.
  void set_scopes(std::vector<const char*> list) {
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    ASSERT_EQ(ws_replace_scopes(area, list.data(), static_cast<int>(list.size()), 1), 0);
    ws_free_handle(area);
  }
  // Returns the session's state, or the library's error code negated, so that a failed lookup
  // shows up in the comparison with its code. The session has to be a decimal number, as
  // std::stoul throws on other text.
  int session_state(const std::string& session) {
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    int state = -1;
    const int code = ws_get_load_session_state(area, static_cast<uint32_t>(std::stoul(session)), &state);
    ws_free_handle(area);
    return code != 0 ? -code : state;
  }
  // Returns the whole log, or an empty string when no log exists yet. Entries of earlier requests
  // in the same test are still in it, so callers search for a phrase instead of comparing the
  // text.
  std::string internal_errors() const {
    std::ifstream in(home_ + "/log/internal_errors.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // root_ and uuid_ stand for bob_base; a test that touches another view asks view_root or
  // view_uuid for it.
  std::string tmp_, root_, uuid_;
};

// Contents from the threshold on (1 KiB here) travel as a gzip copy: a new owner-only file that goes with the
// part's source, also when the compression fails half-way. It is made in the process's trash folder, which
// the next server's start sweeps when this one ends at once, never loose in the temporary folder.
TEST_F(WqwWsSync, AGzipCopyIsOwnerOnlyAndGoesWithItsSource) {
  // The trash folder belongs to the process and not to the test, so it is emptied before the files
  // are counted and again at the end.
  WQW_TrashFolder::empty();
  // 1024 and 1023 bytes lie on either side of the threshold: the first is compressed, the second
  // is sent as it is. Each stream is a temporary that closes at the end of its statement, so the
  // file is complete before a source opens it.
  const std::string big = home_ + "/big", small = home_ + "/small";
  std::ofstream(big) << std::string(1024, 'b');
  std::ofstream(small) << std::string(1023, 's');
  // The files below the temporary folder.
  auto temporary = [&] {
    // Folders are left out because the trash folder itself may remain after its files are gone;
    // only files count as leftovers.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp_))
      if (!entry.is_directory()) names.push_back(entry.path().string());
    return names;
  };
  {
    // The braces bound the source's life: the copy is examined while the source exists, and the
    // check after the closing brace finds it removed.
    SyncElemDataSource source(big.c_str(), 1024, true);
    EXPECT_STREQ(source.content_type(), "application/x-gzip");
    const std::vector<std::string> made = temporary();
    ASSERT_EQ(made.size(), 1u);
    // rfind with position 0 is a starts-with test: it gives 0 when the name begins with the prefix
    // and npos otherwise.
    EXPECT_EQ(std::filesystem::path(made[0]).filename().string().rfind("WQW_WsSyncFetch", 0), 0u) << made[0];
    const std::filesystem::path folder = std::filesystem::path(made[0]).parent_path();
    EXPECT_EQ(folder.parent_path(), std::filesystem::path(tmp_)) << made[0];
    // The process id in the folder's name tells one process's trash from another's.
    EXPECT_EQ(folder.filename().string().rfind(k_wqw_trash_folder_prefix + std::to_string(getpid()) + "_", 0),
              0u)
        << made[0];
    struct stat st;
    // lstat looks at the entry itself, so a link to a file with the right mode would not pass for
    // an owner-only file.
    ASSERT_EQ(lstat(made[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The length is that of the gzip copy, not the 1024 bytes given to the constructor; a part
    // announcing the original size would not match its body.
    EXPECT_EQ(source.length(), st.st_size);
    ASSERT_TRUE(source.open());
    std::string gzip(static_cast<size_t>(source.length()), '\0');
    source.stream()->read(&gzip[0], source.length());
    EXPECT_EQ(gzip.compare(0, 2, "\x1f\x8b"), 0) << "a gzip member";
  }
  EXPECT_EQ(temporary(), std::vector<std::string>{});
  // `path` is a reference, so the strings `big` and `small` have to outlive the table, as they do
  // here.
  struct Case {
    const char* what;
    const std::string& path;
    int64_t size;
    bool accepted;
  } plain[] = {
      {"one byte below the threshold", small, 1023, true},
      {"not accepted by the client", big, 1024, false},
  };
  for (const Case& c : plain) {
    SyncElemDataSource source(c.path.c_str(), c.size, c.accepted);
    EXPECT_STREQ(source.content_type(), "application/octet-stream") << c.what;
    EXPECT_EQ(source.length(), c.size) << c.what;
    EXPECT_EQ(temporary(), std::vector<std::string>{}) << c.what;
  }
  // Makes the named compression call fail. The source then falls back to the plain file, and the
  // half-made copy must be gone even while the source still exists.
  setenv("VCSTORE_FAIL", "wqgzip_file_compress", 1);
  {
    SyncElemDataSource source(big.c_str(), 1024, true);
    EXPECT_STREQ(source.content_type(), "application/octet-stream")
        << "the file itself when compression fails";
    EXPECT_EQ(temporary(), std::vector<std::string>{});
  }
  // Only EXPECT checks stand between setting and unsetting the variable, so this line is reached
  // after a failed check too and later tests compress normally.
  unsetenv("VCSTORE_FAIL");
  WQW_TrashFolder::empty();
}

// The rows can be read as differences. A preview turns 0x4C0400 into 0x2C0400, putting 0x200000 in
// place of 0x400000; scopes then add 0x100000, giving 0x3C0400. Removed scopes add 0x1000000. Full
// unload records drop 0x400, which is why the last row ends in 0x00A where the checkout's ends in
// 0x40A. Modes 2 to 5 run as mode 1 with 0x2 added.
TEST_F(WqwWsSync, LoadPreferencesFollowTheModeAndTheSettings) {
  struct Case {
    const char* what;
    int mode;
    bool preview, defer, abort, full_unloads, scopes, removed;
    uint32_t value;
  } cases[] = {
      {"from the repository", 0, false, false, false, false, false, false, 0x4C0400},
      {"a preview", 0, true, false, false, false, false, false, 0x2C0400},
      {"a preview of scopes", 0, true, false, false, false, true, false, 0x3C0400},
      {"deferred, with scopes", 0, false, true, false, false, true, false, 0x2C0400},
      {"with removed scopes", 0, false, false, false, false, false, true, 0x14C0400},
      {"taking over, full unload records", 0, false, false, true, true, false, false, 0x4C1000},
      {"from the view", 1, false, false, false, false, false, false, 0x1880408},
      {"from the view, scopes, deferred", 1, false, true, false, false, true, false, 0x1380408},
      {"a checkout's follow-up", 2, false, false, false, false, true, false, 0x198040A},
      {"an element creation's, deferred", 5, false, true, false, true, true, false, 0x138000A},
  };
  // The same array serves as scopes and as removed scopes; the counts of 0 or 1 passed below
  // decide which of the two a case has.
  const char* scope[] = {"sample/src/hello.c"};
  for (const Case& c : cases) {
    // Every case gets its own objects because the setters only switch settings on and none
    // switches one off. The fetch is declared last and therefore destroyed first, while the
    // response and status it refers to still exist. It is never run: only its preferences are
    // read.
    WCM_Status status;
    std::ostringstream out;
    WQW_RpcResponse response(&pool_, &status, out, &facade_);
    WQW_WsSyncFetch fetch(&facade_, c.mode, root_.c_str(), false, response, pool_, status);
    if (c.preview) fetch.set_preview();
    if (c.defer) fetch.set_defer_load();
    if (c.abort) fetch.set_abort_in_progress_sync();
    if (c.full_unloads) fetch.set_full_unload_records();
    fetch.set_scopes_and_ver_ids(scope, c.scopes ? 1 : 0, scope, c.removed ? 1 : 0);
    EXPECT_EQ(fetch.load_preferences(status), c.value)
        << c.what << std::hex << " 0x" << fetch.load_preferences(status);
    EXPECT_EQ(status.status(), 0) << c.what;
  }
  WCM_Status status;
  std::ostringstream out;
  WQW_RpcResponse response(&pool_, &status, out, &facade_);
  // 7 lies outside SyncMode. The follow-up modes 2 to 5 do not end here, since they have become
  // mode 1 by the time the preferences are worked out.
  WQW_WsSyncFetch odd(&facade_, 7, root_.c_str(), false, response, pool_, status);
  odd.load_preferences(status);
  EXPECT_EQ(status.status(), 1001);
  EXPECT_NE(internal_errors().find("sync mode \"7\"."), std::string::npos) << internal_errors();
}

TEST_F(WqwWsSync, ARequestIsReadWholeBeforeAnyPartIsWritten) {
  // An empty `text` is found in any body, so those rows rest on the code and on the general
  // sentence checked for every row. For the mismatched counts and the unknown mode, the detail is
  // looked up in the internal error log after the loop.
  struct Case {
    const char* what;
    std::string rpcargs;
    int code;
    const char* text;  // in the Status part
  } cases[] = {
      {"scope version ids not matching the scopes",
       fetch_args(switches(),
                  "ScopeCnt=3\nScope=sample\nScope=sample/src\nScope=sample/docs\nScopeVerIdsCnt=2\n"
                  "ScopeVerId=a\nScopeVerId=b\n"),
       1001, ""},
      {"a negative scope count", fetch_args(switches(), "ScopeCnt=-1\nScopeVerIdsCnt=0\n"), 1001,
       "An invalid argument was used for \"ScopeCnt\""},
      {"more scopes than lines",
       fetch_args(switches(), "ScopeCnt=2000000000\nScope=sample\nScopeVerIdsCnt=0\n"), 1001,
       "An invalid argument was used for \"ScopeCnt\""},
      {"a negative version id count", fetch_args(switches(), "ScopeCnt=0\nScopeVerIdsCnt=-5\n"), 1001,
       "An invalid argument was used for \"ScopeVerIdsCnt\""},
      {"an unknown mode", fetch_args(switches(), "ScopeCnt=0\nScopeVerIdsCnt=0\n", "SyncFromSpace"), 1001,
       ""},
      {"a scope leaving the view", fetch_args(switches(), "ScopeCnt=1\nScope=../../vobs\nScopeVerIdsCnt=0\n"),
       1072, "An invalid argument was used"},
      {"no SyncReqBegin", "ViewUuid=" + uuid_ + "\n", 1001, "Expected arg \"SyncReqBegin\""},
      {"a view that is none", "SyncReqBegin\nViewUuid=nonsense\n", 1072, ""},
  };
  for (const Case& c : cases) {
    int code = -1;
    const std::string text = fetch(c.rpcargs, code);
    EXPECT_EQ(code, c.code) << c.what;
    const std::vector<ResponsePart> parts = response_parts(text);
    // One part means that the Status part stands alone: had SyncFetchBegin gone out before the
    // request was read to its end, there would be two. The ASSERT also guards the parts[0]
    // accesses below.
    ASSERT_EQ(parts.size(), 1u) << c.what << text;
    EXPECT_NE(parts[0].body.find(c.text), std::string::npos) << c.what << parts[0].body;
    EXPECT_NE(
        parts[0].body.find("Problems were encountered while retrieving view synchronization information and "
                           "data.\n"),
        std::string::npos)
        << c.what << parts[0].body;
  }
  EXPECT_NE(internal_errors().find("n_scope_verids != n_scopes."), std::string::npos);
  EXPECT_NE(internal_errors().find("sync mode \"SyncFromSpace\"."), std::string::npos);

  // A request without CommitLoopback reads as one whose value is 0.
  const std::string with = fetch_args(switches(true) + "CommitLoopback=0\n");
  const std::vector<ResponsePart> a = fetch_parts(fetch_args(switches(true)));
  const std::vector<ResponsePart> b = fetch_parts(with);
  ASSERT_EQ(ids_of(a), ids_of(b));
  // Part 0 is left out because SyncFetchBegin carries the session's own id and timestamp, which
  // differ from one fetch to the next.
  for (size_t i = 1; i < a.size(); ++i) EXPECT_EQ(a[i].headers, b[i].headers) << i;
  EXPECT_EQ(a.front().header("LoadedElemCnt"), "8") << "the whole copy area, which has loaded elements";
}

// A requested scope under an existing rule changes nothing: with "sample" in place, "sample/src"
// leaves {"sample"}. A scope above existing rules takes their place, so "sample" replaces both
// "sample/src" and "sample/docs". One that is neither is appended, and the comparison also fixes
// the order.
TEST_F(WqwWsSync, AutoLoadRuleGenAddsUncoveredScopesAndReplacesCoveredRules) {
  struct Case {
    std::vector<const char*> before;
    const char* requested;
    std::vector<std::string> after;
  } cases[] = {
      {{"sample"}, "sample/src", {"sample"}},
      {{"sample/src", "sample/docs"}, "sample", {"sample"}},
      {{"sample/src"}, "sample/docs", {"sample/src", "sample/docs"}},
      {{"sample/src", "sample/docs"}, "sample/docs/guide.txt", {"sample/src", "sample/docs"}},
  };
  for (const Case& c : cases) {
    // Sets the rules afresh for each case, since the fetch of the case before may have rewritten
    // them.
    set_scopes(c.before);
    fetch_parts(fetch_args(switches(false, true),
                           std::string("ScopeCnt=1\nScope=") + c.requested + "\nScopeVerIdsCnt=0\n"));
    EXPECT_EQ(scopes(), c.after) << c.requested;
  }
  // A preview makes no rules.
  set_scopes({"sample/src"});
  fetch_parts(fetch_args(switches(true, true), "ScopeCnt=1\nScope=sample/docs\nScopeVerIdsCnt=0\n"));
  EXPECT_EQ(scopes(), std::vector<std::string>{"sample/src"});
}

TEST_F(WqwWsSync, CommitSectionsAndTheirItems) {
  int code = -1;
  // SyncCancel with the value 0 still asks for the cancel; without a completed section the marker stays.
  std::string text = commit(commit_head("4242") + "SyncCancel=0\nCommitReqEnd\n", code);
  EXPECT_EQ(code, 0) << text;
  EXPECT_TRUE(std::filesystem::exists(tmp_ + "/wqrc_cancel_4242"));
  // No fetch handed out session 4242: the commit alone is enough to have it recorded, and it stays
  // uncompleted until a completed section arrives.
  EXPECT_EQ(session_state("4242"), WS_SESSION_NOT_COMPLETED) << "an empty session, not completed";
  // The same session again, this time without SyncCancel, so that the removal of the marker can
  // only come from the completed section.
  text = commit(commit_head("4242") +
                    "SyncCompletedBegin\nWasFullSync=0\nCompletedOK=1\nSyncCompletedEnd\n"
                    "CommitReqEnd\n",
                code);
  EXPECT_EQ(code, 0) << text;
  EXPECT_FALSE(std::filesystem::exists(tmp_ + "/wqrc_cancel_4242")) << "a completed section removes it";
  EXPECT_EQ(session_state("4242"), WS_SESSION_COMPLETED);

  // An item before any Dir is unloaded by its leaf alone; a null oid needs no Dfh. (In a view without
  // checkouts, its owner's: the copy area's own names go too.)
  act_as("admin");
  // The head is spelled out because commit_head writes bob's view, and this commit goes to
  // Sample_Integration. With no Dir before it, the leaf "sample" is taken at the copy-area root.
  text = commit("CommitReqBegin\nViewUuid=" + view_uuid("Sample_Integration") +
                    "\nSessionTimestamp=0\nSessionId=7\nItem\nLeaf=sample\nNextVerOid=" + k_null_oid +
                    "\nItemEnd\nCommitReqEnd\n",
                code);
  // Back to bob before anything else runs, because the commits below go to his view again.
  act_as("bob");
  EXPECT_EQ(code, 0) << text;
  EXPECT_FALSE(std::filesystem::exists(view_root("Sample_Integration") + "/sample"));

  const std::string good = "Item\nLeaf=README\nNextVerOid=" + k_null_oid + "\nItemEnd\n";
  // The oid is well formed, 32 hexadecimal digits, so it passes the reader and the item fails only
  // when it is committed. The "xyz" case below fails earlier, at the conversion.
  const std::string bad =
      "Item\nLeaf=hello.c\nNextVerOid=0123456789abcdef0123456789abcdef\nDfh=" + k_null_oid +
      ",0,0,0,0,0\nNextVerIsSlink=0\nItemEnd\n";
  // The order of the items decides the reply. With the failing item last, the commit ends with
  // that item's own code, 1072, and names it; with a good item after it, the code is 1001 with the
  // general sentence. The directory sent as sample/src appears in the message as sample\src.
  struct Case {
    const char* what;
    std::string body;
    int code;
    const char* text;
  } cases[] = {
      {"the last item failing",
       "Dir\nPname=sample\nDirEnd\n" + good + "Dir\nPname=sample/src\nDirEnd\n" + bad + "CommitReqEnd\n",
       1072, "Unable to commit item \"sample\\src\" \"hello.c\""},
      {"an earlier item failing",
       "Dir\nPname=sample/src\nDirEnd\n" + bad + "Dir\nPname=sample\nDirEnd\n" + good + "CommitReqEnd\n",
       1001, "Problems were encountered while committing changes to the view's configuration.\n"},
      {"a Dfh after a null oid",
       "Item\nLeaf=x\nNextVerOid=" + k_null_oid + "\nDfh=a\nItemEnd\nCommitReqEnd\n", 1001,
       "Expected arg \"ItemEnd\".  Got arg \"Dfh\""},
      {"an unknown section", "Bogus=1\nCommitReqEnd\n", 1001,
       "Malformed Sync Commit request.  Unrecognized arg \"Bogus\".\n"},
      {"an oid that is none", "Item\nLeaf=x\nNextVerOid=xyz\nItemEnd\nCommitReqEnd\n", 1072,
       "unable to convert \"xyz\""},
      {"no end", "Dir\nPname=sample\nDirEnd\n", 1001, "premature end of arg list"},
  };
  for (const Case& c : cases) {
    // commit_head leaves the request open, so each body brings its own CommitReqEnd; the "no end"
    // case omits it to reach the end of the arguments too early.
    text = commit(commit_head("9") + c.body, code);
    EXPECT_EQ(code, c.code) << c.what << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.what << text;
  }
}

TEST_F(WqwWsSync, FollowUpsSendTheElementWithoutSessionParts) {
  // bob's view holds src/Makefile checked out; its file there has changed.
  {
    const std::string file = root_ + "/sample/src/Makefile";
    // Writes 19 bytes, the size NextVerSize has to show below: a checked-out element is described
    // by the view's file and not by the version it came from.
    std::ofstream(file, std::ios::trunc) << "edited in the view\n";
  }
  // `out` and its status are declared outside the block, so they outlive the response and the text
  // is read only after the response has finished with it.
  std::ostringstream out;
  WCM_Status response_status;
  {
    WQW_RpcResponse response(&pool_, &response_status, out, &facade_);
    // Separate from the response's own status: it tells how each download ended, and has to be 0
    // after every one of them.
    WCM_Status status;
    download_checkout_state(&facade_, root_.c_str(), "sample/src/Makefile", nullptr, true, false, response,
                            pool_, status);
    EXPECT_EQ(status.status(), 0) << status.text();
    download_uncheckout_state(&facade_, root_.c_str(), "sample/README", false, false, response, pool_,
                              status);
    EXPECT_EQ(status.status(), 0) << status.text();
    const std::string data = home_ + "/data";
    // The text differs from what the view has for guide.txt, so the last check can tell that the
    // data file was sent in its place.
    std::ofstream(data) << "the data file\n";
    download_mkelem_state(&facade_, root_.c_str(), "sample/docs/guide.txt", data.c_str(), true, 0, false,
                          false, response, pool_, status);
    EXPECT_EQ(status.status(), 0) << status.text();
    download_checkin_state(&facade_, root_.c_str(), "sample/nothing.c", true, false, response, pool_, status);
    EXPECT_EQ(status.status(), 0) << "a path the view does not hold sends nothing";
  }
  const std::vector<ResponsePart> parts = response_parts(out.str());
  // By position, parts 0 to 2 are the checkout, 3 and 4 the uncheckout, which sends no contents,
  // and 5 to 7 the element creation; the check-in adds nothing. This is why the contents are
  // looked up at parts[2] and parts[7].
  EXPECT_EQ(ids_of(parts), (std::vector<std::string>{"SyncDirContext", "SyncElemInfo", "SyncElemData",
                                                     "SyncDirContext", "SyncElemInfo", "SyncDirContext",
                                                     "SyncElemInfo", "SyncElemData", "Status"}))
      << out.str();
  const ResponsePart* makefile = record_of(parts, "Makefile");
  ASSERT_NE(makefile, nullptr);
  EXPECT_EQ(makefile->header("NextVerCspecRule"), "CHECKEDOUT");
  EXPECT_EQ(makefile->header("NextVerCheckedOut"), "1");
  EXPECT_EQ(makefile->header("NextVerIsUnfrozenCheckOut"), "1");
  EXPECT_EQ(makefile->header("NextVerId"), "/trunk/1") << "the version the checkout was made from";
  EXPECT_EQ(makefile->header("NextVerSize"), "19") << "the view's file";
  EXPECT_EQ(parts[2].body, "edited in the view\n");
  EXPECT_EQ(record_of(parts, "README")->header("NextVerCspecRule"), "select * latest /trunk");
  EXPECT_EQ(parts[7].body, "the data file\n");
}

TEST_F(WqwWsSync, RemovedScopesUnloadTheirElementsAndNothingElse) {
  // The client has to hold the elements first: what it does not have, it need not be told to
  // unload.
  hold_everything();
  // The new rules leave out sample/docs but still cover the rest of what the client holds, so only
  // that folder's elements may appear in the response.
  set_scopes({"sample/src", "sample/README"});
  std::ostringstream out;
  WCM_Status response_status;
  {
    WQW_RpcResponse response(&pool_, &response_status, out, &facade_);
    WCM_Status status;
    // Mode 0 in the follow-up constructor runs as it is, with its session parts. The request form
    // cannot be used here, as removed scopes are given through a setter.
    WQW_WsSyncFetch fetch(&facade_, WQW_WsSyncFetch::SYNC_FROM_VOB, root_.c_str(), false, response, pool_,
                          status);
    const char* removed[] = {"sample/docs"};
    fetch.set_scopes_and_ver_ids(nullptr, 0, removed, 1);
    fetch.run(status);
    EXPECT_EQ(status.status(), 0) << status.text();
  }
  const std::vector<ResponsePart> parts = response_parts(out.str());
  std::vector<std::string> records;
  // ShortRec is 1 because set_full_unload_records was not called; the full record would take its
  // place otherwise.
  for (const ResponsePart& p : parts)
    if (p.header("Content-ID") == "SyncElemInfo")
      records.push_back(p.header("Leaf") + " " + p.header("ShortRec"));
  // Unloaded deepest first: a folder's names go before the folder.
  EXPECT_EQ(records, (std::vector<std::string>{"guide.txt 1", "docs 1"})) << out.str();
}

// Going back to the copy-area root announces it as any directory, with no repository root: its elements are
// sent all the same.
TEST_F(WqwWsSync, ReturningToTheRootAnnouncesItWithoutARepository) {
  // The deeper scope comes first on purpose: hello.c makes sample/src the announced directory, and
  // "sample" itself lies in the root, so the walk has to go back up.
  const std::vector<ResponsePart> parts = fetch_parts(
      fetch_args(switches(true), "ScopeCnt=2\nScope=sample/src/hello.c\nScope=sample\nScopeVerIdsCnt=0\n"));
  // Directories and records go into one list, so that the comparison shows which directory each
  // leaf was announced under.
  std::vector<std::string> seen;
  for (const ResponsePart& p : parts) {
    const std::string id = p.header("Content-ID");
    if (id == "SyncDirContext") seen.push_back("dir " + p.header("Pname") + " " + p.header("VobRoot"));
    if (id == "SyncElemInfo") seen.push_back(p.header("Leaf"));
  }
  // Guards begin() + 4 below, which would run past the end of a shorter list.
  ASSERT_GE(seen.size(), 4u);
  // "dir  " with its two spaces is the root: both Pname and VobRoot are empty. Only the first four
  // entries are compared, as the elements below "sample" that follow do not matter here.
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4),
            (std::vector<std::string>{"dir sample/src \\sample", "hello.c", "dir  ", "sample"}));
}

TEST_F(WqwWsSync, ARecordNamesAVersionTheClientHoldsThatIsGone) {
  hold_everything();
  {
    // The row is changed behind the library's back, so the site's lock is held from opening the
    // handle until it is freed.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    // Written straight into the table because a commit cannot produce this state:
    // CommitSectionsAndTheirItems shows an item with this oid being refused. The table keeps the
    // oid with dots and colons; without them it is the 32 digits the record sends as PrevVerOid.
    vcstore::SqliteStmt(vcstore::ws_area_db(area).handle(),
                        "UPDATE synced SET version_oid = '01234567.89abcdef.0123.45:67:89:ab:cd:ef' "
                        "WHERE path = 'sample/README'")
        .run();
    ws_free_handle(area);
  }
  const std::vector<ResponsePart> parts = fetch_parts(fetch_args(switches()));
  std::vector<std::string> leaves;
  for (const ResponsePart& p : parts)
    if (p.header("Content-ID") == "SyncElemInfo") leaves.push_back(p.header("Leaf"));
  // One leaf is enough to show that nothing else is sent again: all other elements still match
  // what hold_everything committed.
  EXPECT_EQ(leaves, std::vector<std::string>{"README"}) << "a checked-out file the client holds stays";
  const ResponsePart* readme = record_of(parts, "README");
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->header("PrevVerId"), "<version no longer exists>");
  EXPECT_EQ(readme->header("PrevVerOid"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(readme->header("NextVerId"), "/trunk/1");
}

}  // namespace

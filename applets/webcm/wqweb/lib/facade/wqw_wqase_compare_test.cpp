// The facade's comparison and merge methods over a copy of the sample site, in bob's view bob_base:
// "sample/src/hello.c" has /trunk/0 (empty) to /trunk/3, /trunk/dev/1 from /trunk/1, merged into /trunk/3.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

// Common ground of the tests below: user bob, the root of his view and the full path of hello.c.
// Tests use the full path to check files and versions, and view-relative names where a request
// from a client is imitated.
class WqwWQaseCompare : public wqweb_test::WqwSampleSite {
 protected:
  void SetUp() override {
    // The base class comes first, because the user and the view looked up next belong to the site
    // it sets up.
    WqwSampleSite::SetUp();
    act_as("bob");
    root_ = view_root("bob_base");
    hello_ = root_ + "/sample/src/hello.c";
  }
  // Resolves a path to its version id for the checks on merge arrows. A failure is recorded with
  // the name, but the test goes on.
  static vob_dbid_t version(const std::string& name) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    EXPECT_EQ(vob_resolve_vob_obj(name.c_str(), 0, 0, &vob, &dbid), 0) << name;
    return dbid;
  }
  std::string root_, hello_;
};

TEST_F(WqwWQaseCompare, AncestorsAndPredecessorsAreVersionExtendedPaths) {
  struct Case {
    const char* first;
    const char* second;  // NULL: the predecessor of the first
    int code;
    const char* answer;  // the version id of the answer, or a text the status holds
  } cases[] = {
      {"/trunk/dev/1", "/trunk/2", 0, "/trunk/1"},
      {"/trunk/dev/1", "/trunk/3", 0, "/trunk/dev/1"},
      {"/trunk/2", nullptr, 0, "/trunk/1"},
      {"/trunk/dev/0", nullptr, 0, "/trunk/1"},
      {"/trunk/0", nullptr, 1001, "There is no predecessor for this version"},
      {"/trunk/9", nullptr, 1002, ""},
  };
  for (const Case& c : cases) {
    char first[1024];
    char second[1024];
    char out[1024];
    std::snprintf(first, sizeof first, "%s^^%s", hello_.c_str(), c.first);
    WCM_Status status;
    // The status starts out failed, to show that both methods clear what an earlier call left in
    // it.
    status.set_status(1001);
    if (c.second != nullptr) {
      std::snprintf(second, sizeof second, "%s^^%s", hello_.c_str(), c.second);
      facade_.find_ancestor(first, second, out, status);
    } else {
      facade_.find_predecessor(first, out, status);
    }
    EXPECT_EQ(status.status(), c.code) << c.first;
    if (c.code == 0) {
      EXPECT_EQ(std::string(out), hello_ + "^^" + c.answer) << c.first;
      EXPECT_STREQ(status.text(), "") << c.first;
    } else {
      EXPECT_NE(std::string(status.text()).find(c.answer), std::string::npos) << status.text();
    }
  }
}

TEST_F(WqwWQaseCompare, DiffReturnsTheLibrarysComparisonAndFailuresNameBothSides) {
  char* output = nullptr;
  WCM_Status status;
  facade_.diff(root_.c_str(), "sample/src/hello.c^^/trunk/1", "sample/src/hello.c^^/trunk/2", false, pool_,
               &output, status);
  ASSERT_TRUE(status.is_ok()) << status.text();
  ASSERT_NE(output, nullptr);
  // Searching backwards from position 0 can match at the very start only, so this checks that the
  // output begins with the banner.
  EXPECT_EQ(std::string(output).rfind("****************\n", 0), 0u) << output;
  EXPECT_NE(std::string(output).find("2c2\n"), std::string::npos) << output;
  // The captured output was moved into the result, and none of it is left for the next command.
  EXPECT_EQ(facade_.msg_text(WQW_WQase::OUTPUT_ALL, pool_), nullptr);

  // Output without the banner (equal versions) counts as a failure, the output after the message.
  facade_.diff(root_.c_str(), "sample/src/hello.c^^/trunk/1", "sample/src/hello.c^^/trunk/1", false, pool_,
               &output, status);
  EXPECT_EQ(status.status(), 1001);
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(std::string(status.text()),
            "Unable to compare \"sample/src/hello.c^^/trunk/1\" with \"sample/src/hello.c^^/trunk/1\"\n"
            "Files are identical\n");
  status.clear();
  // Makes the named library call fail with the given code. The variable stays set for the rest of
  // the test, so this case comes last. The second path is empty here, which is why the message
  // says "predecessor".
  setenv("VCSTORE_FAIL", "cmd_diff=1001", 1);
  facade_.diff(root_.c_str(), "sample/src/hello.c^^/trunk/2", "", true, pool_, &output, status);
  EXPECT_EQ(status.status(), 1001);
  EXPECT_EQ(output, nullptr);
  EXPECT_NE(std::string(status.text())
                .find("Unable to compare \"sample/src/hello.c^^/trunk/2\" with \"predecessor\""),
            std::string::npos)
      << status.text();
}

TEST_F(WqwWQaseCompare, SetMergedRecordsTheArrowAloneAndPathsStayInTheView) {
  WCM_Status status;
  facade_.set_merged(root_.c_str(), "sample/src/hello.c^^/trunk/2", "sample/src/hello.c^^/trunk/dev/1", pool_,
                     status);
  ASSERT_TRUE(status.is_ok()) << status.text();
  vob_vob_h_t vob = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
  vob_dbid_t arrow = 0;
  // The arrow is looked up in the vob itself, as set_merged returns nothing but a status.
  EXPECT_EQ(
      vob_ver_find_merge(vob, version(hello_ + "^^/trunk/2"), version(hello_ + "^^/trunk/dev/1"), &arrow), 0);
  EXPECT_NE(arrow, 0u);

  // The path climbs out of the view root and is refused while it is being joined, before the merge
  // command is reached.
  facade_.set_merged(root_.c_str(), "../x", "sample/src/hello.c^^/trunk/dev/1", pool_, status);
  EXPECT_EQ(status.status(), 1072);
  // The status still holds 1072 from the call before; a successful merge has to replace it.
  facade_.set_merged(root_.c_str(), "sample/src/hello.c^^/trunk/1", "sample/src/hello.c^^/trunk/2", pool_,
                     status);
  ASSERT_TRUE(status.is_ok()) << status.text();
  setenv("VCSTORE_FAIL", "cmd_merge=1021", 1);
  facade_.set_merged(root_.c_str(), "sample/src/hello.c^^/trunk/1", "sample/src/hello.c^^/trunk/3", pool_,
                     status);
  EXPECT_EQ(status.status(), 1021);
  EXPECT_NE(
      std::string(status.text()).find("Cannot create merge hyperlink from \"sample/src/hello.c^^/trunk/1\""),
      std::string::npos)
      << status.text();
}

// "src/hello.c" gets /trunk/4 (the base), /trunk/5 (changed at the top) and /trunk/fix/1 (from the base,
// changed at the bottom); bob's copy area loads /trunk/5.
class WqwWQaseMerge : public WqwWQaseCompare {
 protected:
  // Builds a small version tree in which both sides changed the same base, so that a merge has
  // real work to do on either side.
  void SetUp() override {
    WqwWQaseCompare::SetUp();
    uuid_ = view_uuid("bob_base");
    {
      // The helpers below work directly on the site's records, so the block holds the site's mutex
      // and gives it back before the test body calls the facade.
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vob_vob_h_t vob = nullptr;
      ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
      const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
      const long long element = vcstore::element_by_path(r, "src/hello.c");
      const long long trunk = vcstore::main_branch(r, element);
      // The sample already ends at /trunk/3, so this becomes /trunk/4 and the next one /trunk/5.
      // The branch is made from this version and not from the latest, which makes it the common
      // ancestor of /trunk/5 and /trunk/fix/1.
      const long long base = add(r, trunk, kBase);
      add(r, trunk, kTo);
      const long long fix =
          vcstore::make_branch(r, base, vcstore::make_type(r, vcstore::kMtypeBranchType, "fix"));
      add(r, fix, kFrom);
      // Loaded after the versions are added, so that bob's file holds the text of /trunk/5.
      vcstore::load_copy_area(root_);
    }
  }
  static long long add(const vcstore::VobRecord& r, long long branch, const std::string& text) {
    return vcstore::add_text_version(r, branch, text);
  }
  int checkout(const std::string& rel) { return vcstore::checkout_path(root_ + "/" + rel); }
  // Sends one merge request as a client would, one argument to a line, and returns the raw
  // response. The comment has its line break written as %0A, since a real one would end the
  // argument. Facade, pool and status are new for each call, and the bytes are read after
  // merge_rpc has returned, when its response object is gone.
  std::string run_merge(const std::string& to, const std::string& from, const std::string& no_data,
                        const std::string& no_arrow, const char* upload, int& code) {
    const std::string args = "ViewUuid=" + uuid_ + "\nToVersion=" + to + "\nFromVersion=" + from +
                             "\nBaseVersion=\nNoData=" + no_data + "\nNoArrow=" + no_arrow +
                             "\nComment=merged%0Afrom fix\nTrivialMerge=0\n";
    WCM_MemPool pool;
    WCM_Status status;
    std::ostringstream out;
    WQW_WQase facade;
    facade.merge_rpc(upload, args.c_str(), false, out, pool, status);
    code = status.status();
    return out.str();
  }
  // What diff3 makes of the three texts.
  std::string diff3(const std::string& mine, const std::string& older, const std::string& yours) {
    const std::string a = home_ + "/d3_mine", b = home_ + "/d3_older", c = home_ + "/d3_yours";
    std::ofstream(a) << mine;
    std::ofstream(b) << older;
    std::ofstream(c) << yours;
    // The order is mine, older, yours, so callers pass "to", base and "from". This gives the
    // expected text from a tool independent of the code under test.
    FILE* pipe = popen(("diff3 -m '" + a + "' '" + b + "' '" + c + "'").c_str(), "r");
    std::string out;
    char buffer[256];
    for (size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      out.append(buffer, n);
    }
    if (pipe != nullptr) {
      // diff3 exits with 0 when it merged without conflicts, so the texts used must not overlap in
      // their changes.
      EXPECT_EQ(pclose(pipe), 0);
    }
    return out;
  }
  // Cuts the body of one part out of the response: from the blank line after its headers to the
  // next boundary. A missing part and an empty one both give "". A body holding a CR LF followed
  // by two dashes would be cut short, which the texts here, with plain line feeds, do not contain.
  static std::string part(const std::string& bytes, const char* id) {
    const size_t at = bytes.find(std::string("Content-ID: ") + id + "\r\n");
    if (at == std::string::npos) {
      return std::string();
    }
    const size_t body = bytes.find("\r\n\r\n", at) + 4;
    return bytes.substr(body, bytes.find("\r\n--", body) - body);
  }
  // A file that cannot be opened reads as "".
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The two sides change lines far apart: kTo the first line, kFrom the sixth with a seventh
  // added. The merge therefore has no conflict and takes both changes.
  const std::string kBase = "one\ntwo\nthree\nfour\nfive\nsix\n";
  const std::string kTo = "ONE\ntwo\nthree\nfour\nfive\nsix\n";
  const std::string kFrom = "one\ntwo\nthree\nfour\nfive\nSIX\nseven\n";
  std::string uuid_;
};

TEST_F(WqwWQaseMerge, AMergeIntoACheckoutStreamsBackWhatDiff3Makes) {
  ASSERT_EQ(checkout("sample/src/hello.c"), 0);
  int code = -1;
  const std::string bytes =
      run_merge("sample/src/hello.c", "sample/src/hello.c^^/trunk/fix/1", "0", "0", nullptr, code);
  ASSERT_EQ(code, 0) << bytes;
  // The result is compared with diff3, and diff3 with a literal text, so that a helper returning
  // "" cannot let the test pass.
  const std::string expected = diff3(kTo, kBase, kFrom);
  EXPECT_EQ(expected, "ONE\ntwo\nthree\nfour\nfive\nSIX\nseven\n");
  EXPECT_EQ(part(bytes, "RpcResult"), expected) << bytes;
  // The length announced in the headers must be that of the merged text.
  EXPECT_NE(bytes.find("Content-ID: RpcResult\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(expected.size()) + "\r\n"),
            std::string::npos)
      << bytes;
  // The checkout's file holds the same text that was streamed back.
  EXPECT_EQ(read(hello_), expected);
  vob_vob_h_t vob = nullptr;
  vob_dbid_t arrow = 0;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
  // The plain path resolves to what bob's view selects, here his checkout, so the arrow must lead
  // there from /trunk/fix/1.
  EXPECT_EQ(vob_ver_find_merge(vob, version(hello_ + "^^/trunk/fix/1"), version(hello_), &arrow), 0);
}

// Nothing is checked out in this test. A refused merge must leave no trace: no result part, no
// change to the view's file and no arrow, whether or not an upload came with it.
TEST_F(WqwWQaseMerge, OnlyACheckoutReceivesAMergeOrAnUpload) {
  const std::string before = read(hello_);
  const std::string upload = home_ + "/upload";
  std::ofstream(upload) << "uploaded\n";
  struct Case {
    const char* what;
    const char* upload;
  } cases[] = {{"merge", nullptr}, {"merge with an upload", upload.c_str()}};
  for (const Case& c : cases) {
    int code = 0;
    const std::string bytes =
        run_merge("sample/src/hello.c", "sample/src/hello.c^^/trunk/fix/1", "0", "0", c.upload, code);
    EXPECT_EQ(code, 1001) << c.what;
    EXPECT_NE(bytes.find("Unable to merge - \"" + hello_ + "\" must be checked out for merge"),
              std::string::npos)
        << c.what << bytes;
    EXPECT_EQ(part(bytes, "RpcResult"), "") << c.what;
    EXPECT_EQ(read(hello_), before) << c.what;
  }
  // The compare and merge request: an upload over a checked-in "to" is refused and the file kept.
  const std::string args =
      "IsDiff=0\nToVersion=sample/src/hello.c\nFromVersion=sample/src/hello.c^^/trunk/fix/1"
      "\nBaseVersion=\n";
  std::ostringstream out;
  WCM_Status status;
  // This request goes through get_diff_merge_rpc, whose own check of the target has to stop it
  // before the upload is copied over the file.
  facade_.get_diff_merge_rpc(root_.c_str(), args.c_str(), upload.c_str(), out, pool_, status);
  EXPECT_EQ(status.status(), 1001) << out.str();
  EXPECT_EQ(read(hello_), before);
  vob_vob_h_t vob = nullptr;
  vob_dbid_t arrow = 0;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
  EXPECT_EQ(
      vob_ver_find_merge(vob, version(hello_ + "^^/trunk/fix/1"), version(hello_ + "^^/trunk/5"), &arrow),
      1002);
  // A client path leaving the view.
  int code = 0;
  // The path fails while it is joined to the view root, ahead of the question whether it is
  // checked out, hence another code than above.
  run_merge("../hello.c", "sample/src/hello.c^^/trunk/fix/1", "0", "0", nullptr, code);
  EXPECT_EQ(code, 1072);
}

// The target is a checked-in version, which a merge with data would refuse. Without data no
// checkout is needed, the arrow is recorded and bob's file keeps its text.
TEST_F(WqwWQaseMerge, NoDataRecordsTheArrowAloneWithoutAResult) {
  int code = 0;
  const std::string bytes =
      run_merge("sample/src/hello.c^^/trunk/5", "sample/src/hello.c^^/trunk/fix/1", "1", "0", nullptr, code);
  EXPECT_EQ(code, 0) << bytes;
  EXPECT_EQ(bytes.find("Content-ID: RpcResult"), std::string::npos) << bytes;
  vob_vob_h_t vob = nullptr;
  vob_dbid_t arrow = 0;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
  EXPECT_EQ(
      vob_ver_find_merge(vob, version(hello_ + "^^/trunk/fix/1"), version(hello_ + "^^/trunk/5"), &arrow), 0);
  EXPECT_EQ(read(hello_), kTo);
}

// Each row sends one request and looks for the header of a part the engine writes, enough to show
// which of its two modes ran. The last rows fail before the engine starts and expect a code alone.
TEST_F(WqwWQaseMerge, TheCompareAndMergeRequestRunsTheEngine) {
  struct Case {
    const char* what;
    std::string args;
    int code;
    const char* part;  // a part the engine wrote
  } cases[] = {
      {"compare with the predecessor", "IsDiff=1\nVersion=sample/src/hello.c^^/trunk/5\nVersion=\n", 0,
       "from_ver"},
      {"compare two",
       "IsDiff=1\nVersion=sample/src/hello.c^^/trunk/5\nVersion=sample/src/hello.c^^/trunk/fix/1\n", 0,
       "to_ver"},
      {"merge against the ancestor",
       "IsDiff=0\nToVersion=sample/src/hello.c^^/trunk/5\nFromVersion=sample/src/hello.c^^/trunk/fix/1"
       "\nBaseVersion=\n",
       0, "base_ver"},
      {"merge without to", "IsDiff=0\nToVersion=\nFromVersion=sample/src/hello.c\nBaseVersion=\n", 1001,
       nullptr},
      {"leaving the view", "IsDiff=1\nVersion=../x\nVersion=\n", 1072, nullptr},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    WCM_MemPool pool;
    WCM_Status status;
    WQW_WQase facade;
    // An empty upload path counts as no upload. Facade, pool and status are made anew for each
    // row, so a failed one cannot affect the next.
    facade.get_diff_merge_rpc(root_.c_str(), c.args.c_str(), "", out, pool, status);
    EXPECT_EQ(status.status(), c.code) << c.what << out.str();
    if (c.part != nullptr) {
      EXPECT_NE(out.str().find(std::string("Content-ID: ") + c.part), std::string::npos)
          << c.what << out.str();
    }
  }
  // An upload compared with the version a checked-in file selects.
  const std::string upload = home_ + "/upload";
  // hello.c is not checked out, so the upload is set against /trunk/5, the version the view
  // selects, although the request names no second version.
  std::ofstream(upload) << "ONE\ntwo\nuploaded line\n";
  std::ostringstream out;
  WCM_Status status;
  facade_.get_diff_merge_rpc(root_.c_str(), "IsDiff=1\nVersion=sample/src/hello.c\nVersion=\n",
                             upload.c_str(), out, pool_, status);
  EXPECT_EQ(status.status(), 0) << out.str();
  // "uploaded line" occurs in the upload alone and "five" in the stored text alone. Finding both
  // shows that both sides were read.
  EXPECT_NE(out.str().find("uploaded line"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("five"), std::string::npos) << out.str();
}

TEST_F(WqwWQaseMerge, ASavedDirectoryMergeGivesTheCheckedOutFolderItsNames) {
  std::string hello_oid;
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vob_vob_h_t vob = nullptr;
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
    const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
    // The listing names the element by its oid. Sending the oid of hello.c under the name
    // greeting.c makes the merge give the folder that same element under a new name.
    hello_oid = vcstore::object_row(r, vcstore::element_by_path(r, "src/hello.c")).oid;
  }
  const std::string args = "ViewUuid=" + uuid_ +
                           "\nToVersion=sample/src\nBeginDirItem=\nName=greeting.c\nKind=file\nTime=100\n"
                           "User=bob\nSlink=\nOid=" +
                           hello_oid + "\nEndDirItem=\n";
  // The order of the rows matters: the second checks the folder out, and the first needs it
  // checked in.
  struct Case {
    const char* what;
    bool checked_out;
    int code;
    const char* text;
    const char* parts;  // in the response
  } cases[] = {
      {"folder not checked out", false, 1001, "LIB ERROR: Unable to rectify merge.", ""},
      // The merge is applied and the folder's new contents follow as synchronisation parts.
      {"checked-out folder", true, 0, "",
       "Content-ID: SyncElemInfo\r\nContent-Type: text/plain;charset=UTF-8\r\n"
       "Content-Length: 0\r\nLeaf: greeting.c\r\n"},
  };
  for (const Case& c : cases) {
    if (c.checked_out) {
      ASSERT_EQ(checkout("sample/src"), 0);
    }
    std::ostringstream out;
    WCM_Status status;
    WQW_RpcResponse response(&pool_, &status, out, &facade_);
    facade_.new_save_dir_merge_rpc(args.c_str(), false, response, pool_, status);
    EXPECT_EQ(status.status(), c.code) << c.what << status.text();
    // An empty expected text is found in any string, so it asks for nothing. The same holds for
    // the parts below.
    EXPECT_NE(std::string(status.text()).find(c.text), std::string::npos) << c.what << status.text();
    EXPECT_NE(out.str().find(c.parts), std::string::npos) << c.what << out.str();
  }
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  // The listing is the folder's full new content. It has greeting.c as its one item, so that name
  // now resolves and Makefile, which it leaves out, no longer does.
  EXPECT_EQ(vob_resolve_vob_obj("\\sample\\src\\greeting.c", 0, 0, &vob, &dbid), 0);
  EXPECT_NE(vob_resolve_vob_obj("\\sample\\src\\Makefile", 0, 0, &vob, &dbid), 0);
}

TEST_F(WqwWQaseMerge, ASavedDirectoryMergeNamingTheMetadataFolderIsRefusedWhole) {
  // With the folder checked out, the name of the item is what remains as the reason for the
  // refusal.
  ASSERT_EQ(checkout("sample/src"), 0);
  const std::string args = "ViewUuid=" + uuid_ +
                           "\nToVersion=sample/src\nBeginDirItem=\nName=.vcsarea\nKind=file\nTime=100\n"
                           "User=bob\nSlink=\nOid=\nEndDirItem=\n";
  std::ostringstream out;
  WCM_Status status;
  WQW_RpcResponse response(&pool_, &status, out, &facade_);
  facade_.new_save_dir_merge_rpc(args.c_str(), false, response, pool_, status);
  EXPECT_EQ(status.status(), WCM_STATUS_TEXT_TOO_LONG) << status.text();
  EXPECT_NE(std::string(status.text()).find(".vcsarea"), std::string::npos) << status.text();
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  EXPECT_NE(vob_resolve_vob_obj("\\sample\\src\\.vcsarea", 0, 0, &vob, &dbid), 0);
  // Had the listing been applied, Makefile would be gone, as in the test before. That it still
  // resolves shows the folder was left untouched.
  EXPECT_EQ(vob_resolve_vob_obj("\\sample\\src\\Makefile", 0, 0, &vob, &dbid), 0);
}

}  // namespace

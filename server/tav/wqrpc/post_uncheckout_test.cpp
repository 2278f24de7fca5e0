// Uncheckout through the real program: several items in one request, each undone and its restored state
// sent as a follow-up download (with its contents only when the client needs them), the series id of a
// longer series, and a failing item among others.
#include "server/tav/wqrpc/post_test_support.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

using wqrpc_test::login_arguments;
using wqrpc_test::OperationsOverTheWire;
using wqweb_test::ResponsePart;

const char k_uncheckout[] = "WQW_WQase::uncheckout_rpc";
const char k_view[] = "bob_base";
const char k_makefile_1[] = "hello: hello.c\n\tcc -o hello hello.c\n";
const char k_readme_1[] = "The sample source tree.\n";

std::string item(const std::string& scope, const std::string& version) {
  return "BeginItem\nScope=" + scope + "\nCurVerId=" + version + "\nEndItem\n";
}

// What the response says of one element: whether its record came, and its contents when they did.
struct Sent {
  bool record = false;
  bool contents = false;
  std::string data;
};

Sent sent_for(const std::vector<ResponsePart>& parts, const std::string& leaf) {
  Sent out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].header("Content-ID") == "SyncElemInfo" && parts[i].header("Leaf") == leaf) {
      out.record = true;
      if (i + 1 < parts.size() && parts[i + 1].header("Content-ID") == "SyncElemData") {
        out.contents = true;
        out.data = parts[i + 1].body;
      }
    }
  }
  return out;
}

class Uncheckout : public OperationsOverTheWire {
 protected:
  std::string login_call() const override { return login_arguments({"bob", "sample-bob", "", ""}); }
  // Bob has sample/src/Makefile checked out; he checks out README and hello.c too and edits hello.c.
  void prepare_site() override {
    vcstore::set_process_identity("bob");
    for (const char* path : {"sample/README", "sample/src/hello.c"}) {
      ASSERT_EQ(vcstore::checkout_path(root(k_view) + "/" + path), 0) << path;
    }
    const std::string hello = root(k_view) + "/sample/src/hello.c";
    ::chmod(hello.c_str(), 0644);
    std::ofstream(hello, std::ios::trunc) << "edited\n";
  }
  // The dotted id of the latest version of an element's main branch.
  std::string latest_id(const char* path) {
    std::string out;
    on_site([&] {
      vob_vob_h_t vob = nullptr;
      ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
      const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
      const long long version =
          vcstore::latest_version(r, vcstore::main_branch(r, vcstore::element_by_path(r, path)));
      tbs_oid_t oid;
      ASSERT_EQ(vob_obj_get_oid(vob, static_cast<vob_dbid_t>(version), &oid), 0);
      char text[64];
      out = tbs_oid_to_str(&oid, text);
    });
    return out;
  }
  // The version bob's copy area records as loaded at a path, by its object id ("" for none).
  std::string loaded_oid(const std::string& path) {
    std::string oid;
    on_site([&] {
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(root(k_view).c_str(), 0, &area), 0);
      {
        std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
        vcstore::SqliteStmt q(vcstore::ws_area_db(area).handle(),
                              "SELECT version_oid FROM loaded WHERE path = ?1");
        q.bind_utf8(1, path);
        if (q.step()) oid = q.utf8(0);
      }
      ws_free_handle(area);
    });
    return oid;
  }
  // Whether bob's view still has the element checked out: a new checkout is refused only then.
  bool checked_out(const char* path) {
    int code = 0;
    on_site([&] { code = vcstore::checkout_path(root(k_view) + "/" + path); }, "bob");
    return code == 1072;
  }
};

TEST_F(Uncheckout, ThreeItemsOfALongerSeriesAreUndoneAndSentAsTheClientNeedsThem) {
  const std::vector<std::string> paths = {"sample/README", "sample/src/hello.c", "sample/src/Makefile"};
  std::vector<std::string> loaded;
  for (const std::string& path : paths) loaded.push_back(loaded_oid(path));
  const std::string rpcargs = uuid_line(k_view) + "SeriesId=\nSeriesIsFirst=1\nSeriesIsLast=0\nNumItems=3\n" +
                              item("sample/README", latest_id("README")) + item("sample/src/hello.c", "") +
                              item("sample\\src\\Makefile", "not an id");
  const std::vector<ResponsePart> parts = ask(k_uncheckout, rpcargs);
  EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
  const std::vector<std::string> got = ids(parts);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "SeriesId") << "before item 0's parts";
  EXPECT_EQ(std::count(got.begin(), got.end(), "SeriesId"), 1);
  EXPECT_EQ(parts[0].header("SeriesId").size(), 32u) << parts[0].header("SeriesId");

  const Sent readme = sent_for(parts, "README");
  EXPECT_TRUE(readme.record);
  EXPECT_FALSE(readme.contents) << "unchanged contents and the client's version is the restored one";
  const Sent hello = sent_for(parts, "hello.c");
  EXPECT_TRUE(hello.record);
  EXPECT_TRUE(hello.contents) << "the checkout's contents differed";
  EXPECT_NE(hello.data.find("hello, world!"), std::string::npos) << hello.data;
  const Sent makefile = sent_for(parts, "Makefile");
  EXPECT_TRUE(makefile.record);
  EXPECT_TRUE(makefile.contents) << "the client named no version";
  EXPECT_EQ(makefile.data, k_makefile_1);
  // The web view's server copies are not kept, and the record names the versions loaded before.
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_FALSE(std::filesystem::exists(root(k_view) + "/" + paths[i])) << paths[i];
    EXPECT_NE(loaded[i], "") << paths[i];
    EXPECT_EQ(loaded_oid(paths[i]), loaded[i]) << paths[i];
  }
  for (const std::string& path : paths) {
    EXPECT_FALSE(checked_out(path.c_str())) << path;
  }
}

TEST_F(Uncheckout, AnEditedCopyIsSentBackRestoredThoughTheClientHoldsTheRestoredVersion) {
  const std::string readme = root(k_view) + "/sample/README";
  ::chmod(readme.c_str(), 0644);
  std::ofstream(readme, std::ios::trunc) << "bob's edit, kept after a refused check-in\n";
  const std::string rpcargs = uuid_line(k_view) + "SeriesId=\nSeriesIsFirst=1\nSeriesIsLast=1\nNumItems=1\n" +
                              item("sample/README", latest_id("README"));
  const std::vector<ResponsePart> parts = ask(k_uncheckout, rpcargs);
  EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
  const Sent sent = sent_for(parts, "README");
  EXPECT_TRUE(sent.record);
  EXPECT_TRUE(sent.contents) << "the copy held bob's edit, not the restored version's text";
  EXPECT_EQ(sent.data, k_readme_1);
}

TEST_F(Uncheckout, ASeriesOfOneRequestSendsNoSeriesIdAndAFailingItemLeavesTheOthersUndone) {
  const std::string rpcargs = uuid_line(k_view) + "SeriesId=\nSeriesIsFirst=1\nSeriesIsLast=1\nNumItems=3\n" +
                              item("sample/README", "") + item("sample/docs/guide.txt", "") +
                              item("sample/src/Makefile", "");
  const std::vector<ResponsePart> parts = ask(k_uncheckout, rpcargs);
  const std::vector<std::string> got = ids(parts);
  EXPECT_EQ(std::count(got.begin(), got.end(), "SeriesId"), 0);
  EXPECT_EQ(parts.back().header("Status"), "1001");
  const std::string failed = "Unable to undo checkout of \"" + root(k_view) + "/sample/docs/guide.txt\"\n";
  const size_t at = parts.back().body.find(failed);
  EXPECT_NE(at, std::string::npos) << parts.back().body;
  EXPECT_NE(parts.back().body.find("Problems performing uncheckout.\n", at), std::string::npos)
      << parts.back().body;
  EXPECT_EQ(sent_for(parts, "README").data, k_readme_1);
  EXPECT_TRUE(sent_for(parts, "Makefile").record);
  EXPECT_FALSE(sent_for(parts, "guide.txt").record);
  EXPECT_FALSE(checked_out("sample/README"));
  EXPECT_FALSE(checked_out("sample/src/Makefile"));
}

// A folder's uncheckout between two files of a list: its namespace changes are reported by a walk of their
// own, which the files' shared load session does not hold up, and each item is sent.
TEST_F(Uncheckout, AFolderBetweenTwoFilesIsUndoneAndEachItemIsSent) {
  on_site([&] { ASSERT_EQ(vcstore::checkout_path(root(k_view) + "/sample/src"), 0); }, "bob");
  const std::string rpcargs = uuid_line(k_view) + "SeriesId=\nSeriesIsFirst=1\nSeriesIsLast=1\nNumItems=3\n" +
                              item("sample/README", "") + item("sample/src", "") +
                              item("sample/src/hello.c", "");
  const std::vector<ResponsePart> parts = ask(k_uncheckout, rpcargs);
  EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
  EXPECT_EQ(parts.back().body.find("Problem"), std::string::npos) << parts.back().body;
  for (const char* leaf : {"README", "src", "hello.c"}) EXPECT_TRUE(sent_for(parts, leaf).record) << leaf;
  for (const char* path : {"sample/README", "sample/src", "sample/src/hello.c"}) {
    EXPECT_FALSE(checked_out(path)) << path;
  }
}

// The server refuses the second follow-up download's walk.
class UncheckoutWithARefusedDownload : public Uncheckout {
 protected:
  std::vector<std::string> environment() const override {
    std::vector<std::string> out = Uncheckout::environment();
    out.push_back("VCSTORE_FAIL=ws_load_scopes@2");
    return out;
  }
  // The load sessions of bob's copy area, and how many of them are open.
  std::pair<long long, long long> sessions() {
    std::pair<long long, long long> out;
    on_site([&] {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(root(k_view).c_str(), 0, &area), 0);
      {
        storecommon::SqliteStmt q(vcstore::ws_area_db(area).handle(),
                                  "SELECT count(*), count(*) FILTER (WHERE ended IS NULL) FROM load_session");
        if (q.step()) out = {q.int64(0), q.int64(1)};
      }
      ws_free_handle(area);
    });
    return out;
  }
};

// The items' follow-up downloads share one load session of the copy area, each answered by a walk of its
// own: the middle item's download fails alone, with its message, and the items before and after it are sent
// as they would be alone; every checkout is undone. The shared session stays open for the client's commit.
TEST_F(UncheckoutWithARefusedDownload, TheOtherItemsAreSentAndTheDownloadsShareOneSession) {
  const std::pair<long long, long long> before = sessions();
  const std::string rpcargs = uuid_line(k_view) + "SeriesId=\nSeriesIsFirst=1\nSeriesIsLast=1\nNumItems=3\n" +
                              item("sample/README", "") + item("sample/src/hello.c", "") +
                              item("sample/src/Makefile", "");
  const std::vector<ResponsePart> parts = ask(k_uncheckout, rpcargs);
  EXPECT_EQ(parts.back().header("Status"), "1001") << last_response_;
  for (const char* text :
       {"Problem downloading uncheckout of \"sample/src/hello.c\": ", "Problems performing uncheckout.\n"}) {
    EXPECT_NE(parts.back().body.find(text), std::string::npos) << parts.back().body;
  }
  const std::vector<std::string> sent = {"SyncDirContext", "SyncElemInfo", "SyncElemData"};
  std::vector<std::string> expected = sent;
  expected.insert(expected.end(), sent.begin(), sent.end());
  expected.push_back("Status");
  EXPECT_EQ(ids(parts), expected);
  EXPECT_EQ(sent_for(parts, "README").data, k_readme_1);
  EXPECT_FALSE(sent_for(parts, "hello.c").record);
  EXPECT_EQ(sent_for(parts, "Makefile").data, k_makefile_1);
  for (const char* path : {"sample/README", "sample/src/hello.c", "sample/src/Makefile"}) {
    EXPECT_FALSE(checked_out(path)) << path;
  }
  const std::pair<long long, long long> after = sessions();
  EXPECT_EQ(after.first - before.first, 1) << "one session for the list's downloads";
  EXPECT_EQ(after.second - before.second, 1) << "left open for the client's commit";
}

TEST_F(Uncheckout, RefusedItemsUndoNothing) {
  struct Case {
    const char* title;
    std::string items;
    const char* status;
    const char* text;
  };
  const Case cases[] = {
      {"a scope outside the copy area", "NumItems=2\n" + item("sample/README", "") + item("../x", ""), "1072",
       "../x"},
      {"an item count below -1", "NumItems=-2\n", "1001", "An invalid argument was used for \"NumItems\"\n"},
      {"more items announced than follow", "NumItems=2\n" + item("sample/README", ""), "1001",
       "An invalid argument was used for \"NumItems\"\n"},
      {"one element twice", "NumItems=2\n" + item("sample/README", "") + item("sample/./README", ""), "1001",
       "An invalid argument was used for \"Scope\"\n"},
      {"no items", "NumItems=0\n", "0", ""},
      {"none, the other way", "NumItems=-1\n", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts =
        ask(k_uncheckout, uuid_line(k_view) + "SeriesId=x\nSeriesIsFirst=0\nSeriesIsLast=0\n" + c.items);
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
    EXPECT_NE(parts[0].body.find(c.text), std::string::npos) << parts[0].body;
  }
  EXPECT_TRUE(checked_out("sample/README"));
}

}  // namespace

// The facade's namespace operations over a copy of the sample site, as bob in his view bob_base.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_co_act.h"
#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

// The "Status" part of a response.
std::string status_part(const std::string& bytes) {
  // Returns the text from the Status header up to the last "\r\n--" in the response, which is
  // where the closing boundary begins. A response without a Status part gives an empty string, so
  // the searches that follow fail and the tests print the whole response.
  const size_t at = bytes.find("Content-ID: Status\r\n");
  return at == std::string::npos ? std::string() : bytes.substr(at, bytes.rfind("\r\n--") - at);
}

// Steps on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Fixture that acts as bob with the root and uuid of bob_base at hand. The helpers read and change
// the view's load rules directly through ws handles, so a test can compare the facade's answer
// with what is really stored.
class WqwWQaseNamespace : public wqweb_test::WqwSampleSite {
 protected:
  void SetUp() override {
    WqwSampleSite::SetUp();
    act_as("bob");
    root_ = view_root("bob_base");
    uuid_ = view_uuid("bob_base");
  }
  // Uses lstat, so a symbolic link counts as present even when its target is gone.
  bool exists(const std::string& rel) const {
    struct stat st;
    return lstat((root_ + "/" + rel).c_str(), &st) == 0;
  }
  // The ASSERT macros return from this helper and not from the calling test, and they need a void
  // function. That is why scopes(), which returns a value, uses EXPECT instead.
  void set_scopes(const std::vector<const char*>& scopes) {
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    ASSERT_EQ(ws_replace_scopes(area, scopes.data(), static_cast<int>(scopes.size()), 1), 0);
    ws_free_handle(area);
  }
  std::vector<std::string> scopes() {
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    char** list = nullptr;
    int count = 0;
    EXPECT_EQ(ws_get_scopes(area, &list, &count), 0);
    // The strings are copied into the vector before the list and the handle are released.
    std::vector<std::string> out(list, list + count);
    ws_free_scopes(list, count);
    ws_free_handle(area);
    return out;
  }
  // Runs rmname_rpc with the scopes given: the response's bytes and the status.
  std::string rmname_rpc(const std::string& count, const std::vector<std::string>& scopes, int& code) {
    // One "Key=value" line for each argument. The line break inside the comment is written %0A
    // because a real one would end the argument. NumScopes is passed apart from the scopes, so a
    // test can make the two disagree, as the "-3" case does.
    std::string args = "ViewUuid=" + uuid_ + "\nComment=gone%0Afor good\nNumScopes=" + count + "\n";
    for (const std::string& s : scopes) {
      args += "Scope=" + s + "\n";
    }
    WCM_MemPool pool;
    WCM_Status status;
    std::ostringstream out;
    WQW_WQase facade;
    facade.rmname_rpc(args.c_str(), false, out, pool, status);
    code = status.status();
    return out.str();
  }
  std::string root_, uuid_;
};

// The name is removed and the rule that loaded it goes too, so the answer is 100003 with a text
// naming the rule, not a plain 0. The other rule has to survive.
TEST_F(WqwWQaseNamespace, RemovingTheNameOfALoadRulesSubtreeDropsTheRule) {
  set_scopes({"sample/src", "sample/docs"});
  int code = 0;
  const std::string bytes = rmname_rpc("1", {"sample/docs"}, code);
  EXPECT_EQ(code, 100003);
  const std::string status = status_part(bytes);
  EXPECT_NE(status.find("Status: 100003\r\n"), std::string::npos) << bytes;
  EXPECT_NE(status.find("The following load rules have been invalidated and removed from the config spec: "
                        "\"sample/docs\""),
            std::string::npos)
      << bytes;
  EXPECT_EQ(scopes(), std::vector<std::string>{"sample/src"});
  EXPECT_FALSE(exists("sample/docs"));
}

// The cases run in order on one site and are not independent: the first two need hello.c to
// survive, the third removes it, and the last therefore looks at Makefile. In the third case the
// middle scope fails, yet the scopes before and after it are still removed.
TEST_F(WqwWQaseNamespace, ScopesAreRemovedOneByOneAndAFailureIsReportedOnce) {
  struct Case {
    const char* what;
    std::string count;
    std::vector<std::string> scopes;
    int code;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  } cases[] = {
      {"no scopes", "0", {}, 0, {}, {"sample/src/hello.c"}},
      {"below zero", "-3", {"sample/src/hello.c"}, 0, {}, {"sample/src/hello.c"}},
      {"one of three fails",
       "3",
       {"sample/src/hello.c", "sample/src/none.c", "sample/docs/guide.txt"},
       1001,
       {"sample/src/hello.c", "sample/docs/guide.txt"},
       {}},
      {"leaving the view", "1", {"../x"}, 1001, {}, {"sample/src/Makefile"}},
  };
  for (const Case& c : cases) {
    int code = 0;
    const std::string bytes = rmname_rpc(c.count, c.scopes, code);
    EXPECT_EQ(code, c.code) << c.what;
    const std::string status = status_part(bytes);
    EXPECT_NE(status.find("Status: " + std::to_string(c.code) + "\r\n"), std::string::npos)
        << c.what << bytes;
    // The closing text appears once for the whole request when it fails, and not at all when the
    // code is 0.
    EXPECT_EQ(count_of(status, "Problems performing rmname."), c.code == 0 ? 0u : 1u) << c.what << bytes;
    for (const std::string& g : c.gone) {
      EXPECT_FALSE(exists(g)) << c.what << ": " << g;
    }
    for (const std::string& k : c.kept) {
      EXPECT_TRUE(exists(k)) << c.what << ": " << k;
    }
  }
}

TEST_F(WqwWQaseNamespace, AClientPathLeavingTheViewIsRefusedBeforeTheDiskIsTouched) {
  // The directory the paths below would reach. Each climbs one level above the view root:
  // "sample/../../x" goes down one and up two, "sample/src/../../../x" down two and up three.
  const std::string outside = home_ + "/views/x";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  SUM_String root(root_.c_str());
  std::ostringstream out;
  WCM_Status status;
  WQW_RpcResponse response(&pool_, &status, out, &facade_);
  for (const char* path : {"../x", "sample/../../x", "sample/src/../../../x"}) {
    // Reset for each path, so that the code checked cannot be left over from the path before.
    status.set_ok();
    facade_.rmname(root, path, nullptr, false, response, pool_, status);
    // Calling rmname directly gives 1072, while rmname_rpc answers 1001 for the same "../x" in the
    // test above.
    EXPECT_EQ(status.status(), 1072) << path;
  }
  struct stat st;
  EXPECT_EQ(stat(outside.c_str(), &st), 0);
}

// A path is locked with one exempt user, then a branch type by selector with the obsolete argument
// set and nobody exempt. The stored lock is read back to see that the argument arrived.
TEST_F(WqwWQaseNamespace, LocksTakePathsOrSelectors) {
  act_as("admin");
  const char* exempt[] = {"bob"};
  WCM_Status status;
  facade_.lock(root_.c_str(), "sample/src/hello.c", false, exempt, 1, pool_, status);
  ASSERT_TRUE(status.is_ok()) << status.status() << " " << status.text();
  facade_.lock(root_.c_str(), "brtype:dev@\\sample", true, nullptr, 0, pool_, status);
  ASSERT_TRUE(status.is_ok()) << status.status() << " " << status.text();
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  ASSERT_EQ(vob_resolve_vob_obj("brtype:dev@\\sample", 0, 0, &vob, &dbid), 0);
  stg_area_t area = stg_create_area(0);
  vob_lock_info_t* info = nullptr;
  ASSERT_EQ(vob_obj_get_lock(vob, dbid, 0, area, &info), 0);
  EXPECT_EQ(info->obsolete, 1);
  // The lock information was allocated in this area, so it has to be read before the area is
  // deleted.
  stg_delete_area(area);
  facade_.unlock(root_.c_str(), "brtype:dev@\\sample", pool_, status);
  ASSERT_TRUE(status.is_ok()) << status.status() << " " << status.text();
  // The first unlock took the lock away, so repeating it has to fail with 1002 and name the
  // selector.
  facade_.unlock(root_.c_str(), "brtype:dev@\\sample", pool_, status);
  EXPECT_EQ(status.status(), 1002);
  EXPECT_NE(std::string(status.text()).find("Unable to unlock \"brtype:dev@\\sample\""), std::string::npos)
      << status.text();
  facade_.lock(root_.c_str(), "../x", false, nullptr, 0, pool_, status);
  EXPECT_EQ(status.status(), 1072);
}

// Runs a request method: the response's bytes and the status.
std::string run_rpc(void (WQW_WQase::*method)(const char*, bool, std::ostream&, WCM_MemPool&, WCM_Status&),
                    const std::string& args, int& code) {
  // Pool, status and facade are new for each request, so nothing carries over between the cases
  // except what is on disk and in the VOB.
  WCM_MemPool pool;
  WCM_Status status;
  std::ostringstream out;
  WQW_WQase facade;
  (facade.*method)(args.c_str(), false, out, pool, status);
  code = status.status();
  return out.str();
}

// The order of the cases matters: "onto a folder" needs hello.c, "rename" turns it into hi.c, and
// the later cases work on hi.c. An existing folder as the target is refused by mv, whereas ln puts
// the link inside it under the source's leaf name.
TEST_F(WqwWQaseNamespace, MovesAndLinksAnswerTheirStatusPart) {
  struct Case {
    const char* what;
    void (WQW_WQase::*method)(const char*, bool, std::ostream&, WCM_MemPool&, WCM_Status&);
    std::string args;
    int code;
    std::vector<std::string> texts;  // in the Status part
    const char* link;                // a link made, and its text
    const char* link_text;
  } cases[] = {
      {"onto a folder",
       &WQW_WQase::mv_rpc,
       "Comment=\nSrcScope=sample/src/hello.c\nDstScope=sample/docs\n",
       1001,
       {"Entry name sample/docs already exists.", "Problems performing mv."},
       nullptr,
       nullptr},
      {"rename",
       &WQW_WQase::mv_rpc,
       "Comment=c\nSrcScope=sample/src/hello.c\nDstScope=sample/src/hi.c\n",
       0,
       {},
       nullptr,
       nullptr},
      {"out of the view",
       &WQW_WQase::mv_rpc,
       "Comment=\nSrcScope=sample/src/hi.c\nDstScope=../hi.c\n",
       1072,
       {"Problems performing mv."},
       nullptr,
       nullptr},
      {"link beside",
       &WQW_WQase::ln_rpc,
       "Comment=\nIsSlink=1\nSrcScope=sample/src/hi.c\nLinkScope=sample/hi_link\n",
       0,
       {},
       "sample/hi_link",
       "src/hi.c"},
      {"link in a folder",
       &WQW_WQase::ln_rpc,
       "Comment=\nIsSlink=1\nSrcScope=sample/src/hi.c\nLinkScope=sample/docs\n",
       0,
       {},
       "sample/docs/hi.c",
       "../src/hi.c"},
      {"hard link",
       &WQW_WQase::ln_rpc,
       "Comment=\nIsSlink=0\nSrcScope=sample/src/hi.c\nLinkScope=sample/hard\n",
       1072,
       {"Unable to create link to \"sample/src/hi.c\" at \"sample/hard\"", "Problems performing ln."},
       nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    int code = 0;
    const std::string bytes = run_rpc(c.method, "ViewUuid=" + uuid_ + "\n" + c.args, code);
    EXPECT_EQ(code, c.code) << c.what << bytes;
    const std::string status = status_part(bytes);
    EXPECT_NE(status.find("Status: " + std::to_string(c.code) + "\r\n"), std::string::npos)
        << c.what << bytes;
    for (const std::string& t : c.texts) {
      EXPECT_NE(status.find(t), std::string::npos) << c.what << ": " << t << "\n" << bytes;
    }
    if (c.link != nullptr) {
      // readlink adds no terminator; the zeroed buffer and the size less one guarantee it. The
      // text is relative to the link's own folder: "src/hi.c" seen from sample, "../src/hi.c" seen
      // from sample/docs.
      char text[256] = {};
      ASSERT_GT(readlink((root_ + "/" + c.link).c_str(), text, sizeof text - 1), 0) << c.what;
      EXPECT_STREQ(text, c.link_text) << c.what;
    }
  }
  // The rename took effect, and the refused move to "../hi.c" left the file where it was.
  EXPECT_TRUE(exists("sample/src/hi.c"));
  EXPECT_FALSE(exists("sample/src/hello.c"));
}

TEST_F(WqwWQaseNamespace, ACheckoutMakesTheMissingFolderOfADirectoryElement) {
  // Removes the folder from disk alone; the element stays in the VOB, so the checkout has to make
  // the directory again.
  std::filesystem::remove_all(root_ + "/sample/docs");
  WQW_CoAct act;
  WCM_Status status;
  // With the mask cleared, the mode seen below is the one the checkout chose. Under a mask of 022
  // a requested 0775 would show as 0755. The old mask is put back before the first ASSERT, which
  // could leave the test early.
  const mode_t mask = umask(0);
  facade_.checkout(root_.c_str(), "sample/docs", true, "", WQW_CommonActivity(), true, false, false,
                   WQW_WQase::CHECKOUT_UNLOADED_2, act, pool_, status);
  umask(mask);
  ASSERT_TRUE(status.is_ok()) << status.status() << " " << status.text();
  struct stat st;
  ASSERT_EQ(stat((root_ + "/sample/docs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0775u) << "not writable by others";
  EXPECT_TRUE(facade_.is_checked_out(root_.c_str(), "sample/docs", status));
  // A second checkout in the view is refused and named.
  facade_.checkout(root_.c_str(), "sample/docs", true, "again", WQW_CommonActivity(), true, false, false,
                   WQW_WQase::CHECKOUT_UNLOADED_0, act, pool_, status);
  EXPECT_EQ(status.status(), 1072);
  EXPECT_NE(std::string(status.text()).find("Unable to checkout \"" + root_ + "/sample/docs\""),
            std::string::npos)
      << status.text();
}

}  // namespace

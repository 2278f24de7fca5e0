// The facade's namespace operations over a copy of the sample site, as bob in his view bob_base.
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_sample_site_test_support.h"
#include "platform/vcstore/imsg.h"
#include "platform/vcstore/sum_view.h"
#include "platform/vcstore/vob_ob.h"
#include "platform/vcstore/vob_obj.h"
#include "platform/vcstore/vob_selector.h"
#include "platform/vcstore/ws.h"

namespace {

// The "Status" part of a response.
std::string status_part(const std::string& bytes) {
  // Takes the text from the part's Content-ID line to the last boundary, so the part's remaining
  // headers are included with its body. The search runs from the end because the Status part comes
  // last; without one the result is "".
  const size_t at = bytes.find("Content-ID: Status\r\n");
  return at == std::string::npos ? std::string() : bytes.substr(at, bytes.rfind("\r\n--") - at);
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search moves on by one character and not by the length of the match, so overlapping
  // matches count: "aa" is found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Works as bob in bob_base and reads the effects of a call from the disk and from the view's load
// rules, not only from the status.
class WqwWQaseNamespace : public wqweb_test::WqwSampleSite {
 protected:
  void SetUp() override {
    WqwSampleSite::SetUp();
    act_as("bob");
    root_ = view_root("bob_base");
    uuid_ = view_uuid("bob_base");
  }
  bool exists(const std::string& rel) const {
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is missing still counts as
    // existing.
    return lstat((root_ + "/" + rel).c_str(), &st) == 0;
  }
  // Replaces the view's whole list of load rules. It returns void because ASSERT needs that, so
  // the rules are read back by a separate method.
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
    // The names are copied into strings before the list and the handle are freed.
    std::vector<std::string> out(list, list + count);
    ws_free_scopes(list, count);
    ws_free_handle(area);
    return out;
  }
  // Runs rmname_rpc with the scopes given: the response's bytes and the status.
  std::string rmname_rpc(const std::string& count, const std::vector<std::string>& scopes, int& code) {
    // Arguments are separated by line ends, so the line break inside the comment travels as %0A.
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

// The code 100003 comes with work that was done: the name is gone, its load rule is dropped and
// the message names it, while the other rule stays.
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
    // The line end after the number makes the whole code match, so 1001 is not found in a longer
    // number.
    EXPECT_NE(status.find("Status: " + std::to_string(c.code) + "\r\n"), std::string::npos)
        << c.what << bytes;
    // The heading appears once for the request, however many scopes fail, and not at all on
    // success.
    EXPECT_EQ(count_of(status, "Problems performing rmname."), c.code == 0 ? 0u : 1u) << c.what << bytes;
    for (const std::string& g : c.gone) {
      EXPECT_FALSE(exists(g)) << c.what << ": " << g;
    }
    for (const std::string& k : c.kept) {
      EXPECT_TRUE(exists(k)) << c.what << ": " << k;
    }
  }
}

// Calls rmname directly, where leaving the view shows as 1072; the same path sent through
// rmname_rpc ends as 1001. The three paths climb one level above the root from different depths:
// sample/../../x goes down one and up two.
TEST_F(WqwWQaseNamespace, AClientPathLeavingTheViewIsRefusedBeforeTheDiskIsTouched) {
  const std::string outside = home_ + "/views/x";
  // The directory really exists, so a path that got through would have something to remove, and
  // the last check would notice.
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  SUM_String root(root_.c_str());
  std::ostringstream out;
  WCM_Status status;
  WQW_RpcResponse response(&pool_, &status, out, &facade_);
  for (const char* path : {"../x", "sample/../../x", "sample/src/../../../x"}) {
    // Reset for each path, so that a 1072 cannot be left over from the path before.
    status.set_ok();
    facade_.rmname(root, path, nullptr, false, response, pool_, status);
    EXPECT_EQ(status.status(), 1072) << path;
  }
  struct stat st;
  EXPECT_EQ(stat(outside.c_str(), &st), 0);
}

// One argument takes either a path inside the view or a selector such as brtype:dev@\sample. The
// calls run as admin, and bob is exempt from the first lock.
TEST_F(WqwWQaseNamespace, LocksTakePathsOrSelectors) {
  act_as("admin");
  const char* exempt[] = {"bob"};
  WCM_Status status;
  facade_.lock(root_.c_str(), "sample/src/hello.c", false, exempt, 1, pool_, status);
  ASSERT_TRUE(status.is_ok()) << status.status() << " " << status.text();
  // The third argument asks for an obsolete lock, which the lock read back from the vob confirms.
  facade_.lock(root_.c_str(), "brtype:dev@\\sample", true, nullptr, 0, pool_, status);
  ASSERT_TRUE(status.is_ok()) << status.status() << " " << status.text();
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  ASSERT_EQ(vob_resolve_vob_obj("brtype:dev@\\sample", 0, 0, &vob, &dbid), 0);
  stg_area_t area = stg_create_area(0);
  vob_lock_info_t* info = nullptr;
  ASSERT_EQ(vob_obj_get_lock(vob, dbid, 0, area, &info), 0);
  EXPECT_EQ(info->obsolete, 1);
  // The lock's description was obtained with this area, so it is read before the area is deleted.
  stg_delete_area(area);
  facade_.unlock(root_.c_str(), "brtype:dev@\\sample", pool_, status);
  ASSERT_TRUE(status.is_ok()) << status.status() << " " << status.text();
  // The lock is already gone, so a second unlock fails with 1002 and names the selector as it was
  // given.
  facade_.unlock(root_.c_str(), "brtype:dev@\\sample", pool_, status);
  EXPECT_EQ(status.status(), 1002);
  EXPECT_NE(std::string(status.text()).find("Unable to unlock \"brtype:dev@\\sample\""), std::string::npos)
      << status.text();
  facade_.lock(root_.c_str(), "../x", false, nullptr, 0, pool_, status);
  EXPECT_EQ(status.status(), 1072);
}

}  // namespace

// Names of repository objects and their histories over the sample site (bob's base view): resolution,
// selectors, object names in their forms, version and element path names, the history cursor.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

using wqweb_test::text_or_null;

// Compares the facade's names, messages and history batches with exact texts from a small sample
// repository. Most tests run a table of cases through one method, and a few single calls cover the
// failures. Expected paths are built on root_, which SetUp reads after switching to bob, so they
// do not depend on where the sample site lives. Two tests add an element of their own before they
// query.
class WqwNames : public wqweb_test::WqwSampleSite {
 protected:
  void SetUp() override {
    WqwSampleSite::SetUp();
    act_as("bob");
    root_ = view_root("bob_base");
  }
  // EXPECT is used because ASSERT needs a function that returns void. After a failed lookup the
  // test therefore goes on with a zeroed record.
  WQW_WQase::VobObjectInfo resolve(const std::string& name, bool pathname_only) {
    WQW_WQase::VobObjectInfo info;
    WCM_Status status;
    WQW_WQase::resolve_vob_obj(name.c_str(), pathname_only, info, status);
    EXPECT_EQ(status.status(), 0) << name << ": " << status.text();
    return info;
  }
  // The texts of one history batch as "<kind> <object> <version>" lines.
  static std::vector<std::string> lines(const WQW_WQase::VobEventInfo* events, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      // text_or_null keeps missing fields visible, so an event without a version ends in "(null)"
      // in the expected lines.
      out.push_back(text_or_null(events[i].kind) + " " + text_or_null(events[i].object) + " " +
                    text_or_null(events[i].version));
    }
    return out;
  }

  std::string root_;
};

// The same objects are asked for under different flags, so a row differs from its neighbour in one
// respect at a time. version_extended is false throughout, and the version part still appears
// unless without_version is set.
TEST_F(WqwNames, ObjectNamesInEveryForm) {
  struct Case {
    const char* what;
    std::string name;  // resolved with the selector form allowed
    bool leaf_only;
    bool without_version;
    std::string expected;  // "@" stands for the view root
  } cases[] = {
      {"file version", "@/sample/src/hello.c", false, false, "@/sample/src/hello.c^^/trunk/3"},
      {"file version, leaf", "@/sample/src/hello.c", true, false, "hello.c^^/trunk/3"},
      {"file version, leaf without version", "@/sample/src/hello.c", true, true, "hello.c"},
      {"file version without version", "@/sample/src/hello.c", false, true, "@/sample/src/hello.c"},
      {"directory version", "@/sample/src", false, false, "@/sample/src/.^^/trunk/0"},
      {"directory version cut back to the directory", "@/sample/src", false, true, "@/sample/src"},
      {"directory version, leaf keeps its extension", "@/sample/src", true, false, "src/.^^/trunk/0"},
      {"branch", "@/sample/src/hello.c^^/trunk/dev", false, false, "@/sample/src/hello.c^^/trunk/dev"},
      {"branch, leaf", "@/sample/src/hello.c^^/trunk/dev", true, false, "hello.c^^/trunk/dev"},
      {"label type by selector", "lbtype:REL1@\\sample", false, false, "lbtype:REL1@\\sample"},
      {"label type by plain name", "lbtype:REL1@\\sample", false, true, "REL1"},
      {"repository by selector", "vob:\\sample", false, false, "vob:\\sample"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    // Only a leading "@" is the placeholder; the one inside "lbtype:REL1@\sample" belongs to the
    // selector and must stay.
    if (name[0] == '@') {
      name = root_ + name.substr(1);
    }
    std::string expected = c.expected;
    if (expected[0] == '@') {
      expected = root_ + expected.substr(1);
    }
    WQW_WQase::VobObjectInfo info = resolve(name, false);
    // resolve_vob_obj does not look these two up, so they show the zeros from clearing the record.
    EXPECT_EQ(info.branch_dbid, 0u);
    EXPECT_EQ(info.pred_dbid, 0u);
    char out[1024];
    WCM_Status status;
    facade_.get_obj_name(info, root_.c_str(), c.leaf_only, c.without_version, false, out, status);
    EXPECT_EQ(status.status(), 0) << c.what << ": " << status.text();
    EXPECT_EQ(std::string(out), expected) << c.what;
  }

  // A real record with its id set to 0 still holds the repository handle, which is all that this
  // form of the name needs.
  WQW_WQase::VobObjectInfo repository = resolve("vob:\\sample", false);
  repository.dbid = 0;
  char out[1024];
  WCM_Status status;
  facade_.get_obj_name(repository, root_.c_str(), false, false, false, out, status);
  EXPECT_EQ(status.status(), 0) << status.text();
  EXPECT_STREQ(out, "vob:/sample") << "an object without id names its repository, with \"/\" separators";
  // With neither an id nor a repository there is nothing to name, and the call must report the
  // general error instead of using the null handle.
  repository.vob = nullptr;
  facade_.get_obj_name(repository, root_.c_str(), false, false, false, out, status);
  EXPECT_EQ(status.status(), 1001);
  EXPECT_STREQ(status.text(), "Unable to get name for object ID \"0\": General failure\n");
}

TEST_F(WqwNames, ResolutionAndSelectors) {
  // The trailing "^^" names the element itself, while the bare path below names the version the
  // view selects. The kinds differ, but both records must lead to the same element id.
  const WQW_WQase::VobObjectInfo element = resolve(root_ + "/sample/src/hello.c^^", true);
  EXPECT_EQ(element.kind, 5u);
  EXPECT_EQ(element.element_dbid, element.dbid) << "an element is its own element";
  const WQW_WQase::VobObjectInfo version = resolve(root_ + "/sample/src/hello.c", true);
  EXPECT_EQ(version.kind, 8u);
  EXPECT_EQ(version.element_dbid, element.dbid);

  WQW_WQase::VobObjectInfo info;
  // The id is set to a value other than 0 so that the check for 0 below proves that a failed
  // lookup clears the record.
  info.dbid = 77;
  WCM_Status status;
  const std::string missing = root_ + "/sample/nothing";
  WQW_WQase::resolve_vob_obj(missing.c_str(), true, info, status);
  EXPECT_EQ(status.status(), 1002);
  EXPECT_EQ(info.dbid, 0u) << "the record is zeroed";
  EXPECT_EQ(std::string(status.text()), "Unable to find VOB object for \"" + missing + "\": Not found\n");

  // The path row has the whole text as its name and an empty kind, so it is is_pname that marks it
  // as a path name. The empty selector is the failing row.
  struct Case {
    const char* selector;
    int code;
    const char* kind;
    const char* name;
    const char* vob;
    bool is_pname;
  } cases[] = {
      {"brtype:dev@\\sample", 0, "brtype", "dev", "\\sample", false},
      {"lbtype:REL1@\\sample", 0, "lbtype", "REL1", "\\sample", false},
      {"vob:\\sample", 0, "vob", "\\sample", "", false},
      {"/views/bob_base/sample/src", 0, "", "/views/bob_base/sample/src", "", true},
      {"", 1072, "", "", "", false},
  };
  for (const Case& c : cases) {
    char kind[256];
    char name[256];
    char vob[256];
    WCM_Status parse;
    WQW_WQase::parse_objsel(c.selector, kind, name, vob, parse);
    EXPECT_EQ(parse.status(), c.code) << c.selector;
    WCM_Status pname;
    EXPECT_EQ(facade_.is_pname(c.selector, pname), c.is_pname) << c.selector;
    // The name and vob buffers start uninitialised and a failed parse need not fill them, so this
    // row checks only codes and message and skips the comparisons below.
    if (c.code != 0) {
      EXPECT_STREQ(parse.text(), "Unable to determine object type from \"\"\n");
      EXPECT_EQ(pname.status(), c.code);
      continue;
    }
    EXPECT_STREQ(kind, c.kind) << c.selector;
    EXPECT_STREQ(name, c.name) << c.selector;
    EXPECT_STREQ(vob, c.vob) << c.selector;
  }
}

TEST_F(WqwNames, VersionAndElementPathNames) {
  // A row sets predecessor or latest, never both. The two Makefile rows differ only in latest,
  // which shows that a checkout is named by its plain path only when no particular version is
  // asked for.
  struct Case {
    const char* what;
    const char* path;
    bool predecessor;
    bool latest;
    bool leaf_only;
    const char* expected;
  } cases[] = {
      {"the version the view selects", "/sample/src/hello.c", false, false, false,
       "/sample/src/hello.c^^/trunk/3"},
      {"its predecessor", "/sample/src/hello.c", true, false, false, "/sample/src/hello.c^^/trunk/2"},
      {"no predecessor: empty and ok", "/sample/src/hello.c^^/trunk/0", true, false, false, ""},
      {"the latest on its branch", "/sample/src/hello.c^^/trunk/1", false, true, false,
       "/sample/src/hello.c^^/trunk/3"},
      {"the latest of a branch, leaf", "/sample/src/hello.c^^/trunk/dev/0", false, true, true,
       "hello.c^^/trunk/dev/1"},
      {"a checkout of this view: the plain path", "/sample/src/Makefile", false, false, false,
       "/sample/src/Makefile"},
      {"a checkout with latest: the branch's latest version", "/sample/src/Makefile", false, true, false,
       "/sample/src/Makefile^^/trunk/1"},
  };
  for (const Case& c : cases) {
    // The buffer starts with text in it, so the row that expects "" proves that the method clears
    // the name when there is no predecessor.
    char name[1024] = "untouched";
    WCM_Status status;
    facade_.get_ver_pname(root_.c_str(), c.path, c.predecessor, c.latest, c.leaf_only, name, status);
    EXPECT_EQ(status.status(), 0) << c.what << ": " << status.text();
    EXPECT_STREQ(name, c.expected) << c.what;
  }

  char name[1024];
  WCM_Status status;
  // The empty view root forces the path to bring its own root, which the method splits off to find
  // the view and then leaves in the result.
  facade_.get_ver_pname("", (root_ + "/sample/src/hello.c").c_str(), true, false, false, name, status);
  EXPECT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(std::string(name), root_ + "/sample/src/hello.c^^/trunk/2")
      << "without a view root the name keeps the copy area's root";
  // "hello.c^^" exists but is an element, so resolution succeeds and it is the test for version
  // kinds that refuses it.
  facade_.get_ver_pname(root_.c_str(), "/sample/src/hello.c^^", false, false, false, name, status);
  EXPECT_EQ(status.status(), 1001);
  EXPECT_EQ(std::string(status.text()),
            "\"" + root_ + "/sample/src/hello.c^^\" does not resolve to a version of a Wiqmar element\n");

  // The rows cover a path without an extension, one already carrying a version, and the repository
  // root, which gains "/." before the extension. The root is written with both separators because
  // the result must be the same.
  struct ElementCase {
    const char* path;
    bool leaf_only;
    const char* expected;
  } elements[] = {
      {"/sample/src/hello.c", false, "/sample/src/hello.c^^"},
      {"/sample/src/hello.c", true, "hello.c^^"},
      {"/sample/src/hello.c^^/trunk/2", false, "/sample/src/hello.c^^"},
      {"/sample", false, "/sample/.^^"},
      {"\\sample", false, "/sample/.^^"},
  };
  for (const ElementCase& c : elements) {
    char out[1024];
    WCM_Status element_status;
    facade_.get_elem_pname(root_.c_str(), c.path, c.leaf_only, out, element_status);
    EXPECT_EQ(element_status.status(), 0) << c.path << ": " << element_status.text();
    EXPECT_STREQ(out, c.expected) << c.path;
  }
  // 1100 characters do not fit the 1024 byte result, so the call fails while copying the path,
  // before any repository lookup.
  const std::string long_path(1100, 'x');
  facade_.get_elem_pname(root_.c_str(), long_path.c_str(), false, name, status);
  EXPECT_EQ(status.status(), 1072);
}

TEST_F(WqwNames, SeparatorConversions) {
  // Both inputs mix the two separators, so characters that already have the wanted form are
  // covered as well as those to be changed.
  char global[] = "a\\b/c\\d";
  WQW_WQase::convert_pname_to_global(global);
  EXPECT_STREQ(global, "a/b/c/d");
  char local[] = "a/b\\c/d";
  WQW_WQase::convert_pname_to_local(local);
  EXPECT_STREQ(local, "a\\b\\c\\d");
  // Null must simply be ignored; a crash would be the failure here.
  WQW_WQase::convert_pname_to_global(nullptr);
  WQW_WQase::convert_pname_to_local(nullptr);
  // This value was fetched by the facade's constructor, and the other expectations of this suite
  // are written with it.
  EXPECT_STREQ(facade_.get_ver_ext_string(), "^^");
}

TEST_F(WqwNames, HistoryComesInBatchesAndTheCursorEndsWithTheLastOne) {
  // The docs listing has four events. A limit of 3 gives 3 and then 1, and the short batch ends
  // the listing. A limit of 2 fills two batches exactly, so the end shows only in a third, empty
  // one. A limit of 0 returns everything at once.
  struct Case {
    const char* path;
    bool recursive;
    int max_events;
    std::vector<int> batches;  // the count of each call; the cursor is NULL after the last
  } cases[] = {
      {"/sample/docs", true, 3, {3, 1}},
      {"/sample/docs", true, 2, {2, 2, 0}},
      {"/sample/docs", true, 0, {4}},
      {"/sample/src/current", false, 5, {1}},
  };
  for (const Case& c : cases) {
    WQW_WQase::HistoryCursorInfo* cursor = nullptr;
    std::vector<int> batches;
    std::vector<std::string> all;
    do {
      // The pool dies at the end of each round while the cursor goes on, so the cursor cannot
      // depend on it. The events do, which is why their texts are copied into strings before the
      // round ends.
      WCM_MemPool pool;  // freed between calls, as callers do
      WQW_WQase::VobEventInfo* events = nullptr;
      int count = -1;
      WCM_Status status;
      facade_.get_history(root_.c_str(), c.path, false, c.recursive, c.max_events, &cursor, pool, &events,
                          count, status);
      ASSERT_EQ(status.status(), 0) << status.text();
      batches.push_back(count);
      const std::vector<std::string> batch = lines(events, count);
      all.insert(all.end(), batch.begin(), batch.end());
      // Stops the loop if the cursor never becomes null; the longest case needs three calls.
      ASSERT_LE(batches.size(), 5u);
    } while (cursor != nullptr);
    EXPECT_EQ(batches, c.batches) << c.path << " by " << c.max_events;
    // The three docs rows must give the same four events in the same order, whatever the batch
    // size.
    if (std::string(c.path) == "/sample/docs") {
      EXPECT_EQ(all, (std::vector<std::string>{
                         "create /sample/docs (null)", "lock /sample/docs/guide.txt (null)",
                         "create /sample/docs/guide.txt /trunk/1", "create /sample/docs/guide.txt (null)"}));
    }
  }

  // A limit of 1 is reached by the first event, so the cursor stays open and the test can abandon
  // a listing halfway.
  WQW_WQase::HistoryCursorInfo* cursor = nullptr;
  WQW_WQase::VobEventInfo* events = nullptr;
  int count = 0;
  WCM_Status status;
  facade_.get_history(root_.c_str(), "/sample/src/Makefile", true, false, 1, &cursor, pool_, &events, count,
                      status);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(events[0].kind, "checkout");
  EXPECT_STREQ(events[0].user, "bob");
  EXPECT_STREQ(events[0].comment, "Add a clean target");
  EXPECT_STREQ(events[0].version, "/trunk/CHECKEDOUT");
  ASSERT_NE(cursor, nullptr);
  facade_.end_history(&cursor);
  EXPECT_EQ(cursor, nullptr) << "an abandoned listing is ended";
  // Ending a listing twice must do no harm; the cursor is already null here.
  facade_.end_history(&cursor);
}

// The added extra.txt brings the docs listing from four events to five. The last batch of 1 is
// then shorter than the limit, so no empty call follows, unlike four events in batches of two.
TEST_F(WqwNames, FiveEventsInBatchesOfTwo) {
  {
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", r));
    vcstore::make_element(r, vcstore::element_by_path(r, "docs"), "extra.txt", 5, "bob", "developers", 0644);
  }
  WQW_WQase::HistoryCursorInfo* cursor = nullptr;
  std::vector<int> batches;
  do {
    WCM_MemPool pool;
    WQW_WQase::VobEventInfo* events = nullptr;
    int count = -1;
    WCM_Status status;
    facade_.get_history(root_.c_str(), "/sample/docs", false, true, 2, &cursor, pool, &events, count, status);
    ASSERT_EQ(status.status(), 0) << status.text();
    batches.push_back(count);
    // Three calls are expected; the bound keeps a cursor that never ends from looping forever.
    ASSERT_LE(batches.size(), 4u);
  } while (cursor != nullptr);
  EXPECT_EQ(batches, (std::vector<int>{2, 2, 1})) << "the cursor is gone with the last batch";
}

TEST_F(WqwNames, FailedHistoryFetchDropsTheCursor) {
  // The third fetch of an event is made to fail. The first batch of two uses up two fetches, so
  // the error falls in the second call, when a cursor already exists.
  setenv("VCSTORE_FAIL", "cmd_lshistory_next_event@3", 1);
  WQW_WQase::HistoryCursorInfo* cursor = nullptr;
  WQW_WQase::VobEventInfo* events = nullptr;
  int count = 0;
  WCM_Status status;
  facade_.get_history(root_.c_str(), "/sample/docs", false, true, 2, &cursor, pool_, &events, count, status);
  ASSERT_EQ(count, 2);
  ASSERT_NE(cursor, nullptr);
  // events and count still hold the first batch when this call starts, so the null and the 0
  // checked below show that a failed call resets them.
  facade_.get_history(root_.c_str(), "/sample/docs", false, true, 2, &cursor, pool_, &events, count, status);
  EXPECT_EQ(status.status(), 1001);
  EXPECT_EQ(std::string(status.text()), "Unable to get history for \"" + root_ + "/sample/docs\"\n");
  EXPECT_EQ(cursor, nullptr) << "the dropped cursor is gone with its pool (the leak check sees the rest)";
  EXPECT_EQ(events, nullptr);
  EXPECT_EQ(count, 0);
}

// The empty name fails in the selector parse, with the same code and message that parse_objsel
// gives, and the cursor must still be null afterwards.
TEST_F(WqwNames, HistoryOfAnUnparsableNameMakesNoCursor) {
  WQW_WQase::HistoryCursorInfo* cursor = nullptr;
  WQW_WQase::VobEventInfo* events = nullptr;
  int count = 0;
  WCM_Status status;
  facade_.get_history(root_.c_str(), "", false, false, 0, &cursor, pool_, &events, count, status);
  EXPECT_EQ(status.status(), 1072);
  EXPECT_STREQ(status.text(), "Unable to determine object type from \"\"\n");
  EXPECT_EQ(cursor, nullptr);
}

// oid_to_pname_rpc of elements in bob's view: the element's path in the copy area, "ElementVisible" 0 for
// an element his copy area has not loaded (made after it was loaded), which is named by a version.
TEST_F(WqwNames, ObjectPathsOfElementsByOid) {
  const std::string uuid = view_uuid("bob_base");
  // The element is resolved instead of a version, because its dbid is what the first case turns
  // into an object id.
  const WQW_WQase::VobObjectInfo hello = resolve(root_ + "/sample/src/hello.c^^", true);
  tbs_oid_t replica;
  ASSERT_EQ(vob_ob_get_replica_oid(hello.vob, &replica), 0);
  char replica_text[TBS_UUID_DSTR_SIZE];
  tbs_oid_to_dstr(&replica, replica_text);
  long long unseen = 0;
  {
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", r));
    // The new element's id comes straight from make_element, so it need not be resolved through a
    // view that has not loaded it.
    unseen =
        vcstore::make_element(r, vcstore::element_by_path(r, "src"), "later.c", 5, "bob", "developers", 0644);
  }
  // Both rows expect a complete part: headers, an empty body of length 0 and the two result
  // fields. They differ in the path form and in ElementVisible.
  struct Case {
    const char* what;
    vob_dbid_t dbid;
    std::string result;
  } cases[] = {
      {"a loaded element", hello.dbid,
       "Content-ID: RpcResult\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: 0\r\n"
       "Pathname: " +
           root_ + "/sample/src/hello.c\r\nElementVisible: 1\r\n\r\n"},
      {"an element the view has not loaded", static_cast<vob_dbid_t>(unseen),
       "Content-ID: RpcResult\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: 0\r\n"
       "Pathname: " +
           root_ + "/sample/src/later.c^^/trunk/0\r\nElementVisible: 0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    tbs_oid_t oid;
    ASSERT_EQ(vob_obj_get_oid(hello.vob, c.dbid, &oid), 0);
    char oid_text[TBS_UUID_DSTR_SIZE];
    tbs_oid_to_dstr(&oid, oid_text);
    // The call takes its arguments as text, one name=value pair to a line, with the ids in their
    // printed form.
    const std::string args =
        "ViewUuid=" + uuid + "\nReplicaOid=" + replica_text + "\nFileSystemObjectOid=" + oid_text + "\n";
    WCM_MemPool pool;
    WCM_Status status;
    std::ostringstream out;
    facade_.oid_to_pname_rpc(args.c_str(), out, pool, status);
    EXPECT_EQ(status.status(), 0) << c.what << ": " << status.text();
    const std::string bytes = out.str();
    // The output may hold other parts as well, so the comparison starts at the result part and
    // covers only the expected length.
    const size_t at = bytes.find("Content-ID: RpcResult");
    ASSERT_NE(at, std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(at, c.result.size()), c.result) << c.what;
  }
}

}  // namespace

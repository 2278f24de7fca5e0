// What the view-state digest reads of a copy area through the stand-in: a load session through a view
// handle, the loaded names in batches, path look-ups through links, object ids and kinds in batches, the
// view's checkouts in batches, and the view's repositories and validity.
#include "platform/vcstore/view/view_ws_wsos.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/view/area_test_support.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_ws_session.h"
#include "platform/vcstore/view/ws_lookup.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_ob_ckouts.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_obj_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vcstore {
namespace {

std::string oid_text(const tbs_oid_t& oid) {
  char text[TBS_UUID_STR_SIZE];
  return tbs_oid_to_str(&oid, text);
}

// The sample area with a link "src/current" to hello.c loaded as well.
class AreaState : public SampleArea {
 protected:
  // The link is added after the base set-up, so the area is loaded again here to give it a record
  // of its own. The site lock covers both the repository change and the load.
  void SetUp() override {
    SampleArea::SetUp();
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    link_ = make_element(r, src_, "current", kMtypeSymlink, "alice", "dev", 0777, "hello.c");
    load_copy_area(root_);
  }
  // Each call gives a handle of its own, which the test releases with view_free_handle. The
  // session tests depend on this, since a session belongs to one handle and two handles on the
  // same view can conflict.
  view_handle_t view_handle() {
    SUM_View view;
    EXPECT_EQ(SUM_View::construct_from_tag("alice_v", view), 0);
    view_handle_t h = nullptr;
    EXPECT_EQ(view.handle(&h), 0);
    return h;
  }
  std::string oid_of(long long dbid) {
    tbs_oid_t oid;
    EXPECT_EQ(vob_obj_get_oid(vobh_, static_cast<vob_dbid_t>(dbid), &oid), 0);
    return oid_text(oid);
  }
  // The expected version is the latest on the element's main branch, read from the repository and
  // not from the copy area, so that a wrong record in the area cannot confirm itself.
  std::string loaded_version_of(long long element) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    return object_row(r, latest_version(r, main_branch(r, element))).oid;
  }
  long long ensure_root() {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    return root_element(vob_handle_record(vobh_));
  }
  long long latest_of(long long element) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    return latest_version(r, main_branch(r, element));
  }
  // Asks through a fresh copy-area handle, so the answer comes from what the area holds and not
  // from the state of a view handle: 1 while a live update holds it, 0 when it is free. The -1
  // shows up if the call sets nothing.
  static int update_state(const std::string& root) {
    ws_handle_t area = nullptr;
    int state = -1;
    EXPECT_EQ(ws_get_handle(root.c_str(), 0, &area), 0);
    EXPECT_EQ(ws_ok_to_load(area, &state), 0);
    ws_free_handle(area);
    return state;
  }
  long long link_ = 0;
};

// Takes a commit session on one handle, checks that the other handle is kept out, then ends the
// session explicitly and, in a second round, by freeing the handle.
TEST_F(AreaState, ALoadSessionThroughAViewHandleHoldsTheAreaUntilItEnds) {
  view_handle_t first = view_handle();
  view_handle_t second = view_handle();
  int conflict = -1;
  ASSERT_EQ(view_ws_begin_load_session(first, VIEW_WS_SESSION_COMMIT, "41", "", &conflict), 0);
  EXPECT_EQ(conflict, 0);
  EXPECT_EQ(update_state(root_), 1);
  EXPECT_EQ(view_ws_begin_load_session(first, VIEW_WS_SESSION_COMMIT, "41", "", &conflict), 1072)
      << "one session a handle";
  // A commit is refused because it cannot take the hold, a digest because it checks for another
  // update first. Both report this through `conflict` with result 0, so the result alone does not
  // show that a session began.
  for (int kind : {VIEW_WS_SESSION_COMMIT, VIEW_WS_SESSION_DIGEST}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(view_ws_begin_load_session(second, kind, "42", "1", &conflict), 0);
    EXPECT_EQ(conflict, 1) << "another update holds the area";
    EXPECT_EQ(view_ws_end_load_session(second, 1), 1002) << "the second began none";
  }
  ASSERT_EQ(view_ws_end_load_session(first, 1), 0);
  EXPECT_EQ(update_state(root_), 0);
  EXPECT_EQ(view_ws_end_load_session(first, 1), 1002);

  // A handle that goes with its session open ends the session.
  ASSERT_EQ(view_ws_begin_load_session(second, VIEW_WS_SESSION_COMMIT, "43", "", &conflict), 0);
  // The begin call returns 0 for a conflict too; without this check the hold seen next might not
  // be this handle's.
  ASSERT_EQ(conflict, 0);
  EXPECT_EQ(update_state(root_), 1);
  // No end call is made: the session's hold, kept in the handle, ends it as not completed when the
  // handle goes.
  view_free_handle(second);
  EXPECT_EQ(update_state(root_), 0);
  view_free_handle(first);
}

// A digest's session only reads: while it runs the area is free, and neither it nor a handle that goes with
// it open leaves a record in the area, so reads do not pile up there.
TEST_F(AreaState, AReadingSessionLeavesNothingInTheArea) {
  // Counts the rows of both session tables as one text, such as "1 0", so a single comparison
  // covers both. The inner block also gives up the site lock before the handle is freed.
  auto sessions = [&] {
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    std::string counts;
    {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      // The statement ends before the area's connection closes.
      SqliteStmt q(ws_area_db(area).handle(),
                   "SELECT (SELECT count(*) FROM load_session), (SELECT count(*) FROM update_in_progress)");
      if (q.step()) counts = std::to_string(q.int64(0)) + " " + std::to_string(q.int64(1));
    }
    ws_free_handle(area);
    return counts;
  };
  // The set-up may have left records of its own, so the end state is compared with this baseline
  // and not with zero.
  const std::string before = sessions();
  view_handle_t first = view_handle();
  view_handle_t second = view_handle();
  int conflict = -1;
  // Repeated rounds would make the counts grow if a reading session left even one row behind.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(view_ws_begin_load_session(first, VIEW_WS_SESSION_DIGEST, "bob", "1", &conflict), 0);
    EXPECT_EQ(conflict, 0);
    EXPECT_EQ(view_ws_begin_load_session(first, VIEW_WS_SESSION_DIGEST, "bob", "1", &conflict), 1072)
        << "one session a handle";
    ASSERT_EQ(view_ws_begin_load_session(second, VIEW_WS_SESSION_DIGEST, "bob", "1", &conflict), 0);
    EXPECT_EQ(conflict, 0) << "reads do not hold the area";
    EXPECT_EQ(update_state(root_), 0);
    // The rounds pass 0, 1 and 0 as `completed`: a reading session only clears a flag in the
    // handle, so it ends with 0 either way.
    EXPECT_EQ(view_ws_end_load_session(first, round % 2), 0);
    EXPECT_EQ(view_ws_end_load_session(first, 1), 1002);
    EXPECT_EQ(view_ws_end_load_session(second, 1), 0);
  }
  // Left open on purpose: a reading session sets no hold, so freeing the handle has nothing to
  // write to the area.
  ASSERT_EQ(view_ws_begin_load_session(second, VIEW_WS_SESSION_DIGEST, "bob", "1", &conflict), 0);
  view_free_handle(second);
  view_free_handle(first);
  EXPECT_EQ(sessions(), before);
}

TEST_F(AreaState, EveryLoadedNameComesOnceInBatchesAndTheLastCallCarriesNothing) {
  // Keys are folder, "|" and name, so the name at the root has nothing before the bar. The four
  // elements carry the id of their loaded version, the link its own id.
  const std::map<std::string, std::string> expected = {
      {"|sample", loaded_version_of(ensure_root())},
      {"sample|src", loaded_version_of(src_)},
      {"sample/src|hello.c", loaded_version_of(hello_)},
      {"sample/src|other.c", loaded_version_of(other_)},
      {"sample/src|current", oid_of(link_)},
  };
  tbs_oid_t replica;
  ASSERT_EQ(vob_ob_get_replica_oid(vobh_, &replica), 0);
  view_handle_t view = view_handle();
  // One handle serves all three sizes: the position lives in `continuation`, so starting again
  // from 0 hands out the whole list anew.
  for (int max : {1, 2, 4096}) {
    SCOPED_TRACE(max);
    std::map<std::string, std::string> seen;
    int continuation = 0;
    int calls = 0;
    do {
      view_ws_wso_t* wsos = nullptr;
      int count = -1;
      ASSERT_EQ(view_ws_get_unvisited_wsos(view, &continuation, 0, 0, max, &wsos, &count), 0);
      ++calls;
      // Zero marks the end only after a call; before the first one it means the start. The closing
      // call hands out no block, so there is nothing to free.
      if (continuation == 0) {
        EXPECT_EQ(count, 0);
        EXPECT_EQ(wsos, nullptr);
        break;
      }
      ASSERT_GE(count, 1);
      ASSERT_LE(count, max);
      for (int i = 0; i < count; ++i) {
        EXPECT_EQ(oid_text(wsos[i].replica_oid), oid_text(replica));
        // emplace reports false for a key already present, which catches a name handed out twice;
        // comparing the finished maps alone would hide it.
        EXPECT_TRUE(seen.emplace(std::string(wsos[i].dir) + "|" + wsos[i].leaf, oid_text(wsos[i].oid)).second)
            << wsos[i].dir << "|" << wsos[i].leaf << " came twice";
      }
      view_ws_free_unvisited_wsos(wsos, count);
    } while (calls < 100);
    EXPECT_EQ(seen, expected);
    // Five names and one empty closing call: 5 + 1 calls for a batch of one, 3 + 1 for two (2, 2
    // and 1 names), 1 + 1 for 4096.
    EXPECT_EQ(calls, max == 1 ? 6 : max == 2 ? 4 : 2);
  }
  int bad = -1;
  view_ws_wso_t* wsos = nullptr;
  int count = 0;
  EXPECT_EQ(view_ws_get_unvisited_wsos(view, &bad, 0, 0, 10, &wsos, &count), 1072);
  int zero = 0;
  EXPECT_EQ(view_ws_get_unvisited_wsos(view, &zero, 0, 0, 0, &wsos, &count), 1072);
  view_free_handle(view);
}

TEST_F(AreaState, LookUpsFollowLinksInsideTheAreaOnly) {
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    // The link lies in sample/src, so two steps up reach the area's root and the third leaves it.
    // The other link stays inside but names a file that does not exist, which must give a
    // different code.
    make_element(r, src_, "away", kMtypeSymlink, "alice", "dev", 0777, "../../../outside");
    make_element(r, src_, "nowhere", kMtypeSymlink, "alice", "dev", 0777, "missing.c");
    load_copy_area(root_);
  }
  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
  struct Case {
    std::string path;
    int follow;
    int code;
    std::string oid;
    int mtype;
  };
  // The first two cases take the same link: followed, it gives the version of hello.c; not
  // followed, the link itself. The second also uses backslashes and the third an absolute path, so
  // each form of path is covered.
  const Case cases[] = {
      {"sample/src/current", 1, 0, loaded_version_of(hello_), 8},
      {"sample\\src\\current", 0, 0, oid_of(link_), 7},
      {root_ + "/sample/src", 1, 0, loaded_version_of(src_), 3},
      {"sample/src/hello.c", 1, 0, loaded_version_of(hello_), 8},
      {"sample/src/absent.c", 1, 1002, "", 0},
      {"sample/src/nowhere", 1, 1002, "", 0},
      {"sample/src/away", 1, 1072, "", 0},
      {"sample/../../x", 1, 1072, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ws_lookup_info_t info{};
    ASSERT_EQ(ws_lookup_pn(area, c.path.c_str(), 1, c.follow, &info), c.code);
    if (c.code == 0) {
      EXPECT_EQ(oid_text(info.oid), c.oid);
      EXPECT_EQ(info.mtype, c.mtype);
    }
  }
  ws_free_handle(area);
}

TEST_F(AreaState, IdsAndKindsOfManyObjectsInOneCall) {
  // One object of each sort: a folder element, a file element, a link and a version. The kinds
  // expected below stand in this same order.
  const long long objects[] = {src_, hello_, link_, latest_of(hello_)};
  std::vector<tbs_oid_t> oids;
  for (long long dbid : objects) {
    tbs_oid_t oid;
    ASSERT_EQ(vob_obj_get_oid(vobh_, static_cast<vob_dbid_t>(dbid), &oid), 0);
    oids.push_back(oid);
  }
  std::vector<vob_dbid_t> dbids(oids.size());
  ASSERT_EQ(vob_obj_oids_to_dbids(vobh_, oids.data(), 4, dbids.data()), 0);
  std::vector<int> mtypes(oids.size());
  ASSERT_EQ(vob_obj_get_mtypes(vobh_, dbids.data(), 4, mtypes.data()), 0);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(dbids[i], static_cast<vob_dbid_t>(objects[i]));
  EXPECT_EQ(mtypes, (std::vector<int>{2, 5, 7, 8}));

  // A count of zero is a valid empty request, while a negative one is refused.
  EXPECT_EQ(vob_obj_oids_to_dbids(vobh_, oids.data(), 0, dbids.data()), 0);
  EXPECT_EQ(vob_obj_oids_to_dbids(vobh_, oids.data(), -1, dbids.data()), 1072);
  EXPECT_EQ(vob_obj_get_mtypes(vobh_, dbids.data(), -1, mtypes.data()), 1072);
  // One id without an object fails the whole call, though the other three are valid; the same
  // holds for the unknown number put among the object numbers below.
  oids[2] = TBS_OID_NULL;
  EXPECT_EQ(vob_obj_oids_to_dbids(vobh_, oids.data(), 4, dbids.data()), 1002);
  dbids[1] = 999999;
  EXPECT_EQ(vob_obj_get_mtypes(vobh_, dbids.data(), 4, mtypes.data()), 1002);
}

// Checks out two files in one view, reads them back one record at a time, and then asks for a
// second view that has no checkouts.
TEST_F(AreaState, TheViewsCheckoutsComeInBatchesWithTheirVersionsAtTheirOffsets) {
  ASSERT_EQ(checkout(file_), 0);
  ASSERT_EQ(checkout(root_ + "/sample/src/other.c"), 0);
  // Another view's checkout is not among them.
  ASSERT_EQ(make_view("alice_w", home_ + "/views/alice_w"), 0);
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_v", view), 0);
  SUM_Uuid uuid;
  ASSERT_EQ(view.uuid(uuid), 0);
  std::vector<vob_ckout_rec_t> records(1);
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // version, predecessor
  // The cursor works like the continuation above: 0 starts the list and comes back as 0 from the
  // call that finds nothing more.
  int cursor = 0;
  int calls = 0;
  do {
    int count = -1;
    ASSERT_EQ(vob_ob_next_ckouts(vobh_, &uuid.uuid(), &cursor, 1, records.data(), &count), 0);
    ++calls;
    if (cursor == 0) {
      EXPECT_EQ(count, 0);
      break;
    }
    ASSERT_EQ(count, 1);
    // The fields are read by byte offset and not by member name, so the test pins the record's
    // layout: a member moved or resized before them makes it fail. memcpy avoids any demand on
    // alignment.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(records.data());
    uint32_t version = 0, predecessor = 0;
    std::memcpy(&version, bytes + 1304, 4);
    std::memcpy(&predecessor, bytes + 1308, 4);
    seen.emplace_back(version, predecessor);
  } while (calls < 10);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_LT(seen[0].first, seen[1].first);
  // latest_of is asked after the checkouts and still gives the predecessor, so a checked-out
  // version does not count as the latest on its branch.
  EXPECT_EQ(seen[0].second, static_cast<uint32_t>(latest_of(hello_)));
  EXPECT_EQ(seen[1].second, static_cast<uint32_t>(latest_of(other_)));
  SUM_Version version;
  ASSERT_EQ(SUM_Version::convert(SUM_VobObject(vobh_, seen[0].first), version), 0);
  SUM_Element element;
  ASSERT_EQ(version.element(element), 0);
  EXPECT_EQ(element.dbid(), static_cast<vob_dbid_t>(hello_));
  // The number of an element is refused as a version, so convert checks the kind of object and
  // does not just wrap the number.
  EXPECT_EQ(SUM_Version::convert(SUM_VobObject(vobh_, static_cast<vob_dbid_t>(hello_)), version), 1072);

  SUM_View other;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_w", other), 0);
  ASSERT_EQ(other.uuid(uuid), 0);
  cursor = 0;
  int count = -1;
  ASSERT_EQ(vob_ob_next_ckouts(vobh_, &uuid.uuid(), &cursor, 1000, records.data(), &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(cursor, 0);
}

// The same view object is validated before and after its area's .vcsarea is removed; the answer
// must change, so it may not be remembered from the first call. A default-constructed view counts
// as not valid.
TEST_F(AreaState, AViewKnowsTheRepositoriesOfItsScopesAndIsValidWhileItsAreaNamesIt) {
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_v", view), 0);
  SUM_VobList vobs;
  ASSERT_EQ(view.known_vobs(vobs), 0);
  ASSERT_EQ(vobs.count(), 1);
  EXPECT_EQ(vobs.at(0).handle(), vobh_);
  EXPECT_EQ(view.validate(), 1);
  EXPECT_EQ(SUM_View().validate(), 0);
  std::filesystem::remove_all(root_ + "/.vcsarea");
  EXPECT_EQ(view.validate(), 0);
}

TEST(SumOid, TheDenseTextIsTheFieldsInHex) {
  tbs_oid_t oid;
  // Each field has different digits, so a swapped or reordered field would show in the text. The
  // leading zero of the first field must be kept, which gives 32 digits with no separators.
  oid.obj_uuid = {0x0f1e2d3c, 0x4b5a, 0x6978, 0x87, 0x96, {0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0}};
  SUM_String text;
  ASSERT_EQ(SUM_Oid(oid).dstring(text), 0);
  EXPECT_STREQ(text.string(), "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
}

}  // namespace
}  // namespace vcstore

/*
 * Drives the load walk of a sample copy area with a recording observer, plays the client's part by
 * committing what was heard, and checks what later walks then report. Recorder turns the callbacks
 * into an ordered list of events and a map by path; commit_all feeds the recorded handles and
 * version ids back through the commit calls under the walk's own session id. The fixture's helpers
 * open and free a handle per call, so what passes from one step to the next is what outlives a
 * handle: the clients' record, the session states and the hold of a live update. Most sequences
 * therefore run walk, commit, change, walk again, and compare the previous version with the next.
 */
#include "platform/vcstore/view/ws_load.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_namespace.h"
#include "platform/vcstore/view/area_test_support.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/view_handle.h"
#include "platform/vcstore/view/view_ws_commit.h"
#include "platform/vcstore/view/view_ws_session.h"
#include "platform/vcstore/view/ws_follow_up_session.h"
#include "platform/vcstore/view/ws_vob_op.h"
#include "platform/vcstore/view/ws_xfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// What an observer heard of one element.
struct Heard {
  std::string path;
  uint32_t flags = 0;
  std::string prev, next;  // oid texts ("" for null)
  int ftype = 0;
  int64_t size = 0;
  std::string xfer;
  // Kept by value: commit_all hands it to the commit calls after the walk's handle has been freed.
  view_fhandle_s fh{};
  std::string target_leaf;
};

// The null id becomes "", so that "the clients hold nothing" can be tested as an empty string. The
// text is copied into the returned string, so nothing refers to the local buffer afterwards.
std::string oid_text(const tbs_oid_t& oid) {
  if (tbs_oid_eq(&oid, &TBS_OID_NULL)) return "";
  char text[TBS_UUID_STR_SIZE];
  return tbs_oid_to_str(&oid, text);
}

// An observer that keeps what it hears, in order, and may stop the walk at an element.
struct Recorder {
  // The lambdas capture nothing, which lets them convert to the plain function pointers of the
  // record; they find their Recorder again through the user word. That word holds this object's
  // address, so a Recorder must not be copied or moved: the copy's callbacks would write into the
  // first one.
  Recorder() {
    record.user = this;
    record.begin_session = [](ws_load_observer_t* r, uint32_t session, int*) {
      self(r)->events.push_back("begin");
      self(r)->session = session;
      return 0;
    };
    record.end_session = [](ws_load_observer_t* r, int*) {
      self(r)->events.push_back("end");
      return 0;
    };
    record.element = [](ws_load_observer_t* r, const char* path, const ws_elem_t* e, int* stop) {
      Recorder* me = self(r);
      // Noted before the stop is decided, so the element that ends a walk is still the last event
      // in the list.
      me->events.push_back(std::string("element ") + path);
      Heard h;
      h.path = path;
      h.flags = e->update->flags;
      h.prev = oid_text(e->update->prev_oid);
      h.next = oid_text(e->update->next_oid);
      h.ftype = e->update->next_attr.ftype;
      h.size = e->update->next_attr.size;
      h.xfer = e->update->xfer_text;
      h.fh = *e->version_fh;
      h.target_leaf = e->target_leaf;
      // A second report of the same path would replace the first here, while the event list would
      // show both. Tests for duplicates therefore compare events, not this map.
      me->elements[path] = h;
      if (me->stop_at == path) *stop = 1;
      return 0;
    };
    record.unvisited = [](ws_load_observer_t* r, const ws_wso_t* o, int*) {
      // The text is folder, leaf and state, as in "unvisited sample/src/other.c 1", where 1 is
      // WS_WSO_UNLOAD.
      self(r)->events.push_back("unvisited " + std::string(o->dir) + "/" + o->leaf + " " +
                                std::to_string(o->state));
      return 0;
    };
    record.renamed = [](ws_load_observer_t* r, const char* sd, const char* sl, const char* dd, const char* dl,
                        int quiet, int*) {
      // The last figure is the quiet argument, so a rename announced loudly ends in 0.
      self(r)->events.push_back("renamed " + std::string(sd) + "/" + sl + " " + dd + "/" + dl + " " +
                                std::to_string(quiet));
      return 0;
    };
  }
  static Recorder* self(ws_load_observer_t* r) { return static_cast<Recorder*>(r->user); }

  // Zeroed first, so the callbacks and reserved words that the constructor leaves alone are null.
  // The handle keeps this record by address, so the Recorder has to outlive the observed walk.
  ws_load_observer_t record{};
  std::vector<std::string> events;
  std::map<std::string, Heard> elements;
  // Path at which the element callback sets the stop flag; left empty, it matches none of the
  // sample's paths and the walk runs to its end.
  std::string stop_at;
  uint32_t session = 0;
};

class WsLoad : public SampleArea {
 protected:
  void TearDown() override {
    // The environment belongs to the process, not to the fixture: a value left here would reach
    // the tests that run afterwards. Unsetting a variable that is not there is harmless.
    unsetenv("VCSTORE_WALK_HOLD");
    SampleArea::TearDown();
  }
  // One walk of the copy area with these preferences: the walk's code.
  int walk(Recorder& heard, uint32_t preferences = WS_LOAD_FROM_VOB, std::vector<const char*> scopes = {}) {
    // A fresh handle per walk keeps the observer and the preferences from leaking into the next
    // one. EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns int.
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    EXPECT_EQ(ws_set_load_observer(area, &heard.record), 0);
    EXPECT_EQ(ws_set_load_preferences(area, preferences, 1), 0);
    // With no scopes the count is 0, which asks for the load scopes of the copy area itself.
    int code = ws_load_scopes(area, scopes.data(), static_cast<int>(scopes.size()));
    // Freed before returning, so no open handle still points at the caller's Recorder. The load
    // session survives this, which is what lets commit_all pick it up by its id.
    ws_free_handle(area);
    return code;
  }
  // Commits loads of every element heard (their next versions) in the walk's session.
  int commit_all(const Recorder& heard, bool completed = true) {
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    // The view handle belongs to the area handle, so it is not freed separately and must not be
    // used after ws_free_handle below.
    view_handle_t view = ws_get_view_handle(area, 0);
    // Starts at a value that is neither answer, so a call that forgets to set it fails the check
    // for 0.
    int conflict = -1;
    // The walk announces its session as a number, but the commit side takes it as decimal text.
    std::string id = std::to_string(heard.session);
    EXPECT_EQ(view_ws_begin_load_session(view, VIEW_WS_SESSION_COMMIT, id.c_str(), "", &conflict), 0);
    EXPECT_EQ(conflict, 0);
    int failed = 0;
    // The map is sorted by path and a prefix sorts before what it begins, so "sample" and
    // "sample/src" are committed before "sample/src/hello.c".
    for (const auto& entry : heard.elements) {
      const Heard& h = entry.second;
      // Splits at the last separator: "sample/src/hello.c" has it at index 10, giving "sample/src"
      // and "hello.c". For "sample" there is none, so the folder is "" and the whole path is the
      // leaf.
      size_t slash = h.path.rfind('/');
      std::string dir = slash == std::string::npos ? "" : h.path.substr(0, slash);
      std::string leaf = h.path.substr(slash == std::string::npos ? 0 : slash + 1);
      tbs_oid_t oid;
      tbs_str_to_oid(h.next.c_str(), &oid);
      int flags = 0, state = 0;
      // Symbolic links have a commit call of their own with two more arguments; both calls are
      // given the handle and the version id that the walk reported.
      int code = (h.flags & WS_UPD_SLINK)
                     ? view_ws_load_one_slink(view, &h.fh, dir.c_str(), leaf.c_str(), nullptr, "", 0x882, 0,
                                              0, 0, &oid, &flags, &state)
                     : view_ws_load_one_object(view, &h.fh, dir.c_str(), leaf.c_str(), 0x882, 0, 0, 0, &oid,
                                               &flags, &state);
      // A refused element is counted instead of ending the loop, so the session is still closed
      // and the handle freed.
      if (code) ++failed;
    }
    // The flag decides how the session is remembered: 1 leaves it completed, 0 not completed.
    EXPECT_EQ(view_ws_end_load_session(view, completed ? 1 : 0), 0);
    ws_free_handle(area);
    return failed;
  }
  // Returns the state, 0 to 3, or the negated error code, so that a failure cannot pass for a
  // state: an unknown session gives -1002.
  int session_state(uint32_t session) {
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    int state = -1;
    int code = ws_get_load_session_state(area, session, &state);
    ws_free_handle(area);
    return code ? -code : state;
  }
};

// Follows one file through the whole cycle: nothing held at first, then the same version on both
// sides after a commit, then old against new once the branch has grown.
TEST_F(WsLoad, AFirstWalkReportsEveryElementAndACommittedOneNothingChanged) {
  Recorder first;
  ASSERT_EQ(walk(first), 0);
  // The checks below read the first and last event and cut both off; with fewer than two events
  // that range would be invalid, hence ASSERT.
  ASSERT_GE(first.events.size(), 2u);
  EXPECT_EQ(first.events.front(), "begin");
  EXPECT_EQ(first.events.back(), "end");
  const std::vector<std::string> paths = {"element sample", "element sample/src",
                                          "element sample/src/hello.c", "element sample/src/other.c"};
  EXPECT_EQ(std::vector<std::string>(first.events.begin() + 1, first.events.end() - 1), paths)
      << "folders before what they hold";
  const Heard& hello = first.elements["sample/src/hello.c"];
  EXPECT_EQ(hello.prev, "") << "no client holds anything yet";
  EXPECT_NE(hello.next, "");
  EXPECT_EQ(hello.ftype, WS_FTYPE_FILE);
  // "A\nb\nc\nd\ne\n" is five letters and five line ends, 10 bytes.
  EXPECT_EQ(hello.size, 10);
  // Searching backwards from position 0 can match at the start alone, so this tests for the
  // prefix.
  EXPECT_EQ(hello.xfer.rfind("content:", 0), 0u) << hello.xfer;
  EXPECT_EQ(first.elements["sample/src"].ftype, WS_FTYPE_DIRECTORY);
  EXPECT_EQ(first.elements["sample/src"].xfer, "") << "a folder has no contents to transfer";
  EXPECT_EQ(session_state(first.session), WS_SESSION_OPEN) << "open for the commit";

  EXPECT_EQ(commit_all(first), 0);
  EXPECT_EQ(session_state(first.session), WS_SESSION_COMPLETED);
  Recorder second;
  ASSERT_EQ(walk(second), 0);
  EXPECT_NE(second.session, first.session);
  for (const auto& e : second.elements) EXPECT_EQ(e.second.prev, e.second.next) << e.first;

  // A version the config spec selects now comes with its old one as what the clients hold.
  std::string before = second.elements["sample/src/hello.c"].next;
  {
    // The test changes the repository's records directly, so it takes the site lock itself; the
    // block releases it before the next walk.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    add_text(main_branch(r, hello_), "new\n");
  }
  Recorder third;
  ASSERT_EQ(walk(third), 0);
  EXPECT_EQ(third.elements["sample/src/hello.c"].prev, before);
  EXPECT_NE(third.elements["sample/src/hello.c"].next, before);
  // The walk has already reported the new version, yet the file still has the old text; it changes
  // with the commit below.
  EXPECT_EQ(read(file_), "A\nb\nc\nd\ne\n") << "a walk changes no name of the copy area";
  EXPECT_EQ(commit_all(third), 0);
  EXPECT_EQ(read(file_), "new\n") << "the commit brings the copy area's own file along";
  struct stat st;
  ASSERT_EQ(::lstat(file_.c_str(), &st), 0);
  // Loaded but not checked out, the file is read-only for everyone.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(WsLoad, NamesTheClientsHoldThatTheWalkNoLongerMeetsAreUnloads) {
  Recorder first;
  ASSERT_EQ(walk(first), 0);
  ASSERT_EQ(commit_all(first), 0);
  cmd_rmname_args_t rm{};
  rm.kind = CMD_RMNAME_KIND;
  std::string path = root_ + "/sample/src/other.c";
  rm.path = path.c_str();
  ASSERT_EQ(cmd_rmname(&rm), 0);
  Recorder second;
  ASSERT_EQ(walk(second), 0);
  // Uses count because operator[] would insert an empty entry for the missing path.
  EXPECT_EQ(second.elements.count("sample/src/other.c"), 0u);
  // Unvisited names follow the elements and precede the end of the session, so this one is next to
  // last. The removal touched the copy area, while the clients' record still holds the name from
  // the commit.
  EXPECT_EQ(second.events[second.events.size() - 2], "unvisited sample/src/other.c 1");
  // Walking one scope, the names held outside it are none of its business.
  Recorder scoped;
  // The scope is given with backslashes, but the walk reports the path with "/".
  ASSERT_EQ(walk(scoped, WS_LOAD_FROM_VOB, {"sample\\src\\hello.c"}), 0);
  EXPECT_EQ(scoped.events, (std::vector<std::string>{"begin", "element sample/src/hello.c", "end"}));
  // Overlapping scopes report each element once.
  Recorder overlapping;
  // hello.c is reported for the first scope and skipped when "sample" reaches it again. The second
  // scope covers other.c, and no commit has followed its removal, so it turns up as unvisited once
  // more.
  ASSERT_EQ(walk(overlapping, WS_LOAD_FROM_VOB, {"sample/src/hello.c", "sample"}), 0);
  EXPECT_EQ(overlapping.events,
            (std::vector<std::string>{"begin", "element sample/src/hello.c", "element sample",
                                      "element sample/src", "unvisited sample/src/other.c 1", "end"}));
}

TEST_F(WsLoad, ARefusedOrStoppedWalkLeavesTheAreaFree) {
  const char* bad[][1] = {{"../x"}, {"/etc"}, {"sample/../../x"}};
  for (const auto& scope : bad) {
    Recorder heard;
    EXPECT_EQ(walk(heard, WS_LOAD_FROM_VOB, {scope[0]}), 1072) << scope[0];
    // A bad scope is refused before the session begins, so the observer does not even hear
    // "begin".
    EXPECT_TRUE(heard.events.empty()) << scope[0];
  }
  Recorder stopped;
  stopped.stop_at = "sample/src";
  ASSERT_EQ(walk(stopped), 0);
  EXPECT_EQ(stopped.events, (std::vector<std::string>{"begin", "element sample", "element sample/src"}))
      << "no end of session after a stop";
  EXPECT_EQ(session_state(stopped.session), WS_SESSION_STOPPED);

  // While a live update holds the area another walk is refused, unless it takes over.
  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
  int held = 0;
  // The handle stays open with its live update until the end of the test, so the hold is in place
  // for both walks below.
  ASSERT_EQ(view_ws_begin_load_session(area, 0, &held), 0);
  Recorder refused;
  EXPECT_EQ(walk(refused), 1021);
  EXPECT_TRUE(refused.events.empty());
  Recorder taking;
  EXPECT_EQ(walk(taking, WS_LOAD_FROM_VOB | WS_LOAD_TAKE_OVER), 0);
  EXPECT_EQ(taking.events.back(), "end");
  ws_free_handle(area);
}

// Inside a follow-up scope the follow-up walks share one session, each reporting alone; any other session
// this process opens in the area closes the shared one first instead of finding it in its way, and the next
// follow-up walk opens another. At the scope's end a session whose walks all got through stays open with its
// mark lifted, as a single walk's does; one with a stopped walk ends as stopped.
TEST_F(WsLoad, FollowUpWalksOfAScopeShareOneSessionAndGiveWayToAnyOther) {
  const uint32_t follow_up = WS_LOAD_FROM_VOB | WS_LOAD_FOLLOW_UP;
  Recorder first, second, plain, third, stopped;
  int held = 0;
  {
    // The scope object is what makes the follow-up walks share a session; its destructor at the
    // closing brace settles the session that is still shared.
    const WsFollowUpSession scope;
    ASSERT_EQ(walk(first, follow_up, {"sample/src/hello.c"}), 0);
    ASSERT_EQ(walk(second, follow_up, {"sample/src/other.c"}), 0);
    EXPECT_EQ(first.events, (std::vector<std::string>{"begin", "element sample/src/hello.c", "end"}));
    EXPECT_EQ(second.events.front(), "begin");
    EXPECT_EQ(second.events.back(), "end");
    EXPECT_EQ(second.session, first.session);
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    EXPECT_EQ(ws_ok_to_load(area, &held), 0);
    EXPECT_EQ(held, 1) << "the shared session holds the area while the scope lasts";
    ws_free_handle(area);

    // This ordinary walk needs a session of its own, so the shared one is closed first; otherwise
    // it would get 1021 as in the test above.
    EXPECT_EQ(walk(plain), 0) << "not refused by this process's shared session";
    EXPECT_NE(plain.session, first.session);
    ASSERT_EQ(walk(third, follow_up, {"sample/src/hello.c"}), 0);
    EXPECT_NE(third.session, first.session);
    stopped.stop_at = "sample/src/hello.c";
    ASSERT_EQ(walk(stopped, follow_up, {"sample/src/hello.c"}), 0);
    // The stopped walk joined the session that the third walk had opened. One stopped walk marks
    // the whole session, so it ends as stopped although the third walk got through.
    EXPECT_EQ(stopped.session, third.session);
  }
  // Closed early to make way for the ordinary walk, the first session still counts as open for a
  // commit, since its walks were not stopped.
  EXPECT_EQ(session_state(first.session), WS_SESSION_OPEN);
  EXPECT_EQ(session_state(third.session), WS_SESSION_STOPPED);
  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
  EXPECT_EQ(ws_ok_to_load(area, &held), 0);
  EXPECT_EQ(held, 0) << "the area is free once the scope ends";
  ws_free_handle(area);
  Recorder after;
  EXPECT_EQ(walk(after, follow_up, {"sample/src/hello.c"}), 0);
  EXPECT_NE(after.session, third.session) << "outside a scope each walk has a session of its own";
}

TEST_F(WsLoad, CommitsRefuseWhatDoesNotNameTheElementsVersion) {
  Recorder heard;
  ASSERT_EQ(walk(heard), 0);
  const Heard hello = heard.elements["sample/src/hello.c"];
  const Heard other = heard.elements["sample/src/other.c"];
  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
  view_handle_t view = ws_get_view_handle(area, 0);
  tbs_oid_t hello_oid, other_oid;
  tbs_str_to_oid(hello.next.c_str(), &hello_oid);
  tbs_str_to_oid(other.next.c_str(), &other_oid);
  int flags = 0, state = 0;
  // Handle, names and version are right here; what is lacking is a session begun on this view
  // handle, and that alone gives 1072.
  EXPECT_EQ(view_ws_load_one_object(view, &hello.fh, "sample/src", "hello.c", 0x882, 0, 0, 0, &hello_oid,
                                    &flags, &state),
            1072)
      << "no load session";
  EXPECT_EQ(view_ws_unload_one_object_ext(view, 0, 0, "sample/src/hello.c"), 1072);
  int conflict = -1;
  ASSERT_EQ(view_ws_begin_load_session(view, VIEW_WS_SESSION_COMMIT, std::to_string(heard.session).c_str(),
                                       "", &conflict),
            0);
  EXPECT_EQ(conflict, 0);
  // Each row but the last departs from the right call in what it names. The right one has to stay
  // last, because the state checked after the loop is what the last call left.
  struct Case {
    const char* what;
    const view_fhandle_s* fh;
    const char* dir;
    const char* leaf;
    const tbs_oid_t* oid;
    int code;
  } cases[] = {
      {"another element's handle", &other.fh, "sample/src", "hello.c", &hello_oid, 1072},
      {"another element's version", &hello.fh, "sample/src", "hello.c", &other_oid, 1072},
      {"a leaf of two names", &hello.fh, "sample", "src/hello.c", &hello_oid, 1072},
      {"a leaf ..", &hello.fh, "sample/src", "..", &hello_oid, 1072},
      {"a folder leaving the area", &hello.fh, "sample/../..", "hello.c", &hello_oid, 1072},
      {"an absolute folder", &hello.fh, "/etc", "hello.c", &hello_oid, 1072},
      {"no such name", &hello.fh, "sample/src", "gone.c", &hello_oid, 1002},
      {"the right one", &hello.fh, "sample\\src", "hello.c", &hello_oid, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view_ws_load_one_object(view, c.fh, c.dir, c.leaf, 0x882, 0, 0, 0, c.oid, &flags, &state),
              c.code)
        << c.what;
  }
  EXPECT_EQ(state, VIEW_WS_LOADED);
  for (const char* bad : {"../x", "/etc/passwd", "sample/../../x", ""})
    EXPECT_EQ(view_ws_unload_one_object_ext(view, 0, 0, bad), 1072) << bad;
  // A successful unload removes the file from the copy area, as seen further down, so its presence
  // shows that the refusals stopped before that.
  EXPECT_TRUE(std::ifstream(file_).good()) << "refusals remove nothing";

  // Another live update takes the area over (as a walk taking over in another process would): a conflict
  // for each kind of commit.
  auto holder = [&](const char* sql) {
    // Rewrites the record of the running update behind the handle's back, under the site lock. One
    // statement has a parameter and the other has none, so the pid is bound only where "?1"
    // occurs. The parent's pid is that of a process other than this one.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    SqliteStmt q(ws_area_db(area).handle(), sql);
    if (std::string(sql).find("?1") != std::string::npos) q.bind(1, static_cast<long long>(::getppid()));
    q.run();
  };
  holder("UPDATE update_in_progress SET session = 999, pid = ?1");
  EXPECT_EQ(view_ws_load_one_object(view, &hello.fh, "sample/src", "hello.c", 0x882, 0, 0, 0, &hello_oid,
                                    &flags, &state),
            1021);
  // The same conflict has a different code for each call: 1021 from a load, 1002 from an unload.
  EXPECT_EQ(view_ws_unload_one_object_ext(view, 0, 0, "sample/src/hello.c"), 1002);
  ws_handle_t third = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &third), 0);
  conflict = -1;
  // Beginning a session while another update holds the area still returns 0; the conflict is told
  // through the out parameter, so a caller has to check both.
  EXPECT_EQ(
      view_ws_begin_load_session(ws_get_view_handle(third, 0), VIEW_WS_SESSION_COMMIT, "77", "", &conflict),
      0);
  EXPECT_EQ(conflict, 1);
  holder("DELETE FROM update_in_progress");
  // With the foreign hold gone, the session begun earlier on this handle goes on working without
  // being begun again.
  EXPECT_EQ(view_ws_unload_one_object_ext(view, 0, 0, "sample/src/hello.c"), 0);
  EXPECT_FALSE(std::ifstream(file_).good()) << "the copy area unloads what its client unloaded";
  EXPECT_EQ(view_ws_end_load_session(view, 0), 0);
  // The first call closed the session, so the second finds none to end.
  EXPECT_EQ(view_ws_end_load_session(view, 0), 1002);
  EXPECT_EQ(session_state(heard.session), WS_SESSION_NOT_COMPLETED);
  ws_free_handle(third);
  ws_free_handle(area);
}

TEST_F(WsLoad, AHandleThatGoesWithItsSessionOpenEndsIt) {
  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
  int conflict = -1;
  ASSERT_EQ(
      view_ws_begin_load_session(ws_get_view_handle(area, 0), VIEW_WS_SESSION_COMMIT, "12345", "", &conflict),
      0);
  // No end call comes before this on purpose: freeing the handle has to close the session and drop
  // its hold on the area.
  ws_free_handle(area);
  EXPECT_EQ(session_state(12345), WS_SESSION_NOT_COMPLETED);
  Recorder heard;
  EXPECT_EQ(walk(heard), 0) << "nothing left holding the area";
}

TEST_F(WsLoad, FromTheViewACheckoutComesWithItsFileInTheCopyArea) {
  ASSERT_EQ(checkout(file_), 0);
  {
    std::ofstream out(file_, std::ios::trunc);
    // "edited in the view\n" is 19 bytes, the size that the view object must report below; the
    // stored version has 10.
    out << "edited in the view\n";
  }
  Recorder heard;
  ASSERT_EQ(walk(heard, WS_LOAD_FROM_VIEW | WS_LOAD_FOLLOW_UP, {"sample/src/hello.c"}), 0);
  ASSERT_EQ(heard.elements.size(), 1u);
  const Heard& hello = heard.elements["sample/src/hello.c"];
  // No commit has been made, so the clients' record does not hold the checkout's version and the
  // refresh flag comes with the checked-out one.
  EXPECT_EQ(hello.flags & (WS_UPD_CHECKED_OUT | WS_UPD_REFRESH),
            unsigned(WS_UPD_CHECKED_OUT | WS_UPD_REFRESH));
  EXPECT_EQ(hello.prev, hello.next) << "the view's own version on both sides";
  EXPECT_EQ(hello.xfer, "") << "a checkout is not transferred";
  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
  view_handle_t view = ws_get_view_handle(area, 0);
  tbs_oid_t oid;
  tbs_str_to_oid(hello.next.c_str(), &oid);
  view_obj_t object = nullptr;
  ws_attr_t attr;
  ASSERT_EQ(view_find_oid(view, &hello.fh, &oid, &object, &attr), 0);
  EXPECT_EQ(attr.size, 19) << "the view's file";
  EXPECT_EQ(attr.mode & 0200, 0200u);
  char path[1024];
  int in_view = -1;
  ASSERT_EQ(view_cltxt(view, object, sizeof path, path, &in_view), 0);
  EXPECT_EQ(path, file_);
  EXPECT_EQ(in_view, 1);
  int frozen = -1;
  EXPECT_EQ(view_ws_is_frozen_object(view, "sample/src", "hello.c", &frozen), 0);
  EXPECT_EQ(frozen, 0);
  // Taking away the write permission is enough to make the checked-out file count as frozen.
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  EXPECT_EQ(view_ws_is_frozen_object(view, "sample/src", "hello.c", &frozen), 0);
  EXPECT_EQ(frozen, 1);
  // Released before the area handle, because the view handle it came from goes with that one.
  view_free_obj(object);
  ws_free_handle(area);
}

// The calls an observer makes for the element a walk reports (the frozen check, the view object, the place of
// its contents) answer from one look at the element's name, so that they agree even when the file changes
// while the observer handles the element; the look goes with the report: a call outside any walk and the next
// walk see the change, and a call for another name inside the report looks at that name.
TEST_F(WsLoad, TheCallsForAReportedElementAnswerFromOneLookThatGoesWithTheReport) {
  ASSERT_EQ(checkout(file_), 0);
  // Sets a known writable mode, so that 0644 in the answers can be told apart from the 0444 set
  // during the report.
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  // What the observer's calls answered for one element, in their order.
  struct Answers {
    int frozen = -1;
    unsigned mode = 0;
    std::string contents;
    int frozen_again = -1;
    int other_frozen = -1;  // another checked-out name, made read-only before the walk
  };
  struct Observer {
    ws_load_observer_t record{};
    view_handle_t view = nullptr;
    std::string file;
    mode_t change_to = 0;  // 0: the file stays as it is while the element is handled
    Answers answers;
  };
  const std::string other = root_ + "/sample/src/other.c";
  ASSERT_EQ(checkout(other), 0);
  ASSERT_EQ(::chmod(other.c_str(), 0444), 0);
  auto walk_once = [&](mode_t change_to) {
    // Lives on the stack and is installed by address; the handle is freed before it goes out of
    // scope.
    Observer o;
    o.file = file_;
    o.change_to = change_to;
    o.record.user = &o;
    o.record.element = [](ws_load_observer_t* r, const char*, const ws_elem_t* e, int*) {
      Observer& me = *static_cast<Observer*>(r->user);
      // This first call takes the look at the file that the later calls for the same name must
      // repeat, so it has to come before the mode is changed.
      EXPECT_EQ(view_ws_is_frozen_object(me.view, e->dir, e->leaf, &me.answers.frozen), 0);
      // Another process changes the file meanwhile.
      if (me.change_to != 0) {
        EXPECT_EQ(::chmod(me.file.c_str(), me.change_to), 0);
      }
      view_obj_t object = nullptr;
      ws_attr_t attr{};
      EXPECT_EQ(view_find_oid(me.view, e->version_fh, &e->update->next_oid, &object, &attr), 0);
      me.answers.mode = attr.mode;
      char path[1024] = "";
      int in_view = 0;
      EXPECT_EQ(view_cltxt(me.view, object, sizeof path, path, &in_view), 0);
      me.answers.contents = path;
      view_free_obj(object);
      EXPECT_EQ(view_ws_is_frozen_object(me.view, e->dir, e->leaf, &me.answers.frozen_again), 0);
      EXPECT_EQ(view_ws_is_frozen_object(me.view, "sample/src", "other.c", &me.answers.other_frozen), 0);
      return 0;
    };
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    // The observer's calls go through the view handle of the very handle being walked.
    o.view = ws_get_view_handle(area, 0);
    EXPECT_EQ(ws_set_load_observer(area, &o.record), 0);
    EXPECT_EQ(ws_set_load_preferences(area, WS_LOAD_FROM_VIEW | WS_LOAD_FOLLOW_UP, 1), 0);
    const char* scope = "sample/src/hello.c";
    EXPECT_EQ(ws_load_scopes(area, &scope, 1), 0);
    ws_free_handle(area);
    return o.answers;
  };
  // The callback makes the file read-only halfway through the report, yet the answers must remain
  // those of the writable file. The file stays at 0444 afterwards.
  const Answers changed = walk_once(0444);
  EXPECT_EQ(changed.frozen, 0);
  EXPECT_EQ(changed.mode, 0644u) << "the look the frozen check took";
  EXPECT_EQ(changed.contents, file_);
  EXPECT_EQ(changed.frozen_again, 0);
  EXPECT_EQ(changed.other_frozen, 1) << "another name is looked at on its own";

  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
  int frozen = -1;
  EXPECT_EQ(view_ws_is_frozen_object(ws_get_view_handle(area, 0), "sample/src", "hello.c", &frozen), 0);
  EXPECT_EQ(frozen, 1) << "outside the report";
  ws_free_handle(area);
  // Changes nothing this time; the file is still 0444 from the first walk, and a new report must
  // see that.
  const Answers next = walk_once(0);
  EXPECT_EQ(next.frozen, 1) << "the next walk";
  EXPECT_EQ(next.mode, 0444u);
  EXPECT_EQ(next.frozen_again, 1);
}

TEST_F(WsLoad, TransfersCopyStoredContentsOwnerOnlyAndVersionIdsBeginWithTheSeparator) {
  Recorder heard;
  ASSERT_EQ(walk(heard), 0);
  const Heard& hello = heard.elements["sample/src/hello.c"];
  tbs_uuid_t replica = hello.fh.vob_uuid;
  std::string target = home_ + "/copy";
  ws_xfer_cache_t cache = nullptr;
  EXPECT_EQ(ws_xfer_recvfile(1, &replica, hello.xfer.c_str(), target.c_str(), &cache), 1002)
      << "this host's own store is read in place";
  // Starts the next transfer with an empty cache, so nothing kept from the refused call can affect
  // it.
  ws_xfer_free_cache(&cache);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    // Marking the repository as replicated lifts the refusal above: the same call with the same
    // arguments now copies the contents.
    update_vob_kind_words(vob_handle_record(vobh_).id, "replicated");
  }
  ASSERT_EQ(ws_xfer_recvfile(1, &replica, hello.xfer.c_str(), target.c_str(), &cache), 0);
  EXPECT_EQ(read(target), "A\nb\nc\nd\ne\n");
  struct stat st;
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file exists and can be read, but its path is not a contents text from an update record, so
  // it is not transferred.
  EXPECT_EQ(ws_xfer_recvfile(1, &replica, file_.c_str(), target.c_str(), &cache), 1002);
  EXPECT_EQ(ws_xfer_recvfile(0, &replica, hello.xfer.c_str(), target.c_str(), &cache), 1002);
  ASSERT_EQ(::symlink(file_.c_str(), (home_ + "/link").c_str()), 0);
  EXPECT_NE(ws_xfer_recvfile(1, &replica, hello.xfer.c_str(), (home_ + "/link").c_str(), &cache), 0)
      << "never written through a link";
  ws_xfer_free_cache(&cache);
  EXPECT_EQ(cache, nullptr);
  char path[1024];
  // An ordinary path comes back unchanged, while a contents text is turned into the path of a file
  // holding those contents.
  ASSERT_EQ(ws_xlate_cltxt_pname(&replica, file_.c_str(), path, sizeof path), 0);
  EXPECT_EQ(path, file_);
  ASSERT_EQ(ws_xlate_cltxt_pname(&replica, hello.xfer.c_str(), path, sizeof path), 0);
  EXPECT_EQ(read(path), "A\nb\nc\nd\ne\n");

  char id[1024];
  tbs_oid_t oid;
  tbs_str_to_oid(hello.next.c_str(), &oid);
  ASSERT_EQ(ws_get_idstr(&replica, &oid, id, sizeof id), 0);
  EXPECT_STREQ(id, "\\trunk\\2");
  EXPECT_EQ(ws_get_idstr(&replica, &TBS_OID_NULL, id, sizeof id), 1002);
  // The buffer still held "\trunk\2" from the call before, so this shows that a failure clears it.
  EXPECT_STREQ(id, "");
}

TEST_F(WsLoad, ANamespaceChangeReachesTheObserverThroughTheUpdateCallback) {
  Recorder first;
  ASSERT_EQ(walk(first), 0);
  ASSERT_EQ(commit_all(first), 0);
  // The callback wraps the update: it installs an observer on the operation's own handle around it.
  static Recorder* heard = nullptr;
  static std::vector<int> ops;
  Recorder around;
  heard = &around;
  ops.clear();
  ws_vob_op_handlers_t handlers{};
  handlers.name_update = [](void*, int op, ws_handle_t area, const char* from, const char* to, int kind,
                            int quiet, void* reserved) {
    ops.push_back(op);
    ws_set_load_observer(area, &heard->record);
    // The observer has to be in place before the update, which reports the rename while it runs,
    // and is removed afterwards because the handle belongs to the operation and goes on being used
    // by it.
    int code = ws_update_name(area, from, to, kind, quiet, reserved);
    ws_set_load_observer(area, nullptr);
    return code;
  };
  ASSERT_EQ(ws_vob_op_set_update_handlers(&handlers, nullptr, nullptr, nullptr), 0);
  cmd_mv_args_t mv{};
  mv.kind = CMD_MV_KIND;
  std::string from = root_ + "/sample/src/other.c", to = root_ + "/sample/src/moved.c";
  mv.from = from.c_str();
  mv.to = to.c_str();
  // The code is kept and checked after the handlers are removed: a failing ASSERT leaves the test
  // at once and would leave them installed with a pointer to a dead Recorder.
  int code = cmd_mv(&mv);
  ws_vob_op_set_update_handlers(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(ops, std::vector<int>{WS_NAME_RENAMED});
  EXPECT_EQ(around.events,
            (std::vector<std::string>{"begin", "renamed sample/src/other.c sample/src/moved.c 0", "end"}));
  Recorder after;
  ASSERT_EQ(walk(after), 0);
  // No commit follows the rename, so equal versions mean that the update itself moved the clients'
  // entry; otherwise the old name would also show up as unvisited in the loop below.
  EXPECT_EQ(after.elements["sample/src/moved.c"].prev, after.elements["sample/src/moved.c"].next)
      << "the clients' record followed the rename";
  for (const std::string& e : after.events) EXPECT_EQ(e.find("unvisited"), std::string::npos) << e;
}

}  // namespace
}  // namespace vcstore

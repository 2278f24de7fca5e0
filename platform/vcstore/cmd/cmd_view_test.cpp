/*
 * Runs the view commands against a scratch site and checks each result in the places where a view
 * leaves traces: the copy area on disk, the registry and the notes of temporary views. A test
 * picks its identity with act_as before it makes anything, because that identity becomes the owner
 * and decides between success and 1006. Most checks go through the public calls; where a state
 * can't be reached that way, the test writes to the site database itself, holding site_mutex.
 * Later steps often build on earlier ones, so their order within a test matters.
 */
#include "platform/vcstore/cmd/cmd_view.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace vcstore {
namespace {

class CmdView : public SiteTest {
 protected:
  static int make(const char* tag, const std::string& root) { return make_view(tag, root); }
  int remove(const std::string& root) {
    cmd_rmview_args_t args{};
    args.kind = CMD_RMVIEW_KIND;
    args.root = root.c_str();
    return cmd_rmview(&args);
  }
  // Only the return code counts here: an unknown tag makes the call fail, so the answer itself is
  // not looked at.
  static bool tag_known(const char* tag) {
    int answer = 0;
    return view_ws_is_ws_tag(tag, &answer) == 0;
  }
};

TEST_F(CmdView, MakeAndRemoveTheCopyAreaAndTheEntries) {
  act_as("alice");
  std::string root = home_ + "/u/alice/web1";
  ASSERT_EQ(make("web1", root), 0);
  // lstat doesn't follow a symbolic link, so the modes checked are those of the entries
  // themselves; the mask drops the file-type bits.
  struct stat st;
  ASSERT_EQ(lstat((root + "/.vcsarea").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat((root + "/.vcsarea/area.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(tag_known("web1"));
  EXPECT_EQ(make("web1", home_ + "/u/alice/other"), 1072) << "tag taken";
  EXPECT_EQ(make("nested", root + "/sub/area"), 1072) << "a copy area inside another";
  EXPECT_FALSE(std::filesystem::exists(root + "/sub")) << "a refused view leaves no folder";

  std::filesystem::create_directories(root + "/src/lib");
  char tag[256];
  ASSERT_EQ(cmd_utl_get_view_tag((root + "/src/lib").c_str(), 0, sizeof tag, tag), 0);
  EXPECT_STREQ(tag, "web1");
  tbs_uuid_t uuid;
  char found_root[1024];
  // The file x.c was never created and the path has backslashes, so the view must be found from
  // the folders above it. The tag is not wanted here: size 0 with a null buffer.
  ASSERT_EQ(cmd_utl_get_view_info((root + "\\src\\lib\\x.c").c_str(), 1, 0, nullptr, sizeof found_root,
                                  found_root, nullptr, nullptr, nullptr, nullptr, &uuid),
            0);
  EXPECT_EQ(std::string(found_root), root);
  int answer = 0;
  ASSERT_EQ(view_ws_is_ws_uuid(&uuid, &answer), 0);
  EXPECT_EQ(answer, 1);
  // The home lies above the copy area, and a lookup must not find areas further down.
  EXPECT_EQ(cmd_utl_get_view_tag(home_.c_str(), 0, sizeof tag, tag), 1002);

  ASSERT_EQ(remove(root), 0);
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_FALSE(tag_known("web1"));
}

// The registry refuses the new view after its copy area was made: the folders the making made go, and a root
// that was there keeps what it held, without a copy area.
TEST_F(CmdView, AViewTheRegistryRefusesLeavesNothingMade) {
  act_as("alice");
  const std::string kept = home_ + "/u/alice/kept";
  std::filesystem::create_directories(kept);
  std::ofstream(kept + "/notes.txt") << "mine\n";
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    // RAISE(ABORT) makes every insert into the view table fail, whatever the tag, until the
    // trigger is dropped.
    site_db().exec_script(
        "CREATE TRIGGER refuse_views BEFORE INSERT ON view BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }
  EXPECT_NE(make("deep", home_ + "/u/alice/new/deeper/area"), 0);
  // The topmost folder the making had to create is checked, which covers deeper and area below it.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/u/alice/new"));
  EXPECT_NE(make("kept", kept), 0);
  EXPECT_FALSE(std::filesystem::exists(kept + "/.vcsarea"));
  std::ifstream in(kept + "/notes.txt");
  std::string line;
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "mine");
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    site_db().exec_script("DROP TRIGGER refuse_views;");
  }
  // The same tag and root work now, so the refused attempt left nothing that blocks a second one.
  EXPECT_EQ(make("deep", home_ + "/u/alice/new/deeper/area"), 0);
  EXPECT_FALSE(tag_known("kept"));
}

// A process that ran no more: its pid.
pid_t ended_process() {
  // The child leaves by _exit, which skips the exit handlers and the flushing of buffers copied
  // from the parent. waitpid then reaps it; without that it would stay as a zombie whose pid still
  // exists.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// The sweep of temporary views takes what processes that ended left of theirs, and nothing else: not a
// view made to stay, not the temporary view of a process that runs, not another view's copy area at a
// noted root.
TEST_F(CmdView, TheSweepTakesWhatEndedProcessesLeftOfTheirTemporaryViewsAlone) {
  act_as("alice");
  // A view made through this is noted under the test's own pid, which is running, so the sweep
  // must spare it until its note names another process.
  auto make_temporary = [](const char* tag, const std::string& root) {
    cmd_mkview_args_t view{};
    view.kind = CMD_MKVIEW_KIND;
    view.tag = tag;
    view.web_view = 1;
    view.path = root.c_str();
    view.temporary = 1;
    return cmd_mkview(&view);
  };
  // ASSERT_ macros need a function returning void, so a missing view is reported with EXPECT_ and
  // an empty record's uuid is returned.
  auto uuid_of = [](const char* tag) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    ViewRecord r;
    EXPECT_TRUE(find_view_by_tag(tag, r)) << tag;
    return r.uuid;
  };
  // OR REPLACE lets a view that cmd_mkview already noted be noted again under the pid of an ended
  // process.
  auto note = [](const std::string& uuid, const std::string& root, long long pid) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    SqliteStmt q(site_db().handle(),
                 "INSERT OR REPLACE INTO temporary_view (uuid, root, pid) VALUES (?1, ?2, ?3)");
    q.bind_utf8(1, uuid).bind_utf8(2, root).bind(3, pid).run();
  };
  const long long ended = ended_process();
  const std::string u = home_ + "/u/alice/";
  ASSERT_EQ(make("kept", u + "kept"), 0);
  ASSERT_EQ(make_temporary("p.s.1", u + "p.s.1"), 0);
  ASSERT_EQ(make_temporary("p.s.2", u + "p.s.2"), 0);
  note(uuid_of("p.s.2"), u + "p.s.2", ended);
  // A making that stopped after the copy area's folder, and a root that holds another view's copy area.
  std::filesystem::create_directories(u + "p.s.3/.vcsarea");
  // These two uuids belong to no registered view. For the first the sweep has only the root to go
  // by; for the second it must notice that the copy area there is another view's.
  note("11111111.11111111.1111.11:11:11:11:11:11", u + "p.s.3", ended);
  note("22222222.22222222.2222.22:22:22:22:22:22", u + "kept", ended);
  // A removal that ended after the registry entry went, part way through the copy area: its note stays.
  ASSERT_EQ(make_temporary("p.s.5", u + "p.s.5"), 0);
  std::filesystem::create_directories(u + "p.s.5/sample");
  {
    // The lock is held over the lookup, the deletion and the new note; note takes it again, which
    // works because the mutex is recursive. The note is written last, so it is there whatever
    // delete_view does to the old one.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    ViewRecord r;
    ASSERT_TRUE(find_view_by_tag("p.s.5", r));
    delete_view(r.id);
    note(r.uuid, u + "p.s.5", ended);
  }
  // A temporary view removed in order leaves no note.
  ASSERT_EQ(make_temporary("p.s.4", u + "p.s.4"), 0);
  ASSERT_EQ(remove(u + "p.s.4"), 0);

  // Four notes name the ended process: p.s.2, p.s.3, the one at the root of kept, and p.s.5. The
  // one at kept counts too, although its copy area stays.
  EXPECT_EQ(cmd_sweep_temporary_views(), 4);
  EXPECT_TRUE(tag_known("kept"));
  EXPECT_TRUE(std::filesystem::exists(u + "kept/.vcsarea/area.db"));
  EXPECT_TRUE(tag_known("p.s.1")) << "its process runs";
  EXPECT_TRUE(std::filesystem::exists(u + "p.s.1/.vcsarea"));
  EXPECT_FALSE(tag_known("p.s.2"));
  EXPECT_FALSE(std::filesystem::exists(u + "p.s.2"));
  EXPECT_FALSE(std::filesystem::exists(u + "p.s.3"));
  EXPECT_FALSE(std::filesystem::exists(u + "p.s.5"));
  // Declared before the statement, so the statement is finalized while the lock is still held.
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  SqliteStmt q(site_db().handle(), "SELECT count(*) FROM temporary_view");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.int64(0), 1) << "the running process's note stays";
}

TEST_F(CmdView, TheRepositoriesOfTheLoadScopesAreTheViewsInventory) {
  act_as("alice");
  for (const char* tag : {"\\one", "\\two", "\\three"}) {
    cmd_mkvob_args_t vob{};
    vob.kind = CMD_MKVOB_KIND;
    vob.tag = tag;
    ASSERT_EQ(cmd_mkvob(&vob), 0);
  }
  std::string root = home_ + "/u/inv";
  ASSERT_EQ(make("inv", root), 0);
  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(root.c_str(), 0, &area), 0);
  // Five scopes give three repositories: nowhere/x lies in none and drops out, and three/doc
  // repeats the first. The order follows the scopes, not the making of the repositories.
  const char* scopes[] = {"three/src", "one", "nowhere/x", "three/doc", "two/a"};
  ASSERT_EQ(ws_replace_scopes(area, scopes, 5, 0), 0);
  ws_free_handle(area);

  tbs_uuid_t uuid;
  char tag[256];
  ASSERT_EQ(cmd_utl_get_view_info(root.c_str(), 1, sizeof tag, tag, 0, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &uuid),
            0);
  view_handle_t view = nullptr;
  ASSERT_EQ(view_get_handle(&uuid, &view), 0);
  std::vector<std::string> tags;
  int cursor = 0, done = 0, batches = 0;
  // With at most 2 ids a call, the first batch holds \three and \one, the second \two and sets
  // done. The cursor is passed by value and also receives the next position, so each call goes on
  // where the last one stopped.
  while (!done) {
    tbs_oid_t ids[2];
    int n = 0;
    ASSERT_EQ(view_inventory_vobs(view, cursor, 0, 2, ids, &n, &cursor, &done), 0);
    ++batches;
    for (int i = 0; i < n; ++i) {
      vob_vob_h_t vobh = nullptr;
      ASSERT_EQ(vob_ob_replica_oid_to_vobh(&ids[i], &vobh), 0);
      char text[256];
      ASSERT_EQ(vob_ob_get_tag(vobh, 0, sizeof text, text), 0);
      tags.push_back(text);
    }
  }
  view_free_handle(view);
  EXPECT_EQ(tags, (std::vector<std::string>{"\\three", "\\one", "\\two"}));
  EXPECT_EQ(batches, 2);
}

TEST_F(CmdView, OnlyTheOwnerOrAnAdministratorRemovesAView) {
  act_as("alice");
  std::string root = home_ + "/u/alice/mine";
  ASSERT_EQ(make("mine", root), 0);
  // The refused attempts come before the administrator's, since the view must still exist for them
  // to be refused for lack of rights.
  act_as("bob");
  EXPECT_EQ(remove(root), 1006);
  EXPECT_TRUE(tag_known("mine"));
  act_as("carol");
  EXPECT_EQ(remove(root), 1006) << "an inactive account has no rights";
  act_as("admin");
  EXPECT_EQ(remove(root), 0);
  EXPECT_FALSE(tag_known("mine"));
}

TEST_F(CmdView, TagsThatCannotBeFolderNamesAreRefused) {
  act_as("alice");
  // The names "." and ".." consist of permitted characters only and need a rule of their own. The
  // last tag holds a UTF-8 letter outside ASCII, so "letters" means ASCII letters.
  for (const char* tag : {"", ".", "..", "a/b", "a\\b", "a b", "../up", "x;y", "t\xc3\xa4g"})
    EXPECT_EQ(make(tag, home_ + "/u/bad"), 1072) << tag;
  EXPECT_EQ(make("ok.tag_1-x", home_ + "/u/ok"), 0);
}

TEST_F(CmdView, AUserOutsideTheSiteMakesNoView) {
  act_as("nobody");
  // Tag and root are both acceptable, so the code can only come from the identity.
  EXPECT_EQ(make("anon", home_ + "/u/anon"), 1006);
}

TEST_F(CmdView, ConfigSpecFromAFileIsBoundedAndOwnerOnly) {
  act_as("alice");
  ASSERT_EQ(make("cs", home_ + "/u/cs"), 0);
  std::string file = home_ + "/spec.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // cmd_setcs reads it.
  std::ofstream(file) << "select * latest /trunk\nload src\n";
  cmd_setcs_args_t args{};
  args.kind = CMD_SETCS_KIND;
  args.tag = "cs";
  args.mode = 0;
  args.file = file.c_str();
  EXPECT_EQ(cmd_setcs(&args), 0);
  ViewRecord r;
  ASSERT_TRUE(find_view_by_tag("cs", r));
  EXPECT_EQ(r.config_spec, "select * latest /trunk\nload src\n");
  // The default rules replace the select line, while "load src" is carried over from the spec
  // stored just before.
  args.mode = 2;
  EXPECT_EQ(cmd_setcs(&args), 0);
  ASSERT_TRUE(find_view_by_tag("cs", r));
  EXPECT_EQ(r.config_spec, "select * checkedout\nselect * latest /trunk\nload src\n") << "load rules kept";
  args.mode = 7;
  EXPECT_EQ(cmd_setcs(&args), 1072);
  args.mode = 0;
  // 1048577 bytes, one more than the limit of 1 MiB; a file too large has its own code, apart from
  // 1072 for a bad mode.
  std::ofstream(file) << std::string((1 << 20) + 1, '#');
  EXPECT_EQ(cmd_setcs(&args), 1077);
  act_as("bob");
  // Mode 1 takes no file, so the oversized one can't be what refuses bob.
  args.mode = 1;
  EXPECT_EQ(cmd_setcs(&args), 1006);
}

}  // namespace
}  // namespace vcstore

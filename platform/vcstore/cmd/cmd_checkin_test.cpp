// Check-ins with their switches (identical contents, kept times, several paths at once, files the caller
// takes away), cancelling a checkout by a name the view cannot see, finding a view's checkout, checkouts of a
// branch another replica masters, series of operations, and the model calls the web checkouts walk: version
// numbers, branch types and their streams. All on a copy of the sample site.
#include "platform/vcstore/cmd/cmd_checkout.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_cltxt.h"
#include "platform/vcstore/view/view_inval.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_resolve.h"
#include "platform/vcstore/vob/vob_selector.h"
#include "platform/vcstore/vob/vob_utl_series.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vcstore {
namespace {

class CmdCheckin : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &sample_), 0);
  }
  void TearDown() override {
    unsetenv("VCSTORE_FAIL");
    SampleHomeTest::TearDown();
  }

  std::string file(const char* tag, const char* path) const { return view_root(tag) + "/sample/" + path; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The id of the version the path names (a path in a copy area: the view's checkout, else the loaded
  // version).
  static std::string version_at(const std::string& path) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    if (vob_resolve_l_vob_obj(path.c_str(), 0, &vob, &dbid) != 0) return "(none)";
    char id[1024];
    return vob_ver_get_idstr(vob, dbid, sizeof id, id) == 0 ? id : "(no id)";
  }
  static int checkin(const std::string& path, int flags) {
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.path = path.c_str();
    ci.flags = flags;
    return cmd_checkin(&ci);
  }
  static int checkin_all(const std::vector<std::string>& paths, int flags = 0) {
    std::vector<const char*> raw;
    for (const std::string& p : paths) raw.push_back(p.c_str());
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.flags = CMD_CHECKIN_ATOMIC | flags;
    ci.paths = raw.data();
    ci.path_count = static_cast<int>(raw.size());
    return cmd_checkin(&ci);
  }
  static int uncheckout(const std::string& path) {
    cmd_checkin_args_t un{};
    un.kind = CMD_UNCHECKOUT_KIND;
    un.path = path.c_str();
    return cmd_uncheckout(&un);
  }
  static std::vector<std::string> change_set_of(const char* activity) {
    SUM_Activity a;
    EXPECT_EQ(SUM_Activity::construct_from_selector(activity, SUM_Vob(), 0, a), 0) << activity;
    SUM_VersionList set;
    EXPECT_EQ(a.change_set(set), 0);
    std::vector<std::string> ids;
    for (const SUM_Version& v : set) {
      SUM_String id;
      EXPECT_EQ(v.id_string(id), 0);
      ids.push_back(id.string());
    }
    return ids;
  }

  // Runs `use` with the record of the view's copy area, opened (and its notes settled) for it.
  template <typename Use>
  void with_area(const char* tag, Use use) {
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(view_root(tag).c_str(), 0, &area), 0);
    {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      use(ws_area_db(area));
    }
    ws_free_handle(area);
  }
  // The notes of file writes the view's copy area holds once opened.
  long long write_notes(const char* tag) {
    long long count = -1;
    with_area(tag, [&](storecommon::SqliteDb& area) {
      SqliteStmt q(area.handle(), "SELECT count(*) FROM pending_write");
      if (q.step()) count = q.int64(0);
    });
    return count;
  }

  vob_vob_h_t sample_ = nullptr;
};

TEST_F(CmdCheckin, SwitchesDecideUnchangedContentsAndTheVersionsTime) {
  act_as("bob");
  const std::string hello = file("bob_base", "src/hello.c");
  struct Case {
    const char* name;
    const char* text;  // NULL: the file stays as checked out
    int flags;
    int code;
  } cases[] = {
      {"no switches: unchanged contents go in", nullptr, 0, 0},
      {"unchanged contents without the identical switch", nullptr, CMD_CHECKIN_SWITCHES, TBS_ST_ERROR},
      {"unchanged contents with it", nullptr, CMD_CHECKIN_SWITCHES | CMD_CHECKIN_IDENTICAL, 0},
      {"changed contents without it", "int x;\n", CMD_CHECKIN_SWITCHES, 0},
  };
  int versions = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(checkout_path(hello), 0);
    if (c.text) std::ofstream(hello, std::ios::trunc) << c.text;
    EXPECT_EQ(checkin(hello, c.flags), c.code);
    if (c.code == 0) {
      EXPECT_EQ(version_at(hello), "/trunk/" + std::to_string(++versions));
    } else {
      EXPECT_EQ(version_at(hello), "/trunk/CHECKEDOUT") << "still checked out";
      ASSERT_EQ(uncheckout(hello), 0);
    }
  }

  // With the time switch the version takes the file's time, and the file keeps it.
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "times kept" : "times not kept");
    ASSERT_EQ(checkout_path(hello), 0);
    std::ofstream(hello, std::ios::trunc) << "int y" << keep << ";\n";
    const struct utimbuf when = {1234567890, 1234567890};
    ASSERT_EQ(utime(hello.c_str(), &when), 0);
    ASSERT_EQ(checkin(hello, CMD_CHECKIN_SWITCHES | (keep ? CMD_CHECKIN_PTIME : 0)), 0);
    vob_vob_h_t vob = nullptr;
    vob_dbid_t version = 0;
    ASSERT_EQ(vob_resolve_l_vob_obj(hello.c_str(), 0, &vob, &version), 0);
    vob_fstat_t fstat;
    ASSERT_EQ(vob_obj_get_fstat_db(vob, version, 0, &fstat), 0);
    struct stat st;
    ASSERT_EQ(stat(hello.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1234567890);
    EXPECT_EQ(fstat.mtime == 1234567890, keep);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
  }
}

// Three checkouts, two through alice's Oxa view (so two change sets and two repositories take part): a path
// that cannot go in, or a failure while the repositories are written, leaves every path checked out and the
// activity's change set as it was; then all go in together.
TEST_F(CmdCheckin, AnAtomicCheckinTakesEveryPathOrNone) {
  act_as("alice");
  const std::string readme = file("alice_Sample_dev", "README");
  const std::string hello = file("alice_Sample_dev", "src/hello.c");
  const std::string guide = file("alice_Sample_dev", "docs/guide.txt");
  for (const std::string& path : {readme, hello}) {
    ASSERT_EQ(checkout_path(path), 0) << path;
    std::ofstream(path, std::ios::trunc) << "new " << path << "\n";
  }
  const char* const fix = "activity:fix_greeting@\\samplepvob";
  const std::vector<std::string> checked_out = {"/trunk/alice_Sample_dev/CHECKEDOUT",
                                                "/trunk/alice_Sample_dev/CHECKEDOUT"};
  ASSERT_EQ(change_set_of(fix), checked_out);

  struct Case {
    const char* name;
    std::vector<std::string> paths;
    const char* fail;
    int code;
  } cases[] = {
      {"a path not checked out", {readme, hello, guide}, nullptr, TBS_ST_NOT_FOUND},
      {"a path that is no element",
       {readme, file("alice_Sample_dev", "nothing.c")},
       nullptr,
       TBS_ST_NOT_FOUND},
      {"a failure after the first path was written", {readme, hello}, "cmd_checkin.item@2", TBS_ST_ERROR},
      {"the command refused", {readme, hello}, "cmd_checkin", TBS_ST_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fail) setenv("VCSTORE_FAIL", c.fail, 1);
    EXPECT_EQ(checkin_all(c.paths), c.code);
    unsetenv("VCSTORE_FAIL");
    EXPECT_EQ(version_at(readme), "/trunk/alice_Sample_dev/CHECKEDOUT");
    EXPECT_EQ(version_at(hello), "/trunk/alice_Sample_dev/CHECKEDOUT");
    EXPECT_EQ(change_set_of(fix), checked_out);
    struct stat st;
    ASSERT_EQ(stat(readme.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the file stays writable";
  }
  ASSERT_EQ(checkin_all({readme, hello}), 0);
  EXPECT_EQ(version_at(readme), "/trunk/alice_Sample_dev/1");
  EXPECT_EQ(version_at(hello), "/trunk/alice_Sample_dev/1");
  // Each file holds its own text, read-only.
  for (const std::string& path : {readme, hello}) {
    EXPECT_EQ(read(path), "new " + path + "\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << path;
  }
  EXPECT_EQ(change_set_of(fix),
            (std::vector<std::string>{"/trunk/alice_Sample_dev/1", "/trunk/alice_Sample_dev/1"}));
  EXPECT_EQ(checkin_all({}), TBS_ST_INVALID);
}

// A caller that takes the file away has the command remove it where it would write the checked-in or restored
// text: the repository and the copy area's record end as without the switch and no note stays. A command
// refused leaves the file as it was; a repository with a trigger type watching check-ins, whose program could
// change the files, has them written as without the switch.
TEST_F(CmdCheckin, AFileTheCallerTakesAwayIsRemovedWhereItsTextWouldBeWritten) {
  act_as("bob");
  const std::string hello = file("bob_base", "src/hello.c"), readme = file("bob_base", "README");
  struct Case {
    const char* name;
    int kind;
    std::vector<std::string> paths;  // several: an atomic check-in
    int flags;
    bool watched;  // a trigger type watches check-ins from this case on
    int code;
    int removed;
    const char* hello_version;  // what the view names for hello.c afterwards
  } cases[] = {
      {"an uncheckout", CMD_UNCHECKOUT_KIND, {hello}, 0, false, 0, 1, "/trunk/3"},
      {"a check-in of one path", CMD_CHECKIN_KIND, {hello}, 0, false, 0, 1, "/trunk/4"},
      {"an atomic check-in", CMD_CHECKIN_KIND, {hello, readme}, CMD_CHECKIN_ATOMIC, false, 0, 1, "/trunk/5"},
      {"a check-in refused: contents as its predecessor's",
       CMD_CHECKIN_KIND,
       {hello},
       CMD_CHECKIN_SWITCHES,
       false,
       TBS_ST_ERROR,
       0,
       "/trunk/CHECKEDOUT"},
      {"an atomic check-in where a trigger type watches check-ins",
       CMD_CHECKIN_KIND,
       {hello, readme},
       CMD_CHECKIN_ATOMIC,
       true,
       0,
       0,
       "/trunk/6"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.watched) {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      make_trigger_type(vob_handle_record(sample_), "after_checkin", VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_POST,
                        VOB_TRTYPE_REFUSE, "");
    }
    const bool refused = c.code != 0;
    std::vector<std::string> texts;
    for (const std::string& path : c.paths) {
      if (version_at(path) != "/trunk/CHECKEDOUT") {
        ASSERT_EQ(checkout_path(path), 0) << path;
      }
      texts.push_back(refused ? read(path) : "round " + std::to_string(++round) + " of " + path + "\n");
      std::ofstream(path, std::ios::trunc) << texts.back();
    }
    std::vector<const char*> raw;
    for (const std::string& path : c.paths) raw.push_back(path.c_str());
    cmd_checkin_args_t args{};
    args.kind = c.kind;
    args.path = raw[0];
    args.paths = raw.data();
    args.path_count = static_cast<int>(raw.size());
    args.flags = c.flags | CMD_CHECKIN_REMOVE_FILE;
    ASSERT_EQ(c.kind == CMD_CHECKIN_KIND ? cmd_checkin(&args) : cmd_uncheckout(&args), c.code);
    if (!refused) {
      EXPECT_EQ(args.removed, c.removed);
    }
    EXPECT_EQ(version_at(hello), c.hello_version);
    for (size_t i = 0; i < c.paths.size(); ++i) {
      const std::string& path = c.paths[i];
      struct stat st;
      const bool kept = ::stat(path.c_str(), &st) == 0;
      EXPECT_EQ(kept, refused || c.removed == 0) << path;
      if (kept) {
        EXPECT_EQ(read(path), texts[i]) << path;
        EXPECT_EQ(st.st_mode & 0777, refused ? 0644u : 0444u) << path;
      }
      if (!refused && c.kind == CMD_CHECKIN_KIND) {
        // The record names the new version, which holds the text the file had.
        const std::string version = version_at(path);
        EXPECT_NE(version.find("/trunk/"), std::string::npos) << version;
        view_cltxt_handle_t handle = nullptr;
        const char* pname = nullptr;
        ASSERT_EQ(view_cltxt_get_handle((path + "^^" + version).c_str(), &handle), 0) << version;
        ASSERT_EQ(view_cltxt_get_pname(handle, nullptr, &pname), 0);
        EXPECT_EQ(read(pname), texts[i]) << path;
        view_cltxt_free_handle(&handle);
      }
    }
    EXPECT_EQ(write_notes("bob_base"), 0) << "notes left";
  }
}

// A removal noted by a process that ended before the file went is settled by the next opening of the copy
// area as the repository has it: the file goes when the change landed, and stays as it is when the view still
// holds the checkout (the change never landed); a check-in's record follows the repository.
TEST_F(CmdCheckin, ARemovalLeftByAnEndedProcessFollowsTheRepository) {
  act_as("bob");
  const std::string hello = file("bob_base", "src/hello.c");
  const VobRecord& r = vob_handle_record(sample_);
  const std::string element = object_row(r, element_by_path(r, "src/hello.c")).oid;
  struct Case {
    const char* name;
    bool checked_out;  // the view holds the checkout as the area is opened
    bool checked_in;   // the check-in landed (else an uncheckout did)
    int after;         // what the note says the view holds after the change (AfterChange)
    bool kept;
    const char* version;
  } cases[] = {
      {"an uncheckout that landed", false, false, 0, false, "/trunk/3"},
      {"an uncheckout that never landed", true, false, 0, true, "/trunk/CHECKEDOUT"},
      {"a check-in that landed", false, true, 3, false, "/trunk/4"},
      {"a check-in that never landed", true, false, 3, true, "/trunk/CHECKEDOUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (version_at(hello) != "/trunk/CHECKEDOUT") {
      ASSERT_EQ(checkout_path(hello), 0);
    }
    std::ofstream(hello, std::ios::trunc) << c.name << "\n";
    if (c.checked_in) {
      ASSERT_EQ(checkin(hello, 0), 0);
    }
    if (!c.checked_out && !c.checked_in) {
      ASSERT_EQ(uncheckout(hello), 0);
    }
    // The note as an ended process leaves it: its process no longer runs.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    with_area("bob_base", [&](storecommon::SqliteDb& area) {
      SqliteStmt note(area.handle(),
                      "INSERT INTO pending_write (path, staged, hash, mode, pid, element_oid, after) "
                      "VALUES ('sample/src/hello.c', '', '', 0, ?1, ?2, ?3)");
      note.bind(1, static_cast<long long>(child)).bind_utf8(2, element).bind(3, c.after).run();
    });
    EXPECT_EQ(write_notes("bob_base"), 0) << "the opening settles the note";
    EXPECT_EQ(::access(hello.c_str(), F_OK) == 0, c.kept);
    if (c.kept) {
      EXPECT_EQ(read(hello), std::string(c.name) + "\n");
    }
    EXPECT_EQ(version_at(hello), c.version);
  }
}

// bob's view holds src/Makefile checked out. Its checkout is found by its path, also one carrying a version
// extension; it is bob's (or the repository owner's, or an administrator's) to cancel, not alice's.
TEST_F(CmdCheckin, ACheckoutIsFoundAndCancelledByItsElementAndOnlyByThoseAllowed) {
  const std::string makefile = file("bob_base", "src/Makefile");
  const std::string extended = makefile + "^^/trunk/1";
  vob_vob_h_t vob = nullptr;
  vob_dbid_t version = 0;
  act_as("alice");
  EXPECT_EQ(cmd_resolve_checkout(makefile.c_str(), 1, 0, &vob, &version), 0);
  EXPECT_EQ(vob, sample_);
  EXPECT_EQ(cmd_resolve_checkout(extended.c_str(), 1, 0, nullptr, nullptr), 0);
  EXPECT_EQ(cmd_resolve_checkout(file("bob_base", "README").c_str(), 1, 0, nullptr, nullptr),
            TBS_ST_NOT_FOUND);
  EXPECT_EQ(cmd_resolve_checkout(file("bob_base", "nothing").c_str(), 1, 0, nullptr, nullptr),
            TBS_ST_NOT_FOUND);
  EXPECT_EQ(cmd_resolve_checkout(file("alice_Sample_dev", "src/Makefile").c_str(), 1, 0, nullptr, nullptr),
            TBS_ST_NOT_FOUND)
      << "another view's checkout";
  char id[1024];
  ASSERT_EQ(vob_ver_get_idstr(vob, version, sizeof id, id), 0);
  EXPECT_STREQ(id, "/trunk/CHECKEDOUT");

  EXPECT_EQ(uncheckout(extended), TBS_ST_PERMISSION_DENIED);
  EXPECT_EQ(cmd_resolve_checkout(makefile.c_str(), 1, 0, nullptr, nullptr), 0);
  act_as("bob");
  EXPECT_EQ(uncheckout(extended), 0);
  EXPECT_EQ(cmd_resolve_checkout(makefile.c_str(), 1, 0, nullptr, nullptr), TBS_ST_NOT_FOUND);
  EXPECT_EQ(read(makefile), "hello: hello.c\n\tcc -o hello hello.c\n");
  EXPECT_EQ(uncheckout(makefile), TBS_ST_NOT_FOUND);

  EXPECT_EQ(view_inval_view("bob_base", 1, nullptr), 0);
  EXPECT_EQ(view_inval_view("nobody", 1, nullptr), TBS_ST_NOT_FOUND);
  EXPECT_EQ(view_inval_view(nullptr, 1, nullptr), TBS_ST_INVALID);
}

// Checkouts in one batch: a file absent from the copy area gets its version's text at the commit, not before,
// and the items refused (checked out already, locked, a folder at the name) are left out alone, the other
// standing.
TEST_F(CmdCheckin, ABatchOfCheckoutsWritesAnAbsentFileAtItsCommitAndLeavesTheRefusedOnesAlone) {
  act_as("bob");
  const std::string readme = file("bob_base", "README");
  const std::string guide = file("bob_base", "docs/guide.txt");
  const std::string makefile = file("bob_base", "src/Makefile");
  const std::string hello = file("bob_base", "src/hello.c");
  ASSERT_TRUE(std::filesystem::remove(hello));
  ASSERT_TRUE(std::filesystem::remove(readme));
  ASSERT_TRUE(std::filesystem::create_directory(readme));
  struct Case {
    const std::string& path;
    int code;
    const char* version;  // after the commit
    const char* text;     // after the commit; null: a folder
  } cases[] = {
      {readme, TBS_ST_AREA_MISMATCH, "/trunk/1", nullptr},
      {hello, 0, "/trunk/CHECKEDOUT",
       "#include <stdio.h>\nint main(void) { puts(\"hello, world!\"); return 0; }\n"},
      {makefile, TBS_ST_INVALID, "/trunk/CHECKEDOUT", "hello: hello.c\n\tcc -o hello hello.c\n"},
      {guide, TBS_ST_OBJECT_LOCKED, "/trunk/1", "How to build the sample: run make in src.\n"},
  };
  {
    CmdChangeBatch batch;
    for (const Case& c : cases) EXPECT_EQ(checkout_path(c.path), c.code) << c.path;
    EXPECT_FALSE(std::filesystem::exists(hello)) << "placed before the commit";
    std::vector<int> results;
    ASSERT_EQ(batch.commit(results), 0);
    EXPECT_EQ(results, std::vector<int>{0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(version_at(c.path), c.version);
    struct stat st {};
    ASSERT_EQ(lstat(c.path.c_str(), &st), 0);
    if (c.text == nullptr) {
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      continue;
    }
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read(c.path), c.text);
    if (c.code == 0) {
      EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
  }
}

// What a checkout callback was told.
struct Told {
  int calls = 0;
  std::string branch;
  int flag = -1;
};

int record_candidates(const char*, void* data, int count, cmd_co_candidate_t* candidates, void*, void*,
                      void*) {
  Told& told = *static_cast<Told*>(data);
  ++told.calls;
  if (count > 0) {
    told.branch = candidates[0].branch_path;
    told.flag = candidates[0].flag;
  }
  return -2;
}

// The branch type "dev" (and alice's stream's branch type) are made the replica "remote"'s: a checkout on
// such a branch is refused (1042) after its callback was told the branch, unless a branch mastered elsewhere
// is allowed (the checkout is then unreserved); no branch of such a type is made.
TEST_F(CmdCheckin, ACheckoutOfABranchMasteredElsewhereTellsItsBranchBeforeItIsRefused) {
  act_as("admin");
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(sample_);
    set_master(r, find_type(r, kMtypeBranchType, "dev"), "remote");
    set_master(r, find_type(r, kMtypeBranchType, "alice_Sample_dev"), "remote");
  }
  SUM_View bob;
  ASSERT_EQ(SUM_View::construct_from_tag("bob_base", bob), 0);
  ASSERT_EQ(
      bob.set_config_spec(SUM_String("select * checkedout\nselect sample/src/hello.c latest /trunk/dev\n"
                                     "select * latest /trunk\nload sample\n")),
      0);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    load_copy_area(view_root("bob_base"));
  }
  struct Case {
    const char* view;
    const char* path;
    bool nmaster_ok;
    int code;
    const char* branch;
    int flag;
  } cases[] = {
      {"bob_base", "src/hello.c", false, TBS_ST_NOT_MASTERED, "/trunk/dev", 0},
      {"alice_Sample_dev", "README", false, TBS_ST_NOT_MASTERED, "/trunk/alice_Sample_dev", 1},
      {"alice_Sample_dev", "README", true, TBS_ST_NOT_MASTERED, "/trunk/alice_Sample_dev", 1},
      {"bob_base", "src/hello.c", true, 0, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.path + (c.nmaster_ok ? " allowed" : ""));
    const std::string path = file(c.view, c.path);
    Told told;
    cmd_checkout_args_t co{};
    co.kind = CMD_CHECKOUT_KIND;
    co.path = path.c_str();
    co.reserved = 1;
    co.nmaster_ok = c.nmaster_ok ? 1 : 0;
    co.proc = &record_candidates;
    co.proc_data = &told;
    EXPECT_EQ(cmd_checkout(&co), c.code);
    EXPECT_EQ(told.branch, c.branch);
    EXPECT_EQ(told.flag, c.flag);
    if (c.code == 0) {
      EXPECT_EQ(co.got_reserved, 0);
      EXPECT_EQ(version_at(path), "/trunk/dev/CHECKEDOUT");
    }
  }
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const VobRecord& r = vob_handle_record(sample_);
  EXPECT_EQ(branch_by_path(r, element_by_path(r, "README"), "/trunk/alice_Sample_dev"), 0);
}

TEST_F(CmdCheckin, ASeriesKeepsTheIdOfItsFirstOperationUntilItsLast) {
  vob_utl_series_state_t state;
  char id[VOB_UTL_SERIES_ID_MAX + 1] = "";
  ASSERT_EQ(vob_utl_set_series_next_op_cached(1, 0, id), 0);
  EXPECT_EQ(std::strlen(id), 32u);
  const std::string first = id;
  vob_utl_get_series_state(&state);
  EXPECT_EQ(state.first, 1);
  EXPECT_EQ(state.last, 0);
  EXPECT_EQ(first, state.id);
  ASSERT_EQ(vob_utl_set_series_next_op_cached(0, 0, id), 0);
  EXPECT_EQ(first, id);
  ASSERT_EQ(vob_utl_set_series_next_op_cached(0, 1, id), 0);
  EXPECT_EQ(first, id);
  vob_utl_get_series_state(&state);
  EXPECT_EQ(state.first, 0);
  EXPECT_EQ(state.last, 1);
  EXPECT_EQ(first, state.id);

  char named[VOB_UTL_SERIES_ID_MAX + 1] = "the client's series";
  ASSERT_EQ(vob_utl_set_series_next_op_cached(1, 0, named), 0);
  EXPECT_STREQ(named, "the client's series");
  char one[VOB_UTL_SERIES_ID_MAX + 1] = "";
  ASSERT_EQ(vob_utl_set_series_next_op_cached(1, 1, one), 0);
  EXPECT_NE(one[0], '\0') << "a series of one gets an id too";

  // A field filled to its end is cut to the longest id.
  char unended[VOB_UTL_SERIES_ID_MAX + 1];
  std::memset(unended, 'x', sizeof unended);
  ASSERT_EQ(vob_utl_set_series_next_op_cached(0, 0, unended), 0);
  EXPECT_EQ(std::string(unended), std::string(VOB_UTL_SERIES_ID_MAX, 'x'));
  EXPECT_EQ(vob_utl_set_series_next_op_cached(1, 0, nullptr), TBS_ST_INVALID);
}

// A version's number, its branch's type and that type's stream: alice's development stream for the branch her
// view's checkout makes, none for "dev" or "trunk".
TEST_F(CmdCheckin, FromAVersionToTheStreamWorkingOnItsBranch) {
  act_as("alice");
  const std::string readme = file("alice_Sample_dev", "README");
  ASSERT_EQ(checkout_path(readme), 0);
  struct Case {
    std::string name;
    long number;
    const char* stream;  // NULL: none (1002)
  } cases[] = {
      {"src/hello.c^^/trunk/3", 3, nullptr},
      {"src/hello.c^^/trunk/dev/1", 1, nullptr},
      {"src/hello.c^^/trunk/0", 0, nullptr},
      {"README^^/trunk/alice_Sample_dev/0", 0, "alice_Sample_dev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vob_dbid_t dbid = 0;
    ASSERT_EQ(vob_obj_resolve(sample_, c.name.c_str(), 8, &dbid), 0);
    const SUM_Version version(sample_, dbid);
    long number = -7;
    ASSERT_EQ(version.version_number(&number), 0);
    EXPECT_EQ(number, c.number);
    SUM_Branch branch;
    SUM_BranchType type;
    SUM_Stream stream;
    ASSERT_EQ(version.branch(branch), 0);
    ASSERT_EQ(branch.branch_type(type), 0);
    const int code = type.stream(stream);
    if (c.stream == nullptr) {
      EXPECT_EQ(code, TBS_ST_NOT_FOUND);
      EXPECT_TRUE(stream.is_null());
    } else {
      ASSERT_EQ(code, 0);
      SUM_String name;
      ASSERT_EQ(stream.name(name), 0);
      EXPECT_STREQ(name.string(), c.stream);
    }
  }
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  ASSERT_EQ(vob_resolve_l_vob_obj(readme.c_str(), 0, &vob, &dbid), 0);
  long number = 0;
  ASSERT_EQ(SUM_Version(sample_, dbid).version_number(&number), 0);
  EXPECT_EQ(number, -1);
  SUM_BranchType none;
  EXPECT_EQ(SUM_Branch(sample_, dbid).branch_type(none), TBS_ST_INVALID) << "a version is no branch";
}

}  // namespace
}  // namespace vcstore

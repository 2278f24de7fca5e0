// What an opening of a copy area settles while a batch holds the area's write transaction (the opens of a
// long list's items, each after the item before changed the record), and between two chunks of a batch: a
// note left behind is settled by the next opening whatever the openings before found; an area moved or no
// longer registered is refused at the next request as at the first. On a copy of the sample site.
#include "platform/vcstore/view/ws.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/view/ws_load.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vcstore {
namespace {

namespace fs = std::filesystem;

class WsSettle : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("bob");
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &sample_), 0);
    root_ = view_root("bob_base");
  }

  std::string file(const char* rel) const { return root_ + "/sample/" + rel; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string oid_of(const char* rel) const {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(sample_);
    return object_row(r, element_by_path(r, rel)).oid;
  }
  // The id of a process that ended.
  static long long ended_process() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }
  // A note of an ended process's write of the element at `rel` that removes the file once its change
  // landed (the view holds no checkout of it), made through a connection of its own.
  void leave_removal_note(const char* rel) const {
    auto other = storecommon::SqliteDb::open(root_ + "/" + kAreaFolder + "/area.db", false);
    SqliteStmt note(other->handle(),
                    "INSERT INTO pending_write (path, staged, hash, mode, pid, element_oid, after) "
                    "VALUES (?1, '', '', 0, ?2, ?3, 0)");
    note.bind_utf8(1, std::string("sample/") + rel).bind(2, ended_process()).bind_utf8(3, oid_of(rel)).run();
  }
  // Opens the area (which settles it) and answers how many write notes it holds then, as its handle reads.
  long long notes_after_open() const {
    ws_handle_t h = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
    if (h == nullptr) return -1;
    long long count = -1;
    {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      SqliteStmt q(ws_area_db(h).handle(), "SELECT count(*) FROM pending_write");
      if (q.step()) count = q.int64(0);
    }
    ws_free_handle(h);
    return count;
  }
  // The area's connection of the read snapshot scope in hand (the one every handle of the scope shares).
  std::shared_ptr<storecommon::SqliteDb> scope_connection() const {
    ws_handle_t h = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
    std::shared_ptr<storecommon::SqliteDb> db = ws_area_connection(h);
    ws_free_handle(h);
    return db;
  }
  // A folder holding a file at the name, where a staged file cannot be renamed.
  static void block(const std::string& path) {
    fs::remove(path);
    fs::create_directory(path);
    std::ofstream(path + "/inside") << "x";
  }

  vob_vob_h_t sample_ = nullptr;
  std::string root_;
};

// Inside a write transaction of the area's connection, as a batch holds it, an opening that found the area
// settled is followed by openings that settle again once something could have brought a note back: a hold
// that ended with its note still there (a placement that failed; in a read snapshot too), part of the
// transaction rolled back (which brings back a note settled inside it), the transaction's end (after which
// another process may leave one).
TEST_F(WsSettle, AnOpeningSettlesWhatCameBackSinceTheOpeningThatFoundTheAreaSettled) {
  enum class Way { failed_placement, partial_rollback, transaction_end };
  struct Case {
    const char* name;
    Way way;
    bool held = true;  // else the connection only reads in the scope's snapshot
  } cases[] = {
      {"a hold that ends leaving its note", Way::failed_placement},
      {"a hold that ends leaving its note, in a read snapshot", Way::failed_placement, false},
      {"part of the transaction rolled back", Way::partial_rollback},
      {"the transaction's end", Way::transaction_end},
  };
  const std::string readme = file("README");
  const std::string text = read(readme);
  ASSERT_FALSE(text.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fs::exists(readme));
    const VobReadSnapshot scope;
    std::shared_ptr<storecommon::SqliteDb> area = scope_connection();
    std::unique_ptr<storecommon::SqliteDb::Savepoint> hold;
    {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      if (c.way == Way::partial_rollback) leave_removal_note("README");
      if (c.held) hold = std::make_unique<storecommon::SqliteDb::Savepoint>(*area);
    }
    switch (c.way) {
      case Way::failed_placement: {
        // The text the file holds, stored as the version's is: the text the note stands for.
        const std::string hash = store_content_bytes(vob_handle_record(sample_).storage, text).hash;
        auto staged = std::make_unique<StagedAreaFile>(*area, root_, "sample/README",
                                                       vob_handle_record(sample_).storage, hash, 0444,
                                                       oid_of("README"), AfterChange::recorded);
        EXPECT_EQ(notes_after_open(), 1) << "a held note stays";
        EXPECT_EQ(notes_after_open(), 1);
        block(readme);
        EXPECT_THROW(staged->place(), VcsError);
        staged.reset();
        fs::remove_all(readme);
        EXPECT_EQ(notes_after_open(), 0) << "the note its hold left behind";
        EXPECT_EQ(read(readme), text);
        break;
      }
      case Way::partial_rollback: {
        {
          std::lock_guard<std::recursive_mutex> lock(site_mutex());
          storecommon::SqliteDb::Savepoint part(*area);
          EXPECT_EQ(notes_after_open(), 0) << "the ended process's note";
          EXPECT_FALSE(fs::exists(readme));
          EXPECT_EQ(notes_after_open(), 0);
          std::ofstream(readme) << text;
        }
        EXPECT_EQ(notes_after_open(), 0) << "the note back after the rollback";
        EXPECT_FALSE(fs::exists(readme));
        std::ofstream(readme) << text;
        break;
      }
      case Way::transaction_end: {
        EXPECT_EQ(notes_after_open(), 0);
        {
          std::lock_guard<std::recursive_mutex> lock(site_mutex());
          hold->release();
          leave_removal_note("README");
          hold = std::make_unique<storecommon::SqliteDb::Savepoint>(*area);
        }
        EXPECT_EQ(notes_after_open(), 0) << "the note left between the transactions";
        EXPECT_FALSE(fs::exists(readme));
        std::ofstream(readme) << text;
        break;
      }
    }
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    if (hold) hold->release();
  }
}

// In a batch of checkouts: a note an ended process left between two chunks is settled by the next chunk's
// first opening, and a placement that failed at a chunk's commit by an opening of a later chunk, once the
// name is free again.
TEST_F(WsSettle, ABatchSettlesWhatWasLeftBetweenItsChunksAndWhatItsOwnPlacementLeft) {
  const std::string readme = file("README");
  const std::string hello = file("src/hello.c");
  const std::string makefile = file("src/Makefile");
  const std::string hello_text = read(hello);
  ASSERT_FALSE(hello_text.empty());
  ASSERT_TRUE(fs::remove(hello));
  CmdChangeBatch batch;
  std::vector<int> results;

  ASSERT_EQ(checkout_path(hello), 0);
  block(hello);
  ASSERT_EQ(batch.commit(results), 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(results[0], 0) << "the placement fails";
  fs::remove_all(hello);

  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    leave_removal_note("README");
  }
  ASSERT_EQ(checkout_path(file("docs/guide.txt")), TBS_ST_OBJECT_LOCKED) << "an item refused";
  ASSERT_EQ(checkout_path(makefile), TBS_ST_INVALID) << "an item refused";
  EXPECT_FALSE(fs::exists(readme)) << "the note left between the chunks";
  EXPECT_EQ(read(hello), hello_text) << "the placement that failed";
  ASSERT_EQ(batch.commit(results), 0);
}

// An area used by a batch in one request and then moved on disk, or named elsewhere by the registry, is
// refused at the next request's opening (1007, or 1002 where no area is left).
TEST_F(WsSettle, AnAreaMovedOrUnregisteredBetweenRequestsIsRefused) {
  struct Case {
    const char* name;
    bool move;
    int at_root;
  } cases[] = {
      {"moved on disk", true, TBS_ST_NOT_FOUND},
      {"named elsewhere by the registry", false, TBS_ST_AREA_MISMATCH},
  };
  const std::string moved = view_root("bob_moved");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CmdChangeBatch batch;
      ASSERT_EQ(checkout_path(file("README")), 0);
      ws_handle_t h = nullptr;
      ASSERT_EQ(ws_get_handle(file("README").c_str(), 1, &h), 0);
      ws_free_handle(h);
      std::vector<int> results;
      ASSERT_EQ(batch.commit(results), 0);
    }
    if (c.move) {
      fs::rename(root_, moved);
    } else {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      SqliteStmt(site_db().handle(),
                 "UPDATE view SET storage = storage || '.elsewhere' WHERE tag = 'bob_base'")
          .run();
    }
    {
      const VobReadSnapshot scope;
      ws_handle_t h = nullptr;
      EXPECT_EQ(ws_get_handle(file("README").c_str(), 1, &h), c.at_root);
      if (c.move) {
        EXPECT_EQ(ws_get_handle((moved + "/sample/README").c_str(), 1, &h), TBS_ST_AREA_MISMATCH);
      }
    }
    if (c.move) {
      fs::rename(moved, root_);
    } else {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      SqliteStmt(site_db().handle(),
                 "UPDATE view SET storage = substr(storage, 1, length(storage) - 10) WHERE tag = 'bob_base'")
          .run();
    }
    vob_vob_h_t vob = nullptr;
    vob_dbid_t version = 0;
    ASSERT_EQ(cmd_resolve_checkout(file("README").c_str(), 1, 0, &vob, &version), 0) << "back in place";
    const std::string readme = file("README");
    cmd_checkin_args_t un{};
    un.kind = CMD_UNCHECKOUT_KIND;
    un.path = readme.c_str();
    ASSERT_EQ(cmd_uncheckout(&un), 0);
  }
}

// A server killed in the middle of a walk leaves its session open and its mark of an update in progress: the
// next opening ends the session as not completed and lifts the mark, and a mark of a live process stays.
TEST_F(WsSettle, AnOpeningLiftsTheMarkOfAnUpdateWhoseProcessEnded) {
  struct Case {
    const char* what;
    long long pid;
    long long marks_after;
    int state_after;
  };
  const Case cases[] = {
      {"a process that ended", ended_process(), 0, WS_SESSION_NOT_COMPLETED},
      {"a live process", static_cast<long long>(::getppid()), 1, WS_SESSION_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto other = storecommon::SqliteDb::open(root_ + "/" + kAreaFolder + "/area.db", false);
      SqliteStmt(other->handle(), "DELETE FROM update_in_progress").run();
      SqliteStmt session(other->handle(),
                         "INSERT INTO load_session (id, started, who, pid) VALUES (4242, 1, 'bob', ?1)");
      session.bind(1, c.pid).run();
      SqliteStmt mark(
          other->handle(),
          "INSERT INTO update_in_progress (id, session, started, who, pid) VALUES (1, 4242, 1, 'bob', ?1)");
      mark.bind(1, c.pid).run();
    }
    ws_handle_t h = nullptr;
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
    long long marks = -1;
    {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      SqliteStmt q(ws_area_db(h).handle(), "SELECT count(*) FROM update_in_progress");
      if (q.step()) marks = q.int64(0);
    }
    int state = -1;
    EXPECT_EQ(ws_get_load_session_state(h, 4242, &state), 0);
    ws_free_handle(h);
    EXPECT_EQ(marks, c.marks_after);
    EXPECT_EQ(state, c.state_after);
    auto other = storecommon::SqliteDb::open(root_ + "/" + kAreaFolder + "/area.db", false);
    SqliteStmt(other->handle(), "DELETE FROM update_in_progress").run();
    SqliteStmt(other->handle(), "DELETE FROM load_session WHERE id = 4242").run();
  }
}

// A staged file lies in a folder of its process's own below the metadata folder, which the process's last
// staged file takes with it: the metadata folder, which every opening lists, never holds a list's staged
// files one by one. An opening removes an ended process's folder with what is in it, and leaves a running
// process's folder alone.
TEST_F(WsSettle, AStagedFileLiesInItsProcesssOwnFolderWhichGoesWithTheLastOneAndWithTheProcess) {
  const std::string meta = root_ + "/" + kAreaFolder;
  auto names = [](const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  };
  auto staged_in = [&](const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : names(folder))
      if (name.rfind("staged_", 0) == 0 || name.rfind("staging_", 0) == 0) found.push_back(name);
    return found;
  };
  const std::string own = meta + "/staging_" + std::to_string(getpid());
  {
    const VobReadSnapshot scope;
    std::shared_ptr<storecommon::SqliteDb> area = scope_connection();
    const std::string hash = store_content_bytes(vob_handle_record(sample_).storage, "staged text\n").hash;
    std::unique_ptr<StagedAreaFile> staged[2];
    for (auto& one : staged)
      one =
          std::make_unique<StagedAreaFile>(*area, root_, "sample/README", vob_handle_record(sample_).storage,
                                           hash, 0444, oid_of("README"), AfterChange::recorded);
    EXPECT_EQ(staged_in(meta), std::vector<std::string>{"staging_" + std::to_string(getpid())});
    EXPECT_EQ(names(own).size(), 2u) << "both staged files in the process's folder";
    staged[0]->place();
    EXPECT_EQ(names(own).size(), 1u);
    EXPECT_EQ(read(file("README")), "staged text\n");
    staged[1].reset();
    EXPECT_FALSE(fs::exists(own)) << "the folder goes with the last staged file";
  }
  // Litter of an ended process, and the folder of one that runs.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t running = fork();
  if (running == 0) {
    char byte;
    ::close(gate[1]);
    (void)!::read(gate[0], &byte, 1);
    _exit(0);
  }
  ::close(gate[0]);
  const std::string ended = std::to_string(ended_process());
  const std::string ended_folder = meta + "/staging_" + ended;
  const std::string running_folder = meta + "/staging_" + std::to_string(running);
  for (const std::string& folder : {ended_folder, running_folder}) {
    fs::create_directory(folder);
    std::ofstream(folder + "/staged_" + folder.substr(folder.rfind('_') + 1) + "_1") << "cut short";
  }
  EXPECT_EQ(notes_after_open(), 0);
  EXPECT_FALSE(fs::exists(ended_folder)) << "an ended process's folder and its files";
  EXPECT_EQ(names(running_folder).size(), 1u) << "a running process's staged file";
  ::close(gate[1]);
  waitpid(running, nullptr, 0);
  fs::remove_all(running_folder);
}

}  // namespace
}  // namespace vcstore

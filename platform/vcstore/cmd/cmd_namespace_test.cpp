#include "platform/vcstore/cmd/cmd_namespace.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/area_test_support.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/ws_vob_op.h"
#include "platform/vcstore/vob/vob_namespace.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vcstore {
namespace {

class CmdNamespace : public SampleArea {
 protected:
  void SetUp() override {
    SampleArea::SetUp();
    ws_vob_op_handlers_t handlers{};
    handlers.loaded = [](void* self, const char*, const char* path, int kind) {
      static_cast<CmdNamespace*>(self)->heard_.push_back("loaded " + std::string(path) + " " +
                                                         std::to_string(kind));
    };
    handlers.removed = [](void* self, const char*, const char* path) {
      static_cast<CmdNamespace*>(self)->heard_.push_back("removed " + std::string(path));
    };
    handlers.renamed = [](void* self, const char*, const char* from, const char* to) {
      static_cast<CmdNamespace*>(self)->heard_.push_back("renamed " + std::string(from) + " " + to);
    };
    ASSERT_EQ(ws_vob_op_set_update_handlers(&handlers, this, nullptr, nullptr), 0);
  }
  void TearDown() override {
    ws_vob_op_set_update_handlers(nullptr, nullptr, nullptr, nullptr);
    SampleArea::TearDown();
  }
  int mv(const std::string& from, const std::string& to) {
    std::string a = root_ + "/" + from, b = root_ + "/" + to;
    cmd_mv_args_t m{};
    m.kind = CMD_MV_KIND;
    m.from = a.c_str();
    m.to = b.c_str();
    return cmd_mv(&m);
  }
  int rmname(const std::string& rel) {
    std::string path = root_ + "/" + rel;
    cmd_rmname_args_t r{};
    r.kind = CMD_RMNAME_KIND;
    r.path = path.c_str();
    return cmd_rmname(&r);
  }
  int ln(const char* text, const std::string& rel) {
    std::string path = root_ + "/" + rel;
    cmd_ln_args_t l{};
    l.kind = CMD_LN_KIND;
    l.target = text;
    l.link = path.c_str();
    l.symbolic = 1;
    return cmd_ln(&l);
  }
  std::vector<std::string> src_names() {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    return folder_names(vob_handle_record(vobh_), src_);
  }
  std::vector<std::string> latest_src_version_names() {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    return version_row(r, latest_version(r, main_branch(r, src_))).names;
  }
  bool exists(const std::string& rel) {
    struct stat st;
    return ::lstat((root_ + "/" + rel).c_str(), &st) == 0;
  }
  // The loaded names of the copy area's record below `prefix`, and the renames it still notes, as a fresh
  // opening of the area leaves them.
  std::vector<std::string> recorded(const std::string& prefix) {
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    std::vector<std::string> names;
    if (!area) return names;
    {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      SqliteStmt q(ws_area_db(area).handle(),
                   "SELECT path FROM loaded WHERE substr(path, 1, ?2) = ?1 ORDER BY path");
      q.bind_utf8(1, prefix).bind(2, static_cast<long long>(prefix.size()));
      while (q.step()) names.push_back(q.utf8(0));
      SqliteStmt notes(ws_area_db(area).handle(), "SELECT from_path || ' ' || to_path FROM pending_rename");
      while (notes.step()) names.push_back("noted " + notes.utf8(0));
    }
    ws_free_handle(area);
    return names;
  }
  // The element a path below the root names, or 0.
  long long element_at(const std::string& rel) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0, element = 0;
    int mtype = 0;
    const std::string path = root_ + "/" + rel;
    if (cmd_resolve_general(path.c_str(), 0, 0, 0, &vob, &dbid, &element, &mtype, nullptr, nullptr, nullptr,
                            nullptr) != 0)
      return 0;
    return static_cast<long long>(element);
  }
  std::vector<std::string> heard_;
};

TEST_F(CmdNamespace, NamesMoveInTheFolderVersionAndTheCopyArea) {
  ASSERT_EQ(mv("sample/src/other.c", "sample/src/moved.c"), 0);
  EXPECT_EQ(src_names(), (std::vector<std::string>{"hello.c", "moved.c"}));
  EXPECT_EQ(latest_src_version_names(), (std::vector<std::string>{"hello.c", "moved.c"}));
  EXPECT_FALSE(exists("sample/src/other.c"));
  EXPECT_TRUE(exists("sample/src/moved.c"));
  // Into an existing folder, and onto a name taken.
  ASSERT_EQ(mv("sample/src/moved.c", "sample"), 0);
  EXPECT_TRUE(exists("sample/moved.c"));
  EXPECT_EQ(mv("sample/moved.c", "sample/src/hello.c"), TBS_ST_INVALID);
  EXPECT_EQ(mv("sample/src", "sample/src/deeper"), TBS_ST_INVALID);
  EXPECT_EQ(heard_, (std::vector<std::string>{"renamed sample/src/other.c sample/src/moved.c",
                                              "renamed sample/src/moved.c sample/moved.c"}));
}

// A move that ends at any point after the repository took it, in this process or in one that ended there,
// is finished once the area is opened again: the record and the disk follow the repository.
TEST_F(CmdNamespace, AMoveEndedAnywhereLeavesTheRecordAndTheDiskInStepWithTheRepository) {
  ASSERT_EQ(recorded("sample/src/"), (std::vector<std::string>{"sample/src/hello.c", "sample/src/other.c"}));
  struct Case {
    const char* what;
    const char* point;
    bool in_child;
    const char* from;
    const char* to;
    std::vector<std::string> record;  // below sample/src/ afterwards
  };
  const Case cases[] = {
      {"after the disk, here", "rename_in_area:after", false, "other.c", "b.c", {"b.c", "hello.c"}},
      {"after the disk, in a process that ended",
       "rename_in_area:after",
       true,
       "b.c",
       "d.c",
       {"d.c", "hello.c"}},
      {"before the disk, here", "rename_in_area:before", false, "d.c", "e.c", {"e.c", "hello.c"}},
      {"before the disk, in a process that ended",
       "rename_in_area:before",
       true,
       "hello.c",
       "h.c",
       {"e.c", "h.c"}},
  };
  for (const Case& c : cases) {
    const std::string from = std::string("sample/src/") + c.from, to = std::string("sample/src/") + c.to;
    setenv("VCSTORE_FAIL", c.point, 1);
    if (c.in_child) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Ends at once after the broken-off move, as a killed process would: nothing of it runs any more.
        _exit(mv(from, to) == 1001 ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    } else {
      ASSERT_EQ(mv(from, to), 1001) << c.what;
    }
    unsetenv("VCSTORE_FAIL");
    // Opening the area settles the move, then the disk is looked at.
    const std::vector<std::string> record = recorded("sample/src/");
    std::vector<std::string> expected;
    for (const std::string& name : c.record) {
      expected.push_back("sample/src/" + name);
      EXPECT_TRUE(exists("sample/src/" + name)) << c.what << ": " << name;
    }
    EXPECT_EQ(record, expected) << c.what;
  }
  // The repository took every move, and the disk and the record with it.
  EXPECT_EQ(src_names(), (std::vector<std::string>{"e.c", "h.c"}));
}

// Inside one read snapshot scope (a request), what the opens of an area and the look-ups of names keep for
// the scope's snapshot (that the area holds no notes, the entries of the repository's folders) follows a move
// broken off in it: the next open settles the move, and each name leads where the repository has it now.
TEST_F(CmdNamespace, AMoveBrokenOffInsideAScopeIsSettledByTheNextOpenInIt) {
  // The scope reads the failure setting as it begins.
  setenv("VCSTORE_FAIL", "rename_in_area:after", 1);
  {
    const VobReadSnapshot scope;
    ASSERT_EQ(recorded("sample/src/"),
              (std::vector<std::string>{"sample/src/hello.c", "sample/src/other.c"}));
    EXPECT_EQ(element_at("sample/src/other.c"), other_);
    EXPECT_EQ(element_at("sample/src/b.c"), 0);
    ASSERT_EQ(mv("sample/src/other.c", "sample/src/b.c"), 1001);
    EXPECT_EQ(recorded("sample/src/"), (std::vector<std::string>{"sample/src/b.c", "sample/src/hello.c"}));
    EXPECT_EQ(element_at("sample/src/b.c"), other_);
    EXPECT_EQ(element_at("sample/src/other.c"), 0);
    EXPECT_EQ(element_at("sample/src/hello.c"), hello_);
  }
  unsetenv("VCSTORE_FAIL");
  EXPECT_TRUE(exists("sample/src/b.c"));
  EXPECT_FALSE(exists("sample/src/other.c"));
}

TEST_F(CmdNamespace, ARemovedNameGoesToLostAndFoundAndLeavesTheCopyArea) {
  ASSERT_EQ(rmname("sample/src/other.c"), 0);
  EXPECT_EQ(src_names(), (std::vector<std::string>{"hello.c"}));
  EXPECT_EQ(latest_src_version_names(), (std::vector<std::string>{"hello.c"}));
  EXPECT_FALSE(exists("sample/src/other.c"));
  EXPECT_EQ(heard_, (std::vector<std::string>{"removed sample/src/other.c"}));
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    EXPECT_EQ(find_child(r, lost_found_folder(r), "other.c"), other_);
  }
  EXPECT_EQ(rmname("sample/src/other.c"), TBS_ST_NOT_FOUND);
}

TEST_F(CmdNamespace, ALinkStaysInsideItsCopyArea) {
  ASSERT_EQ(ln("hello.c", "sample/src/current"), 0);
  char text[64] = {};
  ASSERT_GT(::readlink((root_ + "/sample/src/current").c_str(), text, sizeof text - 1), 0);
  EXPECT_STREQ(text, "hello.c");
  EXPECT_EQ(heard_, (std::vector<std::string>{"loaded sample/src/current 7"}));
  EXPECT_EQ(ln("../../../../../etc/passwd", "sample/src/out"), TBS_ST_INVALID);
  EXPECT_EQ(ln("/etc/passwd", "sample/src/abs"), TBS_ST_INVALID);
  EXPECT_FALSE(exists("sample/src/out"));
  EXPECT_FALSE(exists("sample/src/abs"));
  EXPECT_EQ(ln("hello.c", "sample/src/current"), TBS_ST_INVALID);
}

TEST_F(CmdNamespace, ScopesThatANamespaceChangeHidAreFoundAndScopesExpanded) {
  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
  const char* scopes[] = {"sample/src", "sample/src/hello.c"};
  ASSERT_EQ(ws_replace_scopes(area, scopes, 2, 1), 0);
  const char* changed[] = {"sample"};
  char** invisible = nullptr;
  unsigned count = 9;
  ASSERT_EQ(ws_get_invisible_child_scopes(area, changed, 1, &invisible, &count), 0);
  EXPECT_EQ(count, 0u);
  ws_free_expand_scopes(invisible, count);
  ASSERT_EQ(rmname("sample/src"), 0);
  ASSERT_EQ(ws_get_invisible_child_scopes(area, changed, 1, &invisible, &count), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(invisible[0], "sample/src");
  ws_free_expand_scopes(invisible, count);
  ws_free_handle(area);

  const char* rules[] = {"sample/a", "sample/b/c", "other"};
  const char* dir[] = {"sample"};
  char** expanded = nullptr;
  int was = 0;
  ASSERT_EQ(ws_expand_scopes(rules, 3, dir, 1, &expanded, &count, &was), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(expanded[1], "sample/b/c");
  EXPECT_EQ(was, 1);
  ws_free_expand_scopes(expanded, count);
  const char* inside[] = {"sample/a/x"};
  ASSERT_EQ(ws_expand_scopes(rules, 3, inside, 1, &expanded, &count, &was), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(was, 0);
  ws_free_expand_scopes(expanded, count);
}

// A name is looked up in its folder by the repository's names by folder, which follow every change of a name
// or a folder, drop what a rolled-back change made, and are filled once for a repository made without them.
TEST_F(CmdNamespace, AFolderFindsItsNamesAfterMovesRollbacksAndInARepositoryMadeWithoutTheirIndex) {
  auto child = [&](long long folder, const char* name) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    return find_child(vob_handle_record(vobh_), folder, name);
  };
  long long top = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    top = ensure_model(vob_handle_record(vobh_));
  }
  ASSERT_EQ(mv("sample/src/other.c", "sample/src/moved.c"), 0);
  EXPECT_EQ(child(src_, "moved.c"), other_);
  EXPECT_EQ(child(src_, "other.c"), 0);
  ASSERT_EQ(mv("sample/src/moved.c", "sample"), 0);
  EXPECT_EQ(child(top, "moved.c"), other_);
  EXPECT_EQ(child(src_, "moved.c"), 0);
  EXPECT_EQ(element_at("sample/moved.c"), other_);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    SqliteDb::Savepoint undone(vob_meta_db(r.storage));
    EXPECT_NE(make_element(r, src_, "ghost.c", kMtypeFileElement, "alice", "dev", 0664), 0);
    EXPECT_NE(find_child(r, src_, "ghost.c"), 0);
  }
  EXPECT_EQ(child(src_, "ghost.c"), 0) << "the element made in the rolled-back change";
  // A repository made before the index: its names are found once the next connection filled it.
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    vob_meta_db(r.storage).exec_script(
        "DROP TABLE child_name; DROP TRIGGER child_name_element_insert; DROP TRIGGER "
        "child_name_object_insert; "
        "DROP TRIGGER child_name_element_move; DROP TRIGGER child_name_object_rename; "
        "DROP TRIGGER child_name_element_delete; DROP TRIGGER child_name_object_delete;");
    close_vob_meta_db(r.storage);
  }
  EXPECT_EQ(child(src_, "hello.c"), hello_);
  EXPECT_EQ(child(top, "moved.c"), other_);
  EXPECT_EQ(child(top, "src"), src_);
  ASSERT_EQ(mv("sample/moved.c", "sample/src/back.c"), 0);
  EXPECT_EQ(child(src_, "back.c"), other_);
}

}  // namespace
}  // namespace vcstore

#include "platform/storecommon/sqlite_db.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace storecommon {
namespace {

// The files this process holds open that no name leads to any more: SQLite's temporary files are removed
// as soon as they are made.
int unnamed_open_files() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* e = ::readdir(dir)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string text(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (text.size() > deleted.size() &&
        text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
      ++count;
  }
  ::closedir(dir);
  return count;
}

// A long transaction whose statements each change a few pages, after one that changed many: every
// statement keeps the pages it changes until it ends, in memory, so that none writes them to a file.
TEST(StatementJournal, StaysInMemoryThroughALongTransaction) {
  char folder[] = "/tmp/sqlite_journal_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  {
    std::unique_ptr<SqliteDb> db = SqliteDb::open(dir + "/t.db", true);
    db->exec_script(
        "PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
        "v INTEGER NOT NULL);");
    {
      SqliteDb::Transaction fill(*db);
      for (int i = 0; i < 4000; ++i) {
        SqliteStmt add(db->handle(), "INSERT INTO t (id, name, v) VALUES (?1, ?2, 0)");
        add.bind(1, i).bind_utf8(2, "name of row " + std::to_string(i) + std::string(60, 'x')).run();
      }
      fill.commit();
    }
    const int before = unnamed_open_files();
    ASSERT_GE(before, 0);
    SqliteDb::Transaction tx(*db);
    // About 100 pages at once: more than SQLite keeps in memory by itself.
    db->exec_script("UPDATE t SET v = v + 1, name = name || 'y';");
    for (int i = 0; i < 50; ++i) {
      SqliteStmt one(db->handle(), "UPDATE t SET v = v + 1, name = name || 'z' WHERE id = ?1");
      one.bind(1, i * 80).run();
    }
    EXPECT_EQ(unnamed_open_files(), before) << "a statement's journal went to a file";
    tx.commit();
    SqliteStmt q(db->handle(), "SELECT sum(v) FROM t");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), 4050);
  }
  for (const char* name : {"/t.db", "/t.db-wal", "/t.db-shm"}) ::unlink((dir + name).c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace storecommon

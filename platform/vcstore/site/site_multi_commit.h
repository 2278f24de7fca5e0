// A change of several repositories that lands in all of them or in none, whatever moment the process ends at.
// Each repository is a SQLite database of its own, so no one commit covers them. While the repositories are
// held, each one's changes are recorded (SQLite's session extension) and, where more than one repository
// changed, each gets a row naming the change (table `multi_commit_taken` of its `meta.db`). Before the first
// repository commits, the site's record (table `multi_commit` of `site.db`) takes, in one commit, the change
// set of every repository; then the repositories commit one by one, and the site's rows go.
//
// A process that ends between the site's commit and the last repository's leaves rows naming repositories
// that lack the change: the next process that opens such a repository's connection, and every write
// transaction begun on a repository's connection (take_noted_changes, run as the transaction begins), applies
// the noted change set inside that write transaction before anything else is written (the row naming the
// change lands with it), so the change is finished, never undone, and no process writes a repository that
// still lacks a committed change. Before the site's commit nothing of the change is
// stored anywhere. The triggers' own tables (the change counter, the names by folder) are not recorded: the
// triggers make them again as the change set is applied.
#ifndef VCSTORE_SITE_MULTI_COMMIT_H
#define VCSTORE_SITE_MULTI_COMMIT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace storecommon {
class SqliteDb;
}

namespace vcstore {

class MultiCommit {
 public:
  MultiCommit();
  // What was not committed is rolled back.
  ~MultiCommit();
  MultiCommit(const MultiCommit&) = delete;
  MultiCommit& operator=(const MultiCommit&) = delete;

  // Begins the write transaction of the repository's database (`db`, the connection to the storage; `site`
  // the site's) unless it holds it already; first the changes noted for it that it never took land in it. A
  // transaction the caller had open already is joined (a savepoint), and the caller commits it: such a
  // change is the caller's, which commits it whole (itself a MultiCommit where it spans repositories).
  void hold(const std::string& storage, storecommon::SqliteDb& db, storecommon::SqliteDb& site);
  // Commits every held repository as the header says; nothing is held afterwards. `with_site`, when given,
  // changes the site's own record (a view's removal with its checkouts) in the site's commit that notes the
  // repositories' change sets, made then for one changed repository too: the site's change and the
  // repositories' land together, whatever moment the process ends at. Without a repository changed (or in a
  // transaction the caller holds) it lands in a commit of its own after them.
  void commit(storecommon::SqliteDb& site, const std::function<void()>& with_site = nullptr);

 private:
  struct Held;
  std::vector<std::unique_ptr<Held>> held_;
};

// Inside a write transaction of the repository that has just begun (the connection's on-begin function): the
// changes noted for it that it never took (read from the site's latest state) land in it and are committed
// by themselves, whatever becomes of the change about to be made; then the write transaction begins again.
void take_noted_changes(const std::string& storage, storecommon::SqliteDb& db, storecommon::SqliteDb& site);

// The changes noted for the repository that it never took land in it now, in a write transaction of its own
// (a repository's connection is opened so). A failure leaves them noted for a later opening or hold.
void settle_multi_commits(const std::string& storage, storecommon::SqliteDb& db, storecommon::SqliteDb& site);

}  // namespace vcstore

#endif  // VCSTORE_SITE_MULTI_COMMIT_H

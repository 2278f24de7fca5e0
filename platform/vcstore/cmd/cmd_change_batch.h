// CmdChangeBatch: a scope in which the checkouts (cmd_checkout) and cancelled checkouts (cmd_uncheckout) of
// this thread share one transaction of each repository and copy-area record they change, so that a request of
// many items pays for a few commits a chunk of items instead of several an item.
//
// Inside the scope each command checks and refuses as it would alone, and makes its repository change in a
// savepoint of its own inside the held transactions: a refused command rolls back alone and the others stand.
// Its staged file and note (copy_area_write.h) wait for commit, which lands them in this order: the notes of
// all the batch's files in one commit of each copy area's record, then every repository's changes, then each
// staged file takes its name (a file missing from the area is written under its name then, from the text the
// batch held), and the notes go in one more commit of each area's record; only then is a file's mode set
// where the command changes nothing else of it, and do the triggers after a checkout run.
//
// How the kill -9 agreement holds: before the notes' commit the repositories hold none of the batch's
// changes and the next open drops the staged files of the ended process; between the notes' commit and the
// repositories' the next open finds notes of changes no repository took, and drops them; after the
// repositories' commit it finds notes of changes they all took, and writes every noted text afresh (over a
// file cut short by the end, too). So each command of the batch ends whole (its file holds its predecessor's
// text) or not at all, and the commands of one batch all end alike. A caller keeps a batch short (a few
// hundred commands): while it is open, another process that changes the same repository or copy area waits
// for it.
//
// The repositories' commit is one change of several repositories (site/site_multi_commit.h): once the site
// noted their change sets, a process that ends before the last repository's commit leaves the rest for the
// next opening of each repository to finish, so that every repository takes the batch or none does, and the
// notes of the copy areas then find the change taken everywhere.
//
// A command whose repository has trigger types that watch it belongs outside a batch (watched): a trigger
// before it that asks its question would wait with the batch's changes held.
#ifndef VCSTORE_CMD_CHANGE_BATCH_H
#define VCSTORE_CMD_CHANGE_BATCH_H

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CmdChangeBatch {
 public:
  // Opens the batch of this thread, which reads in one snapshot (vob_read_snapshot.h) to its end. One at a
  // time: a batch opened while another is open takes no command (the open one takes them).
  CmdChangeBatch();
  // What was not committed is rolled back, and its staged files removed.
  ~CmdChangeBatch();
  CmdChangeBatch(const CmdChangeBatch&) = delete;
  CmdChangeBatch& operator=(const CmdChangeBatch&) = delete;

  // The commands the batch took since it opened or last committed.
  size_t size() const;
  // Commits what the batch took, as the header says, and opens it again empty. 0 with `results` holding a
  // code for each command taken, in order: 0, or the failure of what follows its change (its file put in
  // place, its mode, a trigger after it; the change itself stands). Else the failure of the commit, with
  // `results` empty and nothing of the batch left open (a failure between two repositories' commits leaves
  // the rest noted, and the next opening or hold of each repository finishes it).
  int commit(std::vector<int>& results);

  // Whether the repository of the handle has trigger types watching `operation` (VOB_TRTYPE_ON_CHECKOUT):
  // a command it watches is run outside the batch. A failure to read answers true.
  static bool watched(vob_vob_h_t vob, unsigned operation);

 private:
  VobReadSnapshot snapshot_;
};

namespace vcstore {

class MultiCommit;

class AreaFolders;
class HeldTexts;
class StagedAreaFile;

// The batch a command runs in: none outside a CmdChangeBatch.
class ChangeBatch {
 public:
  // Takes a transaction for the batch of each database a command changes, unless it holds one already: the
  // copy area's record (which holds the notes; may be null) and the repositories (by storage). A command
  // does so once, before its first change and before it decides anything from what they store.
  //
  // Every holder takes databases in one fixed order (HeldStores below): copy areas' records before
  // repositories, each kind by the path of its file. A batch waits for a database only when it sorts after
  // every one the batch holds already; else the batch first commits what it took (the commands before this
  // one, as a commit between chunks would; their results wait for the next commit) and gives everything
  // back, then takes what the command needs in order. So two processes never wait for each other. A
  // database held by another change past the lock wait (site_db.h) refuses the command as busy, nothing of
  // it changed.
  virtual void hold(storecommon::SqliteDb* area, const std::vector<std::string>& storages) = 0;
  // A command whose change was made: its staged file (may be null) takes its name after the commit, then
  // `after` runs (may be empty; it may throw VcsError).
  virtual void take(std::unique_ptr<StagedAreaFile> text, std::function<void()> after) = 0;
  // The folders of copy areas the batch's commands found real (or made) for the files they stage, each
  // checked before the first file in it (copy_area_write.h).
  virtual AreaFolders& folders() = 0;
  // The texts of files written in place as the batch commits, held in memory until then within a bound
  // (copy_area_write.h).
  virtual HeldTexts& texts() = 0;

 protected:
  ~ChangeBatch() = default;
};

// The open batch of this thread; null for none.
ChangeBatch* open_change_batch();

// For a command outside a batch: transactions of the databases it changes, taken in the fixed order above
// (each one waits at most the lock wait, then refuses as busy); what is not released is undone. A copy
// area's record held here or by a batch is one whose view the registry still has (else 1002): a view's
// removal holds the record while it takes the view and its checkouts away. The
// repositories' transactions are one change of several repositories (site_multi_commit.h): a command that
// changes the element's repository and the project repository of its change set lands in both or in none.
class HeldStores {
 public:
  HeldStores(storecommon::SqliteDb* area, const std::vector<std::string>& storages);
  ~HeldStores();
  HeldStores(const HeldStores&) = delete;
  HeldStores& operator=(const HeldStores&) = delete;
  // Commits the copy area's record first (the notes), then the repositories.
  void release();

 private:
  std::unique_ptr<storecommon::SqliteDb::Savepoint> area_;
  std::unique_ptr<MultiCommit> repositories_;
};

// The databases in the fixed order: the area's record (when given) first, then the repositories by path,
// each once.
std::vector<storecommon::SqliteDb*> stores_in_order(storecommon::SqliteDb* area,
                                                    const std::vector<std::string>& storages);
// Holds the repositories of `storages` in that order, each once, as one change of several repositories.
void hold_in_order(MultiCommit& changes, const std::vector<std::string>& storages);

}  // namespace vcstore

#endif  // VCSTORE_CMD_CHANGE_BATCH_H

#include "platform/vcstore/cmd/cmd_change_batch.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status_codes.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_multi_commit.h"
#include "platform/vcstore/site/store_hold.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_call.h"

#include <algorithm>
#include <utility>

namespace vcstore {
namespace {

// Holds a copy area's record for a change whose decisions it takes from what is stored: the view the record
// names is still in the registry, read afresh past a read snapshot. A view's removal holds the record while
// it cancels the view's checkouts and takes the view away (cmd_rmview), so nothing made in the view after it
// outlives it.
std::unique_ptr<SqliteDb::Savepoint> hold_area_record(SqliteDb& area) {
  std::unique_ptr<SqliteDb::Savepoint> held = hold_store(area);
  SqliteDb& site = site_db();
  site.leave_read_snapshot();
  bool named = false;
  {
    SqliteStmt q(site.handle(), "SELECT 1 FROM view WHERE uuid = ?1");
    q.bind_utf8(1, area_view_uuid(area));
    named = q.step();
  }
  site.resume_read_snapshot();
  if (!named) throw VcsError(TBS_ST_NOT_FOUND, "the copy area's view was removed");
  return held;
}

class Batch final : public ChangeBatch {
 public:
  Batch() { hold_trigger_types(); }
  ~Batch() {
    // Staged files go before their notes' transaction is rolled back, the changes after them.
    changes_.clear();
    end(areas_);
    end(repositories_);
    repository_changes_.reset();
    release_trigger_types();
  }

  void hold(SqliteDb* area, const std::vector<std::string>& storages) override {
    std::vector<SqliteDb*> wanted = stores_in_order(area, storages);
    wanted.erase(std::remove_if(wanted.begin(), wanted.end(), [&](SqliteDb* db) { return holds(*db); }),
                 wanted.end());
    if (wanted.empty()) return;
    const bool first_is_area = wanted.front() == area;
    const Held* last = !repositories_.empty() ? &last_of(repositories_)
                       : !areas_.empty()      ? &last_of(areas_)
                                              : nullptr;
    const bool last_is_area = repositories_.empty();
    const bool in_order = last == nullptr || (last_is_area && !first_is_area) ||
                          (last_is_area == first_is_area && last->db->path() < wanted.front()->path());
    if (!in_order) {
      // Waiting here could wait for a process that waits for what this batch holds: what the batch took
      // lands now, and the command takes its databases afresh, in order.
      give_back();
      wanted = stores_in_order(area, storages);
    }
    for (SqliteDb* db : wanted) {
      if (db == area) {
        areas_.push_back(Held{db, hold_area_record(*db)});
      } else {
        // A repository's transaction belongs to the change of several repositories the batch commits.
        repository_changes_->hold(storage_of(*db, storages), *db, site_db());
        repositories_.push_back(Held{db, nullptr});
      }
      // The commands' reads in the held transaction are kept between their changes, as in a read snapshot.
      db->keep_reads_in_transaction(true);
    }
  }
  void take(std::unique_ptr<StagedAreaFile> text, std::function<void()> after) override {
    changes_.push_back(Change{std::move(text), std::move(after)});
  }
  AreaFolders& folders() override { return folders_; }
  HeldTexts& texts() override { return texts_; }
  size_t size() const { return earlier_.size() + changes_.size(); }

  // The caller's commit: the results of the commands committed early come first.
  void finish(std::vector<int>& results) {
    if (broken_ != 0) throw VcsError(broken_, "an earlier part of the batch failed to commit");
    commit(results);
    results.insert(results.begin(), earlier_.begin(), earlier_.end());
    earlier_.clear();
  }

  void commit(std::vector<int>& results) {
    for (Held& area : areas_) {
      area.db->keep_reads_in_transaction(false);
      area.hold->release();
    }
    for (Held& repository : repositories_) repository.db->keep_reads_in_transaction(false);
    repository_changes_->commit(site_db());
    {
      // The files take their names inside one change of each area's record, which drops their notes: a note
      // that outlives a file placed already writes the same text again at the next open.
      std::vector<std::unique_ptr<SqliteDb::Savepoint>> forgotten;
      for (Held& area : areas_) forgotten.push_back(std::make_unique<SqliteDb::Savepoint>(*area.db));
      for (Change& change : changes_) {
        int code = 0;
        if (change.text) {
          try {
            change.text->place();
          } catch (const VcsError& error) {
            code = error.code();  // the note stays: the next open writes the text
          }
        }
        results.push_back(code);
      }
      for (auto it = forgotten.rbegin(); it != forgotten.rend(); ++it) (*it)->release();
    }
    areas_.clear();
    repositories_.clear();
    for (size_t i = 0; i < changes_.size(); ++i) {
      if (results[i] != 0 || !changes_[i].after) continue;
      results[i] = vcs_call("cmd_change_batch", [&]() -> int {
        changes_[i].after();
        return 0;
      });
    }
    changes_.clear();
    texts_.release();
  }

 private:
  struct Held {
    SqliteDb* db;
    std::unique_ptr<SqliteDb::Savepoint> hold;
  };
  struct Change {
    std::unique_ptr<StagedAreaFile> text;
    std::function<void()> after;
  };

  bool holds(const SqliteDb& db) const {
    auto same = [&](const Held& h) { return h.db == &db; };
    return std::any_of(areas_.begin(), areas_.end(), same) ||
           std::any_of(repositories_.begin(), repositories_.end(), same);
  }
  static const std::string& storage_of(const SqliteDb& db, const std::vector<std::string>& storages) {
    return *std::find_if(storages.begin(), storages.end(),
                         [&](const std::string& storage) { return &vob_meta_db(storage) == &db; });
  }
  static const Held& last_of(const std::vector<Held>& held) {
    return *std::max_element(held.begin(), held.end(),
                             [](const Held& a, const Held& b) { return a.db->path() < b.db->path(); });
  }

  // Commits what the batch took so far; its results wait for the caller's commit. A failure ends the batch:
  // its commit answers that failure, and so does the command that asked for the hold.
  void give_back() {
    std::vector<int> results;
    try {
      commit(results);
    } catch (const VcsError& error) {
      abandon(error.code());
      throw;
    } catch (...) {
      abandon(TBS_ST_ERROR);
      throw;
    }
    earlier_.insert(earlier_.end(), results.begin(), results.end());
  }
  void abandon(int code) {
    broken_ = code;
    changes_.clear();
    end(areas_);
    end(repositories_);
  }

  // Rolls back what is still held (the repositories' transactions end with repository_changes_).
  static void end(std::vector<Held>& held) {
    for (Held& h : held) {
      h.db->keep_reads_in_transaction(false);
      h.hold.reset();
    }
    held.clear();
  }

  std::vector<Held> areas_, repositories_;
  // The repositories' transactions, committed as one change of several repositories (site_multi_commit.h).
  std::unique_ptr<MultiCommit> repository_changes_ = std::make_unique<MultiCommit>();
  std::vector<Change> changes_;
  std::vector<int> earlier_;  // the results of the commands committed before a command took its holds
  int broken_ = 0;            // the failure of such an early commit
  AreaFolders folders_;
  HeldTexts texts_;
};

thread_local Batch* t_batch = nullptr;
thread_local const CmdChangeBatch* t_batch_owner = nullptr;

}  // namespace

ChangeBatch* open_change_batch() { return t_batch; }

std::vector<SqliteDb*> stores_in_order(SqliteDb* area, const std::vector<std::string>& storages) {
  std::vector<SqliteDb*> repositories;
  for (const std::string& storage : storages) repositories.push_back(&vob_meta_db(storage));
  std::sort(repositories.begin(), repositories.end(),
            [](const SqliteDb* a, const SqliteDb* b) { return a->path() < b->path(); });
  repositories.erase(std::unique(repositories.begin(), repositories.end()), repositories.end());
  std::vector<SqliteDb*> ordered;
  if (area != nullptr) ordered.push_back(area);
  ordered.insert(ordered.end(), repositories.begin(), repositories.end());
  return ordered;
}

void hold_in_order(MultiCommit& changes, const std::vector<std::string>& storages) {
  for (SqliteDb* db : stores_in_order(nullptr, storages))
    for (const std::string& storage : storages)
      if (&vob_meta_db(storage) == db) {
        changes.hold(storage, *db, site_db());
        break;
      }
}

HeldStores::HeldStores(SqliteDb* area, const std::vector<std::string>& storages)
    : repositories_(std::make_unique<MultiCommit>()) {
  // The area's record first, then the repositories (stores_in_order).
  if (area != nullptr) area_ = hold_area_record(*area);
  hold_in_order(*repositories_, storages);
}

HeldStores::~HeldStores() {
  // Undone last held first.
  repositories_.reset();
  area_.reset();
}

void HeldStores::release() {
  if (area_) area_->release();
  repositories_->commit(site_db());
  area_.reset();
}

}  // namespace vcstore

using namespace vcstore;

CmdChangeBatch::CmdChangeBatch() {
  if (t_batch != nullptr) return;
  t_batch = new Batch;
  t_batch_owner = this;
}

CmdChangeBatch::~CmdChangeBatch() {
  if (t_batch_owner != this) return;
  Batch* batch = t_batch;
  t_batch = nullptr;
  t_batch_owner = nullptr;
  delete batch;
}

size_t CmdChangeBatch::size() const { return t_batch_owner == this ? t_batch->size() : 0; }

int CmdChangeBatch::commit(std::vector<int>& results) {
  results.clear();
  if (t_batch_owner != this) return 0;
  const int code = vcs_call("cmd_change_batch", [&]() -> int {
    t_batch->finish(results);
    return 0;
  });
  if (code != 0) {
    results.clear();
    // What did not land goes: a batch opened afresh takes the next commands.
    delete t_batch;
    t_batch = new Batch;
  }
  return code;
}

bool CmdChangeBatch::watched(vob_vob_h_t vob, unsigned operation) {
  bool watching = true;
  with_record("cmd_change_batch", vob, [&](const VobRecord& r) -> int {
    watching = triggers_watch(r, operation);
    return 0;
  });
  return watching;
}

#include "platform/vcstore/cmd/cmd_change_batch.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_multi_commit.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_call.h"

#include <algorithm>
#include <utility>

namespace vcstore {
namespace {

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

  void hold_area(SqliteDb& area) override { hold(areas_, area); }
  void hold_repository(const std::string& storage) override {
    SqliteDb& db = vob_meta_db(storage);
    if (std::any_of(repositories_.begin(), repositories_.end(), [&](const Held& h) { return h.db == &db; }))
      return;
    repository_changes_->hold(storage, db, site_db());
    repositories_.push_back(Held{&db, nullptr});
    db.keep_reads_in_transaction(true);
  }
  void take(std::unique_ptr<StagedAreaFile> text, std::function<void()> after) override {
    changes_.push_back(Change{std::move(text), std::move(after)});
  }
  AreaFolders& folders() override { return folders_; }
  HeldTexts& texts() override { return texts_; }
  size_t size() const { return changes_.size(); }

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

  static void hold(std::vector<Held>& held, SqliteDb& db) {
    if (std::any_of(held.begin(), held.end(), [&](const Held& h) { return h.db == &db; })) return;
    held.push_back(Held{&db, std::make_unique<SqliteDb::Savepoint>(db)});
    // The commands' reads in the held transaction are kept between their changes, as in a read snapshot.
    db.keep_reads_in_transaction(true);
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
  AreaFolders folders_;
  HeldTexts texts_;
};

thread_local Batch* t_batch = nullptr;
thread_local const CmdChangeBatch* t_batch_owner = nullptr;

}  // namespace

ChangeBatch* open_change_batch() { return t_batch; }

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
    t_batch->commit(results);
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

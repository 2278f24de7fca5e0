#include "platform/zrstore/records/entity_delete.h"

#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/records/history_log.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

namespace {

// Runs of a delete that the server gave up as one of two transactions waiting for each other.
constexpr int kDeleteAttempts = 3;

}  // namespace

std::u16string DeleteEntity(const AdSessionPtr& session, const AdEntityPtr& record,
                            const AdActionDef* action) {
  return zrstore::ad_entry([&] {
    zrstore::SessionState& state = zrstore::logged_on_state(session);
    zrstore::UserDatabase& u = zrstore::session_userdb(session);
    auto refuse = [](int id, const std::u16string& text) { throw PaMsgException(id, text); };
    if (!record || !action) refuse(zr_msg::kInvalidArgument, u"No record or no action to delete it with.");
    if (action->GetEntityDef() != record->GetEntityDef())
      refuse(zr_msg::kInvalidArgument, u"The action " + action->GetName() + u" is not an action of " +
                                           record->GetEntityDefName() + u".");
    if (action->GetType() != zr_action_type::kDelete)
      refuse(zr_msg::kInvalidArgument, u"The action " + action->GetName() + u" is not a delete action.");
    if (record->IsEditable())
      refuse(zr_msg::kInvalidArgument, u"The record " + record->GetDisplayName() + u" is being edited.");
    const std::vector<int>& groups = action->GetAccessGroupIds();
    bool allowed = groups.empty() || state.has_privilege(zr_privilege::kSuperUser);
    for (int group : groups) allowed = allowed || state.in_group(group);
    if (!allowed)
      refuse(zr_msg::kMissingPrivileges,
             u"The user " + state.user.login + u" may not run the action " + action->GetName() + u".");
    // The records that refer to it lose those references: their versions move on, so that an edit of one
    // read before is refused rather than storing the reference again. On the server the record's row is
    // then locked against new references (a foreign key's check waits for it) before they are looked for.
    struct Step {
      const char* sql;
      bool server_only;
    };
    static const Step kSteps[] = {
        {"UPDATE entity SET lock_version = lock_version + 1 WHERE id IN (SELECT entity_id FROM field_value "
         "WHERE ref_entity_id = ?1 AND entity_id <> ?1)",
         false},
        {"SELECT id FROM entity WHERE id = ?1 FOR UPDATE", true},
        {"DELETE FROM field_value WHERE entity_id = ?1 OR ref_entity_id = ?1", false},
        {"DELETE FROM attachment WHERE entity_id = ?1", false},
    };
    auto refuse_held = [&] {
      refuse(zr_msg::kCommitRefused, u"The record " + record->GetDisplayName() +
                                         u" is being stored by another server: try again later.");
    };
    // As a commit does (AdEntity::Commit): a row another server holds is waited for with the store lock let
    // go, up to the lock time-out, and a delete that still finds it held is refused as busy.
    {
      std::shared_ptr<const zrstore::UserDatabase> keep = u.shared_from_this();
      try {
        if (keep->connections().writer().is_pg()) {
          zrstore::StoreUnlock waiting;
          keep->connections().wait_for_row("SELECT id FROM entity WHERE id = ?1 FOR SHARE",
                                           record->GetDbId());
        }
      } catch (const storecommon::PgError& e) {
        if (e.lock_timed_out()) refuse_held();
        throw;
      }
    }
    zrstore::StoreDb& db = zrstore::session_userdb(session).db();
    // Another process's transaction may wait for this one while this one waits for it; the server then gives
    // one up, and the delete, which holds nothing in memory, runs again.
    for (int attempt = 1;; ++attempt) {
      try {
        zrstore::StoreDb::Transaction transaction(db);
        for (const Step& step : kSteps) {
          if (step.server_only && !db.is_pg()) continue;
          zrstore::StoreStmt s(db, step.sql);
          s.bind(1, record->GetDbId());
          s.run();
        }
        // Its history goes with it, both the entries and their records: a record left named after an entry
        // would name nothing, and a query of the history would still show the record's actions.
        zrstore::delete_history(db, record->GetDbId());
        zrstore::StoreStmt gone(db, "DELETE FROM entity WHERE id = ?1");
        gone.bind(1, record->GetDbId());
        gone.run();
        transaction.commit();
        return std::u16string();
      } catch (const storecommon::PgError& e) {
        if (e.lock_timed_out()) refuse_held();
        if (attempt >= kDeleteAttempts || (e.sqlstate() != "40001" && e.sqlstate() != "40P01")) throw;
      }
    }
  });
}

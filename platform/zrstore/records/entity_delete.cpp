#include "platform/zrstore/records/entity_delete.h"

#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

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
    static const char* const kDeletes[] = {
        "DELETE FROM field_value WHERE entity_id = ?1 OR ref_entity_id = ?1",
        "DELETE FROM history WHERE entity_id = ?1",
        "DELETE FROM attachment WHERE entity_id = ?1",
        "DELETE FROM entity WHERE id = ?1",
    };
    zrstore::StoreDb::Transaction transaction(u.db());
    for (const char* sql : kDeletes) {
      zrstore::StoreStmt s(u.db(), sql);
      s.bind(1, record->GetDbId());
      s.step();
    }
    transaction.commit();
    return std::u16string();
  });
}

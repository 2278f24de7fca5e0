#include "platform/zrstore/metadata/ad_list_mgr.h"

#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_types.h"

#include <algorithm>
#include <optional>

namespace {

// On the server, a change of a list's members first takes the list's row, so that another process changing
// the same list waits and then reads what this one stored (instead of mixing the two sets of members). The
// store lock keeps the sessions of one process apart; SQLite has one writer at a time.
void lock_list(zrstore::StoreDb& db, int list_id) {
  if (db.is_pg())
    zrstore::StoreStmt(db, "SELECT id FROM list_def WHERE id = ?1 FOR NO KEY UPDATE").bind(1, list_id).run();
}

}  // namespace

std::vector<std::u16string> AdList::GetMembers() const { return GetListValues(session_, def_); }

std::shared_ptr<AdListMgr> AdListMgr::Get(const AdSessionPtr& session) {
  return zrstore::zr_read_entry([&] {
    zrstore::logged_on_state(session);
    return std::shared_ptr<AdListMgr>(new AdListMgr(session));
  });
}

std::shared_ptr<AdList> AdListMgr::LookupList(const std::u16string& name) const {
  const AdListDef* def = LookupListDef(session_, name);
  return def == nullptr ? nullptr : std::make_shared<AdList>(session_, def);
}

void AdList::check_editor() const {
  zrstore::SessionState& state = zrstore::logged_on_state(session_);
  if (!state.has_privilege(zr_privilege::kDynamicListAdmin))
    throw PaMsgException(zr_msg::kListEditDenied, u"The user " + state.user.login +
                                                      u" may not edit the dynamic list " + GetName() + u".");
}

void AdList::SetMembers(const std::vector<std::u16string>& members) {
  zrstore::ad_entry([&] {
    check_editor();
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    zrstore::StoreDb::Transaction transaction(u.db());
    lock_list(u.db(), def_->GetDbId());
    zrstore::StoreStmt clear(u.db(), "DELETE FROM list_value WHERE list_id = ?1");
    clear.bind(1, def_->GetDbId());
    clear.step();
    long long position = 0;
    for (const std::u16string& member : members) {
      zrstore::StoreStmt add(u.db(), "INSERT INTO list_value(list_id, position, value) VALUES(?1, ?2, ?3)");
      add.bind(1, def_->GetDbId()).bind(2, ++position).bind(3, member);
      add.step();
    }
    transaction.commit();
  });
}

void AdList::DeleteMember(const std::u16string& value) {
  zrstore::ad_entry([&] {
    check_editor();
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    zrstore::StoreStmt s(u.db(), "DELETE FROM list_value WHERE list_id = ?1 AND value = ?2");
    s.bind(1, def_->GetDbId()).bind(2, value);
    s.step();
    if (s.changes() == 0)
      throw PaMsgException(zr_msg::kInvalidArgument,
                           value + u" is no member of the list " + GetName() + u".");
  });
}

void AdList::AddMember(const std::u16string& value) {
  zrstore::ad_entry([&] {
    check_editor();
    zrstore::StoreDb& db = zrstore::session_userdb(session_).db();
    // On the server the look-up and the insert are one transaction under the list's lock: a value another
    // process adds at the same moment is found, and the two get positions of their own.
    std::optional<zrstore::StoreDb::Transaction> locked;
    if (db.is_pg()) {
      locked.emplace(db);
      lock_list(db, def_->GetDbId());
    }
    std::vector<std::u16string> members = GetMembers();
    if (std::find(members.begin(), members.end(), value) != members.end())
      throw PaMsgException(zr_msg::kInvalidArgument,
                           value + u" is a member of the list " + GetName() + u" already.");
    zrstore::StoreStmt s(
        db,
        "INSERT INTO list_value(list_id, position, value) VALUES(?1, (SELECT coalesce(max(position), "
        "0) + 1 FROM list_value WHERE list_id = ?1), ?2)");
    s.bind(1, def_->GetDbId()).bind(2, value);
    s.step();
    if (locked) locked->commit();
  });
}

/*
 * Finds records by id or by name through the session's user database. Two look-ups answer which
 * record type holds a record: they first narrow the types by the caller's names and scope, then
 * probe them in turn and stop at the first hit, with a null pointer when nothing matches. The
 * other two take one type name, throw when the database does not have it, and wrap the record
 * found together with the session.
 */
#include "platform/zrstore/session/zr_session.h"

#include "platform/zrstore/metadata/zr_entity_def.h"
#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/records/zr_entity.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_types.h"

using zrstore::zr_read_entry;

namespace {

// The record types a look-up searches, in schema order.
std::vector<const AdEntityDef*> searched_types(zrstore::UserDatabase& u,
                                               const std::vector<std::u16string>& names, int scope) {
  std::vector<const AdEntityDef*> candidates;
  // Without names, the types that are not families are searched in the order the database lists
  // them. With names, the order follows the caller's list.
  if (names.empty()) {
    for (const AdEntityDef* def : u.entity_defs())
      if (!def->IsFamily()) candidates.push_back(def);
  }
  for (const std::u16string& name : names) {
    const AdEntityDef* def = u.entity_def(name);
    // An unknown name is skipped here and raises no error. A family stands for its members, so a
    // type named both directly and through its family is listed twice, which only repeats a probe
    // that found nothing.
    if (!def) continue;
    if (def->IsFamily())
      candidates.insert(candidates.end(), def->GetFamilyMembers().begin(), def->GetFamilyMembers().end());
    else
      candidates.push_back(def);
  }
  std::vector<const AdEntityDef*> types;
  for (const AdEntityDef* def : candidates)
    if (scope == 3 || def->GetType() == scope) types.push_back(def);
  return types;
}

ZRSmartPtr<ZREntityDef> type_holding(zrstore::UserDatabase& u, const std::vector<const AdEntityDef*>& types,
                                     const std::u16string* name, int dbid) {
  for (const AdEntityDef* def : types)
    if (zrstore::find_record_id(u, def, name, dbid) != 0) return ZREntityDef::Build(def);
  return ZRSmartPtr<ZREntityDef>();
}

// Unlike the search above, a look-up for one named type treats an unknown name as an error.
const AdEntityDef* require_type(zrstore::UserDatabase& u, const std::u16string& name) {
  const AdEntityDef* def = u.entity_def(name);
  if (!def) throw ZRException(zr_msg::kNotFound, u"The user database has no record type " + name + u".");
  return def;
}

}  // namespace

ZRSmartPtr<ZREntityDef> ZRSession::GetEntityDefOfDbId(int dbid, const std::vector<std::u16string>& names,
                                                      int scope) const {
  return zr_read_entry([&] {
    zrstore::UserDatabase& u = zrstore::session_userdb(real_);
    return type_holding(u, searched_types(u, names, scope), nullptr, dbid);
  });
}

ZRSmartPtr<ZREntityDef> ZRSession::GetEntityDefOfName(const std::u16string& record_name,
                                                      const std::vector<std::u16string>& names,
                                                      int scope) const {
  return zr_read_entry([&] {
    zrstore::UserDatabase& u = zrstore::session_userdb(real_);
    return type_holding(u, searched_types(u, names, scope), &record_name, 0);
  });
}

ZRSmartPtr<ZREntity> ZRSession::GetEntityByDbId(const std::u16string& entity_def_name, int dbid) const {
  return zr_read_entry([&] {
    const AdEntityDef* def = require_type(zrstore::session_userdb(real_), entity_def_name);
    // The smart pointer to the session needs a non-const pointer, while this method is const;
    // hence the cast.
    return ZREntity::Build(GetEntityById(real_, def, dbid),
                           ZRSmartPtr<ZRSession>(const_cast<ZRSession*>(this)));
  });
}

ZRSmartPtr<ZREntity> ZRSession::GetEntity(const std::u16string& entity_def_name,
                                          const std::u16string& name) const {
  return zr_read_entry([&] {
    const AdEntityDef* def = require_type(zrstore::session_userdb(real_), entity_def_name);
    // The leading :: selects the free function. Without it the name would resolve to this member,
    // which does not take these arguments.
    return ZREntity::Build(::GetEntity(real_, def, name),
                           ZRSmartPtr<ZRSession>(const_cast<ZRSession*>(this)));
  });
}

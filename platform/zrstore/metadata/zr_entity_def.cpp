/*
 * Builds session-layer handles around borrowed definitions, pairing each with the owner found by
 * UserDatabase::owner_of.
 */
#include "platform/zrstore/metadata/zr_entity_def.h"

#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/store/user_database.h"

ZRSmartPtr<ZREntityDef> ZREntityDef::Build(const AdEntityDef* entity_def) {
  return zrstore::zr_read_entry([&] {
    if (!entity_def) return ZRSmartPtr<ZREntityDef>();
    return ZRSmartPtr<ZREntityDef>(new ZREntityDef(entity_def, zrstore::UserDatabase::owner_of(entity_def)));
  });
}

ZRSmartPtr<ZREntityDef> ZREntityDefs::GetItem(int index) const {
  return index < 0 || index >= GetCount() ? ZRSmartPtr<ZREntityDef>() : items_[static_cast<size_t>(index)];
}

ZRSmartPtr<ZREntityDefs> ZREntityDef::GetFamilyMembers() const {
  std::vector<ZRSmartPtr<ZREntityDef>> members;
  // Each member goes through Build and so gets its own keeper; a member handle can therefore
  // outlive the family handle it came from.
  for (const AdEntityDef* member : def_->GetFamilyMembers()) members.push_back(Build(member));
  return ZRSmartPtr<ZREntityDefs>(new ZREntityDefs(std::move(members)));
}

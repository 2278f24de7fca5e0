/*
 * Wraps a borrowed definition in a counted object together with the owner that
 * UserDatabase::owner_of gives for it.
 */
#include "platform/zrstore/zr_entity_def.h"

#include "platform/zrstore/store_entry.h"
#include "platform/zrstore/user_database.h"

ZRSmartPtr<ZREntityDef> ZREntityDef::Build(const AdEntityDef* entity_def) {
  return zrstore::zr_entry([&] {
    if (!entity_def) return ZRSmartPtr<ZREntityDef>();
    return ZRSmartPtr<ZREntityDef>(new ZREntityDef(entity_def, zrstore::UserDatabase::owner_of(entity_def)));
  });
}

/*
 * Answers each schema question from the session's user database, looked up anew at every call; the
 * manager keeps only the session.
 */
#include "platform/zrstore/metadata/ad_metadata_mgr.h"

#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"

using zrstore::ad_read_entry;

AdMetadataMgrPtr AdMetadataMgr::Get(const AdSessionPtr& session) {
  return ad_read_entry([&] {
    // Called only for its failure: a session without a user database is refused before a manager
    // exists.
    zrstore::session_userdb(session);
    return std::make_shared<AdMetadataMgr>(session);
  });
}

std::vector<const AdEntityDef*> AdMetadataMgr::GetEntityDefsAndFamilies() const {
  return ad_read_entry([&] { return zrstore::session_userdb(session_).entity_defs(); });
}

int AdMetadataMgr::GetMetadataSchemaRev() const {
  return ad_read_entry([&] { return zrstore::session_userdb(session_).settings().schema_rev; });
}

// The schema of a session's user database as a whole: its record types and families, and the revision of
// its schema. Failures are thrown as PaMsgException.
#ifndef ZRSTORE_AD_METADATA_MGR_H
#define ZRSTORE_AD_METADATA_MGR_H

#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/session/ad_session.h"

#include <memory>
#include <string>
#include <vector>

class AdMetadataMgr;
using AdMetadataMgrPtr = std::shared_ptr<AdMetadataMgr>;

class AdMetadataMgr {
 public:
  // The manager of the session's user database; an administration session fails with
  // zr_msg::kInvalidArgument, a session that is not logged on with kNotLoggedOn.
  static AdMetadataMgrPtr Get(const AdSessionPtr& session);

  // Every record type and family, in schema order.
  std::vector<const AdEntityDef*> GetEntityDefsAndFamilies() const;
  // The revision of the schema, counted from 1.
  int GetMetadataSchemaRev() const;
  // The dbid of a stateful record from its record id ("<user database><8 digits>"). Fails with
  // zr_msg::kNotFound for a text that is not a record id of the session's user database.
  static int StringIdToDbId(const AdSessionPtr& session, const std::u16string& id);

  explicit AdMetadataMgr(AdSessionPtr session) : session_(std::move(session)) {}

 private:
  AdSessionPtr session_;
};

#endif  // ZRSTORE_AD_METADATA_MGR_H

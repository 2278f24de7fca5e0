/*
 * Loads a workspace query or chart by database id into an AdQueryDef, which keeps its own name and
 * definition text along with the session. The look-up goes through the session's workspace
 * manager, so what the user may not see is not found.
 */
#include "platform/zrstore/ad_query_def.h"

#include "platform/zrstore/ad_workspace.h"
#include "platform/zrstore/store_entry.h"
#include "platform/zrstore/store_text.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

AdQueryDef::AdQueryDef(AdSessionPtr session, int dbid, std::u16string name, unsigned type,
                       const AdEntityDef* primary, std::u16string definition)
    : session_(std::move(session)),
      dbid_(dbid),
      name_(std::move(name)),
      type_(type),
      primary_(primary),
      definition_(std::move(definition)) {}

bool AdQueryDef::IsChart() const { return type_ == zr_bucket_type::kChart; }

AdQueryDefPtr GetQueryOrChartByDbId(const AdSessionPtr& session, int dbid, int) {
  return zrstore::ad_entry([&] {
    if (!session) throw PaMsgException(zr_msg::kNotLoggedOn, u"No session was given.");
    AdBucketPtr bucket = AdWorkspaceMgr(session).LookupBucket(dbid);
    // LookupBucket gives null for an unknown id where GetBucket would throw, so a missing item and
    // one of the wrong type end in the same kNotFound message. The null test must precede the type
    // tests.
    if (!bucket ||
        (bucket->GetType() != zr_bucket_type::kQuery && bucket->GetType() != zr_bucket_type::kChart))
      throw PaMsgException(zr_msg::kNotFound,
                           u"No query or chart has the database id " + zrstore::decimal(dbid) + u".");
    // The content is held as UTF-8 bytes and is decoded here into the UTF-16 definition text.
    const std::vector<unsigned char>& bytes = bucket->GetContent();
    return std::make_shared<AdQueryDef>(session, dbid, bucket->GetName(), bucket->GetType(),
                                        bucket->GetEntityDef(),
                                        zrstore::from_utf8(std::string(bytes.begin(), bytes.end())));
  });
}

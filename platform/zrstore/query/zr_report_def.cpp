/*
 * Builds report definitions and finds the record type name behind the query they refer to, looking
 * the query up anew on each call through the session given at build time.
 */
#include "platform/zrstore/query/zr_report_def.h"

#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/workspace/ad_workspace.h"

ZRSmartPtr<ZRReportDef> ZRReportDef::Build(AdSessionPtr session) {
  ZRSmartPtr<ZRReportDef> def(new ZRReportDef());
  def->session_ = std::move(session);
  return def;
}

std::u16string ZRReportDef::GetEntityDefName() const {
  return zrstore::zr_read_entry([&]() -> std::u16string {
    // An id of 0 means that no query was set, so no look-up is tried.
    if (!session_ || query_def_id_ == 0) return std::u16string();
    AdBucketPtr query = AdWorkspaceMgr(session_).LookupBucket(query_def_id_);
    if (!query || query->GetEntityDef() == nullptr) return std::u16string();
    return query->GetEntityDef()->GetName();
  });
}

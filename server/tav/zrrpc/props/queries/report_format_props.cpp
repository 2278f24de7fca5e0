/*
 * Answers the kind and record type of a report format and leaves other properties to
 * QueryItemProps. The kind is fixed, while the record type comes from the entity definition of
 * bucket_, so an empty reference is the answer when there is no bucket.
 */
#include "server/tav/zrrpc/props/queries/report_format_props.h"

#include "server/tav/zrrpc/props/fetch_prop_responses.h"

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

}  // namespace

ReportFormatProps::ReportFormatProps(LoginSession* login_session, const AdBucketPtr& bucket)
    : QueryItemProps(login_session, bucket) {}

// No bucket is taken over from the item, unlike in QueryProps, so CTG_PARENT_RECORD_TYPE answers
// an empty reference for a report format held this way.
ReportFormatProps::ReportFormatProps(LoginSession* login_session, const StateItemPtr& item)
    : QueryItemProps(login_session, AdBucketPtr()), holder_(item) {
  query_item(item);
}

ReportFormatProps::~ReportFormatProps() = default;

void ReportFormatProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  switch (prop_id) {
    case T::CTG_PARENT_RECORD_TYPE:
      if (bucket_ && bucket_->GetEntityDef() != nullptr) {
        responses.record_resource(REF_WS_RECORD_TYPE, bucket_->GetEntityDef()->GetDbId(), 0, 0, 0);
      } else {
        responses.record_empty(T::MPT_RESOURCE);
      }
      break;
    case T::CTG_QUERY_TYPE: responses.record_enum(T::CTG_REPORT_FORMAT); break;
    default: QueryItemProps::fetch_prop(responses, prop_id);
  }
}

std::string ReportFormatProps::describe() const { return describe_bucket("ReportFormatProps"); }

const std::set<int>& ReportFormatProps::supported_props() const {
  static const std::set<int> with = with_item_props(true, {T::CTG_QUERY_TYPE, T::CTG_PARENT_RECORD_TYPE});
  static const std::set<int> without = with_item_props(false, {T::CTG_QUERY_TYPE, T::CTG_PARENT_RECORD_TYPE});
  return has_bucket() ? with : without;
}

}  // namespace ZrRpc

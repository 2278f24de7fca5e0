/*
 * Reads a report's properties from its report definition and lets the query and report format be
 * changed on a report held by a state item. Both directions go through report_def(), which gives
 * the item's definition or loads the stored one. References travel as database ids, with 0
 * standing for none: a put checks the target's bucket type before storing its id, and a fetch
 * turns the id back into a resource reference.
 */
#include "server/tav/zrrpc/props/queries/report_props.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr int kReasonRemoveRefused = 51;
constexpr int kReasonNotEditable = 40;
constexpr int kMsgNotAQuery = 112;
constexpr int kMsgNotAReportFormat = 113;

}  // namespace

ReportProps::ReportProps(LoginSession* login_session, const AdBucketPtr& bucket)
    : QueryItemProps(login_session, bucket), state_item_(nullptr) {}

ReportProps::ReportProps(LoginSession* login_session, const StateItemPtr& item)
    : QueryItemProps(login_session, AdBucketPtr()), holder_(item), state_item_(query_item(item)) {}

ReportProps::~ReportProps() = default;

// The stored branch needs a bucket, which the bucket constructor must have been given; the item
// constructor passes none and relies on the first branch.
ZRSmartPtr<ZRReportDef> ReportProps::report_def() const {
  if (state_item_ != nullptr) {
    return state_item_->report_def();
  }
  return login_session()->session()->GetWorkSpace()->GetReportDefByDbId(bucket_->GetDbId());
}

void ReportProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  // This first switch lets through the four properties that need the definition, so that the
  // others are answered without loading it.
  switch (prop_id) {
    case T::CTG_QUERY_TYPE: responses.record_enum(T::CTG_REPORT); return;
    case T::CTG_PRIMARY_RECORD_TYPE:
    case T::ZR_REPORT_FORMAT:
    case T::ZR_IS_VALID:
    case T::ZR_QUERY: break;
    default: QueryItemProps::fetch_prop(responses, prop_id); return;
  }
  ZRSmartPtr<ZRReportDef> def = report_def();
  switch (prop_id) {
    case T::CTG_PRIMARY_RECORD_TYPE: {
      // The definition gives its record type by name, so the name is looked up in the session to
      // get the database id for the reference.
      const std::u16string name = def->GetEntityDefName();
      if (name.empty()) {
        responses.record_empty(T::MPT_RESOURCE);
      } else {
        ZRSmartPtr<ZREntityDef> type = login_session()->session()->GetEntityDef(name);
        responses.record_resource(REF_WS_RECORD_TYPE, type->GetReal()->GetDbId(), 0, 0, 0);
      }
      break;
    }
    case T::ZR_REPORT_FORMAT:
      if (def->GetReportFormatId() == 0) {
        responses.record_empty(T::MPT_RESOURCE);
      } else {
        responses.record_resource(REF_WS_REPORT_FORMAT, def->GetReportFormatId(), 0, 0, 0);
      }
      break;
    case T::ZR_IS_VALID: responses.record_bool(def->GetIsValid() != 0); break;
    // Only ZR_QUERY can arrive here, because the first switch has sent the others away; a property
    // added there needs its own case here.
    default:
      if (def->GetQueryDefId() == 0) {
        responses.record_empty(T::MPT_RESOURCE);
      } else {
        responses.record_resource(REF_WS_QUERY, def->GetQueryDefId(), 0, 0, 0);
      }
  }
}

int ReportProps::referenced_bucket_id(BasePropValue* value, unsigned type, int message) const {
  if (value->is_empty()) {
    return 0;
  }
  TargetResourceArg reference(
      checked_cast<PropValue<TargetResourceArg>>(value, "PropValue<TargetResourceArg>")->value());
  AdBucketPtr bucket = reference.bucket(login_session()->ad_session());
  // The type must match exactly, not just share a bit: with type 0x1 expected, a bucket of 0x3 is
  // refused.
  if (bucket->GetType() != type) {
    throw Kesh::TAVException(
        REASON_BAD_REQUEST,
        Kesh::UMessage(zrrpc_catalogue, message, Kesh::UMessage::Arg(reference.selector())), nullptr, nullptr,
        Kesh::TAVException::TAV_LOG_INFO);
  }
  return bucket->GetDbId();
}

void ReportProps::put_prop(BasePropValue* value) {
  const int prop_id = value->prop_id();
  // Tested before the state item, so a removal on a stored report gives 51 or the unsupported
  // reason, not 40.
  if (value->is_remove()) {
    raise_reason(supports_prop(prop_id) ? kReasonRemoveRefused : REASON_UNSUPPORTED_PROPERTY);
  }
  // A stored report is changed only through an item made from it (create_temp checks the folder's write
  // right there) and the delivery of that item: a put by name would change a copy that is never stored.
  if (state_item_ == nullptr) {
    raise_reason(kReasonNotEditable);
  }
  ZRSmartPtr<ZRReportDef> def = report_def();
  if (prop_id == T::ZR_QUERY) {
    // The reference is resolved and checked before the setter runs, so a refused target leaves the
    // definition as it was.
    def->SetQueryDefId(referenced_bucket_id(value, 0x1, kMsgNotAQuery), 1);
  } else if (prop_id == T::ZR_REPORT_FORMAT) {
    def->SetReportFormatId(referenced_bucket_id(value, 0x200, kMsgNotAReportFormat), 1);
  } else {
    PropsResource::put_prop(value);
  }
}

std::string ReportProps::describe() const { return describe_bucket("ReportProps"); }

const std::set<int>& ReportProps::supported_props() const {
  static const std::set<int> with = with_item_props(true, {T::ZR_IS_VALID, T::ZR_QUERY, T::ZR_REPORT_FORMAT,
                                                           T::CTG_PRIMARY_RECORD_TYPE, T::CTG_QUERY_TYPE});
  static const std::set<int> without = with_item_props(
      false,
      {T::ZR_IS_VALID, T::ZR_QUERY, T::ZR_REPORT_FORMAT, T::CTG_PRIMARY_RECORD_TYPE, T::CTG_QUERY_TYPE});
  return has_bucket() ? with : without;
}

}  // namespace ZrRpc

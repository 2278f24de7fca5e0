/*
 * Answers the properties that workspace items have in common by reading them from the item's
 * bucket. Subclasses handle their own ids first and pass the rest to fetch_prop here, which in
 * turn leaves unknown ids to PropsResource. The set of supported ids depends on whether there is a
 * bucket, and subclasses extend the matching set through with_item_props.
 */
#include "server/tav/zrrpc/props/queries/query_item_props.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/server_diagnostics.h"

#include <cstdio>

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr int kKindReplica = 27;

// The larger set starts as a copy of the smaller one, so the smaller must be initialised first.
// Both are built once and then shared, and callers get a reference.
const std::set<int>& item_props(bool with_bucket) {
  static const std::set<int> without =
      with_base_props({T::CTG_IS_EDITABLE, T::CTG_BEING_CREATED, T::TEAMPVT_DBID});
  static const std::set<int> with = [] {
    std::set<int> props = without;
    props.insert({T::TEAMPVT_OBJECT_ID, T::CTG_OBJECT_NAME, PROP_PARENT_LIST, T::CTG_PARENT_QUERYFOLDER,
                  T::ZR_ZR_MASTER_REPLICA, T::TEAM_DISPLAY_NAME});
    return props;
  }();
  return with_bucket ? with : without;
}

}  // namespace

QueryItemProps::QueryItemProps(LoginSession* login_session, const AdBucketPtr& bucket)
    : PropsResource(login_session), bucket_(bucket) {}

QueryItemProps::~QueryItemProps() = default;

void QueryItemProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  switch (prop_id) {
    case PROP_PARENT_LIST:
    case T::CTG_PARENT_QUERYFOLDER: {
      AdBucketPtr parent;
      // A parent id of 0 means that there is no parent to look up. That case, a missing bucket and
      // a failed lookup all leave the pointer empty and answer as unsupported.
      if (bucket_ && bucket_->GetParentDbId() != 0) {
        parent = bucket_->GetSession()->GetWorkspaceMgr()->LookupBucket(bucket_->GetParentDbId());
      }
      if (!parent) {
        responses.unsupported_property();
      } else if (prop_id == PROP_PARENT_LIST) {
        // Both ids give the same reference; only the parent list wraps it in a list, which here
        // has exactly one element.
        responses.start_list_property_values(7);
        responses.record_resource(REF_WS_QUERY_FOLDER, parent->GetDbId(), 0, 0, 0);
        responses.end_list_property_values();
      } else {
        responses.record_resource(REF_WS_QUERY_FOLDER, parent->GetDbId(), 0, 0, 0);
      }
      break;
    }
    case T::TEAM_DISPLAY_NAME:
      if (!bucket_) {
        responses.unsupported_property();
      } else {
        responses.record_cstring(from_om_text(bucket_->GetName()));
      }
      break;
    case T::CTG_OBJECT_NAME:
      if (!bucket_) {
        responses.unsupported_property();
      } else {
        responses.record_ustring(bucket_path_name(bucket_->GetSession(), bucket_));
      }
      break;
    case T::ZR_ZR_MASTER_REPLICA:
      if (!bucket_) {
        responses.unsupported_property();
      } else {
        responses.record_resource_as_cstring(kKindReplica, from_om_text(bucket_->GetMasterReplicaName()));
      }
      break;
    case T::TEAMPVT_DBID:
      // Without a bucket this answers an empty integer and not unsupported, in line with its id
      // being in the set for items without one.
      if (!bucket_) {
        responses.record_empty(T::MPT_INTEGER);
      } else {
        responses.record_int(bucket_->GetDbId());
      }
      break;
    case T::TEAMPVT_OBJECT_ID:
      if (!bucket_) {
        responses.record_empty(T::MPT_INTEGER);
      } else {
        responses.record_ustring(bucket_dbid_string(bucket_));
      }
      break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

const std::set<int>& QueryItemProps::supported_props() const { return item_props(has_bucket()); }

std::string QueryItemProps::describe_bucket(const char* label) const {
  const std::string object = bucket_ ? describe_object_by_name("AdBucket", bucket_.get()) : "no bucket";
  return std::string(label) + ": (zrobj:" + object + ")";
}

// Works on a copy, so the shared base set is not changed by the ids a subclass adds. Ids already
// present are simply kept once.
std::set<int> QueryItemProps::with_item_props(bool with_bucket, std::initializer_list<int> ids) {
  std::set<int> props = item_props(with_bucket);
  props.insert(ids.begin(), ids.end());
  return props;
}

// The pointer returned does not own the item, so the caller has to hold on to the StateItemPtr for
// as long as it uses the result.
QueryItemStateItem* QueryItemProps::query_item(const StateItemPtr& item) {
  return checked_cast<QueryItemStateItem>(item.get(), "QueryItemStateItem");
}

}  // namespace ZrRpc

/*
 * Answers property reads for one replica from a plain pointer to its metadata object; what it has
 * no case for is left to the base provider.
 */
#include "server/tav/zrrpc/props/users/replica_props.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

}  // namespace

ReplicaProps::ReplicaProps(LoginSession* login_session, const AdReplica* replica)
    : PropsResource(login_session), replica_(replica) {}

ReplicaProps::~ReplicaProps() = default;

void ReplicaProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  switch (prop_id) {
    // Unlike describe, which prints NULL for a missing replica, these cases read through the
    // pointer and need it set.
    case T::TEAMPVT_DBID: responses.record_int(replica_->GetDbId()); break;
    case T::TEAMPVT_OBJECT_ID: responses.record_ustring(to_ustring(replica_->GetDbId())); break;
    // Both name properties give the display name, so they cannot differ.
    case T::CTG_OBJECT_NAME:
    case T::TEAM_DISPLAY_NAME: responses.record_cstring(from_om_text(replica_->GetDisplayName())); break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

std::string ReplicaProps::describe() const {
  return "ReplicaProps: (name:" + (replica_ ? om_utf8(replica_->GetDisplayName()) : std::string("NULL")) +
         ")";
}

const std::set<int>& ReplicaProps::supported_props() const {
  // A case added to fetch_prop has to be added here too, or the property is answered without being
  // listed.
  static const std::set<int> props =
      with_base_props({T::TEAM_DISPLAY_NAME, T::TEAMPVT_DBID, T::TEAMPVT_OBJECT_ID, T::CTG_OBJECT_NAME});
  return props;
}

}  // namespace ZrRpc

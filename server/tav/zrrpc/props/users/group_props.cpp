/*
 * Answers property reads for one user group by switching on the property id and reading the held
 * group; an id without a case goes on to the base provider, whose ids supported_props merges with
 * its own.
 */
#include "server/tav/zrrpc/props/users/group_props.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/server_diagnostics.h"

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

}  // namespace

GroupProps::GroupProps(LoginSession* login_session, const ZRSmartPtr<ZRGroup>& group)
    : PropsResource(login_session), group_(group) {}

GroupProps::~GroupProps() = default;

void GroupProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  switch (prop_id) {
    case T::TEAMPVT_DBID: responses.record_int(group_->GetReal()->GetDbId()); break;
    // The object id is the same number as TEAMPVT_DBID, written as text: a group with id 42 gives
    // the int 42 above and the string "42" here.
    case T::TEAMPVT_OBJECT_ID: responses.record_ustring(to_ustring(group_->GetReal()->GetDbId())); break;
    case T::CTG_OBJECT_NAME:
    case T::TEAM_DISPLAY_NAME: responses.record_ustring(from_om_text(group_->GetName())); break;
    case T::ZR_IS_ACTIVE: responses.record_bool(group_->GetActive()); break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

std::string GroupProps::describe() const {
  // Describing allows for a null group, while the cases of fetch_prop need a held one.
  const bool held = group_.get() != nullptr;
  return "GroupProps: (zrobj:" + (held ? describe_object("ZRGroup", group_.get()) : std::string("NULL")) +
         " :: name:" + (held ? om_utf8(group_->GetName()) : std::string("NULL")) + ")";
}

const std::set<int>& GroupProps::supported_props() const {
  // Built on the first call and shared by later ones.
  static const std::set<int> props = with_base_props(
      {T::TEAM_DISPLAY_NAME, T::TEAMPVT_DBID, T::TEAMPVT_OBJECT_ID, T::CTG_OBJECT_NAME, T::ZR_IS_ACTIVE});
  return props;
}

}  // namespace ZrRpc

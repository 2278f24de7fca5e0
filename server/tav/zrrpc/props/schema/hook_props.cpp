/*
 * Answers property fetches for one named hook of a record type. fetch_prop offers each id to
 * write_schema_names first, handles the parent record type itself and leaves the rest to
 * PropsResource. supported_props lists the ids handled here on top of the base's own.
 */
#include "server/tav/zrrpc/props/schema/hook_props.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

}  // namespace

HookProps::HookProps(LoginSession* login_session, const AdEntityDef* entity_def, const AdHookDef* hook_def)
    : PropsResource(login_session), entity_def_(entity_def), hook_def_(hook_def) {}

HookProps::~HookProps() = default;

void HookProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  // The record type is passed as owner, so a hook "Init" with dbid 9 under "Defect" with dbid 5
  // reads "Defect/Init" and "5/9". Both definitions are dereferenced here, so they must not be
  // null.
  if (write_schema_names(responses, prop_id, from_om_text(entity_def_->GetName()), entity_def_->GetDbId(),
                         from_om_text(hook_def_->GetName()), hook_def_->GetDbId())) {
    return;
  }
  if (prop_id == T::CTG_PARENT_RECORD_TYPE) {
    responses.record_resource(REF_RECORD_TYPE, entity_def_->GetDbId(), 0, 0, 0);
  } else {
    PropsResource::fetch_prop(responses, prop_id);
  }
}

// Unlike fetch_prop, this accepts a null definition and prints NULL in its place.
std::string HookProps::describe() const {
  return "HookProps: (name:" + (entity_def_ ? om_utf8(entity_def_->GetName()) : std::string("NULL")) + "/" +
         (hook_def_ ? om_utf8(hook_def_->GetName()) : std::string("NULL")) + ")";
}

const std::set<int>& HookProps::supported_props() const {
  static const std::set<int> props =
      with_base_props({T::TEAM_DISPLAY_NAME, T::CTG_OBJECT_NAME, T::TEAMPVT_OBJECT_ID, T::TEAMPVT_DBID,
                       T::CTG_PARENT_RECORD_TYPE});
  return props;
}

}  // namespace ZrRpc

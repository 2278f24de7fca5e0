/*
 * Answers property fetches for one action definition of a record type. A fetch goes first to
 * write_schema_names, which the action, list and field providers share for names and ids, then to
 * a switch on the property id, and what is left goes to PropsResource. A value that does not apply
 * is recorded as empty with its property type instead of being skipped. supported_props lists the
 * same ids by hand, so it and the switch have to be changed together.
 */
#include "server/tav/zrrpc/props/schema/action_props.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

// The order of the table is the mapping: type numbers start at 1, so 1 gives ACT_SUBMIT, 3
// ACT_CHANGE_STATE and 10 ACT_COPY.
int action_type_tag(int type) {
  static const int tags[] = {
      T::ACT_SUBMIT, T::ACT_MODIFY, T::ACT_CHANGE_STATE, T::ACT_DUPLICATE,           T::ACT_UNDUPLICATE,
      T::ACT_IMPORT, T::ACT_DELETE, T::ACT_BASE,         T::ACT_RECORD_SCRIPT_ALIAS, T::ACT_COPY};
  // Type 0 would read index -1 and type 11 would read past the ten entries, so the check has to
  // precede the lookup.
  if (type < 1 || type > 10) {
    raise_internal_error(utext("Unknown type of record type action"), nullptr);
  }
  return tags[type - 1];
}

}  // namespace

ActionProps::ActionProps(LoginSession* login_session, const AdActionDef* action_def)
    : PropsResource(login_session), action_def_(action_def) {}

ActionProps::~ActionProps() = default;

void ActionProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  const AdEntityDef* owner = action_def_->GetEntityDef();
  // A true result means the property has been dealt with; going on to the switch would handle it a
  // second time.
  if (write_schema_names(responses, prop_id, from_om_text(owner->GetName()), owner->GetDbId(),
                         from_om_text(action_def_->GetName()), action_def_->GetDbId())) {
    return;
  }
  switch (prop_id) {
    case T::CTG_PARENT_RECORD_TYPE:
      responses.record_resource(REF_RECORD_TYPE, owner->GetDbId(), 0, 0, 0);
      break;
    case T::CTG_TYPE: responses.record_enum(action_type_tag(action_def_->GetType())); break;
    case T::CTG_DESTINATION_STATE: {
      // The lookup is made only for actions that may have a destination state. Not being allowed
      // one and having none found both end as an empty string value.
      const AdStateDef* state =
          action_def_->IsLegalToHaveDestStateDef() ? action_def_->LookupDestStateDef() : nullptr;
      if (state != nullptr) {
        responses.record_cstring(from_om_text(state->GetName()));
      } else {
        responses.record_empty(T::MPT_STRING);
      }
      break;
    }
    case T::CTG_FORM: {
      const AdFormDef* form = action_def_->LookupActionFormDef();
      // The action's own form wins, and the record type's default form is only a fallback. If
      // neither exists, the reply is an empty resource.
      if (form == nullptr) {
        form = owner->LookupDefaultFormDef();
      }
      if (form != nullptr) {
        responses.record_resource(REF_FORM, form->GetEntityDef()->GetDbId(), form->GetDbId(), 0, 0);
      } else {
        responses.record_empty(T::MPT_RESOURCE);
      }
      break;
    }
    case T::CTG_HELP_TEXT:
    case T::TEAM_COMMENT: responses.record_cstring(from_om_text(action_def_->GetDescription())); break;
    case T::CTG_SOURCE_STATE_LIST: {
      std::vector<Kesh::UString> names;
      // An action without source states still gets a reply, with an empty list.
      if (action_def_->IsLegalToHaveSourceStateDefs() && action_def_->HasSourceStateDefs()) {
        for (const AdStateDef* state : action_def_->GetSourceStateDefs(0)) {
          names.push_back(from_om_text(state->GetName()));
        }
      }
      write_text_list(responses, names, false);
      break;
    }
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

std::string ActionProps::describe() const {
  if (action_def_ == nullptr) {
    return "ActionProps: (name:NULL/NULL)";
  }
  return "ActionProps: (name:" + om_utf8(action_def_->GetEntityDef()->GetName()) + "/" +
         om_utf8(action_def_->GetName()) + ")";
}

const std::set<int>& ActionProps::supported_props() const {
  static const std::set<int> props =
      with_base_props({T::TEAM_DISPLAY_NAME, T::CTG_OBJECT_NAME, T::TEAMPVT_OBJECT_ID, T::TEAMPVT_DBID,
                       T::CTG_PARENT_RECORD_TYPE, T::CTG_TYPE, T::CTG_DESTINATION_STATE, T::CTG_FORM,
                       T::CTG_HELP_TEXT, T::TEAM_COMMENT, T::CTG_SOURCE_STATE_LIST});
  return props;
}

}  // namespace ZrRpc

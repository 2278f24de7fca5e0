/*
 * Answers property fetches for one dynamic choice list. The name and id come from the list
 * definition, while the members are looked up by name in the session's list manager on each fetch,
 * so nothing is cached here. Everything else goes to PropsResource.
 */
#include "server/tav/zrrpc/props/schema/dynamic_list_props.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr int kMsgCannotGetListDefs = 74;

}  // namespace

DynamicListProps::DynamicListProps(LoginSession* login_session, const AdListDef* list_def)
    : PropsResource(login_session), list_def_(list_def) {}

DynamicListProps::~DynamicListProps() = default;

void DynamicListProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  // The empty name and the id 0 fill the places where the action and field providers pass their
  // record type; no record type is involved here.
  if (write_schema_names(responses, prop_id, Kesh::UString(), 0, from_om_text(list_def_->GetName()),
                         list_def_->GetDbId())) {
    return;
  }
  if (prop_id != T::CTG_LIST_VALUES) {
    PropsResource::fetch_prop(responses, prop_id);
    return;
  }
  std::shared_ptr<AdListMgr> manager = AdListMgr::Get(login_session()->ad_session());
  std::shared_ptr<AdList> list = manager->LookupList(list_def_->GetName());
  // A definition whose list the manager does not find is an error, which keeps it distinct from a
  // list that exists but has no members.
  if (!list) {
    raise_internal_error(Kesh::UMessage(zrrpc_catalogue, kMsgCannotGetListDefs));
  }
  std::vector<Kesh::UString> members;
  for (const std::u16string& member : list->GetMembers()) {
    members.push_back(from_om_text(member));
  }
  write_text_list(responses, members, false);
}

std::string DynamicListProps::describe() const {
  return "DynamicListProps: (name:" + (list_def_ ? om_utf8(list_def_->GetName()) : std::string("NULL")) + ")";
}

const std::set<int>& DynamicListProps::supported_props() const {
  static const std::set<int> props =
      with_base_props({T::TEAM_DISPLAY_NAME, T::CTG_OBJECT_NAME, T::TEAMPVT_OBJECT_ID, T::TEAMPVT_DBID,
                       T::CTG_LIST_VALUES, T::CTG_IS_EDITABLE});
  return props;
}

}  // namespace ZrRpc

/*
 * Turns decoded property requests into reply objects. A handler checks the class of its argument,
 * binds the target to a PropsResource provider and gives that provider to the reply, along with
 * the address of the request's properties or values. Fetching and putting happen while the reply
 * is encoded, so a handler that returned true has not yet stored a value. Refusals leave as
 * exceptions. Creating an item or an account also catches the object model's own exceptions and
 * raises them again as a reason with a catalogue message.
 */
#include "server/tav/zrrpc/calls/property_handlers.h"

#include "server/tav/zrrpc/calls/property_messages.h"
#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/props/fetch_props_iter.h"
#include "server/tav/zrrpc/props/name_id_fetcher.h"
#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/props/queries/query_folder_props.h"
#include "server/tav/zrrpc/props/queries/query_props.h"
#include "server/tav/zrrpc/props/queries/report_props.h"
#include "server/tav/zrrpc/props/records/record_props.h"
#include "server/tav/zrrpc/props/users/user_props.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/records/record_action_checks.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <memory>

#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

namespace {

constexpr int kReasonAtomic = 54;
constexpr int kReasonNotAllowed = 31;
constexpr int kMsgCannotMakeItem = 110;
constexpr int kReasonNoPermission = 73;
constexpr int kMsgAtomic = 157;
constexpr int kMsgNoPermissionToCreateUser = 151;
constexpr int kMsgCreateUserFailed = 152;
constexpr int kCoreCreateUserDenied = 13046;
constexpr int kCoreLoginInUse = 13243;
constexpr int kReasonNoSubmitAction = 77;
constexpr int kMsgProblemCreating = 40;

// The new query (36), query folder (37) or report (38) of mkresource, held by a state item, and its provider.
void make_workspace_item(CreateResourceArgs& request, StateItemPtr& item,
                         std::unique_ptr<PropsResource>& provider) {
  LoginSession& login = request.login_session();
  const AdSessionPtr session = request.ad_session();
  switch (request.resource_type()) {
    case RT_QUERY: {
      // Only a query needs the target's record type, since its definition is built on it. Folders
      // and reports never ask for it.
      const AdEntityDef* type = request.entity_def(session)->GetReal();
      item = std::make_shared<QueryItemStateItem>(request.full_name(), BuildQueryDef(session, type, 0),
                                                  AdBucketPtr(), QueryItemStateItem::KIND_QUERY);
      // The provider shares the item with the reply, so values put through the provider land on
      // the same item that the reply hands back.
      provider.reset(new QueryProps(&login, item));
      break;
    }
    case RT_QUERY_FOLDER:
      item = std::make_shared<QueryItemStateItem>(request.full_name(), QueryItemStateItem::KIND_FOLDER);
      provider.reset(new QueryFolderProps(&login, item));
      break;
    case RT_REPORT: {
      ZRSmartPtr<ZRReportDef> report = login.session()->GetWorkSpace()->BuildReportDef();
      // The report definition gets only the last segment of the path as its name, while the state
      // item below keeps the full name.
      report->SetName(om_text(last_path_segment(request.full_name())));
      item = std::make_shared<QueryItemStateItem>(request.full_name(), report);
      provider.reset(new ReportProps(&login, item));
      break;
    }
    // mkresource sends every type except RT_RECORD here, so this branch is what refuses the types
    // that cannot be made.
    default: raise_internal_error(utext("Invalid resource type"), nullptr);
  }
}

}  // namespace

bool zrrpc_mkresource(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<CreateResourceArgs>(arguments, "CreateResourceArgs", "zrrpc_mkresource");
  LoginSession& login = request->login_session();
  // An administration login has no user database to make anything in: ad_session refuses it.
  const AdSessionPtr session = login.ad_session();
  // The lock is checked before anything is built, so a locked database never gets a half-made
  // item.
  if (is_user_database_locked(session)) {
    throw LockedDatabaseException();
  }
  const int type = request->resource_type();
  // The range test needs the three workspace types to stay consecutive: 36, 37 and 38 pass, a
  // record (32) does not. A request without a parent skips the folder check.
  if (type >= RT_QUERY && type <= RT_REPORT && request->has_parent() &&
      !AdFolder::LookupFolderFromBucket(request->parent_bucket())->IsWritable()) {
    raise_reason(kReasonNotAllowed, Kesh::UMessage(zrrpc_catalogue, kMsgCannotMakeItem));
  }
  // Stays null for workspace items. Only a new record gets a fetcher, and the reply is handed the
  // null otherwise.
  std::unique_ptr<NameIdFetcher> fetcher;
  StateItemPtr item;
  std::unique_ptr<PropsResource> provider;
  try {
    if (type == RT_RECORD) {
      const AdEntityDef* record_type = request->entity_def(session)->GetReal();
      const AdActionDef* submit = record_type->LookupActionDef(zr_action_type::kSubmit);
      // A submit action reserved for the system counts as none, so clients cannot create such
      // records.
      if (submit == nullptr || submit->IsReservedForSystemUseOnly()) {
        raise_reason(kReasonNoSubmitAction);
      }
      AdEntityPtr record = BuildEntity(session, record_type);
      item = std::make_shared<RecordStateItem>(record);
      provider.reset(new RecordProps(&login, item, true));
      // The fetcher gets a bare pointer, so the record must be kept alive by its shared owners for
      // as long as the fetcher is used.
      fetcher.reset(new RecordNameIdFetcher(record.get()));
    } else {
      make_workspace_item(*request, item, provider);
    }
    provider->dynamic_props(request->dynamic_props());
  } catch (const PaMsgException& e) {
    // Building the item and setting its dynamic properties share this handler, so a model refusal
    // in either step gives the same message with the model's text in it.
    raise_reason(REASON_BAD_REQUEST,
                 Kesh::UMessage(zrrpc_catalogue, kMsgProblemCreating, core_exception_text(e)));
  }
  *result = new CreateResourceResp(fetcher.release(), item, provider.release(), &request->values(),
                                   request->register_callback());
  return true;
}

bool zrrpc_fetch_props(XdrObject* arguments, XdrObject** result) {
  FetchPropsArgs* request = checked_cast<FetchPropsArgs>(arguments, "ZrRpc::FetchPropsArgs");
  // Resolving the target comes first because it may throw. The provider is owned here until the
  // reply takes it over.
  std::unique_ptr<PropsResource> provider(request->make_props_resource());
  if (server_trace_enabled(1)) {
    trace_handler_info("zrrpc_fetch_props", request->trace_string());
  }
  *result = make_fetch_props_iter(provider.release(), &request->props());
  return true;
}

bool zrrpc_put_props(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<PutPropsArgs>(arguments, "PutPropsArgs", "zrrpc_put_props");
  // Zero or one value passes even when atomic; two are refused, before the target is resolved.
  if (request->atomic() && request->values().size() > 1) {
    raise_reason(kReasonAtomic, Kesh::UMessage(zrrpc_catalogue, kMsgAtomic));
  }
  std::unique_ptr<PropsResource> provider(request->make_props_resource());
  *result = new PutPropsIter(provider.release(), &request->values(), request->register_callback());
  return true;
}

bool zrrpc_create_user(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<CreateUserArgs>(arguments, "CreateUserArgs", "zrrpc_create_user");
  LoginSession& login = request->login_session();
  ZRSmartPtr<ZRAdminSession> admin = login.admin_session();
  ZRSmartPtr<ZRUser> user;
  std::unique_ptr<PropsResource> provider;
  try {
    // The account exists from here on. Values that fail later are answered one by one in the reply
    // and do not undo it.
    user = admin->CreateUser(om_text(request->name()));
    provider.reset(new UserProps(&login, user));
    provider->dynamic_props(request->dynamic_props());
  } catch (const ZRException& e) {
    // The cases have no break because raise_reason does not return. A denied right and a login
    // name in use share one message and differ only in the reason.
    switch (e.GetMsgId()) {
      case kCoreCreateUserDenied:
        raise_reason(kReasonNoPermission, Kesh::UMessage(zrrpc_catalogue, kMsgNoPermissionToCreateUser));
      case kCoreLoginInUse:
        raise_reason(REASON_BAD_REQUEST, Kesh::UMessage(zrrpc_catalogue, kMsgNoPermissionToCreateUser));
      default:
        raise_reason(REASON_BAD_REQUEST,
                     Kesh::UMessage(zrrpc_catalogue, kMsgCreateUserFailed, core_exception_text(e)));
    }
  }
  *result = new CreateUserResp(provider.release(), &request->values(), user);
  return true;
}

}  // namespace ZrRpc

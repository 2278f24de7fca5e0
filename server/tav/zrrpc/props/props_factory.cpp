// PropsResource::getResource: the provider of a request's target, chosen by its resource type.
#include "server/tav/zrrpc/props/props_resource.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/props/queries/query_folder_props.h"
#include "server/tav/zrrpc/props/queries/query_props.h"
#include "server/tav/zrrpc/props/queries/report_format_props.h"
#include "server/tav/zrrpc/props/queries/report_props.h"
#include "server/tav/zrrpc/props/records/attachment_folder_props.h"
#include "server/tav/zrrpc/props/records/attachment_props.h"
#include "server/tav/zrrpc/props/records/record_props.h"
#include "server/tav/zrrpc/props/schema/action_props.h"
#include "server/tav/zrrpc/props/schema/dynamic_list_props.h"
#include "server/tav/zrrpc/props/schema/field_definition_props.h"
#include "server/tav/zrrpc/props/schema/form_props.h"
#include "server/tav/zrrpc/props/schema/hook_props.h"
#include "server/tav/zrrpc/props/schema/record_type_props.h"
#include "server/tav/zrrpc/props/users/current_user_props.h"
#include "server/tav/zrrpc/props/users/db_set_props.h"
#include "server/tav/zrrpc/props/users/group_props.h"
#include "server/tav/zrrpc/props/users/replica_props.h"
#include "server/tav/zrrpc/props/users/user_db_props.h"
#include "server/tav/zrrpc/props/users/user_props.h"
#include "server/tav/zrrpc/records/attachment_state_item.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <cstdio>
#include <memory>

#include "lib/pellutil/critical_section.h"

namespace ZrRpc {

namespace {

// The request's login session; a request without one names no object.
LoginSession& checked_login(LoginSession* login_session) {
  if (login_session == nullptr) {
    raise_invalid_pointer();
  }
  return *login_session;
}

// An item held by handle lives in a user database: a login without one (of a database set alone) is refused
// before the item's provider is made, as a look-up by reference refuses it.
void checked_user_database(LoginSession* login_session) {
  // The null check comes first, so a request without a session fails as an invalid pointer and not
  // inside the database check.
  checked_login(login_session).check_user_database();
}

// Because it is [[noreturn]], a switch may end in this call without a return value and without
// running on into the code after it.
[[noreturn]] void raise_unknown_type() {
  raise_implementation_error(utext("Unknown or unsupported ZR core object type"));
}

// A type that has a provider, whose class is not part of this server yet.
[[noreturn]] void raise_provider_unavailable(int resource_type) {
  // The fixed text is 55 characters and an int adds at most 11 with its sign, so 96 bytes hold the
  // longest text with its terminator.
  char text[96];
  snprintf(text, sizeof text, "No property provider available for ZR core object type %d", resource_type);
  raise_implementation_error(utext(text));
}

// The provider of a workspace item (types 36 to 39), by handle or by reference, made under the process lock.
PropsResource* workspace_item_provider(LoginSession* login_session, TargetResourceArg& target,
                                       int resource_type) {
  // The session is checked before the lock is taken, so a request without one fails without
  // waiting for other threads.
  LoginSession& login = checked_login(login_session);
  // Held until the function returns, so both the look-up of the item and the construction of its
  // provider run under the lock. The caller adopts the dynamic names after it is released.
  Kesh::CriticalSection hold(process_lock());
  if (target.is_state_item()) {
    login.check_user_database();
    const StateItemPtr item = target.state_item();
    switch (resource_type) {
      case RT_QUERY: return new QueryProps(login_session, item);
      case RT_QUERY_FOLDER: return new QueryFolderProps(login_session, item);
      // Stands for RT_REPORT alone: getResource lets only 36, 37 and 38 come here by handle. A new
      // handle type needs its own case, or it would be built as a report.
      default: return new ReportProps(login_session, item);
    }
  }
  // One look-up serves all four types; the type only decides which provider wraps the bucket.
  const AdBucketPtr bucket = target.bucket(login.ad_session());
  switch (resource_type) {
    case RT_QUERY: return new QueryProps(login_session, bucket);
    case RT_QUERY_FOLDER: return new QueryFolderProps(login_session, bucket);
    case RT_REPORT: return new ReportProps(login_session, bucket);
    // Stands for RT_REPORT_FORMAT, the one type left of the four that getResource sends here by
    // reference.
    default: return new ReportFormatProps(login_session, bucket);
  }
}

}  // namespace

// On each path a unique_ptr holds the new provider until the names are moved in, and release()
// hands it to the caller as the last step, so an exception before that point deletes it. The names
// are moved once, after the provider exists.
PropsResource* PropsResource::getResource(LoginSession* login_session, DynamicPropNames names,
                                          TargetResourceArg& target, int resource_type) {
  // A target by state handle is built from its state item (records 32, queries 36, folders 37, reports 38,
  // attachments 44), any other target from the object its reference resolves to. Types whose provider is
  // not part of this server refuse the request as an implementation error.
  if (target.is_state_item()) {
    // Handles are settled wholly in this switch: the cases return and the default raises, so the
    // code below it deals with references only.
    switch (resource_type) {
      case RT_RECORD: {
        checked_user_database(login_session);
        std::unique_ptr<PropsResource> record(new RecordProps(login_session, target.state_item(), false));
        record->adopt_dynamic_props(std::move(names));
        return record.release();
      }
      case RT_QUERY:
      case RT_QUERY_FOLDER:
      case RT_REPORT: {
        std::unique_ptr<PropsResource> provider(
            workspace_item_provider(login_session, target, resource_type));
        provider->adopt_dynamic_props(std::move(names));
        return provider.release();
      }
      case RT_ATTACHMENT: {
        checked_user_database(login_session);
        AttachmentStateItem* item =
            checked_cast<AttachmentStateItem>(target.state_item().get(), "AttachmentStateItem");
        // The provider gets the address of the attachment inside the state item, whereas the
        // record and workspace providers above are given the state item itself.
        std::unique_ptr<PropsResource> provider(new AttachmentProps(login_session, &item->attachment()));
        provider->adopt_dynamic_props(std::move(names));
        return provider.release();
      }
      // Also refuses types that do have a provider by reference: 39 or 47 by handle ends here,
      // before the session is looked at.
      default: raise_unknown_type();
    }
  }
  // Relies on RT_DBSET being the lowest code and RT_GROUP the highest: 28 and 49 fall outside the
  // range, while 33 lies within it and needs the test for RT_NONE. The check precedes the one for
  // the session, so an unknown type gets this error even when the session is null. A type added
  // beyond either end must widen the range.
  if (resource_type < RT_DBSET || resource_type > RT_GROUP || resource_type == RT_NONE) {
    raise_unknown_type();
  }
  LoginSession& login = checked_login(login_session);
  std::unique_ptr<PropsResource> provider;
  // The look-ups do not share one kind of session: the database set takes the admin session, the
  // user database takes session(), replicas, users and groups take the whole login session, and
  // the others work through ad_session(). A new case has to pass the one its look-up expects.
  switch (resource_type) {
    case RT_DBSET:
      provider.reset(new DbSetProps(login_session, target.database(login.admin_session())));
      break;
    case RT_RECTYPE:
      provider.reset(new RecordTypeProps(login_session, target.entity_def(login.ad_session())));
      break;
    case RT_REPLICA: provider.reset(new ReplicaProps(login_session, target.replica(login_session))); break;
    case RT_FIELDDEF:
      provider.reset(new FieldDefinitionProps(login_session, target.field_def(login.ad_session())));
      break;
    case RT_ACTION:
      provider.reset(new ActionProps(login_session, target.action_def(login.ad_session())));
      break;
    case RT_FORM: provider.reset(new FormProps(login_session, target.form_def(login.ad_session()))); break;
    case RT_HOOK: {
      // A statement of its own makes sure the owner is resolved before the hook. As two arguments
      // of one call, the look-ups would run in an order C++ leaves open.
      const AdEntityDef* owner = target.cached_entity_def(login.ad_session());
      provider.reset(new HookProps(login_session, owner, target.hook_def(login.ad_session())));
      break;
    }
    case RT_DYNAMIC_LIST:
      provider.reset(new DynamicListProps(login_session, target.list_def(login.ad_session())));
      break;
    case RT_CURRENT_USER:
      provider.reset(new CurrentUserProps(login_session, target.current_user(login.ad_session())));
      break;
    case RT_USER: provider.reset(new UserProps(login_session, target.user(login_session))); break;
    case RT_GROUP: provider.reset(new GroupProps(login_session, target.group(login_session))); break;
    case RT_USERDB:
      provider.reset(new UserDbProps(login_session, target.database_desc(login.session())));
      break;
    case RT_ATTACHMENT:
      provider.reset(new AttachmentProps(login_session, target.attachment(login.ad_session())));
      break;
    case RT_ATTACHMENT_FOLDER:
      provider.reset(new AttachmentFolderProps(login_session, target.attachment_folder(login.ad_session())));
      break;
    case RT_QUERY:
    case RT_QUERY_FOLDER:
    case RT_REPORT:
    case RT_REPORT_FORMAT:
      // Takes the process lock itself, which the other cases here do not do. The target is no
      // handle at this point, so the helper goes by the bucket.
      provider.reset(workspace_item_provider(login_session, target, resource_type));
      break;
    case RT_RECORD: {
      // The typed pointer is kept because set_record_type_name belongs to RecordProps and not to
      // the base. The unique_ptr takes ownership before that call, so a failure while naming the
      // type still deletes the provider.
      RecordProps* record = new RecordProps(login_session, target.record(login.ad_session()));
      provider.reset(record);
      record->set_record_type_name(target.family_name());
      break;
    }
    // Catches a code that passes the range test but has no case. Without it the provider would
    // stay null and the call below would go through a null pointer.
    default: raise_provider_unavailable(resource_type);
  }
  provider->adopt_dynamic_props(std::move(names));
  return provider.release();
}

}  // namespace ZrRpc

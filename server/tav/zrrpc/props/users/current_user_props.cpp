/*
 * Answers properties of the logged-in user. The ids come from the stored resource argument, while
 * names, contact details, groups and privileges are read from the user session at each fetch. The
 * admin session is needed just for the master replica, and the database list also uses the
 * lower-level session for the name of the database set. Ids without a case go to PropsResource.
 */
#include "server/tav/zrrpc/props/users/current_user_props.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/users/user_props.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/ustring_text.h"

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

// Resource kinds for references that are written by name through record_resource_as_cstring, not
// by dbid.
constexpr int kKindReplica = 27;
constexpr int kKindUserDb = 30;

// Privilege numbers of the session's user.
int privilege_of(int prop_id) {
  // Maps a property to the number that HasUserPrivilege expects; ZR_IS_FARSYNC_ADMIN gives 6, for
  // example. The numbers are not consecutive. fetch_prop calls this just for the six ids listed,
  // so a new privilege property needs an entry both here and in that group of cases, or it would
  // be asked about as 0.
  switch (prop_id) {
    case T::ZR_IS_DYNAMIC_LIST_ADMIN: return 1;
    case T::ZR_IS_PUBLIC_FOLDER_ADMIN: return 2;
    case T::ZR_IS_SECURITY_ADMIN: return 3;
    case T::ZR_IS_RAW_SQL_WRITER: return 4;
    case T::ZR_IS_FARSYNC_ADMIN: return 6;
    case T::ZR_IS_USER_MAINTAINER: return 9;
    default: return 0;
  }
}

}  // namespace

CurrentUserProps::CurrentUserProps(LoginSession* login_session,
                                   const TargetResourceArg::CurrentUser& current_user)
    : PropsResource(login_session), current_user_(current_user) {}

CurrentUserProps::~CurrentUserProps() = default;

void CurrentUserProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  ZRSmartPtr<ZRSession> session = login_session()->session();
  switch (prop_id) {
    // Both id properties use the user id held in the resource argument, one as a number and the
    // other as its text, with no owner prefix.
    case T::TEAMPVT_DBID: responses.record_int(current_user_.user_id); break;
    case T::TEAMPVT_OBJECT_ID: responses.record_ustring(to_ustring(current_user_.user_id)); break;
    // Object name, display name and login name share one answer, the session's login name.
    case T::CTG_OBJECT_NAME:
    case T::TEAM_DISPLAY_NAME:
    case T::ZR_LOGIN_NAME: responses.record_ustring(from_om_text(session->GetUserLoginName())); break;
    case T::CTG_AUTHENTICATION_MODE:
      responses.record_enum(authentication_mode_tag(session->GetUserAuthenticationMode()));
      break;
    // Password material is never answered, whatever the object model would give.
    case T::ZR_AUTHENTICATOR: responses.unavailable_property(); break;
    case T::ZR_EMAIL: responses.record_cstring(from_om_text(session->GetUserEmail())); break;
    case T::ZR_FULL_NAME: responses.record_cstring(from_om_text(session->GetUserFullName())); break;
    case T::ZR_MISCELLANEOUS_INFORMATION:
      responses.record_cstring(from_om_text(session->GetUserMiscInfo()));
      break;
    case T::ZR_PHONE: responses.record_cstring(from_om_text(session->GetUserPhone())); break;
    case T::ZR_GROUPS: {
      std::vector<Kesh::UString> names;
      for (const std::u16string& name : session->GetUserGroups()) {
        names.push_back(from_om_text(name));
      }
      write_group_names(responses, names);
      break;
    }
    // Constant for the logged-in user; the session is not asked.
    case T::ZR_IS_ACTIVE: responses.record_bool(true); break;
    case T::ZR_IS_APP_BUILDER: responses.record_bool(session->IsUserAppBuilder()); break;
    case T::ZR_IS_DYNAMIC_LIST_ADMIN:
    case T::ZR_IS_PUBLIC_FOLDER_ADMIN:
    case T::ZR_IS_SECURITY_ADMIN:
    case T::ZR_IS_RAW_SQL_WRITER:
    case T::ZR_IS_FARSYNC_ADMIN:
    case T::ZR_IS_USER_MAINTAINER:
      responses.record_bool(session->HasUserPrivilege(privilege_of(prop_id)));
      break;
    case T::ZR_IS_SUPER_USER: responses.record_bool(session->IsUserSuperUser()); break;
    case T::ZR_ZR_MASTER_REPLICA: {
      ZRSmartPtr<ZRAdminSession> admin = login_session()->admin_session();
      // The replica name is read from the user account, which is looked up by login name in the
      // admin session. If no account is found, a reference with an empty name is still recorded.
      ZRSmartPtr<ZRUser> user = admin->GetUser(session->GetUserLoginName());
      responses.record_resource_as_cstring(
          kKindReplica, user.get() != nullptr ? from_om_text(user->GetMasterReplicaName()) : Kesh::UString());
      break;
    }
    case T::ZR_SUBSCRIBED_DATABASES: write_accessible_databases(responses); break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

// Asks the session which databases the authenticated login may open within the current database
// set. A null or empty collection is answered with the empty resource list before any list is
// started.
void CurrentUserProps::write_accessible_databases(FetchPropResponses& responses) const {
  ZRSmartPtr<ZRSession> session = login_session()->session();
  const std::u16string dbset = login_session()->ad_session()->GetSessionDbSetName();
  ZRSmartPtr<ZRDatabaseDescs> databases =
      session->GetAccessibleDatabases(u"MASTR", session->GetAuthenticationLoginName(), dbset);
  if (databases.get() == nullptr || databases->GetCount() == 0) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(kKindUserDb);
  for (int i = 0; i < databases->GetCount(); ++i) {
    ZRSmartPtr<ZRDatabaseDesc> database = databases->GetItem(i);
    // The master database and those not marked visible are skipped after the list has been opened.
    // With a master, one hidden and one visible database, one name is recorded; if none passes,
    // the list is closed without items.
    if (!database->GetIsMaster() && database->GetReal()->IsVisible()) {
      responses.record_resource_as_cstring(kKindUserDb, from_om_text(database->GetDatabaseName()));
    }
  }
  responses.end_list_property_values();
}

// Uses the login name stored in the argument, so a trace needs no call to the session.
std::string CurrentUserProps::describe() const {
  return "CurrentUserProps: (name:" + utf8_text(current_user_.login_name) + ")";
}

const std::set<int>& CurrentUserProps::supported_props() const { return user_supported_props(); }

}  // namespace ZrRpc

/*
 * Answers properties of a database set from two sources: the held database gives server, vendor
 * and connect options, and the admin session gives the group name, LDAP mapping, mail settings and
 * current user. Numeric codes from the object model pass through small mapping functions to become
 * property tags. Ids without a case go to PropsResource.
 */
#include "server/tav/zrrpc/props/users/db_set_props.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/users/user_props.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr int kKindUserByLogin = 49;

}  // namespace

// Translates the LDAP mapping code into the user property it maps to; 3 gives ZR_EMAIL, for
// example. A code outside 1 to 5 yields the null-value tag, so the property is still answered.
int ldap_property_tag(int code) {
  switch (code) {
    case 1: return T::ZR_LOGIN_NAME;
    case 2: return T::ZR_FULL_NAME;
    case 3: return T::ZR_EMAIL;
    case 4: return T::ZR_PHONE;
    case 5: return T::ZR_MISCELLANEOUS_INFORMATION;
    default: return T::CTG_NULL_VALUE;
  }
}

// In contrast to ldap_property_tag, an unknown code raises an internal error, so no vendor is
// reported for it. No return follows the raise, so that call must not come back.
int vendor_tag(int code) {
  switch (code) {
    case 1: return T::VENDOR_SQL_SERVER;
    case 2: return T::VENDOR_MS_ACCESS;
    case 3: return T::VENDOR_SQL_ANYWHERE;
    case 4: return T::VENDOR_ORACLE;
    case 5: return T::VENDOR_NORVEX;
    default: raise_internal_error(utext("Unknown database vendor."), nullptr);
  }
}

void write_mail_settings(FetchPropResponses& responses, const AdSessionPtr& session) {
  ZRSmartPtr<ZRMailMsg> mail = ZRMailMsg::Build(session);
  const std::vector<std::u16string> settings = mail->GetMailNotificationSettings();
  // The settings are already held in a local vector, so the mail object can be released here,
  // ahead of both the empty and the filled answer.
  ZRMailMsg::Unbuild(mail);
  if (settings.empty()) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(FVT_STRING);
  for (const std::u16string& setting : settings) {
    responses.record_ustring(from_om_text(setting));
  }
  responses.end_list_property_values();
}

DbSetProps::DbSetProps(LoginSession* login_session, const ZRSmartPtr<ZRDatabase>& database)
    : PropsResource(login_session), database_(database) {}

DbSetProps::~DbSetProps() = default;

void DbSetProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  // Held for the whole property, whichever it is.
  ZRSmartPtr<ZRAdminSession> admin = login_session()->admin_session();
  switch (prop_id) {
    case T::ZR_EVERYONE_GROUP_NAME:
      responses.record_cstring(from_om_text(admin->GetEveryoneGroupName()));
      break;
    case T::ZR_LDAP_PROPERTY: responses.record_property_name(ldap_property_tag(admin->GetZRLDAPMap())); break;
    case T::CTG_MAIL_NOTIFICATION_SETTINGS: write_mail_settings(responses, admin->GetReal()); break;
    case T::CTG_CONNECT_OPTIONS:
      // Empty connect options are recorded as a typed empty string value, not as a text of length
      // zero.
      if (database_->GetConnectOptions().empty()) {
        responses.record_empty(T::MPT_STRING);
      } else {
        responses.record_cstring(from_om_text(database_->GetConnectOptions()));
      }
      break;
    case T::CTG_CURRENT_USER:
      // The current user is given as a reference by login name, so no account lookup is needed
      // here, unlike the database list below.
      responses.record_resource_as_cstring(kKindUserByLogin, from_om_text(admin->GetUserLoginName()));
      break;
    case T::CTG_SERVER: responses.record_cstring(from_om_text(database_->GetServer())); break;
    case T::CTG_USERDB_CHILD_LIST: {
      // The subscriptions belong to the admin session's own user, found by login name. When that
      // lookup gives no account, a null collection is handed to write_subscribed_databases in
      // place of a list.
      ZRSmartPtr<ZRUser> user = admin->GetUser(admin->GetUserLoginName());
      write_subscribed_databases(
          responses, user.get() != nullptr ? user->GetAllSubscribedDatabases() : ZRSmartPtr<ZRDatabases>());
      break;
    }
    case T::CTG_VENDOR: responses.record_enum(vendor_tag(database_->GetVendor())); break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

std::string DbSetProps::describe() const {
  // Tested once so that both the object and the name print NULL when no database is held.
  // fetch_prop has no such test for the properties it reads from the database.
  const bool held = database_.get() != nullptr;
  return "DbSetProps: (zrobj:" +
         (held ? describe_object("ZRDatabase", database_.get()) : std::string("NULL")) +
         " :: name:" + (held ? om_utf8(database_->get_Name()) : std::string("NULL")) + ")";
}

const std::set<int>& DbSetProps::supported_props() const {
  static const std::set<int> props = with_base_props(
      {T::ZR_EVERYONE_GROUP_NAME, T::ZR_LDAP_PROPERTY, T::CTG_MAIL_NOTIFICATION_SETTINGS,
       T::CTG_CONNECT_OPTIONS, T::CTG_CURRENT_USER, T::CTG_SERVER, T::CTG_USERDB_CHILD_LIST, T::CTG_VENDOR});
  return props;
}

}  // namespace ZrRpc

/*
 * Answers and changes the properties of one user account held as a ZRUser. Fetches and puts each
 * run through a switch on the property id, and ids without a case go on to PropsResource. A fetch
 * turns what the object model gives into wire values and records them in FetchPropResponses. A put
 * takes the text or flag out of the value with text_of or flag_of and hands it to a setter, and a
 * ZRException on the way becomes an internal error with its text. The conversion and list-writing
 * functions stand outside the class, so that other providers can call them.
 */
#include "server/tav/zrrpc/props/users/user_props.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr int kReasonRemoveRefused = 31;
constexpr int kMsgUnexpectedException = 47;
// These kinds go both to the opening of a list and to each reference written into it, so the two
// have to agree.
constexpr int kKindReplica = 27;
constexpr int kKindUserDb = 30;
constexpr int kKindGroup = 50;

// The text of a string put: an empty value stands for the empty text.
}  // namespace

std::u16string text_of(BasePropValue* value) {
  // Emptiness is tested before the cast, so an empty value is accepted whatever its class. An
  // empty put of the phone number therefore calls SetPhone with an empty text, which is how a
  // client clears it.
  if (value->is_empty()) {
    return std::u16string();
  }
  return om_text(checked_cast<PropValue<Kesh::UString>>(value, "PropValue<UString>")->value());
}

// Has no shortcut for an empty value as text_of has: there is no flag that could stand for it, so
// it goes to the cast like any other value.
bool flag_of(BasePropValue* value) {
  return checked_cast<PropValue<bool>>(value, "PropValue<bool>")->value();
}

const std::set<int>& user_supported_props() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. An id listed here is not necessarily readable: ZR_AUTHENTICATOR is in the set, although
  // a fetch records it as unavailable. For a removal, being supported decides which refusal the
  // client gets.
  static const std::set<int> props = with_base_props({T::TEAM_DISPLAY_NAME,
                                                      T::TEAMPVT_DBID,
                                                      T::TEAMPVT_OBJECT_ID,
                                                      T::CTG_OBJECT_NAME,
                                                      T::CTG_AUTHENTICATION_MODE,
                                                      T::ZR_AUTHENTICATOR,
                                                      T::ZR_EMAIL,
                                                      T::ZR_FULL_NAME,
                                                      T::ZR_GROUPS,
                                                      T::ZR_IS_ACTIVE,
                                                      T::ZR_IS_APP_BUILDER,
                                                      T::ZR_IS_DYNAMIC_LIST_ADMIN,
                                                      T::ZR_IS_FARSYNC_ADMIN,
                                                      T::ZR_IS_PUBLIC_FOLDER_ADMIN,
                                                      T::ZR_IS_RAW_SQL_WRITER,
                                                      T::ZR_IS_SECURITY_ADMIN,
                                                      T::ZR_IS_SUPER_USER,
                                                      T::ZR_IS_USER_MAINTAINER,
                                                      T::ZR_LOGIN_NAME,
                                                      T::ZR_ZR_MASTER_REPLICA,
                                                      T::ZR_MISCELLANEOUS_INFORMATION,
                                                      T::ZR_PHONE,
                                                      T::ZR_SUBSCRIBED_DATABASES});
  return props;
}

int authentication_mode_tag(int mode) {
  // The numbers are the object model's, and put_prop switches on the same ones when it stores an
  // authenticator. A new mode needs a case in both places: here it would raise, there it would
  // fall to the default and store nothing.
  switch (mode) {
    case 0: return T::AUTHMODE_NULL;
    case 1: return T::AUTHMODE_LDAP;
    case 2: return T::AUTHMODE_ZR;
    default: raise_internal_error(utext("Unknown authentication mode."), nullptr);
  }
}

void write_group_names(FetchPropResponses& responses, const std::vector<Kesh::UString>& names) {
  // The choice between an empty value and a list has to be made before the list is opened, which
  // is why callers collect the names first.
  if (names.empty()) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(kKindGroup);
  for (const Kesh::UString& name : names) {
    responses.record_resource_as_cstring(kKindGroup, name);
  }
  responses.end_list_property_values();
}

void write_subscribed_databases(FetchPropResponses& responses, const ZRSmartPtr<ZRDatabases>& databases) {
  // A missing collection is treated like one without entries, and the null test must come first
  // because GetCount is called through the pointer.
  if (databases.get() == nullptr || databases->GetCount() == 0) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(kKindUserDb);
  for (int i = 0; i < databases->GetCount(); ++i) {
    ZRSmartPtr<ZRDatabase> database = databases->GetItem(i);
    // The filter runs after the list has been opened. A collection that holds just a master and a
    // test database thus yields a list without entries, not the empty value recorded above.
    if (!database->IsMaster() && !database->IsTestDatabase()) {
      responses.record_resource_as_cstring(kKindUserDb, from_om_text(database->GetName()));
    }
  }
  responses.end_list_property_values();
}

UserProps::UserProps(LoginSession* login_session, const ZRSmartPtr<ZRUser>& user)
    : PropsResource(login_session), user_(user) {}

UserProps::~UserProps() = default;

void UserProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  switch (prop_id) {
    // The id comes from the underlying master user, not from the ZRUser itself. It is given here
    // as a number and in the next case as its decimal text, so 42 is answered as 42 and as "42".
    case T::TEAMPVT_DBID: responses.record_int(user_->GetReal()->GetDbId()); break;
    case T::TEAMPVT_OBJECT_ID: responses.record_ustring(to_ustring(user_->GetReal()->GetDbId())); break;
    // Three properties share the login name as their answer, so a change to this case changes all
    // of them.
    case T::CTG_OBJECT_NAME:
    case T::TEAM_DISPLAY_NAME:
    case T::ZR_LOGIN_NAME: responses.record_ustring(from_om_text(user_->GetName())); break;
    case T::CTG_AUTHENTICATION_MODE:
      responses.record_enum(authentication_mode_tag(user_->GetAuthenticationMode()));
      break;
    // Password material is never answered, whatever the object model would give.
    case T::ZR_AUTHENTICATOR: responses.unavailable_property(); break;
    case T::ZR_EMAIL: responses.record_cstring(from_om_text(user_->GetEmail())); break;
    case T::ZR_FULL_NAME: responses.record_cstring(from_om_text(user_->GetFullName())); break;
    case T::ZR_MISCELLANEOUS_INFORMATION: responses.record_cstring(from_om_text(user_->GetMiscInfo())); break;
    case T::ZR_PHONE: responses.record_cstring(from_om_text(user_->GetPhone())); break;
    case T::ZR_GROUPS: {
      // The names are copied out first because write_group_names takes the finished list and
      // decides by it whether to open a list at all.
      ZRSmartPtr<ZRGroups> groups = user_->GetGroups();
      std::vector<Kesh::UString> names;
      for (int i = 0; i < groups->GetCount(); ++i) {
        names.push_back(from_om_text(groups->GetItem(i)->GetName()));
      }
      write_group_names(responses, names);
      break;
    }
    case T::ZR_IS_ACTIVE: responses.record_bool(user_->GetActive()); break;
    case T::ZR_IS_APP_BUILDER: responses.record_bool(user_->GetAppBuilder()); break;
    case T::ZR_IS_DYNAMIC_LIST_ADMIN:
    case T::ZR_IS_PUBLIC_FOLDER_ADMIN:
    case T::ZR_IS_SECURITY_ADMIN:
    case T::ZR_IS_RAW_SQL_WRITER:
    case T::ZR_IS_FARSYNC_ADMIN: {
      // The rights are read with the administration session held.
      ZRSmartPtr<ZRAdminSession> admin = login_session()->admin_session();
      // This variable is not read again, but its lifetime matters: it keeps the reference to the
      // administration session until the end of the case, past the last call on `master`.
      AdSessionPtr held = admin->GetReal();
      AdMasterUserPtr master = user_->GetReal();
      // The last arm has no test of its own and stands for ZR_IS_FARSYNC_ADMIN, the one label left
      // over. A further label on this case needs its own arm, or it would be answered with the
      // Farsync right.
      bool on = prop_id == T::ZR_IS_DYNAMIC_LIST_ADMIN    ? master->IsDynamicListAdmin()
                : prop_id == T::ZR_IS_PUBLIC_FOLDER_ADMIN ? master->IsPublicFolderAdmin()
                : prop_id == T::ZR_IS_SECURITY_ADMIN      ? master->IsSecurityAdmin()
                : prop_id == T::ZR_IS_RAW_SQL_WRITER      ? master->IsRawSQLWriter()
                                                          : master->IsFarsyncAdmin();
      responses.record_bool(on);
      break;
    }
    case T::ZR_IS_USER_MAINTAINER: responses.record_bool(user_->GetUserMaintainer()); break;
    case T::ZR_IS_SUPER_USER: responses.record_bool(user_->GetSuperUser()); break;
    case T::ZR_ZR_MASTER_REPLICA:
      responses.record_resource_as_cstring(kKindReplica, from_om_text(user_->GetMasterReplicaName()));
      break;
    case T::ZR_SUBSCRIBED_DATABASES:
      write_subscribed_databases(responses, user_->GetAllSubscribedDatabases());
      break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

void UserProps::put_prop(BasePropValue* value) {
  const int prop_id = value->prop_id();
  // Decided before the switch, because a removal carries no text or flag for a setter.
  // raise_reason throws, so nothing below runs: a removal of the email gets reason 31, that of an
  // id outside the set gets the reason for unsupported properties.
  if (value->is_remove()) {
    raise_reason(supports_prop(prop_id) ? kReasonRemoveRefused : REASON_UNSUPPORTED_PROPERTY);
  }
  // Covers the conversions and the base's put_prop as well as the setters, but just ZRException is
  // translated. The refusals that carry their own reason, such as that of a read-only property,
  // are meant to reach the client unchanged.
  try {
    switch (prop_id) {
      case T::ZR_AUTHENTICATOR: {
        // The text is taken out before the mode is looked at, so a value of the wrong class is
        // refused in every mode. With mode 0 no setter is called and the put ends without an
        // error.
        const std::u16string text = text_of(value);
        switch (user_->GetAuthenticationMode()) {
          case 1: user_->SetZRAuthentication(text); break;
          case 2: user_->SetPassword(text); break;
          default: break;
        }
        break;
      }
      case T::ZR_EMAIL: user_->SetEmail(text_of(value)); break;
      case T::ZR_FULL_NAME: user_->SetFullName(text_of(value)); break;
      case T::ZR_MISCELLANEOUS_INFORMATION: user_->SetMiscInfo(text_of(value)); break;
      case T::ZR_PHONE: user_->SetPhone(text_of(value)); break;
      case T::ZR_IS_ACTIVE: user_->SetActive(flag_of(value)); break;
      case T::ZR_IS_APP_BUILDER: user_->SetAppBuilder(flag_of(value)); break;
      case T::ZR_IS_SUPER_USER: user_->SetSuperUser(flag_of(value)); break;
      case T::ZR_IS_USER_MAINTAINER: user_->SetUserMaintainer(flag_of(value)); break;
      // Properties that can be fetched but have no setter here, such as the login name, the groups
      // and the five administration rights, also end up in the base.
      default: PropsResource::put_prop(value);
    }
  } catch (const ZRException& e) {
    raise_internal_error(Kesh::UMessage(zrrpc_catalogue, kMsgUnexpectedException, core_exception_text(e)));
  }
}

std::string UserProps::describe() const {
  // Both parts depend on the same test, so describing a provider without a user calls nothing
  // through the null pointer and gives "UserProps: (zrobj:NULL :: name:NULL)".
  const bool held = user_.get() != nullptr;
  return "UserProps: (zrobj:" + (held ? describe_object("ZRUser", user_.get()) : std::string("NULL")) +
         " :: name:" + (held ? om_utf8(user_->GetName()) : std::string("NULL")) + ")";
}

const std::set<int>& UserProps::supported_props() const { return user_supported_props(); }

}  // namespace ZrRpc

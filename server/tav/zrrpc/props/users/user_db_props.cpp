/*
 * Reads and changes the properties of one user database, drawing on three sources: the held
 * description, the login session's object-model session and its administration session. fetch_prop
 * and put_prop first split off dynamic ids, which are resolved by namespace and name, and then
 * switch on the fixed ones; what neither handles goes to the base provider. Simple values are
 * recorded in the switch, while lists, ranges and XML have their own writers. Failures of the core
 * libraries are turned into catalogue messages, and in the operation log range into an error on
 * that property alone.
 */
#include "server/tav/zrrpc/props/users/user_db_props.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/users/db_set_props.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/users/user_props.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/oplog_range.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "lib/keshxml/xml_doc.h"
#include "lib/keshxml/xml_doc_elem.h"
#include "lib/pellutil/critical_section.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;
using Kesh::XmlDoc;
typedef Kesh::XmlDoc::Elem Elem;

// Ids from this value up are not tag constants to switch on but stand for a namespace and a name.
// Both fetch_prop and put_prop must test for them before their switch, since the base provider is
// the default there.
constexpr int kFirstDynamicId = 1000000;

// The reason of a refused removal.
constexpr int kReasonRemoveRefused = 51;

// These are positions in zrrpc_catalogue, not the numbers inside the message texts: position 73 is
// the message that shows as TXLSV0777E. The position is what has to agree with the catalogue.
enum UserDbMessage {
  MSG_NO_RECORD_TYPES = 1,          // "TXLSV0705E Cannot get record types: %s"
  MSG_NO_DYNAMIC_LISTS = 73,        // "TXLSV0777E Cannot get dynamic list definitions: %s"
  MSG_PREFERENCE_NOT_SET = 116,     // "TXLSV0853E Failed to set user preference, error: '%s'"
  MSG_OPLOG_RANGE_PRIVILEGE = 119,  // "TXLSV0856E Insufficient privilege: cannot access property: '%s'."
  MSG_MAIL_NOT_CHANGED = 128,       // "TXLSV0911E Email notification was not changed. ..."
  MSG_RESTRICTED_NOT_SET = 131,     // "TXLSV0916E Setting restricted user to '%s' failed."
  MSG_RESTRICT_FAILED = 132,        // "TXLSV0918E Error when setting restricted user to true: '%s'."
  MSG_UNRESTRICT_FAILED = 133,      // "TXLSV0919E Error when setting restricted user to false: '%s'."
  MSG_NAMED_VALUE_NOT_SET = 135,    // "TXLSV0957E Error when setting NameValue property: '%s'."
};

// Resource kinds and list element types written here.
constexpr int kAnyResource = 7;
constexpr int kKindReplica = 27;
constexpr int kKindQuery = 35;
constexpr int kKindQueryFolder = 36;
constexpr int kKindUser = 51;

// Workspace item kinds that the query-folder trees list: queries and folders.
constexpr unsigned kTreeTypeMask = 5;
// The package whose enabling CTG:is-demvara-enabled reports; compared exactly.
const char16_t kDemvaraPackage[] = u"Demvara";

Kesh::UMessage message_with_text(int index, const Kesh::UString& text) {
  return Kesh::UMessage(zrrpc_catalogue, index, Kesh::UMessage::Arg(text));
}

// Empty text is recorded as an empty value of string type, so a reader cannot tell a value that
// was never set from one set to an empty string.
void write_text_or_empty(FetchPropResponses& responses, const std::u16string& text) {
  if (text.empty()) {
    responses.record_empty(T::MPT_STRING);
  } else {
    responses.record_cstring(from_om_text(text));
  }
}

// The null test has to come first, because the id is read through the folder's GetReal().
void write_folder(FetchPropResponses& responses, const ZRSmartPtr<ZRFolder>& folder) {
  if (folder.get() == nullptr) {
    responses.record_empty(T::MPT_RESOURCE);
  } else {
    responses.record_resource(kKindQueryFolder, folder->GetReal()->GetDbId(), 0, 0, 0);
  }
}

// A folder and the queries and folders below it, each before its children.
void write_bucket_tree(FetchPropResponses& responses, const AdBucketPtr& folder) {
  responses.record_resource(bucket_reference_kind(folder), folder->GetDbId(), 0, 0, 0);
  // The mask 5 is 4 + 1, so two item kinds pass. The reference kind is worked out for each item,
  // since queries and folders are mixed in one walk.
  for_each_descendent(folder, kTreeTypeMask, [&responses](const AdBucketPtr& item) {
    responses.record_resource(bucket_reference_kind(item), item->GetDbId(), 0, 0, 0);
    return true;
  });
}

// The number of a "S<n>" preference name: strtol in base 10 over what follows the first character, any
// characters after the digits ignored; no digits, or a number beyond an int, is refused with reason 33.
int bucket_number(const Kesh::UString& name) {
  const std::string text = utf8_text(name);
  // The first character is skipped without being compared, so "S12" and "X12" both give 12. An
  // empty name gets its own empty string, because stepping one past the start would pass its
  // terminator.
  const char* digits = text.empty() ? "" : text.c_str() + 1;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would otherwise look like a range error.
  errno = 0;
  const long number = strtol(digits, &end, 10);
  // "S" alone leaves end at digits and is refused, "S12ab" stops at the a and gives 12, and
  // "S3000000000" is refused either by ERANGE where long has 32 bits or by the INT_MAX test where
  // it has 64.
  if (end == digits || errno == ERANGE || number < INT_MIN || number > INT_MAX) {
    raise_reason(REASON_BAD_NUMBER);
  }
  return static_cast<int>(number);
}

std::vector<int> dbids_of(const std::vector<const AdEntityDef*>& defs) {
  std::vector<int> ids;
  for (const AdEntityDef* def : defs) {
    ids.push_back(def->GetDbId());
  }
  return ids;
}

}  // namespace

UserDbProps::UserDbProps(LoginSession* login_session, const ZRSmartPtr<ZRDatabaseDesc>& description)
    : PropsResource(login_session), description_(description) {}

UserDbProps::~UserDbProps() = default;

void UserDbProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  // Held for the whole property, whichever it is.
  ZRSmartPtr<ZRSession> session = login_session()->session();
  AdSessionPtr ad_session = login_session()->ad_session();
  // Dynamic ids are finished here and do not reach the switch or the base provider.
  if (prop_id >= kFirstDynamicId) {
    fetch_dynamic_prop(responses, prop_id, session);
    return;
  }
  switch (prop_id) {
    case T::ZR_ALL_GROUPS: {
      const std::vector<std::u16string> names = AdAccessControlMgr::Get(ad_session)->GetAllKnownGroups();
      write_group_names(responses, std::vector<Kesh::UString>(names.begin(), names.end()));
      break;
    }
    case T::ZR_EVERYONE_GROUP_NAME:
      responses.record_cstring(from_om_text(session->GetEveryoneGroupName()));
      break;
    case T::ZR_INDEXED_RECORD_TYPES: {
      // Text search reports record types by name, but the reference list takes database ids, so
      // each name is looked up in the schema first.
      std::vector<int> ids;
      for (const std::u16string& name : session->BuildTextSearch()->GetIndexedEntityDefNames()) {
        // A name the schema no longer knows is left out.
        if (const AdEntityDef* def = LookupEntityDefOrFamily(ad_session, name)) {
          ids.push_back(def->GetDbId());
        }
      }
      write_own_reference_list(responses, REF_RECORD_TYPE, ids);
      break;
    }
    case T::ZR_IS_FULLTEXT_SEARCH_ENABLED: responses.record_bool(session->IsTextSearchEnabled()); break;
    case T::CTG_IS_FARSYNC_ACTIVATED: responses.record_bool(session->IsFarsyncActivated()); break;
    case T::ZR_IS_OPLOG_ENABLED: responses.record_bool(ad_session->IsActionOplogEnabled()); break;
    case T::CTG_IS_DEMVARA_ENABLED: {
      // Only the enabled package revisions are looked at. The loop ends at the first match, and an
      // empty collection leaves the answer false.
      ZRSmartPtr<ZRPackageRevs> revisions = session->GetEnabledPackageRevs();
      bool enabled = false;
      for (int i = 0; !enabled && i < revisions->GetCount(); ++i) {
        enabled = revisions->GetItem(i)->GetPackageName() == kDemvaraPackage;
      }
      responses.record_bool(enabled);
      break;
    }
    case T::ZR_IS_RESTRICTED_USER: responses.record_bool(session->IsRestrictedUser()); break;
    case T::ZR_LDAP_PROPERTY:
      responses.record_property_name(ldap_property_tag(session->GetZRLDAPMap()));
      break;
    case T::ZR_LOCAL_REPLICA: {
      ZRSmartPtr<ZREntity> replica = session->GetLocalReplica();
      if (replica.get() == nullptr) {
        responses.record_empty(T::MPT_RESOURCE);
      } else {
        // The replica is referred to by its name, whereas folders, queries and record types are
        // referred to by database id.
        responses.record_resource_as_cstring(kKindReplica, from_om_text(replica->get_Name()));
      }
      break;
    }
    case T::CTG_MAIL_NOTIFICATION_SETTINGS: write_mail_settings(responses, ad_session); break;
    case T::ZR_MAX_COMPATIBLE_FEATURE_LEVEL:
      responses.record_int(session->GetMaxCompatibleFeatureLevel());
      break;
    case T::ZR_MIN_COMPATIBLE_FEATURE_LEVEL:
      responses.record_int(session->GetMinCompatibleFeatureLevel());
      break;
    case T::ZR_OPLOG_RANGE: write_oplog_range(responses, session); break;
    // The connect options come from the held description and not from the session, and
    // often-absent text is allowed for: an empty string is recorded as an empty value.
    case T::CTG_CONNECT_OPTIONS:
      write_text_or_empty(responses, description_->GetReal()->GetConnectOptions());
      break;
    case T::CTG_CURRENT_USER:
      responses.record_resource_as_cstring(kKindUser, from_om_text(session->GetUserLoginName()));
      break;
    case T::CTG_DEFAULT_RECORD_TYPE: {
      ZRSmartPtr<ZREntityDef> def = session->GetDefaultEntityDef();
      if (def.get() == nullptr) {
        responses.record_empty(T::MPT_RESOURCE);
      } else {
        responses.record_resource(REF_RECORD_TYPE, def->GetReal()->GetDbId(), 0, 0, 0);
      }
      break;
    }
    case T::CTG_DYNAMIC_CHOICE_LISTS: {
      // The ids are gathered completely before anything is written, so an exception part-way
      // through the definitions leaves no half-written list in the responses.
      std::vector<int> ids;
      try {
        for (const AdListDef* list : GetListDefs(ad_session)) {
          ids.push_back(list->GetDbId());
        }
      } catch (const PaMsgException& e) {
        raise_internal_from_core_exception(e, zrrpc_catalogue, MSG_NO_DYNAMIC_LISTS,
                                           Kesh::UMessage::Arg::nil);
      }
      write_own_reference_list(responses, REF_DYNAMIC_LIST, ids);
      break;
    }
    case T::CTG_DATABASE_FEATURE_LEVEL: responses.record_int(session->GetSessionFeatureLevel()); break;
    case T::CTG_PERSONAL_FOLDER: write_folder(responses, session->GetWorkSpace()->GetPersonalFolder()); break;
    case T::CTG_PUBLIC_FOLDER: write_folder(responses, session->GetWorkSpace()->GetPublicFolder()); break;
    case T::CTG_QUERY_FOLDER_ITEMS: write_query_folder_items(responses, session); break;
    case T::CTG_RECORD_TYPE_SET: {
      // Declared outside the try block so that only the metadata call is covered by the conversion
      // to MSG_NO_RECORD_TYPES; errors while writing the list pass through unchanged.
      std::vector<const AdEntityDef*> defs;
      try {
        defs = AdMetadataMgr::Get(ad_session)->GetEntityDefsAndFamilies();
      } catch (const PaMsgException& e) {
        raise_internal_from_core_exception(e, zrrpc_catalogue, MSG_NO_RECORD_TYPES, Kesh::UMessage::Arg::nil);
      }
      write_own_reference_list(responses, REF_RECORD_TYPE, dbids_of(defs));
      break;
    }
    case T::CTG_REPO_QUERYFOLDER_MEMBER_SET: write_repo_queryfolder_members(responses); break;
    case T::CTG_SCHEMA_REV:
      responses.record_int(AdMetadataMgr::Get(ad_session)->GetMetadataSchemaRev());
      break;
    case T::CTG_SERVER: responses.record_cstring(from_om_text(description_->GetReal()->GetServer())); break;
    case T::CTG_STARTUP_QUERIES: write_startup_queries(responses, session); break;
    case T::CTG_VENDOR: responses.record_enum(vendor_tag(description_->GetReal()->GetVendor())); break;
    case T::TEAM_PRODUCT_INFO: {
      // Product information may be missing; the property then has an empty value of XML type, the
      // same type as a filled one.
      ZRSmartPtr<ZRProductInfo> info = session->GetProductInfo();
      if (info.get() == nullptr) {
        responses.record_empty(T::MPT_XML);
      } else {
        write_product_info(responses, info, prop_id);
      }
      break;
    }
    // Three property ids share the one description text, so they give the same answer.
    case T::TEAM_COMMENT:
    case T::CTG_COMMENT:
    case T::CTG_DESCRIPTION: responses.record_cstring(from_om_text(description_->GetDescription())); break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

void UserDbProps::fetch_dynamic_prop(FetchPropResponses& responses, int prop_id,
                                     const ZRSmartPtr<ZRSession>& session) {
  switch (dynamic_prop_namespace(prop_id)) {
    case T::NS_PREF: {
      // preference_value also reports the bucket number, which put_preference needs and a read
      // does not.
      int number = 0;
      write_text_or_empty(responses, preference_value(prop_id, session, number));
      break;
    }
    case T::NS_NAMEDVAL:
      write_text_or_empty(responses, session->GetNameValue(om_text(dynamic_prop_name(prop_id))));
      break;
    // A dynamic id of another namespace is reported through the responses object and is not passed
    // to the base provider.
    default: responses.unsupported_property();
  }
}

std::u16string UserDbProps::preference_value(int prop_id, const ZRSmartPtr<ZRSession>& session,
                                             int& number) const {
  // The number is parsed before the session is asked for anything, so a malformed name is refused
  // first. The bucket read is that of the session's own user; a preference name cannot select
  // another user.
  number = bucket_number(dynamic_prop_name(prop_id));
  const int user_id = login_session()->ad_session()->GetSessionUserId();
  return session->GetWorkSpace()->GetUserPreferenceBucket(user_id, number);
}

void UserDbProps::write_oplog_range(FetchPropResponses& responses, const ZRSmartPtr<ZRSession>& session) {
  // With the operation log switched off the answer is an empty range, and the serial numbers are
  // not requested at all.
  if (!login_session()->ad_session()->IsActionOplogEnabled()) {
    responses.record_empty(T::MPT_RANGE);
    return;
  }
  std::vector<std::u16string> serials;
  try {
    serials = session->GetOplogSerialNumberRange();
  } catch (const ZRException& e) {
    // A ZRException from the range call is recorded as a privilege error on this property, with
    // the exception's text filled into the message. The function then returns normally, so the
    // fetch is not ended by an exception from here.
    responses.property_error(ZrRpcException(
        REASON_NO_PRIVILEGE, message_with_text(MSG_OPLOG_RANGE_PRIVILEGE, from_om_text(e.GetErrorString())),
        nullptr, nullptr));
    return;
  }
  // A range that is not a pair of numbers is this property's internal error, not a range of garbage.
  try {
    const OplogRange range = oplog_range_of(serials);
    responses.record_range(range.first, range.last);
  } catch (const Kesh::TAVException& e) {
    responses.property_error(e);
  }
}

// Writes the start-up queries as references by database id. The workspace supplies the ids as
// text, so each is converted and checked; the ids "0" and "33554440" give a list with the single
// entry 33554440.
void UserDbProps::write_startup_queries(FetchPropResponses& responses, const ZRSmartPtr<ZRSession>& session) {
  const std::vector<std::u16string> ids = session->GetWorkSpace()->GetStartUpQueryDbIdList();
  if (ids.empty()) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(kAnyResource);
  for (const std::u16string& text : ids) {
    // An id of "0" gets no entry. If the list holds nothing else, the result is a started and
    // ended list without entries, not the empty value recorded above for no ids.
    if (text == u"0") {
      continue;
    }
    bool ok = true;
    const unsigned long dbid = to_ulong(from_om_text(text), ok);
    // The limit has to be tested before the cast to int: 2147483648 can be a valid unsigned long
    // but is one more than INT_MAX. Such an id, like text that is not a number, raises an internal
    // error and is not skipped.
    if (!ok || dbid > INT_MAX) {
      raise_internal_error(utext("Error converting string to dbid"), nullptr);
    }
    responses.record_resource(kKindQuery, static_cast<int>(dbid), 0, 0, 0);
  }
  responses.end_list_property_values();
}

// Lists just the two top folders, personal before public, without going into them;
// write_repo_queryfolder_members is the one that walks the trees.
void UserDbProps::write_query_folder_items(FetchPropResponses& responses,
                                           const ZRSmartPtr<ZRSession>& session) {
  // The process lock is taken before the workspace is touched and stays held until the function
  // returns, so the folder lookups and the list are made under one hold.
  Kesh::CriticalSection hold(process_lock());
  ZRSmartPtr<ZRWorkSpaceMgr> workspace = session->GetWorkSpace();
  responses.start_list_property_values(kAnyResource);
  // A user without a personal folder, or a database without a public one, has no entry for it.
  for (const ZRSmartPtr<ZRFolder>& folder : {workspace->GetPersonalFolder(), workspace->GetPublicFolder()}) {
    // Both folders were fetched when the loop's list was built, so a null one is passed over here
    // and does not stop the other from being recorded.
    if (folder.get() != nullptr) {
      responses.record_resource(kKindQueryFolder, folder->GetReal()->GetDbId(), 0, 0, 0);
    }
  }
  responses.end_list_property_values();
}

// Writes the personal and public trees into one flat list, each folder ahead of its contents. One
// try block covers both trees: a refusal for the public folder ends the walk but keeps the entries
// already recorded, while other core exceptions are raised as internal errors.
void UserDbProps::write_repo_queryfolder_members(FetchPropResponses& responses) {
  Kesh::CriticalSection hold(process_lock());
  AdSessionPtr ad_session = login_session()->ad_session();
  responses.start_list_property_values(kAnyResource);
  try {
    // The personal tree, then the public one; a missing top folder has no tree.
    for (int folder_type : {2, 1}) {
      AdBucketPtr top = GetTopWorkspaceFolder(ad_session, folder_type, 1);
      if (top) {
        write_bucket_tree(responses, top);
      }
    }
  } catch (const PaMsgException& e) {
    // An exception may carry no messages, so the count is checked before First() is called; its id
    // then counts as -1. Only the first message decides whether the exception is ignored.
    const PaMessage* first = e.GetExcpMsg().GetCount() > 0 ? e.GetExcpMsg().First() : nullptr;
    const int id = first != nullptr ? first->GetID() : -1;
    if (id != zr_msg::kPermDeniedPublicFolderAdmin) {
      raise_internal_from_core_exception(e, zrrpc_catalogue, MSG_INTERNAL_ERROR, Kesh::UMessage::Arg::nil);
    }
    server_trace(
        1, "Ignoring Exception: GetTopWorkspaceFolder PUBLIC_FOLDER PERM_DENIED_PUBLIC_FOLDER_ADMIN: %s",
        utf8_text(from_om_text(first->GetText())).c_str());
  }
  // Reached after an ignored refusal as well, so the list started above is closed and holds
  // whatever was recorded up to then.
  responses.end_list_property_values();
}

// Builds one XML element, named by the requested property id, with a child for each text of the
// product information. The object model version is the exception: its two numbers become
// attributes of a single child, so version 7.1 is major 7 and minor 1.
void UserDbProps::write_product_info(FetchPropResponses& responses, const ZRSmartPtr<ZRProductInfo>& info,
                                     int prop_id) {
  Elem root(static_cast<T::Id>(prop_id));
  // Pairs each tag with the getter that supplies its text. The rows give the order of the
  // children, and these come ahead of the object model version; a new text placed here therefore
  // moves the later elements down.
  const struct {
    T::Id tag;
    std::u16string (ZRProductInfo::*value)() const;
  } texts_before[] = {
      {T::TEAM_BUILD_NUMBER, &ZRProductInfo::GetBuildNumber},
      {T::TEAM_COMPANY_EMAIL_ADDRESS, &ZRProductInfo::GetCompanyEmailAddress},
      {T::TEAM_COMPANY_FULL_NAME, &ZRProductInfo::GetCompanyFullName},
      {T::TEAM_COMPANY_NAME, &ZRProductInfo::GetCompanyName},
      {T::TEAM_COMPANY_WEB_ADDRESS, &ZRProductInfo::GetCompanyWebAddress},
      {T::ZR_DEFAULT_DBSET_NAME, &ZRProductInfo::GetDefaultDbSetName},
      {T::TEAM_FULL_PRODUCT_VERSION, &ZRProductInfo::GetFullProductVersion},
  };
  for (const auto& text : texts_before) {
    root.add_elem(text.tag, from_om_text((info.get()->*text.value)()), true);
  }
  Elem& version = root.add_elem(T::ZR_OBJ_MODEL_VERSION);
  version.add_attr(T::ZR_OBJ_MODEL_VERSION_MAJOR, static_cast<long>(info->GetObjectModelVersionMajor()));
  version.add_attr(T::ZR_OBJ_MODEL_VERSION_MINOR, static_cast<long>(info->GetObjectModelVersionMinor()));
  root.add_elem(T::TEAM_PATCH_VERSION, from_om_text(info->GetPatchVersion()), true);
  root.add_elem(T::TEAM_PRODUCT_VERSION, from_om_text(info->GetProductVersion()), true);
  root.add_elem(T::TEAM_STAGE_LABEL, from_om_text(info->GetStageLabel()), true);
  // The document is made from the finished root, so children have to be added before this.
  responses.record_xml(XmlDoc(root));
}

void UserDbProps::put_prop(BasePropValue* value) {
  const int prop_id = value->prop_id();
  // Removal is settled before the property is looked at further, so none of the put handlers below
  // sees a remove. The reason tells a known property that cannot be removed from one the provider
  // does not support.
  if (value->is_remove()) {
    raise_reason(supports_prop(prop_id) ? kReasonRemoveRefused : REASON_UNSUPPORTED_PROPERTY);
  }
  ZRSmartPtr<ZRSession> session = login_session()->session();
  if (prop_id >= kFirstDynamicId) {
    put_dynamic_prop(value, session);
    return;
  }
  switch (prop_id) {
    case T::ZR_IS_RESTRICTED_USER: put_restricted_user(value, session); break;
    case T::CTG_MAIL_NOTIFICATION_SETTINGS: put_mail_settings(value); break;
    default: PropsResource::put_prop(value);
  }
}

// Sets the flag through one interface and clears it through another, and reports a refusal by
// either in the same way. The value is read before the try block, so a value of the wrong kind
// keeps its own error.
void UserDbProps::put_restricted_user(BasePropValue* value, const ZRSmartPtr<ZRSession>& session) {
  const bool restricted = flag_of(value);
  bool done = false;
  try {
    // The two calls signal success in opposite ways: setting succeeds with a nonzero result,
    // clearing with zero. A result of 0 thus means failure in the first branch and success in the
    // second, and done brings them to one meaning.
    done = restricted ? session->SetRestrictedUser() != 0
                      : login_session()->ad_session()->SetRestrictedUser(0) == 0;
  } catch (const ZRException& e) {
    raise_internal_error(message_with_text(MSG_RESTRICT_FAILED, core_exception_text(e)));
  } catch (const PaMsgException& e) {
    raise_internal_from_core_exception(e, zrrpc_catalogue, MSG_UNRESTRICT_FAILED, Kesh::UMessage::Arg::nil);
  }
  // Covers a call that returned a failure result without throwing. The message shows the wanted
  // state as 1 or 0, and the exception is marked for logging at information level.
  if (!done) {
    throw Kesh::TAVException(REASON_BAD_REQUEST,
                             Kesh::UMessage(zrrpc_catalogue, MSG_RESTRICTED_NOT_SET,
                                            Kesh::UMessage::Arg(static_cast<int>(restricted))),
                             nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
  }
}

void UserDbProps::put_mail_settings(BasePropValue* value) {
  std::vector<std::u16string> settings;
  // An empty value does not skip the change: it hands over an empty list of settings. Otherwise
  // the value must be a list of strings, which checked_cast verifies.
  if (!value->is_empty()) {
    for (const Kesh::UString& setting :
         checked_cast<ListPropValue<Kesh::UString>>(value, "ListPropValue<UString>")->values()) {
      settings.push_back(om_text(setting));
    }
  }
  ZRSmartPtr<ZRMailMsg> mail = ZRMailMsg::Build(login_session()->ad_session());
  const int done = mail->SetMailNotificationSettings(settings);
  // The mail object is released before the result is tested, because raise_reason leaves the
  // function. A result of 0 means the settings were not changed.
  ZRMailMsg::Unbuild(mail);
  if (done == 0) {
    raise_reason(REASON_BAD_REQUEST, Kesh::UMessage(zrrpc_catalogue, MSG_MAIL_NOT_CHANGED));
  }
}

void UserDbProps::put_dynamic_prop(BasePropValue* value, const ZRSmartPtr<ZRSession>& session) {
  const int prop_id = value->prop_id();
  switch (dynamic_prop_namespace(prop_id)) {
    case T::NS_PREF: put_preference(value, session); break;
    case T::NS_NAMEDVAL: {
      const std::u16string name = om_text(dynamic_prop_name(prop_id));
      // A named value without a name ends the put quietly, before the value is read or the session
      // is called.
      if (name.empty()) {
        break;
      }
      const std::u16string text = text_of(value);
      try {
        session->SetNameValue(name, text);
      } catch (const ZRException& e) {
        raise_internal_error(message_with_text(MSG_NAMED_VALUE_NOT_SET, core_exception_text(e)));
      }
      break;
    }
    default: break;
  }
}

// Stores, replaces or deletes one preference bucket, writing only when something changes. With "a"
// stored, putting "a" does nothing, putting "b" replaces it and putting empty text deletes the
// bucket; with nothing stored, putting "b" creates it.
void UserDbProps::put_preference(BasePropValue* value, const ZRSmartPtr<ZRSession>& session) {
  int number = 0;
  // Besides the stored text, this call fills in number, which the bucket lookup and the final
  // write below depend on.
  const std::u16string current = preference_value(value->prop_id(), session, number);
  const std::u16string text = text_of(value);
  if (current.empty() && text.empty()) {
    return;
  }
  AdSessionPtr ad_session = login_session()->ad_session();
  AdBucketPtr bucket =
      AdBucketMgr(ad_session).GetUserPrefereceBucket(nullptr, ad_session->GetSessionUserId(), number);
  // IsModified compares the bucket with the new text, and 0 means they agree. This must come
  // before the deletion and the write, or an unchanged preference would be written again.
  if (bucket && bucket->IsModified(text) == 0) {
    return;
  }
  // Empty text is kept as the absence of a bucket and is not stored, which matches reading, where
  // both appear as an empty value. Without a bucket there is nothing to delete.
  if (text.empty()) {
    if (bucket) {
      AdBucketMgr(ad_session).DeleteBucket(bucket);
    }
    return;
  }
  try {
    session->GetWorkSpace()->SetUserPreferenceBucket(0, number, text);
  } catch (const ZRException& e) {
    raise_internal_error(message_with_text(MSG_PREFERENCE_NOT_SET, core_exception_text(e)));
  }
}

std::string UserDbProps::describe() const {
  // The description may be null here, and NULL is then printed for both the object and the name.
  const bool held = description_.get() != nullptr;
  return "UserDbProps: (zrobj:" +
         (held ? describe_object("ZRDatabaseDesc", description_.get()) : std::string("NULL")) +
         " :: name:" + (held ? om_utf8(description_->GetDatabaseName()) : std::string("NULL")) + ")";
}

const std::set<int>& UserDbProps::supported_props() const {
  // Built on the first call and shared by all providers of this kind. The list is kept by hand
  // beside the switch in fetch_prop, so a new case there does not appear here by itself; dynamic
  // ids have no entries of their own in it.
  static const std::set<int> props = with_base_props({T::ZR_ALL_GROUPS,
                                                      T::ZR_EVERYONE_GROUP_NAME,
                                                      T::ZR_INDEXED_RECORD_TYPES,
                                                      T::CTG_IS_FARSYNC_ACTIVATED,
                                                      T::ZR_IS_OPLOG_ENABLED,
                                                      T::CTG_IS_DEMVARA_ENABLED,
                                                      T::ZR_LDAP_PROPERTY,
                                                      T::ZR_LOCAL_REPLICA,
                                                      T::CTG_MAIL_NOTIFICATION_SETTINGS,
                                                      T::ZR_MAX_COMPATIBLE_FEATURE_LEVEL,
                                                      T::ZR_MIN_COMPATIBLE_FEATURE_LEVEL,
                                                      T::ZR_OPLOG_RANGE,
                                                      T::CTG_CONNECT_OPTIONS,
                                                      T::CTG_CURRENT_USER,
                                                      T::CTG_DEFAULT_RECORD_TYPE,
                                                      T::CTG_DYNAMIC_CHOICE_LISTS,
                                                      T::CTG_DATABASE_FEATURE_LEVEL,
                                                      T::CTG_PERSONAL_FOLDER,
                                                      T::CTG_PUBLIC_FOLDER,
                                                      T::CTG_QUERY_FOLDER_ITEMS,
                                                      T::CTG_RECORD_TYPE_SET,
                                                      T::CTG_REPO_QUERYFOLDER_MEMBER_SET,
                                                      T::CTG_SCHEMA_REV,
                                                      T::CTG_SERVER,
                                                      T::CTG_STARTUP_QUERIES,
                                                      T::CTG_VENDOR,
                                                      T::TEAM_PRODUCT_INFO,
                                                      T::TEAM_COMMENT,
                                                      T::CTG_COMMENT,
                                                      T::CTG_DESCRIPTION});
  return props;
}

}  // namespace ZrRpc

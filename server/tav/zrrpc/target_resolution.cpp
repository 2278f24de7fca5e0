// Resolution of target references to the change-request object model's objects, in the request's session.
#include "server/tav/zrrpc/target_resource_arg.h"

#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

// Turns a reference held as names, database ids or a state handle into the object it points to.
// Each typed resolver refuses a reference of another type, answers from its own cache if it can,
// and only then asks for a session or login. It next records the database set and database as
// context, so that failures can name them, and then does the lookup. A result is cached only once
// it has been found, so a failed reference can be tried again.
constexpr int MSG_CANNOT_GET_LIST_DEFS = 73;
constexpr int MSG_RECORD_NOT_FOUND = 75;
constexpr int MSG_FIELD_DEF_NOT_FOUND = 76;
constexpr int MSG_ACTION_DEF_NOT_FOUND = 78;
constexpr int MSG_FORM_DEF_NOT_FOUND = 79;
constexpr int MSG_HOOK_DEF_NOT_FOUND = 80;
constexpr int MSG_LIST_DEF_NOT_FOUND = 81;
constexpr int MSG_QUERY_NOT_FOUND = 77;
constexpr int MSG_RECORD_TYPE_NOT_FOUND = 82;
constexpr int MSG_ATTACHMENT_FOLDER_NOT_FOUND = 83;
constexpr int MSG_ATTACHMENT_NOT_FOUND = 84;
constexpr int MSG_INSUFFICIENT_PRIVILEGE = 92;
constexpr int MSG_CURRENT_USER_NOT_FOUND = 106;
constexpr int MSG_NOT_CURRENT_USER = 107;
constexpr int MSG_USER_NOT_FOUND = 117;
constexpr int MSG_GROUP_NOT_FOUND = 118;
constexpr int MSG_REPLICA_NOT_FOUND = 130;

constexpr int REASON_INSUFFICIENT_PRIVILEGE = 37;
// The object model's message id for a user who may not see records of a type.
constexpr int OM_MISSING_PRIVILEGES = 14137;
// The object model's message for a public folder the user may not open for administration.
constexpr int OM_PERM_DENIED_PUBLIC_FOLDER_ADMIN = 13585;

constexpr int kPublicFolder = 1;
constexpr int kPersonalFolder = 2;
constexpr int kOpenForAdministration = 1;
// The bucket type of a workspace item deleted and awaiting purge.
constexpr unsigned kPurgedBucketType = 1024;

[[noreturn]] void raise_internal(const char* text) { throw ZRInternalErrorException(utext(text), nullptr); }

Kesh::UMessage message_with_text(int index, const Kesh::UString& text) {
  return Kesh::UMessage(zrrpc_catalogue, index, Kesh::UMessage::Arg(text), Kesh::UMessage::Arg::nil);
}

Kesh::UString exception_text(const PaMsgException& e) { return from_om_text(e.GetMessageText()); }

// Object model exceptions are told apart by the id of their first message. One without messages
// gives 0, which matches neither 14137 nor 13585 and so falls to the caller's general handling.
int first_message_id(const PaMsgException& e) {
  const PaMessage* first = e.GetExcpMsg().First();
  return first != nullptr ? first->GetID() : 0;
}

// The first entry of a definition set whose database id is `id`.
template <class Def>
const Def* by_dbid(const std::vector<const Def*>& defs, unsigned id) {
  // Null entries are stepped over. The reference holds ids unsigned while the object model returns
  // int, hence the cast. Callers turn a null result into their own not-found error.
  for (const Def* def : defs) {
    if (def != nullptr && def->GetDbId() == static_cast<int>(id)) {
      return def;
    }
  }
  return nullptr;
}

}  // namespace

// The typed resolvers call this before they look at their cache or session, so a reference of the
// wrong type is refused whatever else is passed.
void TargetResourceArg::check_type(bool right_type, const char* text) const {
  if (!right_type) {
    raise_internal(text);
  }
}

// Called after the cache check, which lets a resolved reference be asked again without a session.
// It must come before note_context, which dereferences the session unchecked.
void TargetResourceArg::check_session(const AdSessionPtr& session, const char* object) const {
  if (!session) {
    raise_internal((std::string("need AdSession pointer to get ") + object + " pointer").c_str());
  }
}

void TargetResourceArg::raise_not_found(int message) const {
  throw ZRNotFoundException(this, Kesh::UMessage(zrrpc_catalogue, message));
}

// The selector includes the context, so note_context must have run before this is raised. An
// unknown field Nope of Defect then reads "zr.field:Defect/Nope@SAMPL/DEFCT".
void TargetResourceArg::raise_not_found_with_selector(int message) const {
  throw ZRNotFoundException(this, message_with_text(message, selector()));
}

// The database name stays empty if the session has no database description; the set name is
// recorded either way.
void TargetResourceArg::note_context(const AdSessionPtr& session) {
  Kesh::UString database;
  AdDatabaseDescPtr description = session->GetSessionDatabase();
  if (description) {
    database = from_om_text(description->GetDatabaseName());
  }
  set_context(from_om_text(session->GetSessionDbSetName()), database);
}

// Finds the record type or family given by slot 0. An unknown name comes back as null and gets the
// plain not-found message, while a failed id lookup throws and has its text wrapped: the tests see
// TXLSV0786E for the name Nothing and TXLSV1094E for the id 999999. A state handle matches no
// branch, leaves def null and ends as not found.
const AdEntityDef* TargetResourceArg::locate_entity_def(const AdSessionPtr& session) {
  const AdEntityDef* def = nullptr;
  if (kind_ == MK_BY_NAMES) {
    def = LookupEntityDefOrFamily(session, om_text(names_[0]));
  } else if (kind_ == MK_BY_DBIDS) {
    try {
      def = GetEntityDefOrFamilyById(session, static_cast<int>(ids_[0]));
    } catch (const PaMsgException& e) {
      throw ZRNotFoundException(this, message_with_text(MSG_NOT_FOUND, exception_text(e)));
    }
  } else if (kind_ == MK_NOT_MARSHALLED) {
    raise_internal("need marshalling data to get AdEntityDef pointer");
  }
  if (def == nullptr) {
    raise_not_found(MSG_RECORD_TYPE_NOT_FOUND);
  }
  cached_entity_def_ = def;
  return def;
}

const AdEntityDef* TargetResourceArg::definition_owner(const AdSessionPtr& session) {
  // A definition is never held by handle: such a reference looks nothing up and is simply not found.
  return kind_ == MK_BY_STATE_HANDLE ? nullptr : locate_entity_def(session);
}

// Checks no resource type, so references to records, fields and the like can be asked for their
// record type. It relies on locate_entity_def filling the member as a side effect.
const AdEntityDef* TargetResourceArg::cached_entity_def(const AdSessionPtr& session) {
  if (cached_entity_def_ == nullptr) {
    check_session(session, "AdEntityDef");
    note_context(session);
    locate_entity_def(session);
  }
  return cached_entity_def_;
}

// Looks nothing up: the answer is empty until the record type has been located, and stays empty
// when that type is not a family.
Kesh::UString TargetResourceArg::family_name() const {
  if (cached_entity_def_ != nullptr && cached_entity_def_->IsFamily()) {
    return from_om_text(cached_entity_def_->GetName());
  }
  return Kesh::UString();
}

ZRSmartPtr<ZREntityDef> TargetResourceArg::entity_def(const AdSessionPtr& session) {
  check_type(type_ == RT_RECTYPE, "type not RECTYPE");
  if (entity_def_ != nullptr) {
    return entity_def_;
  }
  check_session(session, "AdEntityDef");
  note_context(session);
  entity_def_ = ZREntityDef::Build(locate_entity_def(session));
  return entity_def_;
}

// Returns the record or throws, never an empty pointer. By handle it takes the record held in the
// state item; otherwise slot 0 gives the record type and slot 1 the record. Context and caching
// are left to the callers.
AdEntityPtr TargetResourceArg::locate_entity(const AdSessionPtr& session) {
  if (kind_ == MK_BY_STATE_HANDLE) {
    StateItemPtr item = state_item();
    const AdEntityPtr& held = checked_cast<RecordStateItem>(item.get(), "RecordStateItem")->entity();
    if (!held) {
      raise_not_found(MSG_RECORD_NOT_FOUND);
    }
    return held;
  }
  const AdEntityDef* def = locate_entity_def(session);
  std::vector<const AdEntityDef*> candidates;
  // A family's members are tried in their listed order and the first hit wins. AllIssues with
  // DEFCT00000004, for instance, is found in the second member, Incident.
  if (def->IsFamily()) {
    candidates = def->GetFamilyMembers();
  } else {
    candidates.push_back(def);
  }
  AdEntityPtr entity;
  for (const AdEntityDef* candidate : candidates) {
    try {
      if (kind_ == MK_BY_NAMES) {
        entity = GetEntity(session, candidate, om_text(names_[1]));
      } else if (kind_ == MK_BY_DBIDS) {
        entity = GetEntityById(session, candidate, static_cast<int>(ids_[1]));
      }
    } catch (const PaMsgException& e) {
      // A privilege refusal ends the search at once with its own reason. Bob asking for an
      // Incident therefore gets reason 37 and not the 53 of a missing record.
      if (first_message_id(e) == OM_MISSING_PRIVILEGES) {
        raise_reason(REASON_INSUFFICIENT_PRIVILEGE,
                     message_with_text(MSG_INSUFFICIENT_PRIVILEGE, exception_text(e)));
      }
      // A store that failed underneath (its database unreachable) says nothing of whether the record
      // exists: its failure is the answer, never "not found".
      if (first_message_id(e) == zr_msg::kStoreFailure) {
        throw ZRInternalErrorException(exception_text(e), nullptr);
      }
      // Other failures count as a miss in this member, so the next one is tried; if none has the
      // record, the check after the loop reports it.
      entity.reset();
    }
    if (entity) {
      break;
    }
  }
  if (!entity) {
    raise_not_found(MSG_RECORD_NOT_FOUND);
  }
  return entity;
}

AdEntityPtr TargetResourceArg::record(const AdSessionPtr& session) {
  check_type(type_ == RT_RECORD, "type not RECORD");
  if (record_) {
    return record_;
  }
  check_session(session, "AdEntity");
  note_context(session);
  record_ = locate_entity(session);
  return record_;
}

// Calls locate_entity_def directly, not definition_owner as the action, form and hook resolvers
// do. A field reference by state handle thus fails with the record type message before a field is
// searched.
const AdFieldDef* TargetResourceArg::field_def(const AdSessionPtr& session) {
  check_type(type_ == RT_FIELDDEF, "type not FIELDDEF");
  if (field_def_ != nullptr) {
    return field_def_;
  }
  check_session(session, "AdFieldDef");
  note_context(session);
  const AdEntityDef* def = locate_entity_def(session);
  const AdFieldDef* found = nullptr;
  if (kind_ == MK_BY_NAMES) {
    found = def->LookupFieldDef(om_text(names_[1]));
  } else if (kind_ == MK_BY_DBIDS) {
    found = by_dbid(def->GetFieldDefs(), ids_[1]);
  }
  if (found == nullptr) {
    raise_not_found_with_selector(MSG_FIELD_DEF_NOT_FOUND);
  }
  field_def_ = found;
  return found;
}

// A reference by handle gets a null owner, skips both lookups and fails with the action message.
// An unknown record type fails earlier, in locate_entity_def, with the record type message.
const AdActionDef* TargetResourceArg::action_def(const AdSessionPtr& session) {
  check_type(type_ == RT_ACTION, "type not ACTION");
  if (action_def_ != nullptr) {
    return action_def_;
  }
  check_session(session, "AdActionDef");
  note_context(session);
  const AdEntityDef* def = definition_owner(session);
  const AdActionDef* found = nullptr;
  if (def != nullptr && kind_ == MK_BY_NAMES) {
    found = def->LookupActionDef(om_text(names_[1]));
  } else if (def != nullptr && kind_ == MK_BY_DBIDS) {
    found = by_dbid(def->GetActionDefs(), ids_[1]);
  }
  if (found == nullptr) {
    raise_not_found(MSG_ACTION_DEF_NOT_FOUND);
  }
  action_def_ = found;
  return found;
}

const AdFormDef* TargetResourceArg::form_def(const AdSessionPtr& session) {
  check_type(type_ == RT_FORM, "type not FORM");
  if (form_def_ != nullptr) {
    return form_def_;
  }
  check_session(session, "AdFormDef");
  note_context(session);
  const AdEntityDef* def = definition_owner(session);
  const AdFormDef* found = nullptr;
  if (def != nullptr && kind_ == MK_BY_NAMES) {
    found = def->LookupFormDef(om_text(names_[1]));
  } else if (def != nullptr && kind_ == MK_BY_DBIDS) {
    found = by_dbid(def->GetFormDefs(), ids_[1]);
  }
  if (found == nullptr) {
    raise_not_found(MSG_FORM_DEF_NOT_FOUND);
  }
  form_def_ = found;
  return found;
}

const AdHookDef* TargetResourceArg::hook_def(const AdSessionPtr& session) {
  check_type(type_ == RT_HOOK, "type not HOOK");
  if (hook_def_ != nullptr) {
    return hook_def_;
  }
  check_session(session, "AdHookDef");
  note_context(session);
  const AdEntityDef* def = definition_owner(session);
  const AdHookDef* found = nullptr;
  if (def != nullptr && kind_ == MK_BY_NAMES) {
    found = def->LookupHookDef(om_text(names_[1]));
  } else if (def != nullptr && kind_ == MK_BY_DBIDS) {
    found = by_dbid(def->GetHookDefs(), ids_[1]);
  } else {
    // Only a handle gets here, since definition_owner throws for a missing locator or an unknown
    // record type. Hooks answer it with an internal reason code, where actions and forms answer
    // not found.
    raise_reason(REASON_INTERNAL_ERROR, Kesh::UMessage());
  }
  if (found == nullptr) {
    raise_not_found(MSG_HOOK_DEF_NOT_FOUND);
  }
  hook_def_ = found;
  return found;
}

// Lists are looked up in the session and not under a record type, so slot 0 is ignored and slot 1
// holds the name or id.
const AdListDef* TargetResourceArg::list_def(const AdSessionPtr& session) {
  check_type(type_ == RT_DYNAMIC_LIST, "type not DYNAMIC_LIST");
  if (list_def_ != nullptr) {
    return list_def_;
  }
  check_session(session, "AdListDefPtr");
  note_context(session);
  const AdListDef* found = nullptr;
  if (kind_ == MK_BY_NAMES) {
    found = LookupListDef(session, om_text(names_[1]));
  } else if (kind_ == MK_BY_DBIDS) {
    std::vector<const AdListDef*> lists;
    // Failing to read the definitions says nothing about the list asked for, so it becomes an
    // internal error and not a not-found error.
    try {
      lists = GetListDefs(session);
    } catch (const PaMsgException& e) {
      throw ZRInternalErrorException(message_with_text(MSG_CANNOT_GET_LIST_DEFS, exception_text(e)));
    }
    found = by_dbid(lists, ids_[1]);
  }
  if (found == nullptr) {
    raise_not_found(MSG_LIST_DEF_NOT_FOUND);
  }
  list_def_ = found;
  return found;
}

// Returns the item whose id is in slot 1, or an empty pointer if it awaits purge. An id that
// GetBucket rejects throws not found from here with the object model's text, while the empty
// result is reported by the caller with the selector.
AdBucketPtr TargetResourceArg::locate_bucket_by_id(const AdSessionPtr& session) const {
  const int id = static_cast<int>(ids_[1]);
  // The two top folders are looked at first: their ids are known without a search of the workspace.
  for (int folder_type : {kPublicFolder, kPersonalFolder}) {
    AdBucketPtr top;
    try {
      top = GetTopWorkspaceFolder(session, folder_type, kOpenForAdministration);
    } catch (const PaMsgException& e) {
      // Only this refusal of the public folder is tolerated, because the item may still be
      // reachable by id. For Nora the refusal is traced, top stays empty, the personal folder is
      // tried, and All Defects is then found through GetBucket. The same message id for the
      // personal folder would end the request.
      if (folder_type != kPublicFolder || first_message_id(e) != OM_PERM_DENIED_PUBLIC_FOLDER_ADMIN) {
        throw ZRInternalErrorException(exception_text(e), nullptr);
      }
      server_trace(
          1, "Ignoring Exception: GetTopWorkspaceFolder PUBLIC_FOLDER PERM_DENIED_PUBLIC_FOLDER_ADMIN: %s",
          utf8_text(exception_text(e)).c_str());
    }
    if (top && top->GetDbId() == id) {
      return top;
    }
  }
  AdBucketPtr found;
  try {
    found = session->GetWorkspaceMgr()->GetBucket(id);
  } catch (const PaMsgException& e) {
    throw ZRNotFoundException(this, message_with_text(MSG_NOT_FOUND, exception_text(e)));
  }
  // GetBucket can still return items of type 1024; dropping them here makes a deleted item look
  // absent to the caller.
  if (found && found->GetType() == kPurgedBucketType) {
    found.reset();
  }
  return found;
}

AdBucketPtr TargetResourceArg::bucket(const AdSessionPtr& session) {
  // One resolver serves a range of types, so the values from query to report format must stay
  // adjacent in the enumeration. The tests pass 36 to 39.
  check_type(type_ >= RT_QUERY && type_ <= RT_REPORT_FORMAT, "type not QUERY");
  if (bucket_) {
    return bucket_;
  }
  check_session(session, "AdBucket");
  note_context(session);
  AdBucketPtr found;
  if (kind_ == MK_BY_NAMES) {
    find_bucket_by_path(session, names_[1], found);
  } else if (kind_ == MK_BY_DBIDS) {
    found = locate_bucket_by_id(session);
  }
  if (!found) {
    raise_not_found_with_selector(MSG_QUERY_NOT_FOUND);
  }
  bucket_ = found;
  return found;
}

// The answer comes from the session; the reference serves as a check, as a name or id in it must
// match the session's user. With another kind of locator nothing is compared.
TargetResourceArg::CurrentUser TargetResourceArg::current_user(const AdSessionPtr& session) {
  check_type(type_ == RT_CURRENT_USER, "type not CURRENT_USER");
  if (has_current_user_) {
    return CurrentUser{current_user_login_, current_user_id_};
  }
  if (!session) {
    raise_internal("need AdSession pointer to get user information");
  }
  note_context(session);
  const Kesh::UString login = from_om_text(session->GetSessionUserLoginName());
  const int id = session->GetSessionUserId();
  // Tested before the empty login, so a reference naming a user in a session without a login name
  // fails as not the current user, rather than as not found.
  if ((kind_ == MK_BY_NAMES && names_[1] != login) ||
      (kind_ == MK_BY_DBIDS && static_cast<int>(ids_[1]) != id)) {
    throw ZRInternalErrorException(Kesh::UMessage(zrrpc_catalogue, MSG_NOT_CURRENT_USER));
  }
  if (login.empty()) {
    raise_not_found(MSG_CURRENT_USER_NOT_FOUND);
  }
  has_current_user_ = true;
  current_user_login_ = login;
  current_user_id_ = id;
  return CurrentUser{login, id};
}

// Reached only when the cache is empty, so a resolved user, group or replica can be asked again
// with a null login.
LoginSession& TargetResourceArg::checked_login(LoginSession* login, const char* what) {
  if (login == nullptr) {
    raise_internal((std::string("Need a Login Session to get ") + what + " information").c_str());
  }
  return *login;
}

// For an administrative login the database name is left empty and only the set name is recorded;
// without an admin session both are empty.
void TargetResourceArg::note_login_context(LoginSession& login) {
  if (!login.is_admin_login()) {
    note_context(login.ad_session());
    return;
  }
  AdSessionPtr admin = login.admin_ad_session();
  set_context(admin ? from_om_text(admin->GetSessionDbSetName()) : Kesh::UString(), Kesh::UString());
}

const AdReplica* TargetResourceArg::replica(LoginSession* login) {
  check_type(type_ == RT_REPLICA, "type not a ZR REPLICA");
  if (replica_ != nullptr) {
    return replica_;
  }
  LoginSession& session = checked_login(login, "replica");
  note_login_context(session);
  // Without this test a missing locator would pass both branches below and be reported as an
  // unknown replica.
  if (kind_ == MK_NOT_MARSHALLED) {
    raise_internal("need marshalling data to get AdReplica pointer");
  }
  const AdReplica* found = nullptr;
  try {
    AdSessionPtr admin = session.admin_ad_session();
    if (admin && kind_ == MK_BY_NAMES) {
      found = admin->LookupReplicaByName(om_text(names_[1]), 0, 0);
    } else if (admin && kind_ == MK_BY_DBIDS) {
      found = admin->LookupReplicaByDbId(static_cast<int>(ids_[1]), 0, 0);
    }
  } catch (const PaMsgException& e) {
    throw ZRNotFoundException(this, message_with_text(MSG_NOT_FOUND, exception_text(e)));
  }
  if (found == nullptr) {
    raise_not_found(MSG_REPLICA_NOT_FOUND);
  }
  replica_ = found;
  return found;
}

ZRSmartPtr<ZRUser> TargetResourceArg::user(LoginSession* login) {
  check_type(type_ == RT_USER, "type not USER");
  if (user_ != nullptr) {
    return user_;
  }
  LoginSession& session = checked_login(login, "user");
  note_login_context(session);
  if (kind_ == MK_NOT_MARSHALLED) {
    raise_internal("need marshalling data to get ZRUser pointer");
  }
  ZRSmartPtr<ZRUser> found;
  try {
    ZRSmartPtr<ZRAdminSession> admin = session.admin_session();
    if (kind_ == MK_BY_NAMES) {
      found = admin->GetUser(om_text(names_[1]));
    } else if (kind_ == MK_BY_DBIDS) {
      // GetUser takes a login name, so an id is first translated through the master user that has
      // it. An id without a master user leaves found null and ends as user not found. Groups take
      // the same detour through the master group's name.
      AdMasterUserPtr master = admin->GetReal()->LookupMasterUser(static_cast<int>(ids_[1]));
      if (master) {
        found = admin->GetUser(master->GetLoginName());
      }
    }
  } catch (const PaMsgException& e) {
    throw ZRNotFoundException(this, message_with_text(MSG_NOT_FOUND, exception_text(e)));
  }
  if (found == nullptr) {
    raise_not_found(MSG_USER_NOT_FOUND);
  }
  user_ = found;
  return found;
}

ZRSmartPtr<ZRGroup> TargetResourceArg::group(LoginSession* login) {
  check_type(type_ == RT_GROUP, "type not GROUP");
  if (group_ != nullptr) {
    return group_;
  }
  LoginSession& session = checked_login(login, "group");
  note_login_context(session);
  if (kind_ == MK_NOT_MARSHALLED) {
    raise_internal("need marshalling data to get ZRGroup pointer");
  }
  ZRSmartPtr<ZRGroup> found;
  try {
    ZRSmartPtr<ZRAdminSession> admin = session.admin_session();
    if (kind_ == MK_BY_NAMES) {
      found = admin->GetGroup(om_text(names_[1]));
    } else if (kind_ == MK_BY_DBIDS) {
      AdMasterGroupPtr master = admin->GetReal()->LookupMasterGroup(static_cast<int>(ids_[1]));
      if (master) {
        found = admin->GetGroup(master->GetName());
      }
    }
  } catch (const PaMsgException& e) {
    throw ZRNotFoundException(this, message_with_text(MSG_NOT_FOUND, exception_text(e)));
  }
  if (found == nullptr) {
    raise_not_found(MSG_GROUP_NOT_FOUND);
  }
  group_ = found;
  return found;
}

// Takes no name or id from the reference: it resolves to the database called MASTR, whose absence
// is an internal error rather than not found.
ZRSmartPtr<ZRDatabase> TargetResourceArg::database(const ZRSmartPtr<ZRAdminSession>& admin) {
  check_type(type_ == RT_DBSET, "type not DBSET");
  if (database_ != nullptr) {
    return database_;
  }
  if (admin == nullptr) {
    raise_internal("need AdSession pointer to get ZRDatabase pointer");
  }
  ZRSmartPtr<ZRDatabase> master = admin->GetDatabase(u"MASTR");
  if (master == nullptr) {
    raise_internal("no master database");
  }
  set_context(from_om_text(master->GetDatabaseName()), Kesh::UString());
  database_ = master;
  return master;
}

ZRSmartPtr<ZRDatabaseDesc> TargetResourceArg::database_desc(const ZRSmartPtr<ZRSession>& session) {
  check_type(type_ == RT_USERDB, "type not USERDB");
  if (database_desc_ != nullptr) {
    return database_desc_;
  }
  if (session == nullptr) {
    raise_internal("need AdSession pointer to get ZRDatabaseDesc pointer");
  }
  ZRSmartPtr<ZRDatabaseDesc> description = session->GetSessionDatabase();
  if (description == nullptr) {
    raise_internal("no session database");
  }
  set_context(from_om_text(description->GetDatabaseSetName()), from_om_text(description->GetDatabaseName()));
  database_desc_ = description;
  return description;
}

// Slot 2 picks the field; slots 0 and 1 pick the record unless a state item holds it. A new folder
// is built on each call: attachment_folder caches it, while attachment uses it once and drops it.
std::unique_ptr<AttachmentFolder> TargetResourceArg::locate_attachment_folder(const AdSessionPtr& session) {
  AdEntityPtr entity;
  int lookup_kind = kind_;
  if (kind_ == MK_BY_STATE_HANDLE) {
    // A folder by handle is a field of a record being edited; the auxiliary kind says how [2] names it.
    entity = checked_cast<RecordStateItem>(state_item().get(), "RecordStateItem")->entity();
    // kind_ says only that the record is held by handle, so the field needs a kind of its own. The
    // entity may be empty on this path and then ends as folder not found.
    lookup_kind = aux_kind();
  } else {
    entity = locate_entity(session);
  }
  Kesh::UString field_name;
  int field_id = 0;
  const AdEntityDef* def = entity ? entity->GetEntityDef() : nullptr;
  if (def != nullptr && lookup_kind == MK_BY_NAMES) {
    const AdFieldDef* field = def->LookupFieldDef(om_text(names_[2]));
    // A field that exists but is no attachment list leaves field_name empty, as an unknown field
    // does, and the empty name is what signals not found below.
    if (field != nullptr && field->GetFieldType() == zr_field_type::kAttachmentList) {
      field_name = from_om_text(field->GetName());
      field_id = field->GetDbId();
    }
  } else if (def != nullptr && lookup_kind == MK_BY_DBIDS) {
    for (const AdFieldDef* field : def->GetFieldDefs()) {
      if (field != nullptr && field->GetDbId() == static_cast<int>(ids_[2]) &&
          field->GetFieldType() == zr_field_type::kAttachmentList) {
        field_name = from_om_text(field->GetName());
        field_id = field->GetDbId();
        break;
      }
    }
  }
  if (field_name.empty()) {
    raise_not_found(MSG_ATTACHMENT_FOLDER_NOT_FOUND);
  }
  return std::unique_ptr<AttachmentFolder>(new AttachmentFolder(entity, field_name, field_id));
}

AttachmentFolder* TargetResourceArg::attachment_folder(const AdSessionPtr& session) {
  check_type(type_ == RT_ATTACHMENT_FOLDER, "type not ATTACHMENT_FOLDER");
  if (attachment_folder_) {
    return attachment_folder_.get();
  }
  check_session(session, "AttachmentFolder");
  note_context(session);
  // The reference keeps ownership, so the plain pointer returned is good only while the reference
  // lives. The same holds for attachment.
  attachment_folder_ = locate_attachment_folder(session);
  return attachment_folder_.get();
}

Attachment* TargetResourceArg::attachment(const AdSessionPtr& session) {
  check_type(type_ == RT_ATTACHMENT, "type not ATTACHMENT");
  if (attachment_) {
    return attachment_.get();
  }
  check_session(session, "Attachment");
  note_context(session);
  std::unique_ptr<AttachmentFolder> folder = locate_attachment_folder(session);
  std::unique_ptr<Attachment> found = kind_ == MK_BY_NAMES
                                          ? folder->attachment_by_name(names_[3])
                                          : folder->attachment_by_id(static_cast<int>(ids_[3]));
  if (!found) {
    raise_not_found(MSG_ATTACHMENT_NOT_FOUND);
  }
  attachment_ = std::move(found);
  return attachment_.get();
}

}  // namespace ZrRpc

/*
 * Links activities in project repositories with records in the change-request store. Work on
 * records first obtains a checked credential through Init_AutoLogonFromZREntityID and then opens a
 * store session from it with log_on, while questions about bindings alone read the project
 * repositories. Store work runs inside marlo_call; the login, hand-out and transition callbacks
 * are called after such a block has ended, on holders the call took for itself. The credential
 * cache and the registered holders are shared by the whole process.
 */
#include "platform/vcstore/site/marlo_core_session.h"

#include "platform/storecommon/store_text.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/marlo_avail_activities.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/zrstore/metadata/zr_entity_def.h"
#include "platform/zrstore/query/ad_filter_node.h"
#include "platform/zrstore/query/ad_result_set.h"
#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/session/ad_session.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/zr_exceptions.h"

#include <cstdlib>
#include <mutex>
#include <vector>

using namespace vcstore;
using storecommon::from_utf8;
using storecommon::to_utf8;

namespace {

// Credentials that log-ons of the process checked, kept for later log-ons to the same database set.
std::mutex& cache_mutex() {
  // Allocated once and never freed, so a caller that runs during process exit still finds a live
  // mutex.
  static std::mutex* m = new std::mutex;
  return *m;
}
// Returns a reference to the shared list, so a caller must hold cache_mutex for as long as it uses
// the result.
CMarlo_ZRCredentialList& cache() {
  static CMarlo_ZRCredentialList* list = new CMarlo_ZRCredentialList;
  return *list;
}

// Matches on the database set alone and takes the first hit, so a credential checked for one user
// database is also offered for another of the same set. The caller must put in the user database
// it needs and check again. Without a match, out is left unchanged.
bool cached_for(const std::string& dbset, CMarlo_ZRCredential& out) {
  std::lock_guard<std::mutex> lock(cache_mutex());
  for (int i = 0; i < cache().GetCount(); ++i)
    if (cache().GetAt(i).GetDbSetName() == dbset) return out = cache().GetAt(i), true;
  return false;
}

// Holds one entry per pair of database set and user database: the same pair is overwritten, a new
// pair is appended. After keeping (A, db1) and (A, db2), cached_for("A") still answers the db1
// entry because it comes first.
void keep(const CMarlo_ZRCredential& c) {
  std::lock_guard<std::mutex> lock(cache_mutex());
  for (int i = 0; i < cache().GetCount(); ++i)
    if (cache().GetAt(i).GetDbSetName() == c.GetDbSetName() &&
        cache().GetAt(i).GetUserDbName() == c.GetUserDbName())
      return void(cache().GetAt(i) = c);
  cache().Append(c);
}

// The installed database set holding the user database; empty when none does.
std::string dbset_of(const std::string& userdb) {
  // The installed sets are tried in order and the first one listing the database wins. Names are
  // compared exactly, so case counts, and a set whose description list is null is passed over.
  ZRSmartPtr<ZRSession> s = ZRSession::Build();
  for (const std::u16string& set : s->GetInstalledDbSets()) {
    ZRSmartPtr<ZRDatabaseDescs> dbs = s->GetAccessibleDatabases(u"MASTR", u"", set);
    for (int i = 0; dbs.get() && i < dbs->GetCount(); ++i)
      if (to_utf8(dbs->GetItem(i)->GetDatabaseName()) == userdb) return to_utf8(set);
  }
  return std::string();
}

// A logged-on change-request session of the credential; null when the store refuses it.
ZRSmartPtr<ZRSession> log_on(const CMarlo_ZRCredential& c) {
  ZRSmartPtr<ZRSession> s = ZRSession::Build();
  // The UTF-16 copy of the password is a named variable so that it can be wiped both after a
  // refusal and after a successful log-on.
  std::u16string password = from_utf8(c.GetPassword());
  try {
    s->WebUserLogon(from_utf8(c.GetUserName()), password, u"", u"", from_utf8(c.GetUserDbName()),
                    from_utf8(c.GetDbSetName()));
  } catch (const ZRException&) {
    storecommon::wipe(password);
    return ZRSmartPtr<ZRSession>();
  }
  storecommon::wipe(password);
  return s;
}

// Every project repository's record and the activity bound to the record in it, if any.
bool find_bound(const SUM_ZREntityID& id, VobRecord& pvob, long long& activity) {
  // Stops at the first repository with a binding. pvob is written in each round, so after a false
  // answer it holds the last repository tried and must not be used. An activity number of 0 means
  // no binding.
  for (const VobRecord& r : all_vobs()) {
    pvob = r;
    // Only the user database and the display name take part in the lookup; the record type and
    // database set of the identity do not.
    activity = bound_activity(pvob, id.user_database_name(), id.display_name());
    if (activity) return true;
  }
  return false;
}

// Runs body under vcs_call and turns a ZRException into TBS_ST_ERROR before it reaches vcs_call;
// other exceptions pass through to vcs_call.
template <class Body>
int marlo_call(const char* name, Body&& body) {
  return vcs_call(name, [&]() -> int {
    try {
      return body();
    } catch (const ZRException&) {
      return TBS_ST_ERROR;
    }
  });
}

}  // namespace

// The next log-on to a database set has to ask the login callback again. Sessions already logged
// on are unaffected, since each holds its own copy of its credential.
void CMarlo_AdSession::ClearCachedCredentials() {
  std::lock_guard<std::mutex> lock(cache_mutex());
  cache().RemoveAll();
}

// Tries a real log-on and drops the session at once. A refusal is reported through valid while the
// code stays 0, so callers must test both. With check_dbset, an empty set name answers not valid
// without a log-on attempt and without the message.
int CMarlo_CA_GetInfo::IsValidZRCredential(const CMarlo_ZRCredential& credential, bool check_dbset,
                                           bool& valid) {
  CMarlo_AdTrace trace("CMarlo_CA_GetInfo::IsValidZRCredential");
  valid = false;
  return marlo_call("CMarlo_CA_GetInfo::IsValidZRCredential", [&] {
    if (check_dbset && credential.GetDbSetName().empty()) return 0;
    valid = log_on(credential) != nullptr;
    if (!valid)
      imsg_print(IMSG_KIND_ERROR, "The change-request user database \"%s\" of \"%s\" refused the log-on.\n",
                 IMSG_NO_CATALOGUE, credential.GetUserDbName().c_str(), credential.GetDbSetName().c_str());
    return 0;
  });
}

// Settles the database set, then tries a kept credential, and only then asks the login callback.
// logged_on_ is cleared first and set last, so a failed attempt leaves the session logged off even
// if it was logged on before.
int CMarlo_CoreSession::Init_AutoLogonFromZREntityID(const SUM_ZREntityID& id) {
  CMarlo_AdTrace trace("CMarlo_CoreSession::Init_AutoLogonFromZREntityID");
  logged_on_ = false;
  std::string dbset = id.connection_name();
  int code = marlo_call("CMarlo_CoreSession::Init_AutoLogonFromZREntityID", [&] {
    // An identity may come without its database set; the installed sets are then searched for its
    // user database.
    if (dbset.empty()) dbset = dbset_of(id.user_database_name());
    return dbset.empty() ? TBS_ST_NOT_FOUND : 0;
  });
  if (code) return code;
  CMarlo_ZRCredential c;
  bool valid = false;
  // The kept credential may stem from another user database of the set, so the name is replaced
  // and the log-on tried afresh. A refusal leaves valid false and falls through to the callback,
  // while an error code ends the call.
  if (cached_for(dbset, c)) {
    c.SetUserDbName(id.user_database_name());
    if (int check = CMarlo_CA_GetInfo::IsValidZRCredential(c, true, valid)) return check;
  }
  if (!valid) {
    // The callback runs outside the site lock: it may wait for a remote user's answer.
    CMarlo_AD_ZRLoginCB callback = CMarlo_AdSession::get_zr_login_callbacks();
    if (!callback.GetProc()) return TBS_ST_PERMISSION_DENIED;
    callback.GetCredential().SetUserDbName(id.user_database_name());
    callback.GetCredential().SetDbSetName(dbset);
    // Starts as a refusal, so a callback that returns without setting result does not log anyone
    // on.
    int result = 1;
    callback.GetProc()(callback, result);
    if (result != 0) return TBS_ST_PERMISSION_DENIED;
    c = callback.GetCredential();
    if (int check = CMarlo_CA_GetInfo::IsValidZRCredential(c, true, valid)) return check;
    if (!valid) return TBS_ST_PERMISSION_DENIED;
    // Reached only after the callback's answer passed the check, so a mistyped password is not
    // kept for later log-ons.
    keep(c);
  }
  credential_ = c;
  logged_on_ = true;
  return 0;
}

int CMarlo_CoreSession::IsReplicated(const CMarlo_CoreSession&, bool& replicated) {
  replicated = false;
  return 0;
}

// Opens a store session with the session's credential, resolves the record type, then fetches the
// record by display name. found_ is cleared first and set last; the questions about binding,
// mastership and project answer TBS_ST_INVALID while it is false.
int CMarlo_CMEntity::Init_GetEntityFromZREntityID(CMarlo_CoreSession& session, const SUM_ZREntityID& id,
                                                  int) {
  CMarlo_AdTrace trace("CMarlo_CMEntity::Init_GetEntityFromZREntityID");
  found_ = false;
  if (!session.IsLoggedOn() || id.is_null()) return TBS_ST_INVALID;
  return marlo_call("CMarlo_CMEntity::Init_GetEntityFromZREntityID", [&] {
    ZRSmartPtr<ZRSession> s = log_on(session.GetCredential());
    if (!s.get()) return static_cast<int>(TBS_ST_PERMISSION_DENIED);
    const AdEntityDef* def = LookupEntityDefOrFamily(s->GetReal(), from_utf8(id.entitydef_name()));
    if (!def) return static_cast<int>(TBS_ST_NOT_FOUND);
    AdEntityPtr record = GetEntity(s->GetReal(), def, from_utf8(id.display_name()));
    if (!record) return static_cast<int>(TBS_ST_NOT_FOUND);
    id_ = id;
    // The credential's database set replaces the one in the identity, which may be empty when the
    // set had to be searched for.
    id_.set_connection_name(session.GetCredential().GetDbSetName());
    try {
      headline_ = to_utf8(record->GetFieldValue(u"Headline")->GetValue());
      owner_ = to_utf8(record->GetFieldValue(u"Owner")->GetValue());
    } catch (const ZRException&) {
      // A record type without these fields has an empty headline or owner.
    }
    // The project has a try block of its own so that a missing headline or owner does not keep it
    // from being read.
    try {
      project_ = to_utf8(record->GetFieldValue(u"Project")->GetValue());
    } catch (const ZRException&) {
      // A record type without a project field belongs to no change-request project.
    }
    found_ = true;
    return 0;
  });
}

int CMarlo_CMEntity::IsBoundToVOBObject(bool& bound) const {
  bound = false;
  if (!found_) return TBS_ST_INVALID;
  // Bindings are kept in the project repositories, so this needs no change-request session and
  // uses vcs_call directly.
  return vcs_call("CMarlo_CMEntity::IsBoundToVOBObject", [&] {
    VobRecord pvob;
    long long activity = 0;
    bound = find_bound(id_, pvob, activity);
    return 0;
  });
}

int CMarlo_CMEntity::GetBoundVOBObjectID(std::string& selector) const {
  if (!found_) return TBS_ST_INVALID;
  return vcs_call("CMarlo_CMEntity::GetBoundVOBObjectID", [&]() -> int {
    VobRecord pvob;
    long long activity = 0;
    if (!find_bound(id_, pvob, activity)) return TBS_ST_NOT_FOUND;
    // An activity row named fix_login in a repository tagged /vobs/plans gives
    // activity:fix_login@/vobs/plans.
    selector = "activity:" + oxa_row(pvob, activity).name + "@" + pvob.tag;
    return 0;
  });
}

int CMarlo_CMEntity::IsMasteredLocally(CMarlo_CoreSession&, bool& local, std::string& first,
                                       std::string& second) const {
  if (!found_) return TBS_ST_INVALID;
  local = true;
  first = "local";
  second = id_.connection_name();
  return 0;
}

// Goes by way of the selector text, which is built from the binding and then resolved to an
// activity. An unbound record is a normal answer, 0 with bound false; a selector that does not
// resolve returns its error code, also with bound false.
int CMarlo_ZRActivity::GetBoundSUMActivityIfBound(CMarlo_CoreSession&, bool& bound,
                                                  SUM_Activity& activity) const {
  std::string selector;
  bound = false;
  int code = GetBoundVOBObjectID(selector);
  if (code == TBS_ST_NOT_FOUND) return 0;
  if (code) return code;
  code = SUM_Activity::construct_from_selector(selector.c_str(), SUM_Vob(), 1, activity);
  bound = code == 0;
  return code;
}

// The log-on only checks the credential; reading the record opens another store session with it.
// headline and owner are written only after both steps succeed.
int CMarlo_CA_GetInfo::GetZREntityProperties(const SUM_ZREntityID& id, std::string& headline,
                                             std::string& owner) {
  CMarlo_CoreSession session;
  if (int code = session.Init_AutoLogonFromZREntityID(id)) return code;
  CMarlo_CMEntity record;
  if (int code = record.Init_GetEntityFromZREntityID(session, id, 0)) return code;
  headline = record.GetHeadline();
  owner = record.GetOwner();
  return 0;
}

// Selects by zr_status alone and does not look at whether a project is bound to a user database.
// The session argument is not used.
int CMarlo_CA_GetInfo::GetBoundSUMProjects(CMarlo_CoreSession&, SUM_ProjectList& out) {
  out.clear();
  return vcs_call("CMarlo_CA_GetInfo::GetBoundSUMProjects", [&] {
    for (const VobRecord& r : all_vobs()) {
      ensure_oxa(r);
      for (long long p : oxa_children(r, -1, kOxaProject))
        if (project_row(r, p).zr_status != 0)
          out.append(SUM_Project(vob_handle_of(r), static_cast<vob_dbid_t>(p)));
    }
    return 0;
  });
}

// out is made null first, so an unbound activity leaves no earlier identity behind. Callers that
// walk a stream's activities treat TBS_ST_NOT_FOUND as a reason to skip, not as a failure.
int CMarlo_CA_GetInfo::GetBoundZREntityID(const SUM_Activity& activity, SUM_ZREntityID& out) {
  out.set_null();
  if (activity.is_null()) return TBS_ST_INVALID;
  return vcs_call("CMarlo_CA_GetInfo::GetBoundZREntityID", [&]() -> int {
    RecordBinding b;
    if (!find_binding(vob_handle_record(activity.vob()), static_cast<long long>(activity.dbid()), b))
      return TBS_ST_NOT_FOUND;
    out = SUM_ZREntityID(b.display_name.c_str(), b.record_type.c_str(), b.userdb.c_str(), b.dbset.c_str());
    return 0;
  });
}

int CMarlo_CA_GetInfo::BindZREntityToActivity(const SUM_ZREntityID& id, const SUM_Activity& activity) {
  if (activity.is_null() || id.is_null()) return TBS_ST_INVALID;
  return vcs_call("CMarlo_CA_GetInfo::BindZREntityToActivity", [&] {
    // The braces list user database, database set, record type and display name. The
    // SUM_ZREntityID constructor takes the display name first, so the two orders must not be mixed
    // up.
    bind_record(vob_handle_record(activity.vob()), static_cast<long long>(activity.dbid()),
                {id.user_database_name(), id.connection_name(), id.entitydef_name(), id.display_name()});
    return 0;
  });
}

// A stream takes the answer of its project. answer is tested for null before the first write and
// stays false when the project cannot be read.
int SUM_Stream::is_zr_enabled(bool* answer) const {
  SUM_Project project;
  if (!answer) return TBS_ST_INVALID;
  *answer = false;
  if (int code = this->project(project)) return code;
  return SUM_Project::is_zr_enabled(project, answer, 0);
}

// Climbs from the activity to its stream and on to the project, whose setting decides.
int SUM_Activity::is_zr_enabled(bool* answer) const {
  SUM_Stream stream;
  SUM_Project project;
  if (!answer) return TBS_ST_INVALID;
  *answer = false;
  if (int code = this->stream(stream)) return code;
  if (int code = stream.project(project)) return code;
  return SUM_Project::is_zr_enabled(project, answer, 0);
}

// Unlike GetBoundZREntityID, an unbound activity answers 0 here, so callers must test out for null
// to tell the cases apart.
int SUM_Activity::bound_zr_entity_id(SUM_ZREntityID& out, int) const {
  const int code = CMarlo_CA_GetInfo::GetBoundZREntityID(*this, out);
  return code == TBS_ST_NOT_FOUND ? 0 : code;
}

// The stored project binding holds only a user database and a set, so the identity is put together
// from the project's own name and the record type "Project". A project without a binding answers 0
// with out null.
int SUM_Project::bound_zr_entity_id(SUM_ZREntityID& out, int) const {
  out.set_null();
  if (is_null()) return TBS_ST_INVALID;
  SUM_String project_name;
  if (int code = name(project_name)) return code;
  return vcs_call("SUM_Project::bound_zr_entity_id", [&]() -> int {
    std::string userdb, dbset;
    if (find_project_binding(vob_handle_record(vob()), static_cast<long long>(dbid()), userdb, dbset))
      out = SUM_ZREntityID(project_name.string(), "Project", userdb.c_str(), dbset.c_str());
    return 0;
  });
}

// Works from the text Init_GetEntityFromZREntityID stored, so it needs no further log-on and shows
// the field as it was at that time.
int CMarlo_ZRActivity::GetZRProject(CMarlo_CoreSession&, int, CMarlo_ZRProject& out) const {
  if (!found_) return TBS_ST_INVALID;
  if (project_.empty()) return TBS_ST_NOT_FOUND;
  out = CMarlo_ZRProject(project_);
  return 0;
}

// Compares names exactly and takes the first match, so of two enabled projects with the same name
// in different repositories the one listed first is answered. out is written only on a match.
int CMarlo_ZRProject::GetBoundSUMProject(CMarlo_CoreSession& session, SUM_Project& out) const {
  SUM_ProjectList enabled;
  if (int code = CMarlo_CA_GetInfo::GetBoundSUMProjects(session, enabled)) return code;
  for (const SUM_Project& project : enabled) {
    SUM_String name;
    if (int code = project.name(name)) return code;
    if (name_ == name.string()) {
      out = project;
      return 0;
    }
  }
  return TBS_ST_NOT_FOUND;
}

// No match is a normal answer, 0 with can false; other failures return their code, also with can
// false.
int CMarlo_ZRProject::CanGetBoundSUMProject(CMarlo_CoreSession& session, bool& can) const {
  SUM_Project project;
  const int code = GetBoundSUMProject(session, project);
  can = code == 0;
  return code == TBS_ST_NOT_FOUND ? 0 : code;
}

int CMarlo_CA_GetInfo::GetAvailZRActivities(const SUM_Project& project, const SUM_Stream& stream,
                                            SUM_ZREntityIDList& ids, std::vector<std::string>& headlines) {
  ids.clear();
  headlines.clear();
  if (project.is_null() || stream.is_null()) return TBS_ST_INVALID;
  // The records are read as the change-request user: a log-on to the project's user database first, which
  // asks the login callback when the process holds no credential for it.
  SUM_String userdb, connection;
  if (int code = project.get_db_and_connection(userdb, connection)) return code;
  CMarlo_CoreSession session;
  // The log-on reads only the user database and the database set of an identity, so one that names
  // no record will do.
  if (int code =
          session.Init_AutoLogonFromZREntityID(SUM_ZREntityID("", "", userdb.string(), connection.string())))
    return code;
  // From here on only the project repository is read, for bindings and titles; the log-on above is
  // a condition for getting the answer.
  SUM_ActivityList activities;
  if (int code = stream.activities(activities)) return code;
  for (const SUM_Activity& activity : activities) {
    SUM_ZREntityID id;
    const int code = GetBoundZREntityID(activity, id);
    if (code == TBS_ST_NOT_FOUND) continue;
    if (code != 0) return code;
    SUM_String title;
    if (int read = activity.title(title)) return read;
    // Both lists grow in the same step, so entry i of each belongs to the same activity. The
    // headline given is the activity's title, not the record's Headline field.
    ids.append(id);
    headlines.emplace_back(title.string());
  }
  return 0;
}

// ---- The records a user can work on in a stream.

namespace {

// The holders registered for the next query (process-wide; one request at a time uses them).
CMarlo_CA_GetAvailActivitiesHeadingsCB& headings_holder() {
  static auto* holder = new CMarlo_CA_GetAvailActivitiesHeadingsCB;
  return *holder;
}
CMarlo_CA_GetAvailActivitiesWithHeadingsCB& records_holder() {
  static auto* holder = new CMarlo_CA_GetAvailActivitiesWithHeadingsCB;
  return *holder;
}

// The columns of the records offered, and the headline's among them.
const char16_t* const k_avail_columns[] = {u"id", u"Headline", u"State"};
// Counted from 0, so 1 points at Headline in the array above; it must change when a column is put
// before Headline.
const int k_avail_headline_column = 1;

// One row copied out of the result set, so that it can be handed out after the store session has
// ended.
struct AvailRecord {
  SUM_ZREntityID id;
  SUM_StringList values;
};

// The records of the default record type of the session's user database that the logged-on user owns.
std::vector<AvailRecord> owned_records(const ZRSmartPtr<ZRSession>& s, const SUM_ZREntityID& bound,
                                       const std::string& dbset) {
  std::vector<AvailRecord> out;
  ZRSmartPtr<ZREntityDef> type = s->GetDefaultEntityDef();
  // A user database without a default record type offers no records, which is an empty list and
  // not a failure.
  if (!type.get()) return out;
  AdSessionPtr real = s->GetReal();
  AdQueryDefPtr query = BuildQueryDef(real, LookupEntityDefOrFamily(real, type->GetName()), 0);
  // Field positions count from 1, so adding at GetNumFields() + 1 appends. Starting from no
  // fields, id becomes 1, Headline 2 and State 3, the same order as the headings.
  for (const char16_t* column : k_avail_columns) {
    query->AddFieldAt(query->GetNumFields() + 1)
        ->SetFieldPath(query->GetPrimaryEntity()->GetFieldPath(column, 0));
  }
  query->GetField(1)->SetSortType(zr_sort::kAscending);
  // The filter compares Owner with a placeholder instead of a login name, so one query serves
  // whichever user is logged on.
  const std::u16string me = u"[CURRENT_USER]";
  query->BuildFilter(nullptr, query->GetPrimaryEntity()->GetFieldPath(u"Owner", 0), zr_comp_op::kEqual, &me,
                     1);
  AdResultSetPtr rows = BuildResultSet(query);
  rows->Execute();
  while (rows->MoveNext() == AdResultSet::kOnRow) {
    AvailRecord record;
    record.id = SUM_ZREntityID(to_utf8(rows->GetRowDisplayName()).c_str(),
                               to_utf8(rows->GetRowEntityDefName()).c_str(), bound.user_database_name(),
                               dbset.c_str());
    // A column without a value is added as empty text; leaving it out would shift later values
    // away from their headings.
    for (int column = 1; column <= rows->GetNumberOfColumns(); ++column) {
      std::u16string value;
      record.values.append(SUM_String(rows->GetColumnValue(column, value) ? to_utf8(value).c_str() : ""));
    }
    out.push_back(record);
  }
  return out;
}

// Hands the headings to the holder the call took: false when its function reports a failure.
bool hand_out_headings(CMarlo_CA_GetAvailActivitiesHeadingsCB& holder) {
  // Having no function registered counts as success, so the call goes on without handing out
  // headings.
  if (holder.GetProc() == nullptr) return true;
  SUM_StringList headings;
  for (const char16_t* column : k_avail_columns) headings.append(SUM_String(to_utf8(column).c_str()));
  holder.SetValues(headings, k_avail_headline_column);
  // Starts as success, so a function that leaves error alone does not stop the hand-out; the login
  // and transition callbacks start from 1 instead.
  int error = 0;
  holder.GetProc()(holder, error);
  return error == 0;
}

// The same holder is refilled for each record, so a function that needs the values after it
// returns must copy them.
bool hand_out_record(CMarlo_CA_GetAvailActivitiesWithHeadingsCB& holder, const AvailRecord& record) {
  if (holder.GetProc() == nullptr) return true;
  holder.SetValues(record.id, record.values);
  int error = 0;
  holder.GetProc()(holder, error);
  return error == 0;
}

}  // namespace

void CMarlo_CA_GetInfo::set_callback(const CMarlo_CA_GetAvailActivitiesHeadingsCB& headings) {
  headings_holder() = headings;
}

void CMarlo_CA_GetInfo::set_callback(const CMarlo_CA_GetAvailActivitiesWithHeadingsCB& records) {
  records_holder() = records;
}

// Resolves the project's binding, logs on, reads all the records, and only then calls the holders.
// A query that fails therefore hands out neither headings nor records.
int CMarlo_CA_GetInfo::GetAvailZRActivitiesWithHeadings(const SUM_Stream& stream) {
  CMarlo_AdTrace trace("CMarlo_CA_GetInfo::GetAvailZRActivitiesWithHeadings");
  static const char k_name[] = "CMarlo_CA_GetInfo::GetAvailZRActivitiesWithHeadings";
  SUM_Project project;
  SUM_ZREntityID bound;
  if (int code = stream.project(project)) return code;
  if (int code = project.bound_zr_entity_id(bound, 1)) return code;
  if (bound.is_null()) return TBS_ST_NOT_FOUND;
  // The call keeps the holders registered when it starts: the log-on may wait for a remote user's answer,
  // and the requests served meanwhile register holders of their own (and clear them when they end).
  CMarlo_CA_GetAvailActivitiesHeadingsCB headings = headings_holder();
  CMarlo_CA_GetAvailActivitiesWithHeadingsCB records_to = records_holder();
  CMarlo_CoreSession session;
  if (int code = session.Init_AutoLogonFromZREntityID(bound)) return code;
  std::vector<AvailRecord> records;
  bool headings_last = false;
  const int code = marlo_call(k_name, [&]() -> int {
    if (int failed = fail_point(k_name)) return failed;
    headings_last = fail_point("CMarlo_CA_GetInfo::GetAvailZRActivitiesWithHeadings.headings_last") != 0;
    // The core session holds only a checked credential, so a live store session is opened here for
    // the query.
    ZRSmartPtr<ZRSession> s = log_on(session.GetCredential());
    if (!s.get()) return static_cast<int>(TBS_ST_PERMISSION_DENIED);
    // The handler in marlo_call names only ZRException, so PaMsgException from the query gets its
    // own here.
    try {
      records = owned_records(s, bound, session.GetCredential().GetDbSetName());
    } catch (const PaMsgException&) {
      return static_cast<int>(TBS_ST_ERROR);
    }
    return 0;
  });
  if (code) return code;
  // The holders run outside the site lock: they write to the caller's client.
  if (!headings_last && !hand_out_headings(headings)) return TBS_ST_ERROR;
  // The first failing function ends the loop; records handed out before it are not taken back.
  for (const AvailRecord& record : records) {
    if (!hand_out_record(records_to, record)) return TBS_ST_ERROR;
  }
  if (headings_last && !hand_out_headings(headings)) return TBS_ST_ERROR;
  return 0;
}

// ---- Callbacks of the hosting program.

namespace {

// Guards the transition and form holders. The getters return copies, so a callback runs without
// this mutex held and may itself install another holder.
std::mutex& holder_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
CMarlo_CA_AutoTransitionCB& auto_transition_holder() {
  static auto* holder = new CMarlo_CA_AutoTransitionCB;
  return *holder;
}
CMarlo_CA_OpenZRFormCB& open_form_holder() {
  static auto* holder = new CMarlo_CA_OpenZRFormCB;
  return *holder;
}

// Installed as the command layer's hook when the library is loaded, so its parameters must keep to
// the hook's signature; they are already in the order of the SUM_ZREntityID constructor.
int before_work(const char* display_name, const char* record_type, const char* userdb, const char* dbset) {
  return CMarlo_ZRActivity::AutoTransitionBeforeWork(
      SUM_ZREntityID(display_name, record_type, userdb, dbset));
}

// Setting an activity asks the record side through the command layer's hook, installed when the library is
// loaded: the commands lie below the site's sessions and do not call up into them.
const bool g_before_work_installed = (sumcmd_set_before_work(&before_work), true);

}  // namespace

void CMarlo_ZRActivity::set_callback(const CMarlo_CA_AutoTransitionCB& callback) {
  std::lock_guard<std::mutex> lock(holder_mutex());
  auto_transition_holder() = callback;
}

CMarlo_CA_AutoTransitionCB CMarlo_ZRActivity::get_callback() {
  std::lock_guard<std::mutex> lock(holder_mutex());
  return auto_transition_holder();
}

void CMarlo_CA_Policy::set_callback(const CMarlo_CA_OpenZRFormCB& callback) {
  std::lock_guard<std::mutex> lock(holder_mutex());
  open_form_holder() = callback;
}

CMarlo_CA_OpenZRFormCB CMarlo_CA_Policy::get_callback() {
  std::lock_guard<std::mutex> lock(holder_mutex());
  return open_form_holder();
}

int CMarlo_ZRActivity::AutoTransitionBeforeWork(const SUM_ZREntityID& id) {
  CMarlo_AdTrace trace("CMarlo_ZRActivity::AutoTransitionBeforeWork");
  const char* action = std::getenv("VCSTORE_ZR_AUTO_ACTION");
  CMarlo_CA_AutoTransitionCB callback = get_callback();
  // These tests come before the log-on so that setting an activity costs nothing on the record
  // side when no action is configured, no callback is installed or no record is given.
  if (action == nullptr || action[0] == '\0' || !callback.GetProc() || id.is_null()) return 0;
  CMarlo_CoreSession session;
  if (int code = session.Init_AutoLogonFromZREntityID(id)) return code;
  bool needed = false;
  const int code = marlo_call("CMarlo_ZRActivity::AutoTransitionBeforeWork", [&]() -> int {
    ZRSmartPtr<ZRSession> s = log_on(session.GetCredential());
    if (!s.get()) return static_cast<int>(TBS_ST_PERMISSION_DENIED);
    const AdEntityDef* def = LookupEntityDefOrFamily(s->GetReal(), from_utf8(id.entitydef_name()));
    if (!def) return static_cast<int>(TBS_ST_NOT_FOUND);
    AdEntityPtr record = GetEntity(s->GetReal(), def, from_utf8(id.display_name()));
    if (!record) return static_cast<int>(TBS_ST_NOT_FOUND);
    // An action the record type does not know leaves needed false, and the call answers 0. If the
    // action leads from Submitted and Ready and the record is in Ready, the second round sets
    // needed and the callback is asked.
    if (const AdActionDef* wanted = def->LookupActionDef(from_utf8(action))) {
      for (const std::u16string& from : wanted->GetSourceStateNames())
        needed = needed || from == record->GetStateName();
    }
    return 0;
  });
  // Returns the failure code, or 0 when the record's state does not call for the action.
  if (code != 0 || !needed) return code;
  SUM_ZREntityID full = id;
  // The callback gets the database set the log-on settled on, even when the caller's identity
  // carried none.
  full.set_connection_name(session.GetCredential().GetDbSetName());
  callback.SetEntityID(full);
  callback.SetActionName(action);
  // Starts as not done, so a callback that sets nothing makes the call fail. Its own nonzero
  // number is not passed on; the caller sees TBS_ST_ERROR.
  int result = 1;
  callback.GetProc()(callback, result);
  return result == 0 ? 0 : TBS_ST_ERROR;
}

/*
 * Holds one work item as a kind plus two sides, an activity and a change-request record. The
 * constructor fills the side that matches the kind; `zr_entity` and `oxa_activity` fill the other
 * on first demand and set `linked_known_`, after which both answer from memory. The comparison,
 * binding and mastership methods are built on these two lookups, and so may change the object and
 * contact the record database. Selectors are the text form, and the string helpers at the end
 * serve their parsing.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"

#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/sum_string_list.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_CommonActivity";

// wqw_lib texts.
enum { k_msg_invalid_record_selector = 231, k_msg_suspended_project = 247 };
// The libraries' "Internal error detected." text.
constexpr int k_tbs_internal_error = 35;
// A project's change-request status while access from it is suspended.
constexpr int k_zr_status_suspended = 1;
constexpr size_t k_extract_size = 766;  // 765 characters and the end

// For a link lookup, "not found" is a valid answer, not a failure.
bool ok_or_not_found(int code) { return code == 0 || code == TBS_ST_NOT_FOUND; }

}  // namespace

WQW_CommonActivity::WQW_CommonActivity() : kind_(KIND_NULL), linked_known_(0), view_(nullptr) {}

// A null activity makes the whole object null, so later methods need to test just the kind. The
// view pointer is kept, so the view must outlive this object.
WQW_CommonActivity::WQW_CommonActivity(const SUM_Activity& activity, const SUM_View* view)
    : kind_(activity.is_null() ? KIND_NULL : KIND_OXA_ACTIVITY),
      activity_(activity),
      linked_known_(0),
      view_(view) {}

WQW_CommonActivity::WQW_CommonActivity(const SUM_ZREntityID& record, const SUM_View* view)
    : kind_(record.is_null() ? KIND_NULL : KIND_ZR_ENTITY), record_(record), linked_known_(0), view_(view) {}

// Logs an internal error under the caller's line, which is why callers pass `__LINE__`, and gives
// them the code to return.
int WQW_CommonActivity::misuse(int line) const {
  tbs_log_int_error(WQW_Trace::WQRC, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_internal_error, __FILE__, line);
  return TBS_ST_INVALID;
}

int WQW_CommonActivity::name(SUM_String& out) const {
  switch (kind_) {
    case KIND_OXA_ACTIVITY: return activity_.name(out);
    case KIND_ZR_ENTITY: out = SUM_String(record_.display_name()); return 0;
    default: return TBS_ST_INVALID;
  }
}

int WQW_CommonActivity::headline(SUM_String& out) const {
  switch (kind_) {
    case KIND_OXA_ACTIVITY: return activity_.title(out);
    case KIND_ZR_ENTITY: {
      std::string text;
      std::string owner;
      // The owner comes with the title from the same call and is not used here.
      if (int code = CMarlo_CA_GetInfo::GetZREntityProperties(record_, text, owner)) {
        return code;
      }
      out = SUM_String(text.c_str());
      return 0;
    }
    default: return TBS_ST_INVALID;
  }
}

int WQW_CommonActivity::selector(SUM_String& out) const {
  switch (kind_) {
    case KIND_OXA_ACTIVITY: return activity_.selector(out);
    case KIND_ZR_ENTITY: return zr_entity_selector(out);
    default: return TBS_ST_INVALID;
  }
}

// Writes the four fields that `zr_entity_construct_from_selector` expects. "dbset=" has to stay
// even with an empty value, as the parser insists on four pieces.
int WQW_CommonActivity::zr_entity_selector(SUM_String& out) const {
  const std::string text = std::string("<id=") + record_.display_name() +
                           ";type=" + record_.entitydef_name() + ";userdb=" + record_.user_database_name() +
                           ";dbset=>";
  out = SUM_String(text.c_str());
  return 0;
}

// A record answers with itself; an activity looks up its bound record the first time. A null
// object is a misuse, logged and answered with 1072.
int WQW_CommonActivity::zr_entity(SUM_ZREntityID& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "zr_entity");
  if (kind_ == KIND_NULL) {
    return misuse(__LINE__);
  }
  if (kind_ == KIND_OXA_ACTIVITY && !linked_known_) {
    bool enabled = false;
    if (int code = activity_.is_zr_enabled(&enabled)) {
      return code;
    }
    // The activity being enabled is not enough: its project must be enabled as well, and the
    // second query overwrites the same flag.
    if (enabled) {
      SUM_Stream stream;
      SUM_Project project;
      if (int code = activity_.stream(stream)) {
        return code;
      }
      if (int code = stream.project(project)) {
        return code;
      }
      if (int code = SUM_Project::is_zr_enabled(project, &enabled, 0)) {
        return code;
      }
    }
    if (enabled) {
      if (int code = activity_.bound_zr_entity_id(record_, 1)) {
        return code;
      }
    } else {
      // No record can be bound here; the null record is remembered and yields 1002 below.
      record_.set_null();
    }
    // Reached only when every query succeeded. A failed lookup leaves the mark unset and is tried
    // again on the next call, while a successful one that found nothing is not repeated.
    linked_known_ = 1;
  }
  out = record_;
  return record_.is_null() ? TBS_ST_NOT_FOUND : 0;
}

// The mirror of `zr_entity`: an activity answers with itself, and a record logs on to its
// database, asks for the bound object's selector and builds the activity from it.
int WQW_CommonActivity::oxa_activity(SUM_Activity& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "oxa_activity");
  if (kind_ == KIND_NULL) {
    return misuse(__LINE__);
  }
  if (kind_ == KIND_ZR_ENTITY && !linked_known_) {
    // Tested before the logon, so a record of a suspended project is refused without opening a
    // session.
    if (int code = chk_for_suspended_project_err()) {
      return code;
    }
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
      trace.writeTrace(
          "WQW_CommonActivity::oxa_activity: Calling CMarlo_CoreSession.Init_AutoLogonFromZREntityID");
    }
    CMarlo_CoreSession session;
    CMarlo_CMEntity entity;
    bool bound = false;
    if (int code = session.Init_AutoLogonFromZREntityID(record_)) {
      return code;
    }
    if (int code = entity.Init_GetEntityFromZREntityID(session, record_, 0)) {
      return code;
    }
    if (int code = entity.IsBoundToVOBObject(bound)) {
      return code;
    }
    if (bound) {
      std::string selector;
      if (int code = entity.GetBoundVOBObjectID(selector)) {
        return code;
      }
      if (int code = SUM_Activity::construct_from_selector(selector.c_str(), SUM_Vob(), 1, activity_)) {
        return code;
      }
    }
    // Also set for an unbound record: `activity_` is then left as constructed, and the null test
    // below turns it into 1002 without another logon.
    linked_known_ = 1;
  }
  out = activity_;
  return activity_.is_null() ? TBS_ST_NOT_FOUND : 0;
}

int WQW_CommonActivity::chk_for_suspended_project_err() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "chk_for_suspended_project_err");
  if (kind_ == KIND_NULL) {
    return misuse(__LINE__);
  }
  // Activities are not subject to this test, and without a usable view there is no way to find a
  // record's project.
  if (kind_ != KIND_ZR_ENTITY || view_ == nullptr || view_->is_null()) {
    return 0;
  }
  SUM_Stream stream;
  SUM_Project project;
  int status = 0;
  // The way to the status leads from the view to its stream and on to the project. A failure at
  // any step counts as "not suspended" and returns 0; only a status actually read as 1 prints the
  // error.
  if (view_->stream(stream) != 0 || stream.project(project) != 0 || project.get_zr_status(&status) != 0 ||
      status != k_zr_status_suspended) {
    return 0;
  }
  imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_suspended_project);
  trace.writeTrace(
      "WQW_CommonActivity::chk_for_suspended_project_err: ZR_ENTITY found in suspended project.");
  return TBS_ST_ERROR;
}

// Asks for both sides: one is the object's own, the other triggers the lookup. `bound` is written
// only when 0 is returned.
int WQW_CommonActivity::is_bound(int& bound) {
  if (kind_ == KIND_NULL) {
    return misuse(__LINE__);
  }
  SUM_Activity activity;
  SUM_ZREntityID record;
  int code = oxa_activity(activity);
  if (!ok_or_not_found(code)) {
    return code;
  }
  code = zr_entity(record);
  if (!ok_or_not_found(code)) {
    return code;
  }
  // Whichever kind this is, one of the two calls above should have settled the link; if not, the
  // object's state is inconsistent.
  if (!linked_known_) {
    return misuse(__LINE__);
  }
  bound = !activity_.is_null() && !record_.is_null() ? 1 : 0;
  return 0;
}

// Compares just the side that belongs to the kind. The looked-up link and the view play no part,
// and two null objects are equal. An activity and the record bound to it are unequal here;
// `is_equivalent_to` is the test for that.
bool WQW_CommonActivity::operator==(const WQW_CommonActivity& other) const {
  if (kind_ != other.kind_) {
    return false;
  }
  switch (kind_) {
    case KIND_OXA_ACTIVITY: return activity_ == other.activity_;
    case KIND_ZR_ENTITY: return record_ == other.record_;
    default: return true;
  }
}

// Like `==` for equal kinds, but an activity also matches the record it is bound to. `other` is
// not const because the lookup may store the link in it.
int WQW_CommonActivity::is_equivalent_to(WQW_CommonActivity& other, bool& equivalent) {
  equivalent = false;
  if (kind_ == other.kind_) {
    equivalent = *this == other;
    return 0;
  }
  if (is_null() || other.is_null()) {
    return 0;
  }
  // Past the two tests above, exactly one side is a record and the other an activity.
  WQW_CommonActivity& record_side = kind_ == KIND_ZR_ENTITY ? *this : other;
  WQW_CommonActivity& activity_side = kind_ == KIND_ZR_ENTITY ? other : *this;
  if (kind_ == KIND_ZR_ENTITY) {
    if (int code = chk_for_suspended_project_err()) {
      return code;
    }
  }
  SUM_ZREntityID bound;
  // The link is followed from the activity to its record, so no logon through `oxa_activity` is
  // needed. An activity without a record is simply not equivalent, which is no error.
  const int code = activity_side.zr_entity(bound);
  if (code == TBS_ST_NOT_FOUND) {
    return 0;
  }
  if (code != 0) {
    return code;
  }
  equivalent = bound == record_side.record_;
  return 0;
}

// Resolves the repository object of the activity side, so a record is first taken to its bound
// activity. A null object gives 1002 here, without the logged misuse.
int WQW_CommonActivity::get_vob_object(WQW_WQase::VobObjectInfo& info) {
  SUM_Activity activity = activity_;
  if (kind_ == KIND_ZR_ENTITY) {
    if (int code = oxa_activity(activity)) {
      return code;
    }
  }
  if (kind_ == KIND_NULL || activity.is_null()) {
    return TBS_ST_NOT_FOUND;
  }
  SUM_String text;
  if (int code = activity.selector(text)) {
    return code;
  }
  WCM_Status status;
  WQW_WQase::resolve_vob_obj(text.string(), false, info, status);
  // The resolver reports through `status`, so its code is this method's result.
  return status.status();
}

// Works from the record side, so an activity is first taken to its bound record; one without a
// record ends here with 1002.
int WQW_CommonActivity::get_zr_mastership_properties(int& replicated, SUM_String& first, SUM_String& second) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_zr_mastership_properties");
  SUM_ZREntityID record;
  if (int code = zr_entity(record)) {
    return code;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("Calling marlo_session.Init_AutoLogonFromZREntityID");
  }
  CMarlo_CoreSession session;
  CMarlo_CMEntity entity;
  if (int code = session.Init_AutoLogonFromZREntityID(record)) {
    return code;
  }
  if (int code = entity.Init_GetEntityFromZREntityID(session, record, 0)) {
    return code;
  }
  bool is_replicated = false;
  if (int code = CMarlo_CoreSession::IsReplicated(session, is_replicated)) {
    return code;
  }
  // Written before the mastership query, so a failure there leaves `replicated` set but both names
  // untouched.
  replicated = is_replicated ? 1 : 0;
  bool local = false;
  std::string one;
  std::string two;
  if (int code = entity.IsMasteredLocally(session, local, one, two)) {
    return code;
  }
  first = SUM_String(one.c_str());
  second = SUM_String(two.c_str());
  return 0;
}

// The activity-side counterpart: `first` receives the name of the replica that masters the
// activity and `second` that of this replica. All queries come before the first output is written,
// so a failure leaves the three arguments as they were.
int WQW_CommonActivity::get_oxa_mastership_properties(int& replicated, SUM_String& first,
                                                      SUM_String& second) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_oxa_mastership_properties");
  SUM_Activity activity;
  if (int code = oxa_activity(activity)) {
    return code;
  }
  // The replica that masters the activity and this replica, by name.
  vob_dbid_t master = 0;
  vob_dbid_t here = 0;
  SUM_Vob vob;
  bool is_replicated = false;
  char names[2][256] = {};
  if (int code = vob_obj_get_master(activity.vob(), activity.dbid(), 0, &master)) {
    return code;
  }
  if (int code = SUM_Vob::construct_from_handle(activity.vob(), vob)) {
    return code;
  }
  if (int code = vob.wk_obj(VOB_WK_THIS_REPLICA, &here)) {
    return code;
  }
  if (int code = vob.is_replicated(&is_replicated)) {
    return code;
  }
  if (int code = vob_obj_get_name(activity.vob(), master, sizeof names[0], names[0])) {
    return code;
  }
  if (int code = vob_obj_get_name(activity.vob(), here, sizeof names[1], names[1])) {
    return code;
  }
  replicated = is_replicated ? 1 : 0;
  first = SUM_String(names[0]);
  second = SUM_String(names[1]);
  return 0;
}

// The fields are told apart by name, so their order does not matter. For
// <id=DEFCT00000001;type=Defect;userdb=DEFCT;dbset=> the brackets come off, the rest splits into
// four pieces, and "dbset=" is accepted with an empty value. An unknown name, a piece without "="
// or another number of pieces prints message 231 and gives 1072, with `out` unchanged.
int WQW_CommonActivity::zr_entity_construct_from_selector(const char* selector, SUM_ZREntityID& out) {
  SUM_String text(selector);
  const SUM_String without_head = strip_prefix(text, "<");
  const SUM_String rest = strip_suffix(without_head, ">");
  bool valid = without_head.length() != text.length() || rest.length() != without_head.length();
  SUM_StringList pieces;
  split_delimited(rest, ";", pieces);
  valid = valid && pieces.count() == 4;
  std::string id;
  std::string type;
  std::string userdb;
  std::string dbset;
  for (int i = 0; valid && i < pieces.count(); ++i) {
    SUM_String piece_name;
    SUM_String value;
    if (!split_at_first(pieces.at(i), "=", piece_name, value)) {
      valid = false;
      break;
    }
    const std::string n = piece_name.string();
    if (n == "id") {
      id = value.string();
    } else if (n == "type") {
      type = value.string();
    } else if (n == "userdb") {
      userdb = value.string();
    } else if (n == "dbset") {
      dbset = value.string();
    } else {
      valid = false;
    }
  }
  if (!valid) {
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_invalid_record_selector,
               selector != nullptr ? selector : "");
    return TBS_ST_INVALID;
  }
  out = SUM_ZREntityID(id.c_str(), type.c_str(), userdb.c_str(), dbset.c_str());
  return 0;
}

// `view` is kept by the new object and must outlive it.
int WQW_CommonActivity::construct_from_selector(const char* selector, WQW_CommonActivity& out,
                                                const SUM_View* view) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "construct_from_selector");
  if (selector == nullptr || selector[0] == '\0') {
    out = WQW_CommonActivity();
    return 0;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("construct_from_selector: selector=%s\n", selector);
  }
  SUM_Activity activity;
  const int code = SUM_Activity::construct_from_selector(selector, SUM_Vob(), 1, activity);
  if (code == 0) {
    out = WQW_CommonActivity(activity, view);
    return 0;
  }
  // Only "not found" leads on to the record form. Any other failure concerns the activity lookup
  // itself and goes back to the caller, not hidden behind a complaint about record syntax.
  if (code != TBS_ST_NOT_FOUND) {
    return code;
  }
  SUM_ZREntityID record;
  if (int parse = zr_entity_construct_from_selector(selector, record)) {
    return parse;
  }
  out = WQW_CommonActivity(record, view);
  return 0;
}

// Appends to `out` without clearing it. "a;;b" split at ";" adds "a" and "b".
void split_delimited(const SUM_String& text, const char* separator, SUM_StringList& out) {
  const std::string all = text.string();
  const std::string sep = separator != nullptr ? separator : "";
  size_t start = 0;
  // `start` may equal the length when the text ends in a separator; the piece is then empty, is
  // dropped, and the search ends the loop.
  while (start <= all.size()) {
    // An empty separator is treated as not found and the text stays in one piece; searching for it
    // would match at `start` each time and never advance.
    const size_t at = sep.empty() ? std::string::npos : all.find(sep, start);
    const std::string piece = all.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (!piece.empty()) {
      out.append(SUM_String(piece.c_str()));
    }
    if (at == std::string::npos) {
      break;
    }
    start = at + sep.size();
  }
}

// Removes one occurrence at most; text without the prefix comes back unchanged.
SUM_String strip_prefix(const SUM_String& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return std::strncmp(text.string(), prefix, n) == 0 ? SUM_String(text.string() + n) : text;
}

SUM_String strip_suffix(const SUM_String& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  const size_t length = text.length();
  // The length test must come first, since `length - n` is unsigned and would wrap for a text
  // shorter than the suffix.
  if (length < n || std::strcmp(text.string() + length - n, suffix) != 0) {
    return text;
  }
  return SUM_String(std::string(text.string(), length - n).c_str());
}

// Later separators remain in the value: "a=b=c" gives "a" and "b=c". Without a separator both
// outputs keep their old contents.
bool split_at_first(const SUM_String& text, const char* separator, SUM_String& name, SUM_String& value) {
  const char* at = std::strstr(text.string(), separator);
  if (at == nullptr) {
    return false;
  }
  name = SUM_String(std::string(text.string(), static_cast<size_t>(at - text.string())).c_str());
  // `at` still points into `text` after `name` was assigned, so `name` must be a different object
  // from `text`.
  value = SUM_String(at + std::strlen(separator));
  return true;
}

// An empty result does not tell a failed conversion from an empty one.
SUM_String extract_head_string(const SUM_String& text) {
  char out[k_extract_size];
  return strutl_extract_head(text.string(), out, sizeof out) == 0 ? SUM_String(out) : SUM_String("");
}

SUM_String extract_tail_string(const SUM_String& text) {
  char out[k_extract_size];
  return strutl_extract_tail(text.string(), out, sizeof out) == 0 ? SUM_String(out) : SUM_String("");
}

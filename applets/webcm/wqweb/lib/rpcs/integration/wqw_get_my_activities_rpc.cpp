/*
 * Lists the activities a user can pick from for a stream, which is named directly or taken from a
 * view. The project's change-request status selects the source: when active, a CMarlo_CA_GetInfo
 * query hands over records through callbacks; otherwise the stream's own activities are filtered
 * by owner. Both ways send the project status first, then the column headings, then a part per
 * row. In the callback way, headline_column carries the headline's position from the headings
 * callback to the record callback, so the headings have to arrive first.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_my_activities_rpc.h"

#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_activity_facts.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/marlo_avail_activities.h"
#include "platform/vcstore/site/sum_os_user.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_cache_control.h"

namespace {

const char k_class[] = "WQW_GetMyActivitiesRpc";
enum { k_msg_id = 68, k_msg_headline = 69, k_msg_headline_unavailable = 96 };
// The "tbs" text that stands for the cut-off rest of a column value.
enum { k_tbs_cut_marker = 77 };

const void* rpcs() { return _wqw_rpcs_lib_msg_table_adr(); }

// Formats a catalogue message into a buffer of the given size and trims it to the text's length. A
// failure gives an empty string, so callers need no error path. The strlen cannot run past the
// buffer, because a std::string keeps a zero after its last character.
std::string catalogue_text(const void* catalogue, int index, size_t size) {
  std::string buffer(size, '\0');
  if (imsg_sprintf(&buffer[0], buffer.size(), catalogue, index) < 0) return std::string();
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// The value up to its first line break, the rest replaced by the cut marker.
std::string column_value(const char* value) {
  // "Fix login\nsteps" becomes "Fix login" followed by the marker text; a value without a line
  // break comes back unchanged. If the marker cannot be read, the value is simply cut.
  const char* end = std::strchr(value, '\n');
  if (end == nullptr) return value;
  return std::string(value, end) + catalogue_text(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_cut_marker, 128);
}

// Bridges from the plain callback to the operation object. The user data is the pointer that
// send_zr_entities gave the holder, so the cast must name that same class.
void headings_callback(CMarlo_CA_GetAvailActivitiesHeadingsCB& holder, int& error) {
  auto* rpc = static_cast<WQW_GetMyActivitiesRpc*>(holder.GetUserData());
  SUM_StringList headings;
  for (int i = 0; i < holder.GetHeadings().count(); ++i) headings.append(holder.GetHeadings().at(i));
  error = rpc->column_headings_callback_handler(headings, holder.GetHeadlinePosition());
}

// The same bridge for a record: its column values are copied in order, so that they still line up
// with the headings, and passed on with the record's id.
void entity_callback(CMarlo_CA_GetAvailActivitiesWithHeadingsCB& holder, int& error) {
  auto* rpc = static_cast<WQW_GetMyActivitiesRpc*>(holder.GetUserData());
  SUM_StringList values;
  for (int i = 0; i < holder.GetColumnValues().count(); ++i) values.append(holder.GetColumnValues().at(i));
  error = rpc->activity_callback_handler(holder.GetZREntityID(), values);
}

}  // namespace

void WQW_GetMyActivitiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  SUM_CacheControl cache(1);
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  SUM_Stream stream;
  // A given viewUuid takes precedence; the stream argument is read, and then required, only
  // without it.
  if (const char* view_uuid = args.optional_text("viewUuid")) {
    SUM_Uuid uuid;
    SUM_View view;
    if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
        !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
        !status()->set_status(view.stream(stream))) {
      return;
    }
  } else {
    const char* selector = args.text("stream");
    if (!args.ok()) return;
    if (!status()->set_status(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream))) return;
  }
  // The view branch has not tested its argument reading yet; this does so before the stream is
  // used.
  if (!args.ok()) return;
  SUM_Project project;
  int zr_status = 0;
  if (!status()->set_status(stream.project(project)) ||
      !status()->set_status(project.get_zr_status(&zr_status))) {
    return;
  }
  // Also acts as a guard: a status it does not know ends the request here, before anything is
  // listed.
  if (!send_project_info(zr_status)) return;
  // Only the active status leads to the change-request query; a suspended or not enabled project
  // gets its Oxa activities.
  const int code = zr_status == SUM_ZR_STATUS_ACTIVE ? send_zr_entities(stream) : send_oxa_activities(stream);
  status()->set_status(code);
}

bool WQW_GetMyActivitiesRpc::send_project_info(int zr_status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_project_info");
  const char* text = zr_status == SUM_ZR_STATUS_ACTIVE        ? "ACTIVE"
                     : zr_status == SUM_ZR_STATUS_SUSPENDED   ? "SUSPENDED"
                     : zr_status == SUM_ZR_STATUS_NOT_ENABLED ? "NOT_ENABLED"
                                                              : nullptr;
  // A status outside the three known ones is an error, set before any part has been written.
  if (text == nullptr) {
    status()->set_status(WCM_STATUS_ERROR);
    return false;
  }
  WQW_ResultPart part("projectInfo");
  part.add_header("zrEnabledStatus", text);
  write_part(part, false);
  return true;
}

int WQW_GetMyActivitiesRpc::send_oxa_activities(const SUM_Stream& stream) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_oxa_activities");
  SUM_ActivityList activities;
  SUM_String me;
  if (int code = stream.activities(activities)) return code;
  if (int code = SUM_OsUser::current_user(me)) return code;
  SUM_StringList headings;
  // Column 0 is the id and column 1 the headline. send_oxa_activity appends its values in the same
  // order, so a change here needs one there.
  headings.append(SUM_String(catalogue_text(rpcs(), k_msg_id, 1024).c_str()));
  headings.append(SUM_String(catalogue_text(rpcs(), k_msg_headline, 1024).c_str()));
  if (int code = send_column_headings(headings)) return code;
  for (const SUM_Activity& activity : activities) {
    SUM_String owner;
    bool obsolete = false;
    if (int code = activity.owner(owner)) return code;
    if (int code = activity.is_obsolete(&obsolete)) return code;
    // Skipped activities leave no trace: a user who owns none gets the headings and no rows. An
    // owner or obsolete flag that cannot be read ends the whole listing instead.
    if (obsolete || !(owner == me)) continue;
    if (int code = send_oxa_activity(activity)) return code;
  }
  return 0;
}

int WQW_GetMyActivitiesRpc::send_oxa_activity(const SUM_Activity& activity) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_oxa_activity");
  WQW_ActivityFacts facts;
  if (int code = facts.read(activity)) return code;
  WQW_ResultPart part("oxaAct");
  part.add_header_oid("replicaUuid", facts.replica);
  part.add_header_ulong("dbid", activity.dbid());
  part.add_header_string("id", facts.name);
  part.add_header_string("headline", facts.title);
  // Name and title go out twice: in full under "id" and "headline", and as numbered columns, where
  // they are cut at the first line break.
  SUM_StringList values;
  values.append(facts.name);
  values.append(facts.title);
  add_column_values(part, values);
  write_part(part, false);
  return 0;
}

int WQW_GetMyActivitiesRpc::send_zr_entities(const SUM_Stream& stream) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_zr_entities");
  const CMarlo_CA_GetAvailActivitiesHeadingsCB headings(headings_callback, this);
  const CMarlo_CA_GetAvailActivitiesWithHeadingsCB records(entity_callback, this);
  // -1 stands for no known headline column. Resetting it for each query makes records that come
  // without headings use the substitute text, not a stale position.
  headline_column = -1;
  CMarlo_CA_GetInfo::set_callback(headings);
  CMarlo_CA_GetInfo::set_callback(records);
  // The code is held in a local instead of being returned at once, so that the callbacks are
  // cleared after a failed query too.
  const int code = CMarlo_CA_GetInfo::GetAvailZRActivitiesWithHeadings(stream);
  // The holders name this operation, which ends with the request: none may outlive it.
  CMarlo_CA_GetInfo::set_callback(CMarlo_CA_GetAvailActivitiesHeadingsCB());
  CMarlo_CA_GetInfo::set_callback(CMarlo_CA_GetAvailActivitiesWithHeadingsCB());
  return code;
}

int WQW_GetMyActivitiesRpc::column_headings_callback_handler(const SUM_StringList& headings,
                                                             int headline_position) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "column_headings_callback_handler");
  headline_column = headline_position;
  // A callback reports just 0 or 1. The code that ends up in the status is the one the query
  // itself returns.
  return send_column_headings(headings) == 0 ? 0 : 1;
}

int WQW_GetMyActivitiesRpc::activity_callback_handler(const SUM_ZREntityID& record,
                                                      const SUM_StringList& values) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "activity_callback_handler");
  std::string headline;
  // The position comes from the query, so it is checked against this record's values: position 2
  // with three values takes the third, while position 2 with two values, or -1, takes message 96.
  if (headline_column >= 0 && headline_column < values.count()) {
    headline = values.at(headline_column).string();
  } else {
    headline = catalogue_text(rpcs(), k_msg_headline_unavailable, 1024);
  }
  return send_zr_entity(record, headline.c_str(), values) == 0 ? 0 : 1;
}

int WQW_GetMyActivitiesRpc::send_zr_entity(const SUM_ZREntityID& record, const char* headline,
                                           const SUM_StringList& values) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_zr_entity");
  WQW_ResultPart part("zrEntity");
  part.add_header("id", record.display_name());
  part.add_header("recType", record.entitydef_name());
  part.add_header("userDb", record.user_database_name());
  part.add_header("dbSet", record.connection_name());
  part.add_header("headline", headline);
  add_column_values(part, values);
  // A nonzero result of write_part counts as a failure here, and reaches the query through the
  // callback's error value.
  return write_part(part, false) ? WCM_STATUS_ERROR : 0;
}

int WQW_GetMyActivitiesRpc::send_column_headings(const SUM_StringList& headings) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_column_headings");
  WQW_ResultPart part("colHeadings");
  add_column_values(part, headings);
  return write_part(part, false) ? WCM_STATUS_ERROR : 0;
}

void WQW_GetMyActivitiesRpc::add_column_values(WQW_ResultPart& part, const SUM_StringList& values) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_column_values");
  // Headers are named by column number from zero: "0", "1" and so on. Headings and rows both pass
  // through here, so header "1" of a row belongs under header "1" of "colHeadings".
  for (int i = 0; i < values.count(); ++i) {
    part.add_header(std::to_string(i).c_str(), column_value(values.at(i).string()).c_str());
  }
}

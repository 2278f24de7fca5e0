/*
 * Turns activities and an object's mastership into response parts, and gives the identity of a
 * repository's replica as object-id text or as uuid text. The methods are static and share no
 * state; repository handle, part name and status come from the caller. replica_oid_text returns a
 * bare code and leaves the message to send_activities, whereas get_uuid_str reports its own
 * failure. Parts leave through write, whose false result tells a sender to stop.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_oxa_property_parts.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/sum_os_user.h"

namespace {

const char k_class[] = "WQW_OxaPropertyParts";
// wqw_rpcs texts.
enum { k_rpcs_activity_description = 86, k_rpcs_replica_oid = 117 };

const char* true_false(bool value) { return value ? "true" : "false"; }

}  // namespace

int WQW_OxaPropertyParts::replica_oid_text(vob_vob_h_t vob, SUM_String& out) {
  SUM_Vob repository;
  tbs_oid_t oid;
  if (int code = SUM_Vob::construct_from_handle(vob, repository)) return code;
  if (int code = repository.replica_oid(oid)) return code;
  unsigned char bytes[16];
  static_assert(sizeof oid == sizeof bytes, "an oid is 16 bytes");
  // SUM_Oid is built from plain bytes, so the oid is copied over as it lies in memory; the
  // assertion above stops the build if the sizes ever differ.
  std::memcpy(bytes, &oid, sizeof bytes);
  return SUM_Oid(bytes).string(out);
}

bool WQW_OxaPropertyParts::get_uuid_str(vob_vob_h_t vob, char (&out)[52], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_uuid_str");
  // The caller gets an empty text, not an undefined buffer, when the replica cannot be read.
  out[0] = '\0';
  SUM_Vob repository;
  tbs_oid_t oid;
  int code = SUM_Vob::construct_from_handle(vob, repository);
  if (code == 0) code = repository.replica_oid(oid);
  if (code != 0) {
    // The message is formatted first and the code set after it, so the library's code is what the
    // status ends with.
    status.format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_replica_oid);
    status.set_status(code);
    return false;
  }
  tbs_uuid_t uuid;
  tbs_oid_to_uuid(&oid, &uuid);
  char text[TBS_UUID_STR_SIZE];
  static_assert(sizeof text <= sizeof out, "the uuid text fits");
  // Copies the whole text buffer, whatever the length of the text in it; the assertion keeps that
  // within the 52 bytes of `out`.
  std::memcpy(out, tbs_uuid_to_str(&uuid, text), sizeof text);
  return true;
}

// An unreadable name, title or replica ends the list with a failed status, while an unreadable
// owner just leaves its header empty.
void WQW_OxaPropertyParts::send_activities(WQW_RpcResponse& response, const SUM_ActivityList& activities,
                                           const char* part_name, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_activities");
  for (const SUM_Activity& activity : activities) {
    SUM_String name;
    SUM_String title;
    if (!status.set_status(activity.name(name)) || !status.set_status(activity.title(title))) return;
    char owner[256] = "";
    SUM_OsUser user;
    // Emptied again on failure, in case login_name had already written something into the buffer.
    if (activity.owner(user) != 0 || user.login_name(owner, sizeof owner) != 0) owner[0] = '\0';
    SUM_String replica;
    // Looked up anew for each activity, since every one is asked for its own repository.
    if (const int code = replica_oid_text(activity.vob(), replica)) {
      status.format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_activity_description, tbs_strerror(code));
      status.set_status(code);
      return;
    }
    WQW_ResultPart part(part_name);
    part.add_header_string("Headline", title);
    part.add_header_string("Name", name);
    part.add_header_string("ReplicaUuid", replica);
    part.add_header_ulong("Dbid", activity.dbid());
    part.add_header("Owner", owner);
    if (!write(response, part, status)) return;
  }
}

void WQW_OxaPropertyParts::send_mastership(WQW_RpcResponse& response, WQW_WQase& facade,
                                           const SUM_VobObject& object, const WQW_WQase::VobObjectInfo& info,
                                           const char* part_name, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_mastership");
  char current[1024] = "";
  char master[1024] = "";
  int replicated = 0;
  // Takes the facade's own answer on whether there is a master; HasMaster is worked out from the
  // metatype instead.
  int ignored = 0;
  facade.getMastershipProperties(info, current, master, replicated, ignored, status);
  if (!status.is_ok()) return;
  // Read before the part is built, so a failure here writes nothing.
  int metatype = 0;
  if (!status.set_status(object.mtype(&metatype))) return;
  WQW_ResultPart part(part_name);
  part.add_header("HasMaster", true_false(has_master(metatype)));
  part.add_header("IsReplicated", true_false(replicated != 0));
  part.add_header("CurrentReplica", current);
  part.add_header("MasterReplica", master);
  write(response, part, status);
}

// Takes the listed numbers and the range 27 to 34, both ends included. Thus 24 is true by its
// case, 25 falls to the default and is false, 30 is true and 35 is false.
bool WQW_OxaPropertyParts::has_master(int metatype) {
  switch (metatype) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 7:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
    case 18:
    case 20:
    case 24: return true;
    default: return metatype >= 27 && metatype <= 34;
  }
}

bool WQW_OxaPropertyParts::write(WQW_RpcResponse& response, const WQW_ResultPart& part, WCM_Status& status) {
  return WQW_PropertyGroups::write(response, part, status);
}

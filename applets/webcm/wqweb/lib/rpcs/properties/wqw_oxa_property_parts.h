// Property parts that the baseline and stream property operations share; only the part names are each
// operation's own. Booleans are "true"/"false".
//   activity       Headline (its title), Name, ReplicaUuid (the object-id text of the replica of the
//                  activity's repository), Dbid (unsigned), Owner (its owner's login; empty when the owner
//                  cannot be read)
//   mastership     HasMaster (by the object's metatype), IsReplicated, CurrentReplica, MasterReplica
// A failure leaves the library's code in the status and ends the group; parts already written stay.
#ifndef WQWEB_RPCS_WQW_OXA_PROPERTY_PARTS_H
#define WQWEB_RPCS_WQW_OXA_PROPERTY_PARTS_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class WCM_Status;
class WQW_RpcResponse;
class WQW_ResultPart;

class WQW_OxaPropertyParts {
 public:
  // The object-id text of the replica of the repository `vob`: 0, or the library's code.
  static int replica_oid_text(vob_vob_h_t vob, SUM_String& out);
  // The uuid text of the same replica into a 52-byte buffer: false, with "wqw_rpcs" 117 and the library's
  // code, when it cannot be read.
  static bool get_uuid_str(vob_vob_h_t vob, char (&out)[52], WCM_Status& status);
  // One part per activity, in list order; "wqw_rpcs" 86 when an activity's repository replica cannot be read.
  static void send_activities(WQW_RpcResponse& response, const SUM_ActivityList& activities,
                              const char* part_name, WCM_Status& status);
  static void send_mastership(WQW_RpcResponse& response, WQW_WQase& facade, const SUM_VobObject& object,
                              const WQW_WQase::VobObjectInfo& info, const char* part_name,
                              WCM_Status& status);
  // Whether objects of the metatype have a master replica.
  static bool has_master(int metatype);
  // Writes the part: false, with status 1055, when the response stream has failed.
  static bool write(WQW_RpcResponse& response, const WQW_ResultPart& part, WCM_Status& status);
};

#endif  // WQWEB_RPCS_WQW_OXA_PROPERTY_PARTS_H

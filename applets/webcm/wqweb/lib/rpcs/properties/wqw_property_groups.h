// The property groups every property operation sends (the general, element, version, repository and activity
// property operations), each always with the same headers in the same order; only the part names are the
// operation's own. An object is described by the facade's WQW_WQase::VobObjectInfo.
//
//   creation headers    Name, Kind, User, Group, CreatedOn (64-bit time), Description (the creation
//                       event's comment; empty without one): the first headers of a general part
//   version headers     HasPredecessor, [Predecessor], HasActivity, [Activity]
//   mastership          CurrentReplica, MasterReplica, IsReplicated, HasMaster
//   protection          IsDir ("true"/"false", or "1"/"0" where the operation says so), Owner, Group, Access
//   custom, per item    one part per attribute (AttrType, AttrValue), then one per hyperlink (HLink)
//   lock                LockState (0 not locked, 1 locked, 2 locked and obsolete), LockedBy
//                       ("<user>.<group>"), LockedOn (the low 32 bits of the lock time; -1 when not locked),
//                       Description; then one part per user exempt from the lock (ExcludedUser)
//   labels, per item    one part per label of a version (LabelValue); other objects have none
//
// Booleans are "true" and "false" unless stated; a value the libraries leave null goes out empty. A writer
// gathers its group first: a failure writes nothing of the group and leaves the library's code in the
// status, which ends the operation; a failed response stream leaves 1055 (stop).
#ifndef WQWEB_RPCS_WQW_PROPERTY_GROUPS_H
#define WQWEB_RPCS_WQW_PROPERTY_GROUPS_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"

class WCM_MemPool;
class WCM_Status;
class WQW_ResultPart;
class WQW_RpcResponse;
struct vob_event_info_s;

class WQW_PropertyGroups {
 public:
  // How a group writes IsDir.
  enum DirForm { DIR_AS_TRUE_FALSE, DIR_AS_ONE_ZERO };

  static void add_creation_headers(WQW_ResultPart& part, const char* name, const char* kind,
                                   const vob_event_info_s& creation);
  // The predecessor and activity headers of a version: false, with the library's code, when one cannot be
  // told (no predecessor and no activity are answers, not failures).
  static bool add_version_headers(WQW_ResultPart& part, const WQW_WQase::VobObjectInfo& version,
                                  WCM_Status& status);
  static void send_mastership(WQW_RpcResponse& response, WQW_WQase& facade,
                              const WQW_WQase::VobObjectInfo& object, const char* part_name,
                              WCM_Status& status);
  static void send_protection(WQW_RpcResponse& response, WQW_WQase& facade,
                              const WQW_WQase::VobObjectInfo& object, const char* part_name, DirForm form,
                              WCM_Status& status);
  // `object_name` is the name the hyperlink texts give the object.
  static void send_custom(WQW_RpcResponse& response, WQW_WQase& facade,
                          const WQW_WQase::VobObjectInfo& object, char* object_name,
                          const char* attribute_part, const char* hyperlink_part, WCM_MemPool& pool,
                          WCM_Status& status);
  static void send_lock(WQW_RpcResponse& response, WQW_WQase& facade, const WQW_WQase::VobObjectInfo& object,
                        const char* lock_part, const char* excluded_part, WCM_MemPool& pool,
                        WCM_Status& status);
  static void send_labels(WQW_RpcResponse& response, const WQW_WQase::VobObjectInfo& object,
                          const char* part_name, WCM_MemPool& pool, WCM_Status& status);
  // The names of the labels of a version (object kinds 3, 6 and 8), in 256-byte slots from the pool; other
  // objects have none (count 0, status unchanged). No labels is no failure; a name that cannot be read ends
  // the list with its code. WQW_GetVersionPropertiesRpc::get_label_properties is this.
  static void label_names(const WQW_WQase::VobObjectInfo& object, WCM_MemPool& pool, int& count,
                          char (**labels)[256], WCM_Status& status);
  // Writes the part: false, with status 1055, when the response stream has failed.
  static bool write(WQW_RpcResponse& response, const WQW_ResultPart& part, WCM_Status& status);
};

#endif  // WQWEB_RPCS_WQW_PROPERTY_GROUPS_H

// WQW_WQase: the general, mastership, protection, custom and lock properties of one repository object, and
// the changes of its comment, protection and lock.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/vob_selector.h"

using namespace wqw_wqase_internal;

namespace {

// Reads and changes the properties of one repository object by turning its VobObjectInfo into
// library calls. object_id picks the id to use, view_tag gives the tag that paths and changes
// need, and step records a failing call under its name, so that chained steps stop at the first
// failure. Results come back through output parameters, with lists taken from the caller's pool. A
// method that fails part way may leave earlier outputs filled, so status has to be read before
// they are used.
constexpr size_t k_slot = 256;

// wqw_lib texts.
enum { k_msg_view_tag = 20, k_msg_call_failed = 49, k_msg_object_name = 51, k_msg_object_pname = 226 };

// Well-known objects.
enum { k_wk_this_replica = 21, k_wk_change_type = 25, k_wk_include_guard = 26 };
// Event kinds.
enum { k_event_create = 1, k_event_lock = 5 };

// For kinds 2 and 5 object_id takes element_dbid instead of dbid. Of the two,
// getProtectionProperties reports 2 as a directory.
bool is_element_kind(uint32_t kind) { return kind == 2 || kind == 5; }

// The object's id: its element's for the element kinds.
vob_dbid_t object_id(const WQW_WQase::VobObjectInfo& info) {
  return is_element_kind(info.kind) ? info.element_dbid : info.dbid;
}

// Both ends of a range count. With the list in is_mastered_kind, 14 lies in {13, 16} and gives
// true, while 3 falls between {1, 2} and {4, 5} and gives false.
bool in_ranges(uint32_t kind, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  for (const auto& range : ranges) {
    if (kind >= range.first && kind <= range.second) {
      return true;
    }
  }
  return false;
}

bool is_mastered_kind(uint32_t kind) {
  return in_ranges(kind,
                   {{1, 2}, {4, 5}, {7, 7}, {10, 11}, {13, 16}, {18, 18}, {20, 20}, {24, 24}, {27, 34}});
}
// Stores a failing library result with wqw_lib 49 naming the call; answers whether it succeeded.
bool step(WCM_Status& status, int code, const char* call) {
  // The code argument is evaluated before step runs, so in a chain joined with && or || a library
  // call is made just when the ones before it succeeded.
  if (status.set_status(code)) {
    return true;
  }
  status.format(wqw_lib(), k_msg_call_failed, call);
  return false;
}

bool view_tag(const SUM_View& view, SUM_String& tag, WCM_Status& status) {
  if (status.set_status(view.tag(tag, 0))) {
    return true;
  }
  SUM_String name;
  view.any_name(name);
  status.format(wqw_lib(), k_msg_view_tag, name.string(), status.strerror());
  return false;
}

}  // namespace

void WQW_WQase::getGeneralProperties(VobObjectInfo info, SUM_View view, WCM_MemPool& pool, char (&name)[1024],
                                     char** kind_text, vob_event_info_s& creation, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "getGeneralProperties");
  SUM_String tag;
  if (!view_tag(view, tag, status)) {
    return;
  }
  const vob_dbid_t id = object_id(info);
  if (!status.set_status(vob_obj_to_pname_flags(info.vob, id, tag.string(), 0, 0xB02, sizeof name, name))) {
    status.format(wqw_lib(), k_msg_object_pname, static_cast<int>(id), status.strerror());
    return;
  }
  *kind_text = const_cast<char*>(vob_utl_mtype_to_str(static_cast<int>(info.kind)));
  step(status, vob_obj_find_event(info.vob, id, k_event_create, pool.get_area(), &creation),
       "vob_obj_find_event(VOB_EVKIND_CREATE)");
}

void WQW_WQase::getMastershipProperties(VobObjectInfo info, char (&current_replica)[1024],
                                        char (&master_replica)[1024], int& is_replicated, int& has_master,
                                        WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "getMastershipProperties");
  is_replicated = 0;
  // This follows from the kind alone and is set even if the look-ups below fail. The replica names
  // are filled in just as far as the chain gets.
  has_master = is_mastered_kind(info.kind) ? 1 : 0;
  vob_dbid_t master = 0;
  vob_dbid_t here = 0;
  step(status, vob_ob_is_replicated(info.vob, &is_replicated), "vob_ob_is_replicated") &&
      step(status, vob_obj_get_master(info.vob, object_id(info), 0, &master), "vob_obj_get_master") &&
      step(status, vob_obj_get_name(info.vob, master, sizeof master_replica, master_replica),
           "vob_obj_get_name") &&
      step(status, vob_ob_get_wk_obj(info.vob, k_wk_this_replica, &here),
           "vob_ob_get_wk_obj(VOB_WKOBJ_THIS_REPLICA)") &&
      step(status, vob_obj_get_name(info.vob, here, sizeof current_replica, current_replica),
           "vob_obj_get_name");
}

// Goes from the replica's uuid to an oid and then to an id in this repository, stores that, and
// puts the object's master over it. If the last look-up fails, master_dbid keeps the replica's id
// and status holds the failure, so the id counts only with an ok status.
void WQW_WQase::get_obj_master_replica_dbid(VobObjectInfo info, unsigned long& master_dbid,
                                            WCM_Status& status) {
  tbs_uuid_t uuid;
  if (!step(status, vob_ob_get_replica_uuid(info.vob, &uuid), "vob_ob_get_replica_uuid")) {
    return;
  }
  tbs_oid_t oid;
  tbs_uuid_to_oid(&uuid, &oid);
  vob_dbid_t found = 0;
  if (!step(status, vob_obj_oid_to_dbid(info.vob, &oid, &found), "vob_obj_oid_to_dbid")) {
    return;
  }
  master_dbid = found;
  // The replica's own id names this replica, not the object's master: the object's master is read whatever
  // it gave, or every type would count as mastered here.
  if (step(status, vob_obj_get_master(info.vob, info.dbid, 0, &found), "vob_obj_get_master")) {
    master_dbid = found;
  }
}

// Answers false both when another replica is the master and when a look-up fails, so the caller
// must read status to tell them apart. An element is judged by its main branch, kind 14 by its own
// master replica, and other kinds by the branch that vob_ver_get_branch gives.
bool WQW_WQase::has_local_mastership(VobObjectInfo info, WCM_Status& status) {
  int replicated = 0;
  if (!step(status, vob_ob_is_replicated(info.vob, &replicated), "vob_ob_is_replicated")) {
    return false;
  }
  // Without replication there is no other replica to be the master, so the answer is true before a
  // branch is looked up.
  if (replicated == 0) {
    return true;
  }
  vob_dbid_t branch = 0;
  if (is_element_kind(info.kind)) {
    if (!step(status, vob_elem_get_main_branch(info.vob, info.element_dbid, &branch),
              "vob_elem_get_main_branch")) {
      return false;
    }
  } else if (info.kind == 14) {
    unsigned long master = 0;
    get_obj_master_replica_dbid(info, master, status);
    if (!status.is_ok()) {
      status.format(wqw_lib(), k_msg_call_failed, "get_obj_master_replica_dbid");
      return false;
    }
    vob_dbid_t here = 0;
    if (!step(status, vob_ob_get_wk_obj(info.vob, k_wk_this_replica, &here), "map_get_wk_obj")) {
      return false;
    }
    return master == here;
  } else if (!step(status, vob_ver_get_branch(info.vob, info.dbid, &branch), "vob_ver_get_branch")) {
    return false;
  }
  int flag = 0;
  SUM_Vob vob;
  SUM_Vob::construct_from_handle(info.vob, vob);
  if (!step(status, SUM_VobObject(vob, branch).has_local_mastership(&flag),
            "SUM_VobObject:has_local_mastership")) {
    return false;
  }
  return flag == 1;
}

void WQW_WQase::getProtectionProperties(VobObjectInfo info, bool& is_dir, char** owner, char** group,
                                        unsigned long& mode, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "getProtectionProperties");
  is_dir = is_element_kind(info.kind) ? info.kind == 2 : info.kind == 3;
  // The libraries' record names the owner and group; the texts stay valid until the next call.
  static vob_fstat_t fstat;
  if (!step(status, vob_obj_get_fstat_db(info.vob, object_id(info), 0, &fstat), "vob_obj_get_fstat_db")) {
    return;
  }
  *owner = fstat.owner;
  *group = fstat.group;
  mode = fstat.mode;
}

// Appends one text per hyperlink to hyperlinks and raises count, in one pass for each direction.
// The caller must start with count at 0, because that is what makes the list get allocated.
void WQW_WQase::collect_hyperlinks(const VobObjectInfo& info, unsigned long id, const char* object_name,
                                   WCM_MemPool& pool, int& count, char**& hyperlinks, WCM_Status& status) {
  vob_dbid_t change_type = 0;
  vob_dbid_t guard_type = 0;
  if (!step(status, vob_ob_get_wk_obj(info.vob, k_wk_change_type, &change_type),
            "vob_ob_get_wk_obj(VOB_WKOBJ_HLTYPE_CHANGE)") ||
      !step(status, vob_ob_get_wk_obj(info.vob, k_wk_include_guard, &guard_type),
            "vob_ob_get_wk_obj(VOB_WKOBJ_HLTYPE_IGUARD)")) {
    return;
  }
  for (int direction = 1; direction <= 2; ++direction) {
    cmd_utl_hlink_t* records = nullptr;
    int n = 0;
    const int code = cmd_utl_get_hlinks(info.vob, id, 0, direction, pool.get_area(), &records, &n);
    // No links in this direction is a normal outcome: the failure just stored is cleared, and
    // continue rather than return lets the other direction still be read.
    status.set_status(code);
    if (code == WCM_STATUS_NOT_FOUND || code == WCM_STATUS_NOT_FOUND_NO_ERRNO || (code == 0 && n == 0)) {
      status.set_ok();
      continue;
    }
    if (!step(status, code, "cmd_utl_get_hlinks")) {
      return;
    }
    for (int i = 0; i < n; ++i) {
      const cmd_utl_hlink_t& record = records[i];
      // A link may join two repositories, and the type ids to compare with were read from this
      // one. The from end is used if it lies here, otherwise the to end.
      const vob_dbid_t type = record.from.vob == info.vob ? record.from.type : record.to.type;
      if (type == change_type || type == guard_type) {
        continue;
      }
      if (direction == 2 && record.from.vob == record.to.vob && record.from.object == record.to.object) {
        continue;  // listed from the first pass
      }
      char type_name[k_slot] = "?";
      if (record.from.vob == nullptr || record.from.type == 0 ||
          vob_obj_get_name(record.from.vob, record.from.type, sizeof type_name, type_name) != 0) {
        // A failed look-up may have written part of a name into the buffer, so the mark is put
        // back.
        std::strcpy(type_name, "?");
      }
      // The text is that of the from end in the first pass and of the to end in the second. Type
      // Ref with the text see gives "Ref see " and then the formatted link; with no text the
      // separator goes too, which leaves "Ref " and the link.
      const char* end_text = direction == 1 ? record.from.text : record.to.text;
      const char* separator = end_text != nullptr && end_text[0] != '\0' ? " " : "";
      char* formatted = nullptr;
      if (!step(status,
                cmd_print_fmt_hlink(&record, direction != 1, object_name, 1, pool.get_area(), &formatted),
                "cmd_print_fmt_hlink")) {
        return;
      }
      // The first entry allocates the list. Later ones take the pointer that flex_ensure_room
      // returns, since growing may move it. A null list is caught below together with a failed
      // entry.
      hyperlinks = static_cast<char**>(count == 0 ? pool.flex_alloc(sizeof(char*), 4 * n, 4 * n)
                                                  : pool.flex_ensure_room(hyperlinks, count));
      // With no buffer snprintf gives the length without the closing zero, hence the 1 added
      // below. Format and arguments must match those of the second call, or the entry could be cut
      // short.
      const int length = std::snprintf(nullptr, 0, "%s %s%s%s", type_name,
                                       end_text != nullptr ? end_text : "", separator, formatted);
      char* entry = hyperlinks != nullptr ? pool.charalloc(static_cast<unsigned>(length) + 1) : nullptr;
      if (entry == nullptr) {
        status.set_status(1062);
        return;
      }
      std::snprintf(entry, static_cast<size_t>(length) + 1, "%s %s%s%s", type_name,
                    end_text != nullptr ? end_text : "", separator, formatted);
      hyperlinks[count++] = entry;
    }
  }
}

void WQW_WQase::getCustomProperties(VobObjectInfo info, char* object_name, WCM_MemPool& pool,
                                    int& attribute_count, char (**attribute_names)[256],
                                    char (**attribute_values)[256], int& hyperlink_count, char**& hyperlinks,
                                    WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "getCustomProperties");
  attribute_count = 0;
  *attribute_names = nullptr;
  *attribute_values = nullptr;
  hyperlink_count = 0;
  hyperlinks = nullptr;
  const vob_dbid_t id = object_id(info);
  if (has_attributes(info.kind)) {
    cmd_utl_attr_t* records = nullptr;
    int n = 0;
    const int code = cmd_utl_get_attrs(info.vob, id, 0, -1, pool.get_area(), &records, &n);
    status.set_status(code);
    // An object without attributes is not an error. n is set back to 0 so that the count below
    // does not rest on what the library left in it.
    if (status.is_not_found()) {
      status.set_ok();
      n = 0;
    } else if (!step(status, code, "cmd_utl_get_attrs")) {
      return;
    }
    attribute_count = n;
    if (n > 0) {
      // The slots lie in one block: 3 attributes take 3 * 256 = 768 bytes for the names and as
      // much for the values. k_slot has to equal the 256 in the parameter types, or these pointers
      // could not be stored in them.
      auto* names = static_cast<char(*)[k_slot]>(pool.calloc(static_cast<unsigned>(n * k_slot)));
      auto* values = static_cast<char(*)[k_slot]>(pool.calloc(static_cast<unsigned>(n * k_slot)));
      if (names == nullptr || values == nullptr) {
        status.set_status(1062);
        return;
      }
      *attribute_names = names;
      *attribute_values = values;
      for (int i = 0; i < n; ++i) {
        char name[k_slot];
        // A type without a readable name ends the method here, before the hyperlinks are read,
        // whereas collect_hyperlinks shows "?" for such a type and goes on.
        if (!status.set_status(vob_obj_get_name(info.vob, records[i].type, sizeof name, name))) {
          status.format(wqw_lib(), k_msg_object_name, static_cast<int>(records[i].type), status.strerror());
          return;
        }
        strutl_cpy_buf(names[i], name, k_slot);
        char* text = nullptr;
        if (!step(status, vob_val_value_to_str(&records[i].value, 0, pool.get_area(), &text),
                  "vob_val_value_to_str")) {
          return;
        }
        strutl_cpy_buf(values[i], text, k_slot);
      }
    }
  }
  if (has_hyperlinks(info.kind)) {
    collect_hyperlinks(info, id, object_name, pool, hyperlink_count, hyperlinks, status);
  }
}

void WQW_WQase::getLockProperties(VobObjectInfo info, WCM_MemPool& pool, int& lock_state,
                                  char (&locked_by)[256], long& locked_on, char*& description,
                                  int& exempt_count, char (**exempt_users)[256], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "getLockProperties");
  lock_state = 0;
  locked_by[0] = '\0';
  locked_on = -1;
  description = nullptr;
  exempt_count = 0;
  *exempt_users = nullptr;
  const vob_dbid_t id = object_id(info);
  vob_lock_info_t* lock = nullptr;
  const int code = vob_obj_get_lock(info.vob, id, 0, pool.get_area(), &lock);
  if (code == WCM_STATUS_NOT_FOUND) {
    status.set_ok();
    return;
  }
  int obsolete = 0;
  if (!step(status, code, "vob_obj_get_lock") ||
      !step(status, vob_obj_get_obsolete(info.vob, id, 0, &obsolete), "vob_obj_get_obsolete")) {
    return;
  }
  // A lock exists from here on: 2 if the object is obsolete, else 1. setLockProperties takes the
  // same numbers, with 0 for unlocking.
  lock_state = obsolete != 0 ? 2 : 1;
  // An event handle is used with the repository it was found in, so event_vob travels with event.
  // It starts as the object's own, and vob_type_find_gtype may change it.
  vob_vob_h_t event_vob = info.vob;
  vob_event_h_t event = 0;
  int found = vob_obj_find_eventh(info.vob, id, k_event_lock, &event);
  if (found == WCM_STATUS_NOT_FOUND) {
    // The lock of a type may be recorded on the global type it stands for.
    vob_dbid_t global_id = 0;
    if (!step(status, vob_type_find_gtype(info.vob, id, &event_vob, &global_id), "vob_type_find_gtype")) {
      return;
    }
    found = vob_obj_find_eventh(event_vob, global_id, k_event_lock, &event);
  }
  if (!step(status, found, "vob_obj_find_eventh(VOB_EVKIND_LOCK)")) {
    return;
  }
  vob_event_info_t record;
  if (!step(status, vob_event_get_info(event_vob, event, pool.get_area(), &record), "vob_obj_get_info")) {
    return;
  }
  // The text is user, dot and group, such as alice.dev. If one of the three steps fails, the
  // method ends with an error rather than with part of a name.
  if (strutl_cpy_buf(locked_by, record.user, sizeof locked_by) != 0 ||
      strutl_concat(locked_by, ".", sizeof locked_by) != 0 ||
      strutl_concat(locked_by, record.group, sizeof locked_by) != 0) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    return;
  }
  locked_on = static_cast<long>(record.time);
  description = record.comment != nullptr ? pool.strdup(record.comment) : nullptr;
  exempt_count = lock->exempt_count;
  if (exempt_count > 0) {
    auto* users = static_cast<char(*)[k_slot]>(pool.calloc(static_cast<unsigned>(exempt_count * k_slot)));
    if (users == nullptr) {
      status.set_status(1062);
      return;
    }
    for (int i = 0; i < exempt_count; ++i) {
      strutl_cpy_buf(users[i], lock->exempt_users[i], k_slot);
    }
    *exempt_users = users;
  }
}

// Gives null both for a null text and when the pool cannot make the copy. The caller's text is not
// touched.
char* WQW_WQase::removeCR(const char* text, WCM_MemPool& pool) {
  if (text == nullptr) {
    return nullptr;
  }
  char* copy = pool.strdup(text);
  if (copy == nullptr) {
    return nullptr;
  }
  char* to = copy;
  // Works in place: to stays at or behind from, so nothing is overwritten before it is read.
  // "a\r\nb" becomes "a\nb", and a carriage return without a line feed is dropped too.
  for (const char* from = copy; *from != '\0'; ++from) {
    if (*from != '\r') {
      *to++ = *from;
    }
  }
  *to = '\0';
  return copy;
}

void WQW_WQase::setGeneralProperties(VobObjectInfo* info, SUM_View& view, WCM_MemPool& pool,
                                     const char* comment, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "setGeneralProperties");
  SUM_String tag;
  if (!view_tag(view, tag, status)) {
    return;
  }
  const char* text = removeCR(comment, pool);
  vob_event_h_t event = 0;
  // The comment changed is that of the creation event, the same event getGeneralProperties reads,
  // so the change shows up there. A null comment is passed on as null.
  step(status, vob_obj_find_eventh(info->vob, object_id(*info), k_event_create, &event),
       "vob_obj_find_eventh") &&
      step(status, vob_event_change_comment(info->vob, event, text, tag.string(), 3),
           "vob_event_change_comment");
}

void WQW_WQase::setProtectionProperties(VobObjectInfo* info, SUM_View view, WCM_MemPool& pool, bool set_owner,
                                        const char* owner, bool set_group, const char* group, bool set_mode,
                                        long mode, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "setProtectionProperties");
  SUM_String tag;
  if (!view_tag(view, tag, status)) {
    return;
  }
  vob_event_info_t event;
  std::memset(&event, 0, sizeof event);
  event.comment = pool.strdup("");
  if (!step(status, vob_event_info_get_curr(0, pool.get_area(), &event), "vob_obj_protect")) {
    return;
  }
  // A name the system does not know is 1002; another failure of the look-up 1001.
  auto identify = [&](bool wanted, const char* name, bool is_group, credutl_sid_t& sid) {
    // An owner or group that was not asked for keeps this value, which leaves it as it is on the
    // object.
    sid = CREDUTL_SID_DONTCARE;
    if (!wanted) {
      return true;
    }
    const int code = is_group ? sysutl_group_to_gsid(name, 0, &sid) : sysutl_user_to_usid(name, 0, &sid);
    if (code != 0) {
      status.set_status(code == 2 ? WCM_STATUS_NOT_FOUND : WCM_STATUS_ERROR);
      return false;
    }
    status.set_ok();
    return true;
  };
  credutl_sid_t usid;
  credutl_sid_t gsid;
  // Both names are resolved before anything is changed, so an unknown group cannot leave a new
  // owner behind.
  if (!identify(set_owner, owner, false, usid) || !identify(set_group, group, true, gsid)) {
    return;
  }
  const vob_dbid_t id = object_id(*info);
  // Owner or group asked with the mode are one change: once the owner has changed, a caller who owned the
  // object may no longer change its mode, and that refusal would leave the new owner behind.
  if ((set_owner || set_group) && set_mode) {
    step(status, vob_obj_protect_sid(info->vob, id, 0, 0, 0, &usid, &gsid, 07777, mode, tag.string(), &event),
         "vob_obj_protect_sid");
    return;
  }
  // No mode was asked for here; -1 stands in place of both mask and mode, and the object's mode
  // stays.
  if ((set_owner || set_group) &&
      !step(status, vob_obj_protect_sid(info->vob, id, 0, 0, 0, &usid, &gsid, -1, -1, tag.string(), &event),
            "vob_obj_protect_sid")) {
    return;
  }
  if (set_mode) {
    // This point is reached with a mode when neither owner nor group was asked for, so the mode
    // changes alone. 07777 takes in the nine permission bits and the set-id and sticky bits.
    usid = CREDUTL_SID_DONTCARE;
    gsid = CREDUTL_SID_DONTCARE;
    step(status, vob_obj_protect_sid(info->vob, id, 0, 0, 0, &usid, &gsid, 07777, mode, tag.string(), &event),
         "vob_obj_protect_sid");
  }
}

void WQW_WQase::setLockProperties(VobObjectInfo* info, char* const vob_tag, WCM_MemPool& pool, int lock_state,
                                  int exempt_count, const char** exempt_users, bool has_comment,
                                  const char* comment, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "setLockProperties");
  char id_text[32];
  // The commands take objects by selector, so the id is written as decimal text and joined with
  // the vob tag. A failure is reported under the command that was about to run.
  std::snprintf(id_text, sizeof id_text, "%lu", static_cast<unsigned long>(object_id(*info)));
  char selector[k_name_size];
  if (!step(status, vob_utl_create_objsel(3, id_text, vob_tag, sizeof selector, selector),
            lock_state == 0 ? "cmd_unlock" : "cmd_lock")) {
    return;
  }
  const char* objects[] = {selector};
  if (lock_state == 0) {
    cmd_unlock_args_t record{};
    record.kind = CMD_UNLOCK_KIND;
    record.area = pool.get_area();
    record.objects = objects;
    record.count = 1;
    step(status, cmd_unlock(&record), "cmd_unlock");
    return;
  }
  cmd_lock_args_t record{};
  record.kind = CMD_LOCK_KIND;
  record.area = pool.get_area();
  record.objects = objects;
  record.count = 1;
  // With no exempt users the record keeps its null pointer and zero count, whatever pointer the
  // caller gave.
  if (exempt_count > 0) {
    record.exempt_users = exempt_users;
    record.exempt_count = exempt_count;
  }
  record.obsolete = lock_state == 2 ? 1 : 0;
  if (has_comment) {
    record.comment = comment;
    record.comment_mode = CMD_COMMENT_GIVEN;
  }
  step(status, cmd_lock(&record), "cmd_lock");
}

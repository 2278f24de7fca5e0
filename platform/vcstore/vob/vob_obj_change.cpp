/*
 * Changes an object's protection, event comment or lock, with require_object_owner as the gate
 * that four of the entry points pass before they write. The calls that take a repository handle
 * run inside with_record; cmd_lock and cmd_unlock run inside vcs_call and turn each selector into
 * a record and a database id first. Writes sit between the making of a MetaChange and its
 * commit(), so a refusal or a missing row returns or throws before anything is committed.
 * vob_obj_protect translates numbers into identifiers and hands over to vob_obj_protect_sid, where
 * the row is written.
 */
#include "platform/vcstore/vob/vob_obj_change.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/name_in_hold.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <cstring>
#include <string>
#include <vector>

// is_dontcare compares both fields, so a kind of 0 with another id is not taken as "keep".
const credutl_sid_t CREDUTL_SID_DONTCARE = {0, 0xFFFFFFFFu};

namespace vcstore {

void require_object_owner(const VobRecord& r, long long dbid) {
  ObjectRow row = object_row(r, dbid);
  // An integration object answers to the rule of its kind, which gives its repository's owner nothing.
  OxaRow oxa;
  // A baseline or integration object without an oxa row falls through to the ordinary rule below.
  if ((row.mtype == kMtypeOxaObject || row.mtype == kMtypeBaseline) && find_oxa_row(r, dbid, oxa))
    return require_oxa_change(oxa);
  Identity me = current_identity();
  // `known` is tested first: an identity the site does not know is refused even when its login
  // equals the owner's.
  if (me.known && (me.administrator || me.login == row.owner || me.login == r.owner)) return;
  throw VcsError(TBS_ST_PERMISSION_DENIED, "not the owner");
}

namespace {

// A null pointer also means "keep", which is why the callers may read the identifier's fields once
// this has returned false.
bool is_dontcare(const credutl_sid_t* sid) {
  return !sid || (sid->kind == CREDUTL_SID_DONTCARE.kind && sid->id == CREDUTL_SID_DONTCARE.id);
}

struct Selected {
  VobRecord vob;
  long long dbid = 0;
};

// A failed resolution becomes a VcsError with the resolver's own code. The record is held by value
// in the result.
Selected selected_object(const std::string& selector) {
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  if (int code = cmd_resolve_general(selector.c_str(), 0, 0, 0, &vobh, &dbid, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr))
    throw VcsError(code, "no such object");
  return Selected{vob_handle_record(vobh), static_cast<long long>(dbid)};
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int vob_event_info_get_curr(int, stg_area_t area, vob_event_info_t* event) {
  if (!event) return TBS_ST_INVALID;
  return vcs_call("vob_event_info_get_curr", [&]() -> int {
    if (int code = fail_point("vob_event_info_get_curr")) return code;
    Identity me = current_identity();
    // Clears the fields that are not filled in below.
    std::memset(event, 0, sizeof *event);
    event->time = site_now();
    copy_text_out(me.login, sizeof event->user, event->user, TBS_ST_INVALID);
    copy_text_out(me.primary_group, sizeof event->group, event->group, TBS_ST_INVALID);
    copy_text_out(site_host(), sizeof event->host, event->host, TBS_ST_INVALID);
    event->comment = area_text(area, "");
    return 0;
  });
}

int vob_obj_protect_sid(vob_vob_h_t vobh, vob_dbid_t dbid, int, int, int, const credutl_sid_t* usid,
                        const credutl_sid_t* gsid, long mask, long mode, const char*,
                        const vob_event_info_t*) {
  return with_record("vob_obj_protect_sid", vobh, [&](const VobRecord& r) -> int {
    require_object_owner(r, static_cast<long long>(dbid));
    ObjectRow row = object_row(r, static_cast<long long>(dbid));
    // Both start from the present row, since the UPDATE below writes owner, group and mode
    // together: whatever is not replaced is written back as it was.
    std::string owner = row.owner, group = row.group;
    if (!is_dontcare(usid)) {
      // The lookup assigns to `owner` inside the condition; an empty login means no such user.
      // This returns before the MetaChange is made, so a bad group after a good user changes
      // nothing either.
      if (usid->kind != CREDUTL_SID_SITE_USER || (owner = user_of_number(usid->id)).empty())
        return TBS_ST_NOT_FOUND;
    }
    if (!is_dontcare(gsid)) {
      if (gsid->kind != CREDUTL_SID_SITE_GROUP || (group = group_of_number(gsid->id)).empty())
        return TBS_ST_NOT_FOUND;
    }
    long new_mode = row.mode;
    // Bits outside the mask, and those above 07777, stay. With a row of 0664, mask 0111 and mode
    // 0755, 0664 keeps all its bits and 0111 is added: 0775. A mask of 0 keeps the mode.
    if (mask >= 0) new_mode = (row.mode & ~(mask & 07777)) | (mode & mask & 07777);
    MetaChange t(r);
    SqliteStmt q(vob_meta_db(r.storage).handle(),
                 "UPDATE object SET owner = ?2, grp = ?3, mode = ?4 WHERE dbid = ?1");
    q.bind(1, static_cast<long long>(dbid)).bind_utf8(2, owner).bind_utf8(3, group).bind(4, new_mode).run();
    t.commit();
    return 0;
  });
}

int vob_obj_protect(vob_vob_h_t vobh, vob_dbid_t dbid, int r1, int r2, int r3, long uid, long gid, long mask,
                    long mode, const char* view_tag, const vob_event_info_t* event) {
  vob_dbid_t target = dbid;
  const int code = with_record("vob_obj_protect", vobh, [&](const VobRecord& r) -> int {
    const ObjectRow row = object_row(r, static_cast<long long>(dbid));
    // A version is replaced by its element before the rights are looked at, so the owner that
    // counts is the element's.
    if (row.mtype == kMtypeFileVersion || row.mtype == kMtypeDirVersion)
      target = static_cast<vob_dbid_t>(version_row(r, row.dbid).element);
    return 0;
  });
  if (code != 0) return code;
  credutl_sid_t usid = CREDUTL_SID_DONTCARE;
  credutl_sid_t gsid = CREDUTL_SID_DONTCARE;
  // A negative number leaves the identifier at CREDUTL_SID_DONTCARE.
  if (uid >= 0) {
    usid.kind = CREDUTL_SID_SITE_USER;
    usid.id = static_cast<uint32_t>(uid);
  }
  if (gid >= 0) {
    gsid.kind = CREDUTL_SID_SITE_GROUP;
    gsid.id = static_cast<uint32_t>(gid);
  }
  // A negative mask must be replaced here, because vob_obj_protect_sid reads it as "keep the
  // mode". A caller of this function who wants the mode kept passes a mask of 0.
  return vob_obj_protect_sid(vobh, target, r1, r2, r3, &usid, &gsid, mask < 0 ? 0111 : mask, mode, view_tag,
                             event);
}

int vob_event_change_comment(vob_vob_h_t vobh, vob_event_h_t event, const char* comment, const char*, int) {
  return with_record("vob_event_change_comment", vobh, [&](const VobRecord& r) -> int {
    storecommon::SqliteDb& db = vob_meta_db(r.storage);
    // The event leads to its object, whose owner decides who may change the comment. An unknown
    // event is reported before any question of rights.
    SqliteStmt q(db.handle(), "SELECT object FROM event WHERE id = ?1");
    q.bind(1, static_cast<long long>(event));
    if (!q.step()) return TBS_ST_NOT_FOUND;
    require_object_owner(r, q.int64(0));
    MetaChange t(r);
    SqliteStmt u(db.handle(), "UPDATE event SET comment = ?2 WHERE id = ?1");
    u.bind(1, static_cast<long long>(event)).bind_utf8(2, comment ? comment : "").run();
    t.commit();
    return 0;
  });
}

int cmd_lock(cmd_lock_args_t* args) {
  if (!args || args->kind != CMD_LOCK_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_lock", [&]() -> int {
    if (int code = fail_point("cmd_lock")) return code;
    std::vector<std::string> objects = caller_list(args->objects, args->count);
    LockRow lock;
    lock.exempt = caller_list(args->exempt_users, args->exempt_count);
    // The exempt users are checked before the first object is touched, so an unknown one leaves
    // every object as it was.
    for (const std::string& user : lock.exempt)
      if (!find_user(user).known) return TBS_ST_NOT_FOUND;
    lock.by = current_identity().login;
    lock.time = site_now();
    lock.obsolete = args->obsolete != 0;
    if (args->comment_mode == CMD_COMMENT_GIVEN && args->comment) lock.comment = args->comment;
    // Each object gets a change of its own: when the third fails, the first two stay locked.
    for (const std::string& selector : objects) {
      Selected s = selected_object(selector);
      // Asked before the triggers too, so that a user without the right does not set them off.
      require_object_owner(s.vob, s.dbid);
      run_triggers(s.vob, VOB_TRTYPE_ON_LOCK, VOB_TRTYPE_PRE, s.dbid, std::string());
      MetaChange t(s.vob);
      // Looked at again inside the change, after the triggers' wait: the name still reaches the object, and
      // the object is there and still the user's to lock.
      confirm_name(selector, s.vob, s.dbid);
      require_object_owner(s.vob, s.dbid);
      set_lock(s.vob, s.dbid, lock);
      t.commit();
    }
    return 0;
  });
}

int cmd_unlock(cmd_unlock_args_t* args) {
  if (!args || args->kind != CMD_UNLOCK_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_unlock", [&]() -> int {
    if (int code = fail_point("cmd_unlock")) return code;
    for (const std::string& selector : caller_list(args->objects, args->count)) {
      // No triggers run here, so one check inside the change is enough, where cmd_lock needs two.
      Selected s = selected_object(selector);
      // The name, the owner and the lock are looked at inside the change.
      MetaChange t(s.vob);
      confirm_name(selector, s.vob, s.dbid);
      require_object_owner(s.vob, s.dbid);
      LockRow held;
      // Returning here leaves this object's change uncommitted; objects earlier in the list stay
      // unlocked.
      if (!find_lock(s.vob, s.dbid, held)) return TBS_ST_NOT_FOUND;
      remove_lock(s.vob, s.dbid);
      t.commit();
    }
    return 0;
  });
}

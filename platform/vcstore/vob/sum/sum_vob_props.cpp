// The calls through which the property requests change repository objects: an object's description, locks
// and checkout reservations, and the repository's owner and group. Every change is checked against the site's
// record of the identity in force: the object's owner, its repository's owner or an administrator (1006);
// then a lock (1021) or a master elsewhere (1042).
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/vob_selector.h"
#include "platform/vcstore/vob/types/vob_trigger.h"

#include <string>
#include <vector>

using namespace vcstore;

namespace {

// The event whose comment describes the object: its creation, else (a checked-out version) its checkout.
bool described_by(const VobRecord& r, long long object, EventRow& event) {
  // The order must match SUM_VobObject::description, or a rewritten comment would not be the one
  // read back.
  return find_event(r, object, kEventCreate, event) || find_event(r, object, kEventCheckout, event);
}

// Reserves or unreserves a checkout (see vob_obj_change.h).
int set_reserved(const char* name, vob_vob_h_t vobh, vob_dbid_t branch, const vob_ckout_info_t* details,
                 bool reserved) {
  if (!details) return TBS_ST_INVALID;
  return with_record(name, vobh, [&](const VobRecord& r) -> int {
    // The version must be checked out on the very branch the caller names; a checkout on another
    // branch counts as not found.
    CheckoutRow c;
    if (!find_checkout(r, static_cast<long long>(details->version), c) ||
        c.branch != static_cast<long long>(branch))
      return TBS_ST_NOT_FOUND;
    ViewRecord view;
    if (!find_view_by_uuid(c.view_uuid, view)) return TBS_ST_NOT_FOUND;
    // These checks come before the no-change answer below, so a caller they reject is rejected
    // even when the checkout is already in the wanted state.
    require_view_change(view);
    check_changeable(r, c.version);
    // Asking for the state already held succeeds without opening a change.
    if (c.reserved == reserved) return 0;
    if (reserved) {
      // A branch takes one reserved checkout at a time. With versions 40 and 41 both checked out
      // on branch 12 and 40 reserved, reserving 41 stops here.
      for (const CheckoutRow& other : checkouts_of(r, c.element))
        if (other.branch == c.branch && other.reserved && other.version != c.version)
          return TBS_ST_CHECKOUTS_IN_THE_WAY;
    }
    MetaChange t(r);
    SqliteStmt q(vob_meta_db(r.storage).handle(), "UPDATE checkout SET reserved = ?2 WHERE version = ?1");
    q.bind(1, c.version).bind(2, reserved ? 1 : 0).run();
    t.commit();
    return 0;
  });
}

}  // namespace

int SUM_VobObject::set_description(const SUM_String& text, const char*) const {
  if (is_null()) return TBS_ST_INVALID;
  return with_record("SUM_VobObject::set_description", vob_, [&](const VobRecord& r) -> int {
    const long long object = static_cast<long long>(dbid_);
    // Ownership goes first, so a caller without the right hears of that and not of a lock.
    require_object_owner(r, object);
    check_changeable(r, object);
    EventRow event;
    // An object with neither a creation nor a checkout event has nowhere to keep a comment.
    if (!described_by(r, object, event)) return TBS_ST_NOT_FOUND;
    MetaChange t(r);
    // The event row is edited in place: its time stays, so creation_time is unaffected, and the
    // row does not keep the former text.
    SqliteStmt q(vob_meta_db(r.storage).handle(), "UPDATE event SET comment = ?2 WHERE id = ?1");
    q.bind(1, event.id).bind_utf8(2, text.string()).run();
    t.commit();
    return 0;
  });
}

// Builds a LockRow from the arguments and the identity in force, runs the triggers that precede a
// lock, then stores the row. The unnamed parameters are ignored.
int vob_obj_lock(vob_vob_h_t vobh, vob_dbid_t dbid, int obsolete, int, const char* const* exempt_users,
                 int exempt_count, const char*, const vob_event_info_t* event) {
  return with_record("vob_obj_lock", vobh, [&](const VobRecord& r) -> int {
    const long long object = static_cast<long long>(dbid);
    require_object_owner(r, object);
    LockRow lock;
    lock.exempt = caller_list(exempt_users, exempt_count);
    // One unknown exempt name refuses the whole lock, before a trigger has run or a row is
    // written.
    for (const std::string& user : lock.exempt)
      if (!find_user(user).known) return TBS_ST_NOT_FOUND;
    // The locker and the time come from the site, not from the event, which supplies the comment
    // alone.
    lock.by = current_identity().login;
    lock.time = site_now();
    lock.obsolete = obsolete != 0;
    if (event && event->comment) lock.comment = event->comment;
    // Triggers may wait for a person's answer, so they run before the change is opened, and after
    // the arguments have been checked so that a bad request does not start them.
    run_triggers(r, VOB_TRTYPE_ON_LOCK, VOB_TRTYPE_PRE, object, std::string());
    MetaChange t(r);
    set_lock(r, object, lock);
    t.commit();
    return 0;
  });
}

int vob_obj_unlock(vob_vob_h_t vobh, vob_dbid_t dbid, const char*, const vob_event_info_t*) {
  return with_record("vob_obj_unlock", vobh, [&](const VobRecord& r) -> int {
    const long long object = static_cast<long long>(dbid);
    require_object_owner(r, object);
    LockRow held;
    // Unlocking an object that holds no lock answers not found and opens no change.
    if (!find_lock(r, object, held)) return TBS_ST_NOT_FOUND;
    MetaChange t(r);
    remove_lock(r, object);
    t.commit();
    return 0;
  });
}

int vob_branch_reserve(vob_vob_h_t vobh, vob_dbid_t branch, const vob_ckout_info_t* details, const char*,
                       const vob_event_info_t*) {
  return set_reserved("vob_branch_reserve", vobh, branch, details, true);
}

// Cannot be stopped by another reservation, since set_reserved looks at the branch's other
// checkouts only when reserving.
int vob_branch_unreserve(vob_vob_h_t vobh, vob_dbid_t branch, const vob_ckout_info_t* details, const char*,
                         const vob_event_info_t*) {
  return set_reserved("vob_branch_unreserve", vobh, branch, details, false);
}

int vob_ob_get_vob_owner_sids(vob_vob_h_t vobh, credutl_sid_t* owner, credutl_sid_t* group) {
  if (!owner || !group) return TBS_ST_INVALID;
  return with_record("vob_ob_get_vob_owner_sids", vobh, [&](const VobRecord& r) -> int {
    const long long user = user_number(r.owner), grp = group_number(r.group);
    // A number of 0 means the owner or group has no site number. Both are tested before either
    // output is written, so this failure leaves the caller's pair untouched.
    if (user == 0 || grp == 0) return TBS_ST_NOT_FOUND;
    *owner = {CREDUTL_SID_SITE_USER, static_cast<uint32_t>(user)};
    *group = {CREDUTL_SID_SITE_GROUP, static_cast<uint32_t>(grp)};
    return 0;
  });
}

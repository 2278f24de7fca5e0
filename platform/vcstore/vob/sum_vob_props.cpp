// The calls through which the property requests read and change repository objects: an object's description
// and the objects hyperlinked to it, the version a view shows of an element, locks and checkout
// reservations. Every change is checked against the site's record of the identity in force: the object's
// owner, its repository's owner or an administrator (1006); then a lock (1021) or a master elsewhere (1042).
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/sum_vob_object.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <string>
#include <vector>

using namespace vcstore;

namespace {

// Size in bytes of the path buffer in construct_from_element.
constexpr size_t kText = 1024;

// The well-known object `wk` of the repository: 0 when it has none.
long long well_known(const VobRecord& r, int wk) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT dbid FROM object WHERE wk = ?1");
  q.bind(1, wk);
  return q.step() ? q.int64(0) : 0;
}

// The event whose comment describes the object: its creation, else (a checked-out version) its checkout.
bool described_by(const VobRecord& r, long long object, EventRow& event) {
  // The order matters: the checkout event is looked for only when there is no creation event.
  return find_event(r, object, kEventCreate, event) || find_event(r, object, kEventCheckout, event);
}

// Reserves or unreserves a checkout (see vob_obj_change.h).
int set_reserved(const char* name, vob_vob_h_t vobh, vob_dbid_t branch, const vob_ckout_info_t* details,
                 bool reserved) {
  // Refused before the repository is opened, since the version to look up comes from these
  // details.
  if (!details) return TBS_ST_INVALID;
  return with_record(name, vobh, [&](const VobRecord& r) -> int {
    CheckoutRow c;
    // The checkout is found by its version id and must also lie on the branch the caller named; a
    // mismatch counts as not found.
    if (!find_checkout(r, static_cast<long long>(details->version), c) ||
        c.branch != static_cast<long long>(branch))
      return TBS_ST_NOT_FOUND;
    ViewRecord view;
    if (!find_view_by_uuid(c.view_uuid, view)) return TBS_ST_NOT_FOUND;
    // The right to change a checkout goes with the view that holds it, so the view's owner is
    // asked for here and not the element's.
    require_owner_or_admin(view.owner);
    check_changeable(r, c.version);
    // A checkout already in the wanted state is a success without a write. The test comes after
    // the checks above, so a caller without the right is still refused.
    if (c.reserved == reserved) return 0;
    if (reserved) {
      // Keeps the rule of one reserved checkout per branch of an element. If view A holds a
      // reserved checkout and view B an unreserved one on the same branch, reserving B's is
      // refused until A's is unreserved. Unreserving cannot break the rule and skips this search.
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

// Overwrites the comment of the event that describes the object; no new event is added and the
// earlier text is not kept. The second argument is ignored.
int SUM_VobObject::set_description(const SUM_String& text, const char*) const {
  if (is_null()) return TBS_ST_INVALID;
  return with_record("SUM_VobObject::set_description", vob_, [&](const VobRecord& r) -> int {
    const long long object = static_cast<long long>(dbid_);
    require_object_owner(r, object);
    check_changeable(r, object);
    EventRow event;
    if (!described_by(r, object, event)) return TBS_ST_NOT_FOUND;
    MetaChange t(r);
    SqliteStmt q(vob_meta_db(r.storage).handle(), "UPDATE event SET comment = ?2 WHERE id = ?1");
    q.bind(1, event.id).bind_utf8(2, text.string()).run();
    t.commit();
    return 0;
  });
}

// Hands the iterator a function that reads the links, and answers 0 once the iterator is made.
// Failures of the reading itself are the code of that function, not of this call. The new iterator
// is left to the caller through out; nothing here keeps it.
int SUM_VobObject::hyperlinked_objects(int wk_type, int direction, SUM_VobObjectIter*& out) const {
  out = nullptr;
  if (is_null() || (direction != 0 && direction != 1)) return TBS_ST_INVALID;
  // The repository and id are copied so that the function does not refer to this object, which may
  // be gone by the time it runs.
  const vob_vob_h_t vob = vob_;
  const long long object = static_cast<long long>(dbid_);
  out = new SUM_VobObjectIter([vob, object, wk_type, direction](SUM_ObjectList<SUM_VobObject>& list) {
    // Emptied first, so that running the function again does not list the same objects twice.
    list.clear();
    return with_record("SUM_VobObject::hyperlinked_objects", vob, [&](const VobRecord& r) -> int {
      object_row(r, object);
      const long long type = well_known(r, wk_type);
      // A repository without the link type has no such links, which gives an empty list and 0.
      if (type == 0) return 0;
      // Direction 0 asks for the links that reach the object (2) and takes their source; direction
      // 1 asks for those that leave it (1) and takes their target. A far end of 0 is skipped
      // below, as it would make a null object.
      for (const HyperlinkRow& h : hyperlinks_of(r, object, direction == 0 ? 2 : 1)) {
        const long long other = direction == 0 ? h.from : h.to;
        if (h.type == type && other != 0) list.append(SUM_VobObject(vob, static_cast<vob_dbid_t>(other)));
      }
      return 0;
    });
  });
  return 0;
}

// Goes by way of a path: the element is turned into its name in the view, and that name is
// resolved back to a version. Out is reset first, so a failure leaves it null.
int SUM_Version::construct_from_element(const SUM_Element& element, const SUM_String& view_tag, SUM_Version& out) {
  out = SUM_Version();
  if (element.is_null() || view_tag.length() == 0) return TBS_ST_INVALID;
  // The element's path in the view's copy area names what the view shows: its checkout there, else the
  // version the copy area has loaded.
  char path[kText];
  if (int code = vob_obj_to_pname_flags(element.vob(), element.dbid(), view_tag.string(), 0, 0, sizeof path, path))
    return code;
  vob_vob_h_t vob = nullptr;
  vob_dbid_t version = 0;
  int mtype = 0;
  if (int code = cmd_resolve_obj_long(path, 1, 0, &vob, &version, nullptr, &mtype, 0, nullptr)) return code;
  // The path may resolve to something other than a file or directory version; that is reported as
  // not found.
  if (mtype != kMtypeFileVersion && mtype != kMtypeDirVersion) return TBS_ST_NOT_FOUND;
  out = SUM_Version(vob, version);
  return 0;
}

// Builds the whole lock record before the change is opened. The unnamed arguments are ignored.
int vob_obj_lock(vob_vob_h_t vobh, vob_dbid_t dbid, int obsolete, int, const char* const* exempt_users,
                 int exempt_count, const char*, const vob_event_info_t* event) {
  return with_record("vob_obj_lock", vobh, [&](const VobRecord& r) -> int {
    const long long object = static_cast<long long>(dbid);
    require_object_owner(r, object);
    LockRow lock;
    lock.exempt = caller_list(exempt_users, exempt_count);
    // One unknown name refuses the whole lock, and nothing has been written by then.
    for (const std::string& user : lock.exempt)
      if (!find_user(user).known) return TBS_ST_NOT_FOUND;
    lock.by = current_identity().login;
    lock.time = site_now();
    lock.obsolete = obsolete != 0;
    // Without an event or a comment in it, the lock's comment stays as LockRow made it.
    if (event && event->comment) lock.comment = event->comment;
    MetaChange t(r);
    set_lock(r, object, lock);
    t.commit();
    return 0;
  });
}

int vob_obj_unlock(vob_vob_h_t vobh, vob_dbid_t dbid, const char*, const vob_event_info_t*) {
  return with_record("vob_obj_unlock", vobh, [&](const VobRecord& r) -> int {
    const long long object = static_cast<long long>(dbid);
    // Only ownership is asked for, without check_changeable: the lock to be removed must not stand
    // in the way of its own removal.
    require_object_owner(r, object);
    LockRow held;
    // Unlocking an object that has no lock is an error for the caller, not a silent success.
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

int vob_branch_unreserve(vob_vob_h_t vobh, vob_dbid_t branch, const vob_ckout_info_t* details, const char*,
                         const vob_event_info_t*) {
  return set_reserved("vob_branch_unreserve", vobh, branch, details, false);
}

int vob_ob_get_vob_owner_sids(vob_vob_h_t vobh, credutl_sid_t* owner, credutl_sid_t* group) {
  if (!owner || !group) return TBS_ST_INVALID;
  return with_record("vob_ob_get_vob_owner_sids", vobh, [&](const VobRecord& r) -> int {
    const long long user = user_number(r.owner), grp = group_number(r.group);
    // A number of 0 means that the site does not know the name. Both are tested before either
    // output is written, so the caller does not get an owner without a group.
    if (user == 0 || grp == 0) return TBS_ST_NOT_FOUND;
    *owner = {CREDUTL_SID_SITE_USER, static_cast<uint32_t>(user)};
    *group = {CREDUTL_SID_SITE_GROUP, static_cast<uint32_t>(grp)};
    return 0;
  });
}

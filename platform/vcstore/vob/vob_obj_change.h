// Changes of a repository object's own properties: its protection (owner, group, mode bits), the comment of
// one of its events, and its lock (cmd_lock, cmd_unlock). Each change is allowed to the object's owner,
// the repository's owner and an administrator (1006 for anyone else), the change of an integration object
// to its owner and an administrator (view_change.h); an identity asserted by a caller counts for nothing
// beyond the site's record.
#ifndef VCSTORE_VOB_OBJ_CHANGE_H
#define VCSTORE_VOB_OBJ_CHANGE_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

// The identifier that leaves an owner or group as it is.
extern const credutl_sid_t CREDUTL_SID_DONTCARE;

// The event record of a change about to be made by the identity in force, now, with an empty comment
// (taken from `area`).
int vob_event_info_get_curr(int flags, stg_area_t area, vob_event_info_t* event);

// Sets the owner and group to the site user and group the identifiers name (CREDUTL_SID_DONTCARE keeps
// one), and the mode bits under `mask` to those of `mode` (a negative mask keeps the mode). 1002 for an
// identifier that names no site user or group.
int vob_obj_protect_sid(vob_vob_h_t vobh, vob_dbid_t dbid, int r1, int r2, int r3, const credutl_sid_t* usid,
                        const credutl_sid_t* gsid, long mask, long mode, const char* view_tag,
                        const vob_event_info_t* event);

// The same with numeric owner and group (-1 keeps each) and the mode bits under `mask` (-1: the execute bits
// 0111) taken from `mode`. A version's protection is its element's. Rights as vob_obj_protect_sid; 1002 for
// a number that names no site user or group.
int vob_obj_protect(vob_vob_h_t vobh, vob_dbid_t dbid, int r1, int r2, int r3, long uid, long gid, long mask,
                    long mode, const char* view_tag, const vob_event_info_t* event);

// Replaces the comment of an event (`mode` kept for the callers). 1002 for an unknown event.
int vob_event_change_comment(vob_vob_h_t vobh, vob_event_h_t event, const char* comment, const char* view_tag,
                             int mode);

enum { CMD_UNLOCK_KIND = 2, CMD_LOCK_KIND = 3 };
// Comment modes: 5 the comment given, any other no comment.
enum { CMD_COMMENT_GIVEN = 5 };

typedef struct cmd_lock_args_s {
  int kind;  // CMD_LOCK_KIND
  stg_area_t area;
  const char* const* objects;  // object selectors
  int count;
  const char* const* exempt_users;  // logins of site users the lock does not hold
  int exempt_count;
  int obsolete;
  const char* comment;
  int comment_mode;
} cmd_lock_args_t;

// Locks each object (a lock held is replaced): 1002 for an unknown object or exempt user, 1072 for a bad
// record. Stops at the first failure.
int cmd_lock(cmd_lock_args_t* args);

typedef struct cmd_unlock_args_s {
  int kind;  // CMD_UNLOCK_KIND
  stg_area_t area;
  const char* const* objects;
  int count;
} cmd_unlock_args_t;

// Unlocks each object: 1002 for an unknown object or one that is not locked.
int cmd_unlock(cmd_unlock_args_t* args);

// The property requests' changes of an object, allowed as the changes above (1006): lock (a lock held is
// replaced; the exempt users must be site users, 1002; the event's comment is the lock's) and unlock (1002
// when the object is not locked). `flags` and `view_tag` are kept for the callers.
int vob_obj_lock(vob_vob_h_t vobh, vob_dbid_t dbid, int obsolete, int flags, const char* const* exempt_users,
                 int exempt_count, const char* view_tag, const vob_event_info_t* event);
int vob_obj_unlock(vob_vob_h_t vobh, vob_dbid_t dbid, const char* view_tag, const vob_event_info_t* event);

// Reserves or unreserves the checkout `details` names (its version, on `branch`): the owner of the view
// holding it or an administrator (1006); 1002 when it is no checkout of that branch; 1021 when the object,
// its element, branch or their types are locked, 1042 when it is mastered elsewhere; a reservation while
// another view holds the branch reserved is 1038. The same state again changes nothing.
int vob_branch_reserve(vob_vob_h_t vobh, vob_dbid_t branch, const vob_ckout_info_t* details,
                       const char* view_tag, const vob_event_info_t* event);
int vob_branch_unreserve(vob_vob_h_t vobh, vob_dbid_t branch, const vob_ckout_info_t* details,
                         const char* view_tag, const vob_event_info_t* event);

// The identifiers of the repository's owner and group (a site user and a site group): 1002 when either is not
// one of the site's.
int vob_ob_get_vob_owner_sids(vob_vob_h_t vobh, credutl_sid_t* owner, credutl_sid_t* group);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "platform/vcstore/site/site_registry.h"

namespace vcstore {

// Refuses (VcsError 1006) unless the identity in force owns the object or its repository, or is an
// administrator; an integration object only to its owner or an administrator (require_oxa_change). Call
// under the site lock.
void require_object_owner(const VobRecord& r, long long dbid);

}  // namespace vcstore
#endif

#endif

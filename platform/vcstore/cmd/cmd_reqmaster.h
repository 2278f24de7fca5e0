// Mastership requests (cmd_reqmaster): a replica asks the replica that masters a branch or a type to hand
// mastership over, and the master replica's administrators say which requests it accepts. The other replicas
// of a repository are registered here but kept at other sites, so the stand-in answers for them from this
// repository's record: the master replica of each object (object.master_replica, 0 for this one), the
// objects and types it refuses requests for, and whether it refuses every request.
//
// Operation types (the record's `type`):
//   0 CMD_RFM_DENY      refuse requests for the entries (with `instances`, an entry that is a type: for its
//                       instances, not for the type itself)
//   1 CMD_RFM_ALLOW     take such a refusal back
//   2 CMD_RFM_DISABLE   refuse every request for the repository the one entry names (a repository selector)
//   3 CMD_RFM_ENABLE    take that back
//   7 CMD_RFM_REQUEST   request mastership of the entries for this replica; with `preview` only report
// Types 0 to 3 belong to the repository's owner or an administrator (1006); every entry of theirs is checked
// before the first refusal changes, so that a list refused for one entry changes none. Any other type is
// 1072.
//
// An entry is an object selector ("brtype:west@\sample") or a branch's version-extended path
// ("<copy area>/sample/src/hello.c^^/trunk/dev"; either separator). Of a request, each entry is answered
// on its own: mastership moves when nothing blocks it, and the status callback, when one is set, hears of
// each entry after the whole request ran (never under the site lock). The result is 0, or the first failing
// entry's code: 1002 for an entry naming nothing, 1072 for an object that carries no mastership, 1001 for a
// blocked request.
//
// Blockers of an entry: the not-mastered code (0 the master replica was asked; 1 this replica masters the
// object already; 2 the object's mastership cannot move: a type of shared mastership, a branch of one) and,
// unless that code is 2, the conditions of cmd_rfm_status_t. Locks on the object, on its type and on the
// repository are blocking locks.
#ifndef VCSTORE_CMD_REQMASTER_H
#define VCSTORE_CMD_REQMASTER_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/stg.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_REQMASTER_VERSION = 1 };
enum {
  CMD_RFM_DENY = 0,
  CMD_RFM_ALLOW = 1,
  CMD_RFM_DISABLE = 2,
  CMD_RFM_ENABLE = 3,
  CMD_RFM_REQUEST = 7,
};
enum { CMD_RFM_NOT_MASTERED_ASKED = 0, CMD_RFM_NOT_MASTERED_HERE = 1, CMD_RFM_NOT_MASTERED_FIXED = 2 };

typedef struct cmd_reqmaster_args_s {
  int version;  // CMD_REQMASTER_VERSION
  stg_area_t area;
  const char* const* entries;
  int count;  // at most 4096
  int type;
  int preview;    // type 7
  int instances;  // types 0 and 1
  const char* comment;
} cmd_reqmaster_args_t;

// What the master replica answered for one entry of a request.
typedef struct cmd_rfm_status_s {
  const char* host;   // the master replica's host
  uint32_t oplog_id;  // the mastership change's number in the repository's event record; 0 when none
  int32_t status;     // 0, or the entry's code
  int32_t blockers;   // 1 when anything below blocks the request
  int32_t not_mastered;
  int32_t requester_delete_in_progress;  // never here
  int32_t requester_marked_removed;      // this replica is marked deleted
  int32_t something_is_locked;
  int32_t disabled_at_replica;
  int32_t denied_by_type;
  int32_t denied_by_object;
  int32_t checked_out;  // a checkout on the branch (on a branch of the type)
  int32_t blocking_lock_count;
  const tbs_oid_t* blocking_locks;  // ids of the locked objects
} cmd_rfm_status_t;

// The status callback: the master replica's name, the entry as given, the answer and a message text. Texts
// and the record live until the callback returns.
typedef void (*cmd_rfm_status_proc_t)(void* user, const char* replica, const char* object,
                                      const cmd_rfm_status_t* status, const char* message);

// Sets the process's status callback (NULL removes it); the caller keeps `user` alive while it is set.
void cmd_rfm_set_status_callback(void* user, cmd_rfm_status_proc_t proc);
int cmd_reqmaster(cmd_reqmaster_args_t* args);

#ifdef __cplusplus
}
#endif

#endif

// Trigger types: a trigger type of a repository names one built-in behaviour that runs before or after an
// operation on any of its elements; triggers are never scripts. Behaviours: refuse the operation (before
// it), set an attribute on the element, rewrite the copy area's file after a checkout, and ask through the
// trigger program (vob_cb_trig_run), which fails the operation on any answer but "Message". The checkout
// and check-in commands run them; cmd_utl_get_types and vob_trtype_get_info describe them.
#ifndef VCSTORE_VOB_TRIGGER_H
#define VCSTORE_VOB_TRIGGER_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

// The operations a trigger type watches (flag bits) and when it runs (kind). Beside checkout and check-in,
// our own bits for operations that run only the triggers before them: making and removing a label, removing
// an element, removing a type, making a merge arrow and locking an object.
enum {
  VOB_TRTYPE_ON_CHECKOUT = 0x200,
  VOB_TRTYPE_ON_CHECKIN = 0x1000,
  VOB_TRTYPE_ON_MKLABEL = 0x10000,
  VOB_TRTYPE_ON_RMLABEL = 0x20000,
  VOB_TRTYPE_ON_RMELEM = 0x40000,
  VOB_TRTYPE_ON_RMTYPE = 0x80000,
  VOB_TRTYPE_ON_MKMERGE = 0x100000,
  VOB_TRTYPE_ON_LOCK = 0x200000
};
enum { VOB_TRTYPE_PRE = 1, VOB_TRTYPE_POST = 2 };
// Behaviours.
enum {
  VOB_TRTYPE_REFUSE = 1,
  VOB_TRTYPE_SET_ATTRIBUTE = 2,  // argument "<attribute type>=<value>"
  VOB_TRTYPE_REWRITE = 3,        // argument: the file's new contents
  VOB_TRTYPE_ASK = 4             // argument: the question
};

typedef struct vob_trtype_info_s {
  unsigned flags;
  int kind;
  int behaviour;
  char* name;      // in the caller's area
  char* argument;  // in the caller's area
} vob_trtype_info_t;

// 0; 1072 for an object that is no trigger type.
int vob_trtype_get_info(vob_vob_h_t vobh, vob_dbid_t type, stg_area_t area, vob_trtype_info_t* info);

// The types of one kind (13-17, 20) of the repository, by name: their ids and names from `area`; 0 with a
// count of 0 when there are none, 1072 for another kind. Replica, activity and state types (18, 27, 29) are
// kinds no repository here holds: 0 and none. Without CMD_UTL_TYPES_LOCAL_ONLY the list also holds the
// global types the repository can use (vob_admin.h): those of the administration repositories above it
// and the local copies it holds, each with the id 0 (its definition lies elsewhere); with the flag only the
// repository's own types, local copies left out.
enum { CMD_UTL_TYPES_LOCAL_ONLY = 1 };
enum { CMD_UTL_TYPES_REPLICA = 18, CMD_UTL_TYPES_ACTIVITY = 27, CMD_UTL_TYPES_STATE = 29 };
int cmd_utl_get_types(stg_area_t area, vob_vob_h_t vobh, int kind, int flags, vob_dbid_t** types,
                      char*** names, int* count);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "platform/vcstore/site/site_registry.h"

#include <string>

namespace vcstore {

// Makes a trigger type (1072 for a name taken, a behaviour or kind unknown).
long long make_trigger_type(const VobRecord& r, const std::string& name, unsigned flags, int kind,
                            int behaviour, const std::string& argument);
// The behaviours run_triggers runs: all; those that decide whether the operation goes on (refuse, ask: a
// question may wait for a person); or those that act on the element or its file (set an attribute, rewrite).
// An operation whose element does not exist before its change (an element made, checked out and checked in
// as one change) runs the deciding ones before it holds anything and the acting ones inside its change.
enum class TriggerPart { all, decide, act };

// Runs the repository's trigger types that watch `operation` at `kind` for `element` (the object the
// operation acts on); `file` is the copy area's file of the element (rewritten by a rewrite behaviour after a
// checkout). Callers run it before they open their change, so that an "ask" behaviour's wait holds no
// change open. A refusal, or an answer
// of the trigger program but "Message", is VcsError 1001 with an error message naming the trigger type.
void run_triggers(const VobRecord& r, unsigned operation, int kind, long long element,
                  const std::string& file, TriggerPart part = TriggerPart::all);

// Whether any trigger type of the repository watches `operation`, before or after it.
bool triggers_watch(const VobRecord& r, unsigned operation);

// Between these two calls (on one thread), run_triggers reads each repository's trigger types once and
// keeps them: a command of many paths sees the trigger types as they were when it started instead of
// reading them again for every path. The calls nest; the outermost end forgets what was kept.
void hold_trigger_types();
void release_trigger_types();

}  // namespace vcstore
#endif

#endif

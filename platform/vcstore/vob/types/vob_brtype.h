// vob_brtype_: making branch types. A branch type carries, beside its name, its occurrence (1 one branch of
// the type per element, 2 one per branch, 3 any number), its globalness (vob_type.h: 0 none, 1 global,
// 2 local) and whether it acquires the copies of a global type made in other repositories.
#ifndef VCSTORE_VOB_BRTYPE_H
#define VCSTORE_VOB_BRTYPE_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/vob/vob_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VOB_BRTYPE_PER_ELEMENT = 1, VOB_BRTYPE_PER_BRANCH = 2, VOB_BRTYPE_UNLIMITED = 3 };

// Makes the branch type `name` in the repository, created by the event's user with the event's comment
// (an event of vob_event_info_get_curr); `oid` (may be NULL) gets its id. `flags` is kept for the callers.
// 0; 1072 for a name that is taken or no plain name, an occurrence outside 1-3 or a globalness outside 0-2;
// 1006 when no site user acts; 1021 when the repository is locked for the user.
int vob_brtype_create(vob_vob_h_t vobh, const char* name, int occurrence, int globalness, int acquire,
                      int flags, const vob_event_info_t* event, tbs_oid_t* oid);
// The occurrence and the acquire flag of a branch type (ours): a type made otherwise than by
// vob_brtype_create has occurrence 1 and acquires nothing. 1072 for an object that is no branch type.
int vob_brtype_get_occurrence(vob_vob_h_t vobh, vob_dbid_t type, int* occurrence, int* acquire);
// Removes the branch type `type`: allowed to the type's owner, its repository's owner or an administrator
// (1006); 1021 when it is locked, 1042 when it is mastered elsewhere; 1038 while branches of it remain
// (`all` does not remove branches: their versions would go with them); 1072 for an object that is no branch
// type. `flags` is kept for the callers; the event's comment is not kept (the type is gone).
int vob_brtype_delete(vob_vob_h_t vobh, vob_dbid_t type, int all, int flags, const vob_event_info_t* event);

#ifdef __cplusplus
}
#endif

#endif

// vob_lbtype_: making and removing label types. A label type carries, beside its name, its instance
// constraint (vob_type.h: 1 one label per element, 2 per branch, 3 per version), its globalness (0 none,
// 1 global, 2 local) and its master kind (1 shared, 2 by the type's master).
#ifndef VCSTORE_VOB_LBTYPE_H
#define VCSTORE_VOB_LBTYPE_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/vob/vob_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes the label type `name` in the repository, created by the event's user with the event's comment;
// `oid` (may be NULL) gets its id. `acquire` and `flags` are kept for the callers. 0; 1072 for a name that
// is taken or no plain name, an occurrence outside 1-3, a globalness outside 0-2 or a master kind outside
// 1-2; 1006 when no site user acts; 1021 when the repository is locked for the user.
int vob_lbtype_create(vob_vob_h_t vobh, const char* name, int occurrence, int globalness, int acquire,
                      int master_kind, int flags, const vob_event_info_t* event, tbs_oid_t* oid);
// Removes the label type `type`, and with `all` its labels first: allowed as vob_brtype_delete (1006, 1021,
// 1042); 1038 while labels of it remain without `all`; 1072 for an object that is no label type.
int vob_lbtype_delete(vob_vob_h_t vobh, vob_dbid_t type, int all, int flags, const vob_event_info_t* event);

#ifdef __cplusplus
}
#endif

#endif

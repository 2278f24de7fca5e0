// vob_hltype_: making hyperlink types. A hyperlink type carries, beside its name, its globalness (vob_type.h:
// 0 none, 1 global, 2 local) and its master kind (1 shared, 2 by the type's master).
#ifndef VCSTORE_VOB_HLTYPE_H
#define VCSTORE_VOB_HLTYPE_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/vob/vob_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes the hyperlink type `name` in the repository, created by the event's user with the event's comment;
// `oid` (may be NULL) gets its id. `r1`, `r2`, `acquire`, `r3`, `r4` and `flags` are kept for the callers.
// 0; 1072 for a name that is taken or no plain name, a globalness outside 0-2 or a master kind outside 1-2;
// 1006 when no site user acts; 1021 when the repository is locked for the user.
int vob_hltype_create(vob_vob_h_t vobh, const char* name, int r1, int r2, int globalness, int acquire,
                      int master_kind, int r3, int r4, int flags, const vob_event_info_t* event,
                      tbs_oid_t* oid);

#ifdef __cplusplus
}
#endif

#endif

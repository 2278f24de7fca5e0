// Whether an object takes part in a hyperlink of a type.
#ifndef VCSTORE_VOB_HLINK_H
#define VCSTORE_VOB_HLINK_H

#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

// `has` 1 when a hyperlink of the type `type` ends at the object (direction 0) or starts from it
// (direction 1); 1002 for an unknown object, 1072 for another direction.
int vob_obj_has_hlink(vob_vob_h_t vobh, vob_dbid_t object, vob_dbid_t type, int direction, int* has);

#ifdef __cplusplus
}
#endif

#endif

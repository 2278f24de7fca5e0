// Element types' merge behaviour.
#ifndef VCSTORE_VOB_ELTYPE_H
#define VCSTORE_VOB_ELTYPE_H

#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

// Merge types of an element type.
enum { VOB_MERGE_AUTO = 0, VOB_MERGE_USER = 1, VOB_MERGE_NEVER = 2, VOB_MERGE_COPY = 3 };

// The merge type of the element type `type`: 0; 1002 for an object that is no element type.
int vob_eltype_get_mergetype(vob_vob_h_t vobh, vob_dbid_t type, int* merge_type);

#ifdef __cplusplus
}
#endif

#endif

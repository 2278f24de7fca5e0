// vob_obj_oids_to_dbids, vob_obj_get_mtypes: object ids and kinds of many objects of one repository in one
// call each.
#ifndef VCSTORE_VOB_OBJ_BATCH_H
#define VCSTORE_VOB_OBJ_BATCH_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

// The most objects one call takes.
enum { VOB_OBJ_BATCH_MAX = 1 << 24 };

// The database id of each object id, in order: 0; 1002 when the repository holds one of them not (the ids
// out are then not to be used); 1072 for a count below 0 or above VOB_OBJ_BATCH_MAX.
int vob_obj_oids_to_dbids(vob_vob_h_t vobh, const tbs_oid_t* oids, int count, vob_dbid_t* dbids);
// The kind (mtype) of each object, in order: 0; 1002 when one of them does not exist; 1072 as above.
int vob_obj_get_mtypes(vob_vob_h_t vobh, const vob_dbid_t* dbids, int count, int* mtypes);

#ifdef __cplusplus
}
#endif

#endif

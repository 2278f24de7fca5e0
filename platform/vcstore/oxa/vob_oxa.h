// The vob_ calls that reach Oxa objects: resolving a name of a kind in a repository, and the activities of
// a checked-out version.
#ifndef VCSTORE_VOB_OXA_H
#define VCSTORE_VOB_OXA_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Resolves `name`: with kind 0 a path or any selector (as vob_resolve_vob_obj); with a name look-up kind (18
// or 34 an activity, 35 a project, 36 a stream, 38 a baseline; a type's selector kind 13-17 or 20, which
// must then name a type of that kind) a plain name of that kind, or a selector,
// looked up in `vob` when it names no repository. Fills what is not NULL: the repository, the object, its
// mtype, the selector kind and the object's name. 0; 1002 when there is none; 1072 for a bad kind;
// 1084 when the name does not fit. With the flag VOB_RESOLVE_BY_NUMBER and kind 0, a dbid selector
// ("dbid:42@\tag", "dbid:42@vobuuid:<uuid>") of a repository that exists resolves to that number whether or
// not an object has it (mtype 0 then, and vob_obj_exists tells); without it such a selector is 1002.
enum { VOB_RESOLVE_BY_NUMBER = 0x1 };
int vob_resolve_general(const char* name, int kind, vob_vob_h_t vob, int flags, vob_vob_h_t* vob_out,
                        vob_dbid_t* dbid_out, int reserved, int* mtype_out, int* kind_out, size_t name_size,
                        char* name_out);

// The activities whose change sets hold the version (a checkout in an Oxa view has its view's activity):
// arrays from the area, `count` entries each.
int vob_utl_get_activities(vob_vob_h_t vob, vob_dbid_t version, stg_area_t area, int* count,
                           vob_vob_h_t** vobs, vob_dbid_t** dbids);

// Whether the element lies in a component: 0 and `answer` 1 when a component of a project repository has its
// root folder at the element or at a folder above it, else 0.
int vob_elem_get_crde(vob_vob_h_t vob, vob_dbid_t element, int* answer);

#ifdef __cplusplus
}
#endif

#endif

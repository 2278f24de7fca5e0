// vob_type_: the scope and mastership of a type object (element, branch, attribute, hyperlink, trigger and
// label types). Globalness: 0 none (an ordinary type of its repository), 1 global, 2 local (a repository's
// copy of a global type). Master kind: 1 shared (any replica may make instances), 2 by the type's master
// replica. A type nobody set either of has globalness 0 and master kind 2.
#ifndef VCSTORE_VOB_TYPE_H
#define VCSTORE_VOB_TYPE_H

#include "platform/vcstore/vob/vob_ob.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { VOB_TYPE_SCOPE_NONE = 0, VOB_TYPE_SCOPE_GLOBAL = 1, VOB_TYPE_SCOPE_LOCAL = 2 };
enum { VOB_TYPE_MASTER_SHARED = 1, VOB_TYPE_MASTER_BY_TYPE = 2 };

// 0 and the value; 1002 for an object the repository does not hold, 1072 for an object that is no type.
int vob_type_get_globalness(vob_vob_h_t vobh, vob_dbid_t type, int* globalness);
int vob_type_get_master_kind(vob_vob_h_t vobh, vob_dbid_t type, int* master_kind);

// The name of the type manager that stores the versions of an element type (ours): "directory" for the
// folder type, "text_file_delta" for a type that merges automatically, "whole_copy" for one that copies,
// "binary_delta" for the others. 0; 1002 for an object the repository does not hold, 1072 for one that is
// no element type, 1084 when the name does not fit `size` bytes.
int vob_type_find_mgr_name(vob_vob_h_t vobh, vob_dbid_t type, size_t size, char* name);
// Instance constraints of a type (vob_type_get_occurs): 0 none, 1 one instance per element, 2 one per
// branch, 3 one per version. A label type nobody set one of has 1, any other type 0.
enum {
  VOB_TYPE_OCCURS_NONE = 0,
  VOB_TYPE_OCCURS_ELEMENT = 1,
  VOB_TYPE_OCCURS_BRANCH = 2,
  VOB_TYPE_OCCURS_VERSION = 3
};
int vob_type_get_occurs(vob_vob_h_t vobh, vob_dbid_t type, int* occurs);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "platform/vcstore/site/site_registry.h"

#include <string>
#include <vector>

struct vob_event_info_s;  // vob_event_info_t (vob_obj.h)

namespace vcstore {

// Sets both for a type (the site builder's); VcsError 1072 for a value outside its range or an object that is
// no type.
void set_type_scope(const VobRecord& r, long long type, int globalness, int master_kind);
// The globalness of a type (VcsError 1002 for no object, 1072 for one that is no type).
int type_globalness(const VobRecord& r, long long type);
int type_master_kind(const VobRecord& r, long long type);

// The property requests' settings of repositories and types (the site builder's); VcsError 1072 for a value
// outside its range or an object of another kind.
void set_type_occurs(const VobRecord& r, long long type, int occurs);
// Removes a branch, label or hyperlink type made in this repository: VcsError 1038 while objects of it
// remain (branches of a branch type; labels or hyperlinks of the type unless `all`, which removes them
// first), 1072 for an object of another kind or a hyperlink type the model itself uses. The caller has
// checked the identity and the locks. In vob_type_remove.cpp.
void remove_type(const VobRecord& r, long long type, bool all);
// The body of vob_brtype_delete, vob_lbtype_delete and vob_hltype_delete: the type of repository `vobh`
// must be of metatype `mtype` (else TBS_ST_INVALID) and owned by the caller; its "remove type" triggers run
// before the change opens, then remove_type. `name` is the library call's own. In vob_type_remove.cpp.
int delete_type_of_kind(const char* name, vob_vob_h_t vobh, vob_dbid_t type, int mtype, int all,
                        const struct vob_event_info_s* event);
// The repository's atomic check-in switch.
void set_atomic_checkin(const VobRecord& r, bool enabled);
// Gives a type just made (by the site builder) the id `wanted` instead (1072 when it is taken); its new id.
long long set_type_dbid(const VobRecord& r, long long type, long long wanted);

}  // namespace vcstore
#endif

#endif

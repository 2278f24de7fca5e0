// Administration repositories and global types. A repository may name one administration repository above
// it (its "AdminVOB" hyperlink); following those links from any repository ends at one that names none, the
// head of its hierarchy. A global type (globalness 1, vob_type.h) is defined in a repository of the
// hierarchy and can be used in every repository below it; a repository that has used one holds a local copy
// (globalness 2) of the same kind and name. The AdminVOB links join two repositories, so the registry keeps
// them, not either repository; SUM_VobObject::hyperlinked_objects answers them for the well-known hyperlink
// type 35 on a repository object.
#ifndef VCSTORE_VOB_ADMIN_H
#define VCSTORE_VOB_ADMIN_H

#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

// The well-known hyperlink type of the AdminVOB links.
enum { VOB_WK_ADMIN_VOB_HLTYPE = 35 };

// The administration repository of `vobh`: with flag 1 the head of its hierarchy (the repository itself
// when it names none), with 0 the one it names directly (1002 when none). 0 and a handle.
int vob_ob_get_admin_vob(vob_vob_h_t vobh, int flags, vob_vob_h_t* admin);
// 1 when another repository names this one as its administration repository, else 0.
int vob_ob_is_admin_vob(vob_vob_h_t vobh, int* answer);
// The type of that kind (13-17, 20) and name in the repository itself (its own or a local copy): 0 and its
// id; 1002 when the repository holds none, 1072 for another kind or an empty name.
int vob_type_lookup(vob_vob_h_t vobh, int mtype, const char* name, vob_dbid_t* type);
// The global type of that kind and name that `vobh` can use: the repository itself, then each
// administration repository above it in turn. `flags` are kept for the callers. 0 with the defining
// repository and the type; 1002 when no repository of the chain defines one.
int vob_utl_find_global_type(const char* name, int mtype, vob_vob_h_t vobh, int flags,
                             vob_vob_h_t* global_vob, vob_dbid_t* global_type);
// 1 when the object is a type every repository is made with (the main branch type, the element types
// "directory", "file", "text_file" and the hyperlink types "Merge", "Change", "IncludeGuard"), else 0;
// 1002 for an object the repository does not hold.
int vob_obj_is_predefined(vob_vob_h_t vobh, vob_dbid_t dbid, int* answer);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "platform/vcstore/site/site_registry.h"

#include <vector>

namespace vcstore {

// Makes `admin` the administration repository of `client` (the site builder's); 1072 (VcsError) when that
// would make a cycle or names the repository itself.
void set_admin_vob(const VobRecord& client, const VobRecord& admin);
// The administration repository `r` names directly; false when none (or it no longer exists).
bool admin_vob_of(const VobRecord& r, VobRecord& out);
// The repositories that name `r` directly, in the order the links were made.
std::vector<VobRecord> admin_vob_clients(const VobRecord& r);
// The type of that kind and name that `r` uses for a global type defined in an administration repository
// above it: its local copy, made now (inside the caller's change) with the global type's value kind and
// mastership when `r` holds none; 0 when `r` already holds a type of that name or no repository of the chain
// defines one. Labels and attributes name a type of their own repository, so a global type is used through
// its copy.
long long local_copy_of_global_type(const VobRecord& r, int mtype, const std::string& name);

}  // namespace vcstore
#endif

#endif

// vob_: repositories (VOBs) of the site. A repository is a registry record and a storage folder
// "vobs/<name>" in the home holding "meta.db" and the contents. A process has one handle per repository: it
// stays valid until vob_ob_close_idle, or until vob_ob_vobsvr_free_handle has been called once for each
// time vob_ob_replica_oid_to_vobh or vob_ob_tag_to_vobh handed it out (once, when neither did).
#ifndef VCSTORE_VOB_OB_H
#define VCSTORE_VOB_OB_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/stg.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vob_vob_s* vob_vob_h_t;
typedef unsigned long vob_dbid_t;

// Well-known objects answered by vob_ob_get_wk_obj.
enum { VOB_WK_VOB_OBJECT = 1, VOB_WK_THIS_REPLICA = 21 };
// Repository types answered by vob_ob_get_vob_type.
enum { VOB_TYPE_PLAIN = 1, VOB_TYPE_PROJECT = 2 };

// Finds the repository naming a path ("sample/src/a.c", either separator, no leading one): the longest
// registered tag whose names begin the path. Fills what is not NULL: `root` the tag ("\sample"), the family
// and replica uuids, the host, the global path (empty for none), `host_path` the storage folder and
// `region` the tag's region. 0, 1002 when no tag begins the path, 1072 when a text does not fit.
int vob_utl_lookup_vob_prefix(const char* path, size_t root_size, char* root, tbs_uuid_t* family,
                              tbs_uuid_t* replica, size_t host_size, char* host, size_t gpath_size,
                              char* gpath, size_t host_path_size, char* host_path, size_t region_size,
                              char* region);

int vob_ob_replica_oid_to_vobh(const tbs_oid_t* replica_oid, vob_vob_h_t* vobh);
// By tag, in either separator form.
int vob_ob_tag_to_vobh(const char* tag, vob_vob_h_t* vobh);
void vob_ob_vobsvr_free_handle(vob_vob_h_t vobh);
// Releases every handle of the process (each must not be used afterwards).
void vob_ob_close_idle(void);
// Cache operations 1 to 4 on every cached repository object: 0; another action 1072.
int vob_ob_all_cache_action(int reserved, int action, int flags);

// The tag in the backslash form ("\sample"); `flags` are kept for the callers and change nothing.
int vob_ob_get_tag(vob_vob_h_t vobh, int flags, size_t size, char* tag);
// VOB_TYPE_PROJECT for a project repository, else VOB_TYPE_PLAIN.
int vob_ob_get_vob_type(vob_vob_h_t vobh, int* type);
// The repository's change counter: every change of its model (objects, types, elements, branches, versions,
// labels, attributes, hyperlinks, locks, events, checkouts) raises it; vcstore_build leaves the repositories
// of the site it makes at 1.
// Callers holding an earlier value know their picture of the repository may be out of date.
int vob_ob_get_gen_num(vob_vob_h_t vobh, int* generation);
// The schema version of the repository's database: VOB_SCHEMA_VERSION, the one layout of "meta.db" here.
enum { VOB_SCHEMA_VERSION = 1 };
int vob_ob_get_schema_version(vob_vob_h_t vobh, int* version);
int vob_ob_get_replica_uuid(vob_vob_h_t vobh, tbs_uuid_t* uuid);
int vob_ob_get_replica_oid(vob_vob_h_t vobh, tbs_oid_t* oid);
// The repository object's id, which is its family uuid.
int vob_ob_get_vob_oid(vob_vob_h_t vobh, tbs_oid_t* oid);
int vob_ob_is_replicated(vob_vob_h_t vobh, int* answer);
int vob_ob_is_pvob(vob_vob_h_t vobh, int* answer);
int vob_ob_get_vob_owner_sid(vob_vob_h_t vobh, size_t size, char* sid);
// The database id of a well-known object: 1 the repository object, 21 this replica, and in a project
// repository the types of its Oxa objects (VOB_WKTYPE_ of vob_mtype.h: 34 activity, 55 folder, 56 project,
// 57 stream, 61 component), each the kind code the objects of that kind carry as their type; 1002 for
// others.
int vob_ob_get_wk_obj(vob_vob_h_t vobh, int wk, vob_dbid_t* dbid);

// The repository's administrative repository (the one whose global types it uses): `admins` (from `area`)
// gets its handle and `count` 1, or `count` 0 when it has none. 1002 when the repository it names is not at
// this site.
int vob_ob_get_admin_vobs(vob_vob_h_t vobh, int flags, stg_area_t area, vob_vob_h_t** admins, int* count);
// 1 when check-ins of several elements land together in this repository, else 0.
int vob_ob_atomic_checkin_enabled(vob_vob_h_t vobh, int* enabled);
// The root directory element of the repository.
int vob_ob_get_root_nsdir_elem(vob_vob_h_t vobh, vob_dbid_t* element);

#ifdef __cplusplus
}
#endif

#endif

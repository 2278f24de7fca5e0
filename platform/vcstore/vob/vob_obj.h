// vob_obj_, vob_elem_, vob_branch_, vob_ver_ and the cmd_utl_ listings: the getters of a repository's
// objects (elements, branches, versions, types, events, labels, attributes, hyperlinks, locks, checkouts)
// and the history scan. Objects are named by their database id within an open repository handle.
#ifndef VCSTORE_VOB_OBJ_H
#define VCSTORE_VOB_OBJ_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Texts of object kinds and event kinds ("unknown" for others); owned by the library.
const char* vob_utl_mtype_to_str(int mtype);
const char* vob_utl_evkind_to_str(int kind);

int vob_obj_get_name(vob_vob_h_t vobh, vob_dbid_t dbid, size_t size, char* name);
int vob_obj_get_oid(vob_vob_h_t vobh, vob_dbid_t dbid, tbs_oid_t* oid);
// 0 and the id, 1002 for an id the repository does not hold.
int vob_obj_oid_to_dbid(vob_vob_h_t vobh, const tbs_oid_t* oid, vob_dbid_t* dbid);
int vob_obj_get_mtype(vob_vob_h_t vobh, vob_dbid_t dbid, int* mtype);
// The object's type (element type of an element and of its versions, branch type of a branch, ...); 0 when
// it has none.
int vob_obj_get_type(vob_vob_h_t vobh, vob_dbid_t dbid, vob_dbid_t* type);
// The well-known object a type stands for: for the type of an Oxa object (kind 28) its kind code
// (VOB_WKTYPE_ of vob_mtype.h), which is the type itself here; for one of the repository's own well-known
// types (the hyperlink types "Merge" 13, "Change" 25, "IncludeGuard" 26, the branch type "trunk" 35) that
// number; 1002 for any other type.
int vob_obj_find_wkobj(vob_vob_h_t vobh, vob_dbid_t type, int* wk);
int vob_obj_is_dir(vob_vob_h_t vobh, vob_dbid_t dbid, int* answer);
// The replica that masters the object (this replica unless another was named).
int vob_obj_get_master(vob_vob_h_t vobh, vob_dbid_t dbid, int flags, vob_dbid_t* master);
int vob_obj_get_obsolete(vob_vob_h_t vobh, vob_dbid_t dbid, int flags, int* obsolete);

// The protection of an object: its owner's login, its group and its mode bits; for a version also its size
// and time (seconds and microseconds).
typedef struct vob_fstat_s {
  char owner[256];
  char group[256];
  unsigned long mode;
  int64_t size;
  int64_t mtime;
  int32_t mtime_usec;
} vob_fstat_t;
// The five texts of an fstat record, each into a buffer of `size` bytes: the owner, the group, the mode
// bits in octal ("0644"), the size in bytes and the time ("%Y-%m-%d %H:%M:%S", local time). 0, or 1084
// when a text does not fit.
int cmd_utl_format_fstat(const vob_fstat_t* fstat, size_t size, char* owner, char* group, char* mode,
                         char* bytes, char* time);
int vob_obj_get_fstat_db(vob_vob_h_t vobh, vob_dbid_t dbid, int flags, vob_fstat_t* fstat);
// The name of a type (kinds 13-17 and 20); 1072 for an object that is no type.
int vob_type_get_name(vob_vob_h_t vobh, vob_dbid_t type, size_t size, char* name);
// The global type a type stands for: a local copy's global type in the administration repositories above
// (vob_admin.h; 1002 when none defines it), every other type its own (the same repository and id).
int vob_type_find_gtype(vob_vob_h_t vobh, vob_dbid_t type, vob_vob_h_t* global_vob, vob_dbid_t* global_type);

typedef struct vob_event_info_s {
  long long id;
  int64_t time;
  int kind;
  vob_dbid_t object;
  char user[256];  // login name
  char alt_user[256];
  char group[256];
  char host[256];
  char* comment;  // in the caller's area
} vob_event_info_t;

// The latest event of that kind on the object; 1002 when there is none. The creation event (kind 1) of an
// object made with another is that one's: a checked-out version's is its checkout event, a branch's version
// 0 has its branch's, an element's main branch and first version have the element's.
int vob_obj_find_event(vob_vob_h_t vobh, vob_dbid_t dbid, int kind, stg_area_t area, vob_event_info_t* event);
typedef long long vob_event_h_t;
// The same as a handle for vob_event_get_info.
int vob_obj_find_eventh(vob_vob_h_t vobh, vob_dbid_t dbid, int kind, vob_event_h_t* event);

typedef struct vob_lock_info_s {
  char locked_by[256];
  int64_t time;
  char* comment;
  int exempt_count;
  char** exempt_users;
  int obsolete;
} vob_lock_info_t;

// 1002 when the object is not locked. The record and its texts are taken from `area`.
int vob_obj_get_lock(vob_vob_h_t vobh, vob_dbid_t dbid, int flags, stg_area_t area, vob_lock_info_t** lock);

int vob_elem_get_main_branch(vob_vob_h_t vobh, vob_dbid_t element, vob_dbid_t* branch);
int vob_slink_get_text(vob_vob_h_t vobh, vob_dbid_t dbid, size_t size, char* text);
int vob_ver_get_pred_ver(vob_vob_h_t vobh, vob_dbid_t version, vob_dbid_t* pred);
int vob_ver_get_branch(vob_vob_h_t vobh, vob_dbid_t version, vob_dbid_t* branch);
int vob_ver_get_element(vob_vob_h_t vobh, vob_dbid_t version, vob_dbid_t* element);
// The same under the name the web operations use.
int vob_ver_get_elem(vob_vob_h_t vobh, vob_dbid_t version, vob_dbid_t* element);
int vob_branch_get_latest_ver(vob_vob_h_t vobh, vob_dbid_t branch, vob_dbid_t* latest);
// "/trunk/dev/2" ("/trunk/dev/CHECKEDOUT" for a checkout); 1072 when it does not fit.
int vob_ver_get_idstr(vob_vob_h_t vobh, vob_dbid_t version, size_t size, char* text);
int vob_branch_get_pname(vob_vob_h_t vobh, vob_dbid_t branch, size_t size, char* text);
// The closest common ancestor of `count` versions (2 here) along predecessors and merge arrows: 1002 when
// there is none.
int vob_ver_find_anc_ver(vob_vob_h_t vobh, const vob_dbid_t* versions, int count, int flags,
                         vob_dbid_t* ancestor);
// The merge arrow from `from` to `to`: 0 and its id, 1002 when there is none.
int vob_ver_find_merge(vob_vob_h_t vobh, vob_dbid_t from, vob_dbid_t to, vob_dbid_t* merge);

// Attribute values: kind 1 integer, 2 real, 3 time, 4 text, 5 opaque.
typedef struct vob_val_s {
  int kind;
  const char* text;
} vob_val_t;
int vob_val_value_to_str(const vob_val_t* value, int flags, stg_area_t area, char** text);

typedef struct cmd_utl_attr_s {
  vob_dbid_t type;
  vob_val_t value;
} cmd_utl_attr_t;
typedef struct cmd_utl_hlink_end_s {
  vob_vob_h_t vob;
  vob_dbid_t type;
  vob_dbid_t object;
  const char* text;  // NULL when the end has none
} cmd_utl_hlink_end_t;
typedef struct cmd_utl_hlink_s {
  vob_dbid_t hlink;
  cmd_utl_hlink_end_t from;
  cmd_utl_hlink_end_t to;
} cmd_utl_hlink_t;

// Listings of an object's labels (label type ids, by name), attributes and hyperlinks (direction 1 from
// the object, 2 to it), taken from `area`; 1052 when there are none.
int cmd_utl_get_labels(vob_vob_h_t vobh, vob_dbid_t version, int flags, stg_area_t area, vob_dbid_t** labels,
                       int* count);
int cmd_utl_get_attrs(vob_vob_h_t vobh, vob_dbid_t dbid, int flags, int type_filter, stg_area_t area,
                      cmd_utl_attr_t** records, int* count);
int cmd_utl_get_hlinks(vob_vob_h_t vobh, vob_dbid_t dbid, int flags, int direction, stg_area_t area,
                       cmd_utl_hlink_t** records, int* count);
// "<type>@<id> <from> -> <to>" seen from the object named `object_name` (`reverse` when it is the to end).
int cmd_print_fmt_hlink(const cmd_utl_hlink_t* record, int reverse, const char* object_name, int flags,
                        stg_area_t area, char** text);

// Checkout records of an element (in a view) and of a checked-out version.
typedef struct vob_ckout_info_s {
  vob_dbid_t version;  // the checked-out version
  vob_dbid_t element;
  vob_dbid_t branch;
  vob_dbid_t predecessor;
  tbs_uuid_t view;
  int reserved;
  char activity[256];
  // Where the view holding the checkout lives: its host and its storage (the copy-area root, or the
  // storage folder of a view without one); empty once the view is gone.
  char view_host[256];
  char view_storage[1024];
} vob_ckout_info_t;
// The element's checkout in the view of that uuid: 1002 when there is none.
int vob_elem_get_ckout(vob_vob_h_t vobh, vob_dbid_t element, const tbs_uuid_t* view, vob_ckout_info_t* info);
int vob_ver_get_ckout_info(vob_vob_h_t vobh, vob_dbid_t version, vob_ckout_info_t* info);
int vob_ver_is_checked_out(vob_vob_h_t vobh, vob_dbid_t version, int* answer);

// The history of objects, an event per call. The request names its objects by selector or, with
// `pname`, by repository path ("\sample\src\a.c" or a copy-area path); `recursive` includes the
// elements below a folder.
enum { CMD_LSHISTORY_KIND = 5 };
typedef struct cmd_lshistory_args_s {
  int kind;  // CMD_LSHISTORY_KIND
  stg_area_t area;
  const char** names;
  int name_count;
  int pname;
  int object_only;
  int whole_vob;
  int recursive;
} cmd_lshistory_args_t;
typedef struct cmd_scan_s cmd_scan_t;
// The first call (`*scan` NULL) opens the scan; each call hands out the next event (newest first, one
// object after the other) with its object's name and repository. The call that finds nothing more closes
// the scan (`*scan` NULL) and hands out no event (`*event` 0). A walk that meets an object twice ends
// with 1001.
int cmd_lshistory_next_event(cmd_lshistory_args_t* args, cmd_scan_t** scan, const char** name,
                             vob_vob_h_t* vob, vob_event_h_t* event, int flags);
void cmd_utl_end_scan(cmd_scan_t** scan);
int vob_event_get_info(vob_vob_h_t vobh, vob_event_h_t event, stg_area_t area, vob_event_info_t* info);

#ifdef __cplusplus
}
#endif

#endif

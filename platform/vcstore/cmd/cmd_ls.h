// Listings of a view's copy area: cmd_ls_get_list (the names of a folder, or one name, with their loaded
// versions and checkouts) and cmd_lscheckout_get_list (the checkouts below a path, folder by folder).
#ifndef VCSTORE_CMD_LS_H
#define VCSTORE_CMD_LS_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/view/view_select.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_LS_KIND = 1, CMD_LSCHECKOUT_KIND = 3 };

typedef struct cmd_ls_args_s {
  int kind;  // CMD_LS_KIND
  stg_area_t area;
  int flag;  // 0: a folder's entries; 1: the object the path names itself, a folder too
} cmd_ls_args_t;

// Bits of a listed name's flags: checked out in the view; loaded, but its file is gone from the copy area.
enum { CMD_LS_CHECKED_OUT = 1, CMD_LS_FILE_MISSING = 2 };

// One listed name; `xstat` holds the kind and ids, and for a loaded name the size and time the copy area
// recorded.
typedef struct cmd_ls_ent_s {
  char* name;
  int kind;            // 2 an element, 3 a symbolic link
  int loaded;          // 1 when the copy area has the name loaded
  int flags;           // CMD_LS_CHECKED_OUT, CMD_LS_FILE_MISSING
  tbs_oid_t version;   // the loaded version (null when none); a link's own id
  tbs_oid_t checkout;  // the view's checkout (null when none)
  char* text;          // left for the caller
  view_attr_t xstat;   // the attribute record
  int target_kind;     // symbolic links: 2 when the target is a folder, 1 another element, 0 not found
  char* rule;          // the config-spec rule that selected the loaded version, as its text; NULL for none
} cmd_ls_ent_t;

// Lists the folder `path` in a copy area (or the one name `path` names); `dir` gets the listed folder
// (1024 bytes). Records come from the request's area; 1052 when there are none.
int cmd_ls_get_list(cmd_ls_args_t* args, const char* path, char* dir, vob_vob_h_t* vob,
                    cmd_ls_ent_t** entries, int* count);

typedef struct cmd_lscheckout_args_s {
  int kind;  // CMD_LSCHECKOUT_KIND
  stg_area_t area;
  const char* qualifier;  // kept
  int this_view_only;     // only the checkouts of the view of the path
  int object_only;        // only the object the path names
  int whole_vob;          // the whole repository at once (no names come back to list)
  int recursive;          // the folder and its entries (the names of its sub-folders come back to list)
} cmd_lscheckout_args_t;

typedef struct cmd_lscheckout_rec_s {
  char* path;  // the checked-out element's path in its view's copy area
  tbs_uuid_t view;
  char* comment;
  int reserved;
  vob_vob_h_t vob;
  vob_dbid_t element;
  vob_dbid_t version;      // the checked-out version
  vob_dbid_t predecessor;  // 0 when none
} cmd_lscheckout_rec_t;

// The checkouts of the element the path names and, unless object-only, of the entries of that folder;
// `names` gets the folder's sub-folders to list next. 0 with no records when there are none.
int cmd_lscheckout_get_list(cmd_lscheckout_args_t* args, const char* item, int flags,
                            cmd_lscheckout_rec_t** records, int* count, char*** names, int* name_count);

// Follows the symbolic link at `path` in a copy area (and links it leads to) to the name it ends at:
// `target` gets that path (1024 bytes; "/" separators) and `target_vob` its repository. 1002 when the
// target is no element of a repository in the copy area, 1072 for a path that is no link or a target
// outside the copy area, 1001 for links that lead back to one already followed.
int cmd_utl_lookup_slink(const char* path, vob_vob_h_t* target_vob, void* r1, void* r2, void* r3, size_t size,
                         char* target);

#ifdef __cplusplus
}
#endif

#endif

// The namespace commands on paths in a copy area: cmd_mv (move or rename an element), cmd_ln (a symbolic link
// element) and cmd_rmname (remove a name). Each changes the names of the folders concerned (a new folder
// version on the branch the view selects, or the view's checkout of the folder), then moves, makes or removes
// the copy area's names to match and tells the installed update handlers (ws_vob_op_set_update_handlers).
// Each takes one zero-filled argument record.
#ifndef VCSTORE_CMD_NAMESPACE_H
#define VCSTORE_CMD_NAMESPACE_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_MV_KIND = 0, CMD_RMNAME_KIND = 1, CMD_LN_KIND = 2 };

typedef struct cmd_mv_args_s {
  int kind;  // CMD_MV_KIND
  stg_area_t area;
  const char* from;  // an element's path in a copy area
  const char* to;    // its new path in the same copy area and repository (an existing folder: into it)
  const char* comment;
  int comment_mode;  // 5: the comment is given; 2: none
} cmd_mv_args_t;

typedef struct cmd_rmname_args_s {
  int kind;  // CMD_RMNAME_KIND
  stg_area_t area;
  const char* path;
  const char* comment;
  int comment_mode;
} cmd_rmname_args_t;

typedef struct cmd_ln_args_s {
  int kind;  // CMD_LN_KIND
  stg_area_t area;
  const char* target;  // the link's text (relative to the link's folder)
  const char* link;    // the new name's path in a copy area
  int symbolic;        // 1; an element has one name, so a second (hard) name is refused with 1072
  int link_option;     // kept for the callers
  const char* comment;
  int comment_mode;
} cmd_ln_args_t;

// 0; 1002 for a path that names no element (or a folder that does not exist), looked up again inside the
// repository's hold (a name another user moved or removed meanwhile is 1002, nothing changed); 1072 for a
// name taken, a folder moved below itself, a path leaving its copy area, two repositories, a link text that
// is absolute or leads out of the copy area, or a hard link; 1006, 1021, 1042 when a folder may not change.
int cmd_mv(cmd_mv_args_t* args);
int cmd_rmname(cmd_rmname_args_t* args);
int cmd_ln(cmd_ln_args_t* args);

#ifdef __cplusplus
}
#endif

#endif

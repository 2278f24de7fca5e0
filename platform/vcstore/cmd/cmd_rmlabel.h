// cmd_rmlabel: removes the label of one label type from versions. Each name is a path in a copy area (the
// version the view shows there, or with a version selector the element's version it picks) or a
// version-extended path; the label type is looked up in each version's repository. The command checks every
// name first and changes nothing when one fails; the triggers that watch label removal run before the
// change.
#ifndef VCSTORE_CMD_RMLABEL_H
#define VCSTORE_CMD_RMLABEL_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_RMLABEL_KIND = 9 };

typedef struct cmd_rmlabel_args_s {
  int kind;  // CMD_RMLABEL_KIND
  stg_area_t area;
  const char* const* names;
  int count;
  const char* version;  // NULL: the version each name names; else a version id, "<branch>/LATEST" or a label
  const char* label_type;  // the label type's name
  int recurse;             // a folder: also every element below it; those without the label are passed over
  int follow;              // a symbolic link: its target
  const char* comment;     // kept for the callers (the label is gone)
} cmd_rmlabel_args_t;

// 0, with a note per label removed. Failures print an error per name and change nothing: 1002 for a name
// that names nothing, a repository without the label type or a version without the label; 1021 and 1042 for
// a version or label type that may not change; 1001 when a trigger refuses.
int cmd_rmlabel(cmd_rmlabel_args_t* args);

#ifdef __cplusplus
}
#endif

#endif

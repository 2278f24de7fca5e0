// cmd_mklabel: attaches a label of one label type to versions. Each name is a path in a copy area (the
// version the view shows there, or with a version selector the element's version it picks) or a
// version-extended path; the label type is looked up in each version's repository. An element carries a
// label of a type on one version at most: moving it from another version needs `replace`. The command
// checks every name first and changes nothing when one fails.
#ifndef VCSTORE_CMD_MKLABEL_H
#define VCSTORE_CMD_MKLABEL_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_MKLABEL_KIND = 8 };

typedef struct cmd_mklabel_args_s {
  int kind;  // CMD_MKLABEL_KIND
  stg_area_t area;
  const char* const* names;
  int count;
  const char* version;  // NULL: the version each name names; else "/trunk/2", "/trunk/dev/LATEST" or a label
  const char* label_type;  // the label type's name
  int recurse;             // a folder: also every element below it; those without the version are passed over
  int follow;              // a symbolic link: its target
  const char* comment;
  int replace;  // move the label from another version of the element
} cmd_mklabel_args_t;

// 0, with a note per version labelled or moved. Failures print an error per name and change nothing: 1002
// for a name that names nothing, an element without the version, or a repository without the label type;
// 1001 for a label already on another version without `replace`; 1072 for a checked-out version or a link
// named without `follow`; 1021 and 1042 for a version that may not change.
int cmd_mklabel(cmd_mklabel_args_t* args);

#ifdef __cplusplus
}
#endif

#endif

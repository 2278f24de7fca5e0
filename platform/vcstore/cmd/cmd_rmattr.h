// cmd_rmattr: removes the attribute of one attribute type from objects. Names are read as cmd_mkattr reads
// them (paths with `pname`, else object selectors; a version selector picks the element's version). The
// command checks every name first and changes nothing when one fails.
#ifndef VCSTORE_CMD_RMATTR_H
#define VCSTORE_CMD_RMATTR_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_RMATTR_KIND = 3 };

typedef struct cmd_rmattr_args_s {
  int kind;  // CMD_RMATTR_KIND
  stg_area_t area;
  const char* const* names;
  int count;
  int pname;              // the names are paths, not selectors
  const char* version;    // NULL: the object each name names
  const char* attr_type;  // the attribute type's name
  int recurse;          // a folder: also every object below it (those without the attribute are passed over)
  const char* comment;  // with comment_mode 5
  int reserved;
  int comment_mode;  // 5: the comment is given; 2: none
} cmd_rmattr_args_t;

// 0, with a note per object. Failures print an error per name and change nothing: 1002 for a name that names
// nothing, a repository without the attribute type or an object without the attribute (a named one; below a
// folder it is passed over); 1006 unless the identity in force owns the object or its repository or
// administers the site; 1021 and 1042 for an object that may not change; 1072 for a bad record.
int cmd_rmattr(cmd_rmattr_args_t* args);

#ifdef __cplusplus
}
#endif

#endif

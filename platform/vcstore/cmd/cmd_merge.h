// cmd_merge: merges versions of an element into its checkout in a copy area, or records a merge arrow
// alone. Files are merged line by line against their closest common ancestor (or the base given); folders
// by their names. The merge arrow is a hyperlink of the type "Merge" from the merged version to the
// checkout; the check-in moves it to the new version.
#ifndef VCSTORE_CMD_MERGE_H
#define VCSTORE_CMD_MERGE_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_MERGE_KIND = 5, CMD_MERGE_OPTION_AUTOMATIC = 12 };

typedef struct cmd_merge_args_s {
  int kind;  // CMD_MERGE_KIND
  stg_area_t area;
  const char** from;  // the versions merged in (a path in a copy area names its loaded version)
  int from_count;     // 1
  const char* to;     // a checked-out element in a copy area (with no_data: any version name)
  const char* base;   // NULL or empty: the closest common ancestor of each "from" and "to"
  int trivial;        // merge only where "to" has not changed since the base (the result is "from")
  int no_data;        // record the merge arrow alone; the contents stay as they are
  int no_arrow;       // merge the contents without recording an arrow
  const char* comment;
  int comment_mode;  // 5: the comment is given; 2: none
  int option;        // CMD_MERGE_OPTION_AUTOMATIC: never ask, refuse what needs a choice
  // Ours: NULL, or for a file the file standing for the checkout's file (a caller's upload, which no other
  // request writes): its bytes are the checkout's text the merge starts from, and it is given the merged
  // text, which the checkout's file takes once the merge stands. A refused merge leaves the checkout's file
  // as it was.
  const char* contents;
} cmd_merge_args_t;

// 0; 1001 (with an error message) when the changes of both sides overlap, for a trivial merge that is not
// trivial, or when "to" is not checked out in its view (without no_data); 1002 for a name that names no
// version or no common ancestor; 1072 for versions of different elements or kinds; 1006, 1021, 1042 when
// the element may not change.
int cmd_merge(cmd_merge_args_t* args);

#ifdef __cplusplus
}
#endif

#endif

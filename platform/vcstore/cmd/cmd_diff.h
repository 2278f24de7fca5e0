// cmd_diff: compares two versions (or one with its predecessor) and prints the comparison through the message
// layer as plain messages. The output begins with a banner of sixteen asterisks naming both sides, then the
// changes in the classic normal form ("3c3", "< old", "---", "> new"); folders compare their names. Equal
// sides print the one line "Files are identical" ("Directories are identical") and no banner.
#ifndef VCSTORE_CMD_DIFF_H
#define VCSTORE_CMD_DIFF_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_DIFF_KIND = 3 };

typedef struct cmd_diff_args_s {
  int kind;  // CMD_DIFF_KIND
  stg_area_t area;
  const char** paths;  // a checked-out element's path in its copy area names the copy area's file
  int count;           // 2, or 1 with `predecessor`
  int predecessor;     // compare the one version with its predecessor
  int output;          // 4 or 5: the normal form either way
} cmd_diff_args_t;

// 0 (the versions may differ or not); 1002 for a name that names no version; 1072 for a count that does not
// fit `predecessor`, or a file compared with a folder; 5 when a content cannot be read.
int cmd_diff(cmd_diff_args_t* args);

#ifdef __cplusplus
}
#endif

#endif

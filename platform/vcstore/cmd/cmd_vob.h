// cmd_mkvob and cmd_rmvob: make and remove repositories. Each takes one zero-filled argument record.
// cmd_sweep_half_stored_contents: what ended processes left in them.
#ifndef VCSTORE_CMD_VOB_H
#define VCSTORE_CMD_VOB_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_MKVOB_KIND = 8, CMD_RMVOB_KIND = 1 };

typedef struct cmd_mkvob_args_s {
  int kind;  // CMD_MKVOB_KIND
  stg_area_t area;
  const char* tag;      // "\name" (either separator); each name letters, digits, ".", "_", "-"
  int is_public;        // the tag is public (the callers' flag)
  int max_size;         // kept for the callers (0x7fffffff)
  int version;          // kept for the callers (2)
  const char* storage;  // "-auto" or NULL: "vobs/<last name of the tag>" in the home
  const char* comment;
  int project;     // an Oxa project repository ("sumvob")
  int replicated;  // more replicas will follow ("replicated")
} cmd_mkvob_args_t;

// Makes the registry record (owner and group: the identity in force, which must be a site user), the
// storage folder and its metadata with the repository object and the first replica: 0, 1006 without a
// site user, 1072 for a bad or taken tag or storage.
int cmd_mkvob(cmd_mkvob_args_t* args);

typedef struct cmd_rmvob_args_s {
  int kind;  // CMD_RMVOB_KIND
  stg_area_t area;
  const char** storage_paths;  // the host paths of the repositories to remove
  int count;
  int flags;
} cmd_rmvob_args_t;

// Removes each repository and its storage: its owner or an administrator only (1006); 1002 for a path
// that names no repository. Stops at the first failure.
int cmd_rmvob(cmd_rmvob_args_t* args);

// Removes from every repository of the site the contents that processes which no longer run were writing
// when they ended (a server killed in a check-in): the number removed.
int cmd_sweep_half_stored_contents(void);

#ifdef __cplusplus
}
#endif

#endif

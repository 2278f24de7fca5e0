// sumcmd_: the Oxa commands. Each takes a zero-filled record whose first word is its kind and whose
// second is the caller's storage area, and answers an int code: 0; 1002 for an object that does not exist;
// 1072 for a bad record, name or selector, or a name already taken; 1006 when the identity in force may not
// (making needs a site user; removing or changing needs the object's owner or an administrator,
// view_change.h); 1038 when the object still holds others. What a command makes is committed at once, so
// another process sees it.
#ifndef VCSTORE_SUMCMD_H
#define VCSTORE_SUMCMD_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SUMCMD_FOLDER_KIND = 1,  // mkfolder, the removals, setactivity
  SUMCMD_MKSTREAM_KIND = 3,
  SUMCMD_MKBL_KIND = 3,
  SUMCMD_CHPROJECT_KIND = 4,
  SUMCMD_MKPROJECT_KIND = 5,
  SUMCMD_MKACTIVITY_KIND = 6,
  SUMCMD_CHSTREAM_KIND = 7
};

// A folder named names[0] in the folder `parent` (a selector; "RootFolder" or NULL for the root folder,
// the repository taken from the selector, else from `vob`).
typedef struct sumcmd_mkfolder_args_s {
  int kind;
  stg_area_t area;
  const char* const* names;
  int count;  // 1
  const char* parent;
  const char* vob;  // the project repository's tag, when `parent` names none
  int flags;        // kept for the callers (2)
} sumcmd_mkfolder_args_t;
int sumcmd_mkfolder(sumcmd_mkfolder_args_t* args);

// Removes the object names[0] names (a selector of the command's kind).
typedef struct sumcmd_rm_args_s {
  int kind;
  stg_area_t area;
  const char* const* names;
  int count;  // 1
  int force;  // kept for the callers (1)
  int flags;  // kept for the callers (2)
} sumcmd_rm_args_t;
int sumcmd_rmfolder(sumcmd_rm_args_t* args);
int sumcmd_rmproject(sumcmd_rm_args_t* args);
int sumcmd_rmstream(sumcmd_rm_args_t* args);
int sumcmd_rmactivity(sumcmd_rm_args_t* args);

// A project names[0] (a name or "project:<name>@<tag>") in the folder `parent` with the modifiable
// components given by selector.
typedef struct sumcmd_mkproject_args_s {
  int kind;  // SUMCMD_MKPROJECT_KIND
  stg_area_t area;
  const char* const* names;
  int count;
  const char* parent;
  const char* vob;
  const char* const* components;
  int component_count;
  int single_stream;
  int zr_status;  // 0 not change-request enabled, 1 enabled but suspended, 2 enabled
  const char* baseline_template;
  int flags;
} sumcmd_mkproject_args_t;
int sumcmd_mkproject(sumcmd_mkproject_args_t* args);

// A stream names[0] (a stream selector) of `project`: its integration stream when `integration` is 1, else
// a development stream of `parent` (NULL: the integration stream). The baselines given are its foundation
// (and, for an integration stream, its recommended baselines).
typedef struct sumcmd_mkstream_args_s {
  int kind;  // SUMCMD_MKSTREAM_KIND
  stg_area_t area;
  const char* const* names;
  int count;
  const char* project;
  int integration;
  const char* parent;
  const char* const* baselines;
  int baseline_count;
  int read_only;
  const char* comment;  // the comment of the stream's creation event (NULL: none)
} sumcmd_mkstream_args_t;
int sumcmd_mkstream(sumcmd_mkstream_args_t* args);

// Changes a project: the recommended-baseline level when `rec_level` is given, the policies listed (each
// number set to the matching enabled flag). The project's owner or an administrator (1006).
typedef struct sumcmd_chproject_args_s {
  int kind;  // SUMCMD_CHPROJECT_KIND
  stg_area_t area;
  const char* const* names;
  int count;
  const char* rec_level;
  const int* policies;
  const int* policy_enabled;
  int policy_count;
} sumcmd_chproject_args_t;
int sumcmd_chproject(sumcmd_chproject_args_t* args);

// Sets policies of the stream names[0] as its own (each number to the matching enabled flag): in the
// stream's context they hold in place of its project's. The stream's owner or an administrator (1006).
typedef struct sumcmd_chstream_args_s {
  int kind;  // SUMCMD_CHSTREAM_KIND
  stg_area_t area;
  const char* const* names;
  int count;
  const int* policies;
  const int* policy_enabled;
  int policy_count;
} sumcmd_chstream_args_t;
int sumcmd_chstream(sumcmd_chstream_args_t* args);

// Baselines named `name` of the components given on the stream `target`, each selecting the versions the
// stream's rules select under the component's root folder. Level code 2 is "full", 1 "incremental". A
// baseline of an integration stream whose level is the project's recommended level (or any, when none is
// set) becomes the stream's recommended baseline for its component. Baselines change their stream: they
// are made only for the stream's owner or an administrator (1006, before anything is made).
typedef struct sumcmd_mkbl_args_s {
  int kind;  // SUMCMD_MKBL_KIND
  stg_area_t area;
  const char* target;
  const char* const* components;
  int component_count;
  int level_code;
  const char* name;
  int extra_flag;  // kept for the callers
} sumcmd_mkbl_args_t;
int sumcmd_mkbl(sumcmd_mkbl_args_t* args);

// An activity names[0] (a name or selector) with a title on the stream.
typedef struct sumcmd_mkactivity_args_s {
  int kind;  // SUMCMD_MKACTIVITY_KIND
  stg_area_t area;
  const char* const* names;
  int count;
  const char* stream;
  const char* title;
} sumcmd_mkactivity_args_t;
int sumcmd_mkactivity(sumcmd_mkactivity_args_t* args);

// Makes `activity` (a name, looked up in the repository of the view's stream, or a selector; NULL or empty
// clears it) the current activity of the Oxa view `view_tag`: the view's owner or an administrator (1006);
// an activity of another stream is 1072.
typedef struct sumcmd_setactivity_args_s {
  int kind;  // SUMCMD_FOLDER_KIND
  stg_area_t area;
  int reserved;
  const char* view_tag;
  const char* activity;
} sumcmd_setactivity_args_t;
int sumcmd_setactivity(sumcmd_setactivity_args_t* args);

// Makes the repository whose root folder `root` names (a path ending in the repository's tag, either
// separator) a component of the project repository `project_vob`, named after the tag's last name.
enum { SUMCMD_MKCOMP_KIND = 1 };
typedef struct sumcmd_mkcomp_args_s {
  int kind;  // SUMCMD_MKCOMP_KIND
  stg_area_t area;
  const char* root;
  const char* project_vob;  // the project repository's tag
  int flags;                // kept for the callers (2)
} sumcmd_mkcomp_args_t;
int sumcmd_mkcomp(sumcmd_mkcomp_args_t* args);

// The call sumcmd_setactivity makes before work starts on an activity bound to a change-request record: it
// may move the record to the state work needs. 0 goes on; any other code refuses the activity with that code.
// The record side of the site installs it when the library is loaded, so that the commands ask it without
// depending on it; none installed asks nothing.
typedef int (*sumcmd_before_work_fn)(const char* display_name, const char* record_type, const char* userdb,
                                     const char* dbset);
void sumcmd_set_before_work(sumcmd_before_work_fn call);

#ifdef __cplusplus
}
#endif

#endif

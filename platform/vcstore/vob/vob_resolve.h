// The vob_ look-ups of one object by its name within a repository, each for one kind of object, and the
// existence test of a database id. Every look-up answers 0 and the object's dbid; 1002 when the repository
// holds no such object (or only one of another kind); 1072 for a missing argument, an empty name or a kind
// the call does not look up. The `flags` are kept for the callers and change nothing.
#ifndef VCSTORE_VOB_RESOLVE_H
#define VCSTORE_VOB_RESOLVE_H

#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

// Well-known objects naming the Oxa kinds vob_resolve_sum_activity looks up.
enum {
  VOB_WK_ACTIVITY = 18,
  VOB_WK_FOLDER = 34,
  VOB_WK_PROJECT = 35,
  VOB_WK_STREAM = 36,
  VOB_WK_COMPONENT = 38
};

// An object of kind `mtype` by name: types (13-17, 20) and replicas (24) by their name; elements (2, 5, 7),
// versions (3, 8) and branches (11) by their path below the repository root, either separator, a leading
// one allowed: "src/hello.c", "src/hello.c^^/trunk/2", "src/hello.c^^/trunk/dev", a folder's element form
// "src/." A storage pool (12) is never found: a repository here has none.
int vob_obj_resolve(vob_vob_h_t vob, const char* name, int mtype, vob_dbid_t* dbid);
// An activity of a repository that is no project repository. Activities live only in project repositories
// here, so this finds one only there.
int vob_resolve_activity(vob_vob_h_t vob, const char* name, int flags, vob_dbid_t* dbid);
// An Oxa object of a project repository by name; `wk` picks the kind (VOB_WK_ above).
int vob_resolve_sum_activity(vob_vob_h_t vob, int wk, const char* name, int flags, vob_dbid_t* dbid);
int vob_resolve_sum_baseline(vob_vob_h_t vob, const char* name, int flags, vob_dbid_t* dbid);
// A hyperlink by its short name "<hyperlink type>@<dbid>", as cmd_print_fmt_hlink writes it.
int vob_resolve_short_hlink(vob_vob_h_t vob, const char* name, int flags, vob_dbid_t* dbid);
int vob_resolve_replica(vob_vob_h_t vob, const char* name, int flags, vob_dbid_t* dbid);
// `exists` 1 when the repository holds an object of that dbid, else 0: answers 0.
int vob_obj_exists(vob_vob_h_t vob, vob_dbid_t dbid, int* exists);

#ifdef __cplusplus
}
#endif

#endif

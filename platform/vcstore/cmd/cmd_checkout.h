// Checkouts in a view with a copy area: cmd_checkout (reserved or unreserved, branch on checkout, a
// choice among candidate versions), cmd_checkin (a new version from the copy area's file) and
// cmd_uncheckout. Each changes the view: only its owner or an administrator (1006, view_change.h, before
// anything changes). Every change checks the element's mode bits (1006), locks (1021, exempt users pass)
// and mastership (1042).
#ifndef VCSTORE_CMD_CHECKOUT_H
#define VCSTORE_CMD_CHECKOUT_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_CHECKOUT_KIND = 7, CMD_CHECKIN_KIND = 4, CMD_UNCHECKOUT_KIND = 6 };

// A version the checkout may start from.
typedef struct cmd_co_candidate_s {
  const char* branch_path;  // "/trunk/dev"
  const char* version_id;   // "/trunk/dev/3"
  vob_dbid_t version;
  int no_choice;   // in the first record: the caller is not asked to choose (it answers -2)
  int not_loaded;  // this candidate is not the version the copy area has loaded
  int flag;        // in the first record: the branch was made by this checkout
} cmd_co_candidate_t;

// Asked when the version loaded in the view is not the latest of its branch. Answers the index of the
// candidate to check out, -2 to leave the choice to the command (the latest), -1 to cancel (1001).
typedef int (*cmd_co_action_proc_t)(const char* element, void* data, int count,
                                    cmd_co_candidate_t* candidates, void* x4, void* x5, void* x6);

typedef struct cmd_checkout_args_s {
  int kind;  // CMD_CHECKOUT_KIND
  stg_area_t area;
  const char* path;  // a path in a copy area
  const char* comment;
  int reserved;       // 1: a reserved checkout
  int unreserved_ok;  // a reserved checkout may fall back to an unreserved one
  int nmaster_ok;     // a branch mastered elsewhere is checked out unreserved
  int unloaded_ok;    // an element the copy area has not loaded may be checked out
  cmd_co_action_proc_t proc;
  void* proc_data;
  int no_callback;
  vob_dbid_t version;  // out: the checked-out version
  int got_reserved;    // out: whether the checkout is reserved
  // Out: the version whose text the command writes into the copy area's file (inside a batch,
  // cmd_change_batch.h, as the batch commits), before the triggers after the checkout run; 0 when it leaves
  // the file's text as it was (a file holding the version checked out, a folder).
  vob_dbid_t written;
} cmd_checkout_args_t;

// 0; 1002 for a path that names no element (or one not loaded); 1072 for one checked out in the view
// already; 1038 when another view holds the reserved checkout of the branch; 1001 when the callback
// cancels.
int cmd_checkout(cmd_checkout_args_t* args);

// Switches of cmd_checkin (`flags`). A caller that leaves `flags` 0 gets the command's lenient default: a
// file is checked in whatever its contents, its version takes the time of the check-in, one path.
enum {
  CMD_CHECKIN_IDENTICAL = 0x1,  // check in a file whose contents equal its predecessor's
  CMD_CHECKIN_PTIME = 0x2,      // the new version takes the file's modification time, which the file keeps
                                // (with `contents`: its contents file's, which the copy area's file takes)
  CMD_CHECKIN_ATOMIC = 0x4,     // check in every path of `paths`: all of them, or none
  // The caller takes each file of the paths away once the command returns (and reads nothing of it): the
  // command removes the file where it would write the checked-in or restored text. Also read by
  // cmd_uncheckout.
  CMD_CHECKIN_REMOVE_FILE = 0x8,
  // The bits above are the caller's switches: without CMD_CHECKIN_IDENTICAL a file whose contents equal its
  // predecessor's is refused (1001, with an error message).
  CMD_CHECKIN_SWITCHES = 0x100
};

typedef struct cmd_checkin_args_s {
  int kind;  // CMD_CHECKIN_KIND or CMD_UNCHECKOUT_KIND
  stg_area_t area;
  const char* path;
  const char* comment;
  int flags;
  vob_dbid_t version;  // out: the new version (check-in)
  // With CMD_CHECKIN_ATOMIC: the paths (`path` is then not read).
  const char* const* paths;
  int path_count;
  // Out, with CMD_CHECKIN_REMOVE_FILE: 1 when the command removed the files of its paths instead of writing
  // them (a folder's element keeps its folder), 0 when it wrote them as without the switch.
  int removed;
  // Ours: NULL, or one file for each path (`contents[0]` for `path`) whose bytes are the text checked in,
  // read in place of the copy area's file (a caller's upload, which no other request writes); a NULL entry
  // reads the copy area's file. The copy area's file is not read: it takes the checked-in text once the
  // check-in landed, and keeps what it held when the check-in is refused.
  const char* const* contents;
} cmd_checkin_args_t;

// Makes a new version from the file of the copy area (1038 for an unreserved checkout whose branch has
// moved on since its predecessor). With CMD_CHECKIN_ATOMIC every path is checked first (the first refusal
// ends the command with nothing checked in), then every repository and change set changes in one
// transaction of its own, committed together; `version` gets the last path's new version. With
// CMD_CHECKIN_REMOVE_FILE the files go once the repositories took the check-in, unless a repository of the
// paths has trigger types watching check-ins: a trigger's program may change the files, which are then
// written as without the switch (`removed` 0).
int cmd_checkin(cmd_checkin_args_t* args);
// Drops the checkout and puts the predecessor's contents back into the copy area. The path may carry a
// version extension ("<path>^^/trunk/0", as an element the view cannot see is named): the view's checkout
// of that element is cancelled. Allowed to the owner of the view holding it and an administrator (1006
// otherwise), as every change of a view. Where the view holds none, "<path>^^<branch path>/CHECKEDOUT" names
// a checkout of the branch whose view the registry no longer has: an administrator cancels it (anyone else
// 1006), the copy area's file untouched. With CMD_CHECKIN_REMOVE_FILE (in `flags`) the file goes instead
// once the checkout is dropped (inside a batch, cmd_change_batch.h, at its commit).
int cmd_uncheckout(cmd_checkin_args_t* args);

// The checkout that the view of the copy area holding `path` has of the element the path names (a version
// extension is ignored): 0 with its repository and checked-out version (either pointer may be NULL); 1002
// when the view has none, or the path names no element. `flags` and `reserved` are kept for the callers.
int cmd_resolve_checkout(const char* path, int flags, int reserved, vob_vob_h_t* vob, vob_dbid_t* version);

#ifdef __cplusplus
}
#endif

#endif

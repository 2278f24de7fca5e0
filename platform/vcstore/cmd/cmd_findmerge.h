// The find-merge command: which elements of a view need a merge from a branch, a label, a version, another
// view or a set of activities, and the checkout-action procedure its checkouts use.
//
// cmd_findmerge walks the elements its names reach (each path and, for a folder, everything below it that
// the view shows; with no names the view's load scopes; with `activities` the elements of the activities'
// change sets that the view shows). The view is the one whose copy area holds the names, or the current
// folder. For each element the "to" version is the one the view shows (its own checkout first), the "from"
// version the one the source picks; an element needs a merge when "from" is not already part of "to" along
// predecessors and merge arrows. The base is their closest common ancestor; the merge is trivial when "to"
// is the base. Candidates are reported in path order: the callback gets the candidate, then a note
// "Needs Merge ..." (and a warning when another view holds the element checked out reserved) is printed,
// then the callback gets the same path with a null repository handle, which ends the element. A name that
// names nothing prints an error and the command goes on (its result is then that failure's code); a name
// that is no element of a repository prints a warning; a run that finds no candidate ends with a note.
#ifndef VCSTORE_CMD_FINDMERGE_H
#define VCSTORE_CMD_FINDMERGE_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

// The index of the candidate with the highest version number (the latest of the branch); -2 when no
// candidate has a number.
int cmd_findmerge_co_action_handler(const char* element, void* data, int count,
                                    cmd_co_candidate_t* candidates, void* x4, void* x5, void* x6);

enum { CMD_FINDMERGE_KIND = 3 };

// A candidate: its path in the copy area ("/" separators, the root first), the repository (NULL at the end
// of the element), the versions "to", "from" and "base", and whether the merge is trivial. The answer is not
// looked at: the command always goes on.
typedef int (*cmd_findmerge_proc_t)(const char* path, vob_vob_h_t vob, vob_dbid_t to, vob_dbid_t from,
                                    vob_dbid_t base, void* unused1, int trivial, void* unused2);

// The command's record, one slot per word of its 43; the slots not named are kept 0.
typedef struct cmd_findmerge_args_s {
  int kind;                  // word 0: CMD_FINDMERGE_KIND
  stg_area_t area;           // word 1: a storage area the caller keeps (never the heap marker)
  const char* const* names;  // word 2: element paths, or with `activities` activity selectors
  int name_count;            // word 3
  int word4;
  int all;     // word 5: no names: the view's load scopes
  int follow;  // word 6: symbolic links are followed to their targets (else passed over)
  int word7, word8;
  int directories_only;  // word 9: only folder elements are candidates
  int word10, word11, word12, word13, word14, word15, word16, word17;
  void* options;   // word 18: a 16-byte record whose first and fourth words are 0
  int log_merges;  // word 19: 1
  int word20;
  const char*
      from_selector;  // word 21: ".../<branch type>/LATEST", a label, a version id, a version-extended path
  const char* from_view;  // word 22: the tag of the view whose versions are merged from
  int word23, word24, word25;
  int activities;  // word 26: the names are activity selectors
  int word27, word28, word29;
  const char* log_file;  // word 30: where a log of the run goes: the null device keeps none
  int word31;
  int print_flags;  // word 32: 12
  int merge_flags;  // word 33: 5
  int word34, word35, word36;
  cmd_findmerge_proc_t callback;  // word 37
  int word38, word39;
  int candidate_mode;  // word 40: 2
  int word41, word42;
} cmd_findmerge_args_t;

// 0; the code of the first name that named nothing; 1072 for a record without source or of another kind;
// 1002 when the current folder lies in no copy area and no name gives the view.
int cmd_findmerge(cmd_findmerge_args_t* args);

#ifdef __cplusplus
}
#endif

#endif

// The version tree of an element as walks read it: the element, version and predecessor of a branch, a
// branch's versions, a version's sub-branches and labels and an element's checkouts, the three lists in
// batches.
//
// Batches: the caller's cursor starts at 0; each call fills at most `max` entries (1 to 100000; 1072
// otherwise) into the caller's array, sets `*count` and leaves the cursor non-zero; the call that finds
// nothing more sets the cursor to 0 and carries no entries. Versions come by number (checked-out versions
// are no entries of their branch: an element's checkouts list them), sub-branches and checkouts by id,
// labels by label type id. A branch or element the repository does not hold is 1002; a version it does not
// hold has no sub-branches and no labels. A walk goes by key: an entry made while it runs shows when its key
// comes after the last one handed out.
#ifndef VCSTORE_VOB_TREE_H
#define VCSTORE_VOB_TREE_H

#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int vob_branch_get_elem(vob_vob_h_t vobh, vob_dbid_t branch, vob_dbid_t* element);
// The version numbered `number` on the branch; 1002 when there is none (or no such branch).
int vob_branch_get_ver(vob_vob_h_t vobh, vob_dbid_t branch, long number, vob_dbid_t* version);
// The version the branch sprouts from; 1002 (and 0) for an element's main branch.
int vob_branch_get_pred_ver(vob_vob_h_t vobh, vob_dbid_t branch, vob_dbid_t* version);
// The object's extended name, for traces: an element's path below the repository root ("src/a.c"), a
// branch's and a version's with "^^" and the branch path or version id ("src/a.c^^/trunk/dev/2"), any other
// object's name. 1084 when it does not fit.
int vob_obj_get_name_ext(vob_vob_h_t vobh, vob_dbid_t dbid, size_t size, char* name);

int vob_branch_next_vers(vob_vob_h_t vobh, vob_dbid_t branch, unsigned long* cursor, int max,
                         vob_dbid_t* versions, int* count);
int vob_ver_next_sub_branches(vob_vob_h_t vobh, vob_dbid_t version, unsigned long* cursor, int max,
                              vob_dbid_t* branches, int* count);
int vob_ver_next_labels(vob_vob_h_t vobh, vob_dbid_t version, unsigned long* cursor, int max,
                        vob_dbid_t* label_types, int* count);
// The element's checkouts in every view, each record filled as vob_ver_get_ckout_info fills it.
int vob_elem_next_ckouts(vob_vob_h_t vobh, vob_dbid_t element, unsigned long* cursor, int max,
                         vob_ckout_info_t* records, int* count);

#ifdef __cplusplus
}
#endif

#endif

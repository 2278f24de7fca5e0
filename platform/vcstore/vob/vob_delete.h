// Removal of elements and hyperlink types (vob_brtype_delete and vob_lbtype_delete are beside their makers),
// and the merge arrows a caller records by hand. Each runs the repository's trigger types that watch the
// operation (vob_trigger.h) before it changes anything.
#ifndef VCSTORE_VOB_DELETE_H
#define VCSTORE_VOB_DELETE_H

#include "platform/vcstore/vob/vob_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

// Removes the element `element` with its branches, versions, labels, attributes, locks, events and the
// hyperlinks that start or end at any of them: allowed to the element's owner, its repository's owner or an
// administrator (1006); 1021 when it is locked, 1042 when it is mastered elsewhere; 1038 while it has
// checkouts, while a change set or a baseline names one of its versions or, for a folder, while names remain
// in it; 1072 for the repository's root or hidden folder or an object that is no element; 1001 when a trigger
// refuses. `flags` is kept for the callers; the event's comment is not kept (the element is gone).
int vob_elem_delete(vob_vob_h_t vobh, vob_dbid_t element, int flags, const vob_event_info_t* event);

// Removes the hyperlink type `type`, and with `all` its hyperlinks first: allowed as vob_lbtype_delete (1006,
// 1021, 1042, a trigger's 1001); 1038 while hyperlinks of it remain without `all`; 1072 for an object that is
// no hyperlink type, or one of the types the model uses ("Merge", "Change", "IncludeGuard").
int vob_hltype_delete(vob_vob_h_t vobh, vob_dbid_t type, int all, int flags, const vob_event_info_t* event);

// Records a merge arrow (a hyperlink of the type "Merge") from each of the `count` versions `from` to the
// version `to`, all of this repository; an arrow already there is kept and not made twice. Allowed to
// whoever may change `to` (1021, 1042); 1002 for an unknown version, 1072 for an object that is no version,
// an arrow from a version to itself or a count outside 1-4096; 1001 when a trigger refuses. `flags` and
// `text` are kept for the callers; the arrow's creation event carries the event's comment.
int vob_ver_create_merges(vob_vob_h_t vobh, vob_dbid_t to, const vob_dbid_t* from, int count, int flags,
                          const char* text, const vob_event_info_t* event);

#ifdef __cplusplus
}
#endif

#endif

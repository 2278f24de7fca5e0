// Who may change a view. A view's storage (its registry record, its copy area and the checkouts made in it)
// belongs to its owner: the owner and an administrator change it, anyone may read it. This is the one check
// of that right; every way a change of a view enters the stand-in passes it before anything changes: a path
// in the copy area opened for a change (open_area_path), an open copy area taken for a change
// (ws_area_for_change, behind the ws_ and view_ws_ calls that change it) and the view's record itself
// (config spec, current activity, integration steps).
#ifndef VCSTORE_VIEW_CHANGE_H
#define VCSTORE_VIEW_CHANGE_H

namespace vcstore {

struct ViewRecord;

// VcsError 1006 unless the identity in force is the view's owner or an administrator.
void require_view_change(const ViewRecord& view);

}  // namespace vcstore

#endif  // VCSTORE_VIEW_CHANGE_H

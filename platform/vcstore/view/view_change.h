// Who may change a view or an integration object. A view's storage (its registry record, its copy area and
// the checkouts made in it) belongs to its owner: the owner and an administrator change it, anyone may read
// it. This is the one check of that right; every way a change of a view enters the stand-in passes it before
// anything changes: a path in the copy area opened for a change (open_area_path), an open copy area taken
// for a change (ws_area_for_change, behind the ws_ and view_ws_ calls that change it) and the view's record
// itself (config spec, current activity, integration steps).
// An integration object (a folder, project, stream, component, baseline or activity of a project
// repository) belongs to its owner by the same rule: its properties, recommendations, policies, dependencies,
// name, lock and removal change for its owner and an administrator alone, its repository's owner included
// among the others. Every such change passes require_oxa_change first.
// A refusal prints its reason as an error message of the libraries (naming the object and its owner), so
// that the web library's answer carries it; the question view_changeable prints nothing.
#ifndef VCSTORE_VIEW_CHANGE_H
#define VCSTORE_VIEW_CHANGE_H

namespace vcstore {

struct ViewRecord;
struct OxaRow;

// Whether the identity in force is the view's owner or an administrator.
bool view_changeable(const ViewRecord& view);
// VcsError 1006 unless the identity in force is the view's owner or an administrator.
void require_view_change(const ViewRecord& view);
// VcsError 1006 unless the identity in force is the integration object's owner or an administrator.
void require_oxa_change(const OxaRow& object);

}  // namespace vcstore

#endif  // VCSTORE_VIEW_CHANGE_H

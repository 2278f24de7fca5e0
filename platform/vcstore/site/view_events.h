// The events the site records of a view (its view server's account of it): the config spec set (kind 4),
// with those a fixture gives, each with its time, user, group and host. The view's creation (kind 0) is not
// stored here: it is the view record's creation time and owner. Kinds 1 (a read of view-private data), 2 (a
// change of a view-private object), 3, 5 and 6 are never recorded by the stand-in itself. The table is made
// on first use; these functions run under the site lock and fail by throwing VcsError.
#ifndef VCSTORE_VIEW_EVENTS_H
#define VCSTORE_VIEW_EVENTS_H

#include <string>
#include <vector>

namespace vcstore {

enum {
  kViewEventCreate = 0,
  kViewEventReadPrivate = 1,
  kViewEventChangePrivate = 2,
  kViewEventConfigSpec = 4
};

struct ViewEventRow {
  long long id = 0;
  int kind = 0;
  int flags = 0;  // 0 for a valid entry
  long long time = 0;
  std::string user, group, host;
};

// An event of the view by the identity in force, now, on this host.
void record_view_event(long long view, int kind);
// An event as given (id ignored).
void insert_view_event(long long view, const ViewEventRow& row);
// The view's stored events, in the order recorded.
std::vector<ViewEventRow> view_events(long long view);
void delete_view_events(long long view);

}  // namespace vcstore

#endif  // VCSTORE_VIEW_EVENTS_H

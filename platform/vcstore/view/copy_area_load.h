// The loader of copy areas: writes the versions a view's config spec selects, for each of its load scopes,
// into the copy area and records each loaded name (path, kind, element, version, rule, size, time,
// content hash) in the area's metadata. Names are written without following any link.
#ifndef VCSTORE_COPY_AREA_LOAD_H
#define VCSTORE_COPY_AREA_LOAD_H

#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/copy_area_record.h"
#include "platform/vcstore/view/ws.h"

#include <memory>
#include <string>

namespace vcstore {

// A path in a copy area: the open area, its root, the path below it ("/" separators, no leading or
// trailing one) and the area's view.
struct AreaPath {
  std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> area{nullptr, ws_free_handle};
  std::string root, rel;
  ViewRecord view;
};
// The path below the copy-area root `root` that `path` names once made absolute and lexically clean ("/"
// separators, no leading or trailing one, "" for the root itself); VcsError 1072 when it leaves the root.
std::string area_relative(const std::string& root, const char* path);
// Follows the link at `link` below the copy-area root `root` (and links it leads to) to the element it ends
// at, its repository and its path below the root: 0, 1002 for a target that is no element, 1072 for no link
// or a target outside the copy area, 1001 for links leading back to one already followed.
int follow_area_link(const std::string& root, const std::string& link, VobRecord& r, long long& element,
                     std::string& rel);
// What a command does in the copy area it opens: reads it, or changes it (its files, its metadata or its
// view's checkouts).
enum class AreaUse { read, change };
// Opens the copy area holding `path`: VcsError 1002 outside every copy area, 1072 for a path that leaves it
// or names its metadata folder; for a change, 1006 unless the identity in force may change its view
// (view_change.h), before anything changes.
void open_area_path(const char* path, AreaPath& out, AreaUse use);

// Loads every scope of the copy area at `root` (its view's config spec decides the versions).
void load_copy_area(const std::string& root);

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_LOAD_H

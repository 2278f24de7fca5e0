// What a namespace operation tells the load observer of a copy-area handle (ws_update_name,
// ws_rename_scope): the clients' record of the names follows the change, and an installed observer hears of
// it within a load session of its own, as it hears of a walk's elements.
#ifndef VCSTORE_AREA_REPORT_H
#define VCSTORE_AREA_REPORT_H

#include <string>

struct ws_handle_s;

namespace vcstore {

struct NameChange {
  enum Kind { kMade, kTouched, kRenamed, kRemoved, kScopeRenamed } kind = kTouched;
  std::string from, to;  // paths below the copy-area root, "/" separators
  bool quiet = false;
};

// 0, or the code of the observer's begin-of-session callback. Call under the site lock.
int report_name_change(ws_handle_s* handle, const NameChange& change);

}  // namespace vcstore

#endif  // VCSTORE_AREA_REPORT_H

// Names found again inside a change's hold. A command finds what it acts on by a name before it holds the
// repository (it runs its triggers first, which may wait for a person's answer); meanwhile another user may
// move or remove that name, or give it to another element. So a command acting on something found by a name
// looks the name up again inside the hold that makes its change, and refuses with nothing changed (1002, as
// for a name that names nothing) when the name no longer reaches what was found: of two users changing one
// name exactly one is told it happened, and the other's copy area keeps naming what is there.
#ifndef VCSTORE_NAME_IN_HOLD_H
#define VCSTORE_NAME_IN_HOLD_H

#include "platform/vcstore/site/site_registry.h"

#include <string>

namespace vcstore {

// VcsError 1002 unless the path below a copy-area root (as resolve_area_path reads it) still names `element`
// of repository `r`.
void confirm_area_name(const std::string& rel, const VobRecord& r, long long element);

// VcsError 1002 unless `name` (a path, a version-extended path or a selector, as cmd_resolve_general reads
// it) still reaches `object` of repository `r`, or another version of the element `object` is a version of:
// a plain path follows the version its view shows, which the view's own other requests may change.
void confirm_name(const std::string& name, const VobRecord& r, long long object);

}  // namespace vcstore

#endif  // VCSTORE_NAME_IN_HOLD_H

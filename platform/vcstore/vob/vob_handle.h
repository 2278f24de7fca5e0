// The repository record behind a vob_ handle, for the stand-in's other entry points.
#ifndef VCSTORE_VOB_HANDLE_H
#define VCSTORE_VOB_HANDLE_H

#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <string>

namespace vcstore {

// The record of an open handle; VcsError 1072 for a handle that is not open. Call under the site lock.
const VobRecord& vob_handle_record(vob_vob_h_t vobh);
// The process's handle of a repository (opened when needed).
vob_vob_h_t vob_handle_of(const VobRecord& record);
// The opens of the repository's handle not yet freed (0 when it is not open); for tests of the callers'
// handle bookkeeping.
int vob_handle_opens(const std::string& replica_uuid);

}  // namespace vcstore

#endif  // VCSTORE_VOB_HANDLE_H

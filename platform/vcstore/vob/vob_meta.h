// What a repository's own metadata file ("meta.db") holds about the repository itself: the repository
// object (well-known object 1) and its replicas (this one is well-known object 21).
#ifndef VCSTORE_VOB_META_H
#define VCSTORE_VOB_META_H

#include "platform/vcstore/site/site_registry.h"

#include <string>

namespace vcstore {

// The objects of a new repository: the repository object named `leaf` and its first replica "original".
void make_vob_objects(const VobRecord& record, const std::string& leaf);
// Another replica of the repository (kept elsewhere), with a fresh uuid, which it answers; 1072 for a name
// taken. A deleted replica is one the family no longer has.
std::string add_vob_replica(const VobRecord& record, const std::string& name, const std::string& host,
                            bool deleted = false);

}  // namespace vcstore

#endif  // VCSTORE_VOB_META_H

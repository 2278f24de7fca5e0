/*
 * Defines the defaulted special members of an abstract base, virtual destructor included.
 */
#include "lib/pellutil/resource.h"

namespace Kesh {

Resource::Resource() = default;

Resource::Resource(const Resource&) = default;

Resource& Resource::operator=(const Resource&) = default;

Resource::~Resource() = default;

}  // namespace Kesh

/*
 * Takes and frees a reply's provider where PropsResource is a complete type, as unique_ptr needs.
 */
#include "server/tav/tavrpc/props/props_op_iter.h"

#include "server/tav/tavrpc/props/props_resource.h"

namespace TavRpc {

PropsOpIter::PropsOpIter(PropsResource* provider) : props_(provider) {}

PropsOpIter::~PropsOpIter() = default;

}  // namespace TavRpc

/*
 * Defines the destructor where PropsResource is a complete type, as the unique_ptr needs to delete
 * it.
 */
#include "server/tav/zrrpc/props/props_op_iter.h"

#include "server/tav/zrrpc/props/props_resource.h"

namespace ZrRpc {

PropsOpIter::PropsOpIter(PropsResource* provider) : provider_(provider), stream_(nullptr), more_(false) {}

PropsOpIter::~PropsOpIter() = default;

}  // namespace ZrRpc

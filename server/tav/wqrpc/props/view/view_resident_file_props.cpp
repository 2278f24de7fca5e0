/*
 * Adds nothing of its own: the properties of a file are answered by ViewResidentNonSlinkProps.
 */
#include "server/tav/wqrpc/props/view/view_resident_file_props.h"

namespace WqRpc {

ViewResidentFileProps::ViewResidentFileProps(const FsoHandle& handle) : ViewResidentNonSlinkProps(handle) {}

ViewResidentFileProps::~ViewResidentFileProps() = default;

}  // namespace WqRpc

/*
 * Answers for a symbolic link as the common base does, after refusing the ids that belong to
 * versions.
 */
#include "server/tav/wqrpc/props/view/view_resident_slink_props.h"

#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/props/view/view_resident_non_slink_props.h"

namespace WqRpc {

ViewResidentSlinkProps::ViewResidentSlinkProps(const FsoHandle& handle) : ViewResidentFsoProps(handle) {}

ViewResidentSlinkProps::~ViewResidentSlinkProps() = default;

void ViewResidentSlinkProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  // The refusal must come first, since the common base has no case for these ids and would pass
  // them to PropsResource.
  if (ViewResidentNonSlinkProps::is_version_property(prop_id)) raise_reason(REASON_VALUE_KIND_UNKNOWN);
  ViewResidentFsoProps::fetch_prop(sink, prop_id);
}

}  // namespace WqRpc

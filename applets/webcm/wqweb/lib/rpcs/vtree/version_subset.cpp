/*
 * Reduces a one-version fetch to a single visit, leaving the chain toward the root to the visitor.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/version_subset.h"

#include "applets/webcm/wqweb/lib/rpcs/vtree/visitor.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

VersionSubset::~VersionSubset() = default;

void VersionSubset::accept(Visitor& visitor) {
  WQW_Trace trace(WQW_Trace::WQRC, "VersionSubset", "accept");
  visitor.visit(version_.dbid(), true);
}

/*
 * Gathers the full list of merge parents before any visit, so a failed lookup hands the visitor
 * nothing at all.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_merge_parents_subset.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void ObjectMergeParentsSubset::accept(Visitor& visitor) {
  WQW_Trace trace(WQW_Trace::WQRC, "ObjectMergeParentsSubset", "accept");
  std::vector<vob_dbid_t> relatives;
  get_merge_parents(version_, relatives);
  if (status().is_ok()) visit_all(visitor, relatives, true);
}

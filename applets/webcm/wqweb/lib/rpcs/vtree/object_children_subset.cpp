/*
 * Lists the object's children, then visits each with its chain, but visits none when the listing
 * failed.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_children_subset.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void ObjectChildrenSubset::accept(Visitor& visitor) {
  WQW_Trace trace(WQW_Trace::WQRC, "ObjectChildrenSubset", "accept");
  std::vector<vob_dbid_t> children;
  get_children(object_, children);
  if (status().is_ok()) visit_all(visitor, children, true);
}

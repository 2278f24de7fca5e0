/*
 * Passes the dbids of the named objects to the visitor in list order, duplicates included, until
 * one leaves the status not ok.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/specified_objects_subset.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/visitor.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void SpecifiedObjectsSubset::accept(Visitor& visitor) {
  WQW_Trace trace(WQW_Trace::WQRC, "SpecifiedObjectsSubset", "accept");
  for (const SUM_VobObject& object : objects_) {
    visitor.visit(object.dbid(), false);
    if (!status().is_ok()) return;
  }
}

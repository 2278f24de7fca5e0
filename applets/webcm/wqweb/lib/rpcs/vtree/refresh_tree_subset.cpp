/*
 * Walks the held branches, then the named objects, and checks the status after each step so the
 * first failure ends the whole walk.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/refresh_tree_subset.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/visitor.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void RefreshTreeSubset::accept(Visitor& visitor) {
  WQW_Trace trace(WQW_Trace::WQRC, "RefreshTreeSubset", "accept");
  for (const SUM_Branch& branch : branches_) {
    visitor.visit(branch.dbid(), true);
    if (!status().is_ok()) return;
    std::vector<vob_dbid_t> versions;
    get_children(branch, versions);
    if (!status().is_ok()) return;
    // The branch's own visit already asked for the chain, so its versions go without one.
    visit_all(visitor, versions, false);
    if (!status().is_ok()) return;
  }
  for (const SUM_VobObject& object : objects_) {
    visitor.visit(object.dbid(), true);
    if (!status().is_ok()) return;
  }
}

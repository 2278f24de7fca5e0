/*
 * Looks up the element's main branch, visits it with its chain, then hands the same visitor to an
 * ObjectDescendantsSubset that starts from that branch.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/element_descendants_subset.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/object_descendants_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/visitor.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/vob/vob_obj.h"

void ElementDescendantsSubset::accept(Visitor& visitor) {
  WQW_Trace trace(WQW_Trace::WQRC, "ElementDescendantsSubset", "accept");
  vob_dbid_t main = 0;
  if (!status().set_status(vob_elem_get_main_branch(element_.vob(), element_.dbid(), &main))) {
    VTREE_INT_ERROR();
    return;
  }
  // The walk below does not visit the object it starts from, so the main branch has to be visited
  // here.
  visitor.visit(main, true);
  if (!status().is_ok()) return;
  ObjectDescendantsSubset descendants(SUM_Branch(element_.vob(), main), status());
  descendants.accept(visitor);
}

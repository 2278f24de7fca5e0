// The base of the element providers (FileElementProps, target type 21, and DirectoryElementProps, target
// type 18). An element is seen through the view of the
// target's context, when it has one: the view decides which of its versions is meant and where it appears.
//
//   WQ:element-element-type (69)      the element's type
//   WQ:element-view-relative-path (72)   the path of the version the view shows
//   TEAM:display-name (1061)          the last segment of the element's path in the view; the whole
//                                     view-relative path for the repository's root directory; for a
//                                     component's root directory the last segment of the component's root
//                                     directory path (no view needed)
//
// Without a view the view's properties fail with program message 103; the others still answer.
#ifndef WQRPC_PROPS_ELEMENT_PROPS_H
#define WQRPC_PROPS_ELEMENT_PROPS_H

#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "server/tav/wqrpc/props/objects/vob_object_props.h"
#include "server/tav/wqrpc/wq_status.h"

namespace WqRpc {

class ElementProps : public VobObjectProps {
 public:
  ElementProps();
  ~ElementProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

  SUM_VobObject get_sum_vob_object() override;
  virtual SUM_Element get_sum_element() = 0;
  // The view of the target's context; a null view without one.
  virtual SUM_View get_sum_view() = 0;

 protected:
  // The view-relative path of the version the view shows of the element (the view must not be null).
  Kesh::UString selected_version_path(WqStatus& status);
};

}  // namespace WqRpc

#endif

// The provider of a directory element (target type 18): see element_props.h.
#ifndef WQRPC_PROPS_DIRECTORY_ELEMENT_PROPS_H
#define WQRPC_PROPS_DIRECTORY_ELEMENT_PROPS_H

#include "server/tav/wqrpc/props/objects/element_props.h"

namespace WqRpc {

// Keeps its own copies of the element and the view and hands them to the base through the getters.
class DirectoryElementProps : public ElementProps {
 public:
  DirectoryElementProps(const SUM_Element& element, const SUM_View& view);
  ~DirectoryElementProps() override;

  // Answers the display name of a component's root directory itself and passes the rest to
  // ElementProps.
  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

  SUM_Element get_sum_element() override;
  SUM_View get_sum_view() override;

 private:
  SUM_Element element_;
  SUM_View view_;
};

}  // namespace WqRpc

#endif

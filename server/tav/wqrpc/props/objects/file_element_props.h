// The provider of a file element (target type 21): see element_props.h.
#ifndef WQRPC_PROPS_FILE_ELEMENT_PROPS_H
#define WQRPC_PROPS_FILE_ELEMENT_PROPS_H

#include "server/tav/wqrpc/props/objects/element_props.h"

namespace WqRpc {

class FileElementProps : public ElementProps {
 public:
  FileElementProps(const SUM_Element& element, const SUM_View& view);
  ~FileElementProps() override;

  SUM_Element get_sum_element() override;
  SUM_View get_sum_view() override;

 private:
  SUM_Element element_;
  SUM_View view_;
};

}  // namespace WqRpc

#endif

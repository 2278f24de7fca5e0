/*
 * Holds a file element and its view and hands them to ElementProps, which answers the properties.
 */
#include "server/tav/wqrpc/props/objects/file_element_props.h"

namespace WqRpc {

FileElementProps::FileElementProps(const SUM_Element& element, const SUM_View& view)
    : element_(element), view_(view) {}

FileElementProps::~FileElementProps() = default;

SUM_Element FileElementProps::get_sum_element() { return element_; }

SUM_View FileElementProps::get_sum_view() { return view_; }

}  // namespace WqRpc

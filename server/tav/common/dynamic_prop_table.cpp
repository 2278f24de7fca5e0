/*
 * Turns a failed find into an exception, for callers that treat an unknown id as an error.
 */
#include "server/tav/common/dynamic_prop_table.h"

#include <stdexcept>
#include <string>

namespace TavCommon {

const DynamicPropTable::Entry& DynamicPropTable::at(int id) const {
  const Entry* entry = find(id);
  if (entry == nullptr) {
    throw std::out_of_range("no dynamic property name has the id " + std::to_string(id));
  }
  return *entry;
}

}  // namespace TavCommon

// One property a fetch asks for: its id and, for a property with nested properties, the ids of those.
#ifndef ZRRPC_REQUESTED_PROP_H
#define ZRRPC_REQUESTED_PROP_H

#include <vector>

namespace ZrRpc {

struct RequestedProp {
  int id = 0;
  std::vector<int> nested;
};

}  // namespace ZrRpc

#endif

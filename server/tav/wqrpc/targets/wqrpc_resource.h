// The program's resource base: every object an exception of the program names is of resource kind 3, which
// selects the program's resource encoder. The selector and the copy are the subclass's.
#ifndef WQRPC_TARGETS_WQRPC_RESOURCE_H
#define WQRPC_TARGETS_WQRPC_RESOURCE_H

#include "lib/pellutil/resource.h"

namespace WqRpc {

constexpr int WQRPC_RESOURCE_KIND = 3;

class WqRpcResource : public Kesh::Resource {
 public:
  int kind() const override { return WQRPC_RESOURCE_KIND; }
};

}  // namespace WqRpc

#endif

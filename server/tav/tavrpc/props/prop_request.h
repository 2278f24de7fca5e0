// One property a fetch asks for: its id and, when the client asks for meta items of it, their ids in the
// order sent.
#ifndef TAVRPC_PROPS_PROP_REQUEST_H
#define TAVRPC_PROPS_PROP_REQUEST_H

#include <cstdint>
#include <vector>

namespace TavRpc {

struct PropRequest {
  int32_t id = 0;
  std::vector<int32_t> metas;
};

}  // namespace TavRpc

#endif

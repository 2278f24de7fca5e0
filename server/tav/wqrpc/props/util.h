// WqRpc::Util: questions about repository objects that several providers ask.
#ifndef WQRPC_PROPS_UTIL_H
#define WQRPC_PROPS_UTIL_H

#include "platform/vcstore/vob/sum/sum_vob_object.h"

namespace WqRpc {

class Util {
 public:
  // Whether the object is its repository's root directory element; a version (kinds 3, 6 and 8) stands for
  // its element. A failing library call fails through the status record "Util::is_vob_root".
  static bool is_vob_root(const SUM_VobObject& object);
};

}  // namespace WqRpc

#endif

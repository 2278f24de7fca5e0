#include "server/tav/wqrpc/lookup_procedures.h"

#include "platform/vcstore/vob/vob_ob.h"

namespace WqRpc {

bool free_idle_resources(XdrObject* arguments, XdrObject** result) {
  (void)arguments;
  vob_ob_close_idle();
  *result = new TavCommon::XdrVoid();
  return true;
}

}  // namespace WqRpc

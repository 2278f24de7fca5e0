/*
 * An empty value returns before the framework's string accessor is reached, so that path has to
 * mark the value used by itself.
 */
#include "server/tav/wqrpc/props/prop_value_sum_string.h"

#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/wqrpc/native_string.h"

namespace WqRpc {

SUM_String prop_value_sum_string(TavRpc::BasePropValue& value) {
  if (value.is_empty_value()) {
    value.mark_used();
    return SUM_String();
  }
  const NativeString text(TavRpc::prop_value_string(value));
  return SUM_String(text.get());
}

}  // namespace WqRpc

/*
 * Gives numbers their decimal text through std::to_string, widened by utext.
 */
#include "server/tav/zrrpc/value_conversions.h"

#include <string>

#include "server/tav/zrrpc/object_model_text.h"

namespace ZrRpc {

Kesh::UString to_ustring(long n) { return utext(std::to_string(n)); }

}  // namespace ZrRpc

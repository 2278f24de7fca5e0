/*
 * Gives the answer interface its out-of-line virtual destructor, which has no work to do.
 */
#include "server/tav/tavrpc/props/fetch_prop_responses.h"

namespace TavRpc {

FetchPropResponses::~FetchPropResponses() = default;

}  // namespace TavRpc

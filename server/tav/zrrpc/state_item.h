// The base of every server object that outlives one call and that a client holds by handle (shared by both
// servers).
#ifndef ZRRPC_STATE_ITEM_H
#define ZRRPC_STATE_ITEM_H

#include "server/tav/common/state_item.h"

namespace ZrRpc {

using TavCommon::StateItem;
using TavCommon::StateItemPtr;

}  // namespace ZrRpc

#endif

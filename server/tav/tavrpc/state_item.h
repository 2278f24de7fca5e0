// State items of the framework: server objects a client holds by handle between calls, the process-wide
// state table (shared ownership, one lock) and the built-in delete_state's messages; the one implementation
// both servers share (server/tav/common/state_table.h, delete_state.h) under the framework's names.
//
// Handle: unsigned 16 and the identifier's 16 bytes for an item; unsigned 4 and four zero bytes for none.
#ifndef TAVRPC_STATE_ITEM_H
#define TAVRPC_STATE_ITEM_H

#include "server/tav/common/delete_state.h"
#include "server/tav/common/state_item.h"
#include "server/tav/common/state_table.h"

namespace TavRpc {

using TavCommon::DeleteStateArgs;
using TavCommon::DeleteStateResp;
using TavCommon::find_state_item;
using TavCommon::register_state_item;
using TavCommon::remove_state_item;
using TavCommon::StateItem;
using TavCommon::StateItemPtr;
using TavCommon::xdr_state_handle;

}  // namespace TavRpc

#endif

// The request and reply of delete_state (procedure 2), shared by both servers.
//
// Request: ARM correlator, count (int), that many handles. Reply: per handle, in request order, one boolean:
// true when the handle named no registered item, false when the item was found and removed. No count.
#ifndef ZRRPC_DELETE_STATE_H
#define ZRRPC_DELETE_STATE_H

#include "server/tav/common/delete_state.h"
#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/state_item.h"

namespace ZrRpc {

using TavCommon::DeleteStateArgs;
using TavCommon::DeleteStateResp;

}  // namespace ZrRpc

#endif

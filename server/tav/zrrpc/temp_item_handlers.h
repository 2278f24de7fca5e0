// The handler of create_temp (procedure 9): a temporary item for an existing object that the client is
// about to edit, named by the handle in the reply.
#ifndef ZRRPC_TEMP_ITEM_HANDLERS_H
#define ZRRPC_TEMP_ITEM_HANDLERS_H

#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

// By the target's resource type: a record (32) opens a temporary edit (zrrpc_create_temp_record); a query,
// folder, report or attachment is copied (create_temp_workspace_item); any other type answers reason 31 with
// no message.
bool zrrpc_create_temp(XdrObject* arguments, XdrObject** result);

}  // namespace ZrRpc

#endif

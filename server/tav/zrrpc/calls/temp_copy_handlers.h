// The workspace and attachment cases of create_temp (procedure 9, whose handler is in temp_item_handlers.h)
// and copy_query (20): both make state items that stand for items the client is about to edit, without
// changing what is stored. create_temp
// makes one temporary copy of an existing item; copy_query copies a query, report, report format or a whole
// folder tree under a new name and puts the request's values through the provider of the top copy.
#ifndef ZRRPC_TEMP_COPY_HANDLERS_H
#define ZRRPC_TEMP_COPY_HANDLERS_H

#include "server/tav/common/xdr_object.h"

namespace ZrRpc {

using TavCommon::XdrObject;

class CreateTempArgs;

// The workspace and attachment cases of create_temp: a copy of a stored query (36) or folder (37) under the
// process lock; of a report (38) whose folder the user may write (else reason 31, message 111); of an
// attachment (44). Null for any other type.
XdrObject* create_temp_workspace_item(CreateTempArgs& request);

// Procedure 9: a record (32) opens a temporary edit (zrrpc_create_temp_record), the other types as above;
// any other type is refused with reason 31 and no message.
bool zrrpc_create_temp(XdrObject* arguments, XdrObject** result);

// Procedure 20. A type to copy other than 36 to 39 is refused with reason 40 before anything is made; an
// object-model failure drops every copy made so far and raises reason 40 with message 103.
bool zrrpc_copy_query(XdrObject* arguments, XdrObject** result);

}  // namespace ZrRpc

#endif

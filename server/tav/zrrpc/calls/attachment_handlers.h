// Handlers of the attachment procedures: get_attachment (13) streams content while its reply is encoded,
// make_attachment (14) adds an uploaded file to a record and keeps it in a new attachment state item, and
// resolve_attachment (15) checks that an attachment reference resolves.
#ifndef ZRRPC_ATTACHMENT_HANDLERS_H
#define ZRRPC_ATTACHMENT_HANDLERS_H

#include "server/tav/common/xdr_object.h"

namespace ZrRpc {

using TavCommon::XdrObject;

// Procedure 13: the reply reads and sends the content; nothing is read here.
bool zrrpc_get(XdrObject* arguments, XdrObject** result);

// Procedure 14: an upload that failed while it was read is reported with its error; otherwise the file is
// added to the folder's record and the reply carries the handle of the new attachment state item.
bool zrrpc_make_attachment(XdrObject* arguments, XdrObject** result);

// Procedure 15: an empty reply when the attachment resolves, the resolution's error otherwise.
bool zrrpc_resolve_attachment(XdrObject* arguments, XdrObject** result);

}  // namespace ZrRpc

#endif

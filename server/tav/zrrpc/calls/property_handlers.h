// Handlers of the property procedures: fetch_props (3) and put_props (4) bind the request to the provider
// of its target and return the reply that fetches or puts while it is encoded; create_user (30) first makes
// the account and then puts the request's values into it.
#ifndef ZRRPC_PROPERTY_HANDLERS_H
#define ZRRPC_PROPERTY_HANDLERS_H

#include "server/tav/common/xdr_object.h"

namespace ZrRpc {

using TavCommon::XdrObject;

// Procedure 3. An unknown target type fails before anything is traced.
bool zrrpc_fetch_props(XdrObject* arguments, XdrObject** result);

// Procedure 4. An atomic request with more than one value is refused (reason 54, message 157) before any
// value is applied.
bool zrrpc_put_props(XdrObject* arguments, XdrObject** result);

// Procedure 30. Refusals of the object model: no right to create users reason 73, a login name in use
// reason 4, both with message 151; anything else reason 4 with message 152 and its text.
bool zrrpc_create_user(XdrObject* arguments, XdrObject** result);

// mkresource (procedure 8): a new query (36), query folder (37) or report (38) held by a state item, into a
// parent folder the user may write (else reason 31, message 110), or a new record (32) of the target's record
// type under its submit action, held by a new RecordStateItem; the request's values are put on it as the
// reply is written. A locked user database answers reason 31, a record type without a submit action open to
// clients reason 77, an object-model refusal reason 4 with message 40; any other resource type "Invalid
// resource type" (reason 40).
bool zrrpc_mkresource(XdrObject* arguments, XdrObject** result);

}  // namespace ZrRpc

#endif

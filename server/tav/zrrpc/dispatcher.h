// Every call of the program passes through `dispatch` on a worker thread: the call's row is found, its
// arguments are built on the worker's stack and decoded, which takes the state items their handles name
// for the call (call_items.h), the handler runs, and either the handler's result or an error reply carrying
// a Kesh::TAVException is sent; last the call gives its items back. Exactly one answer per call, or none
// when the call is abandoned after a fault. A call naming an item that another call kept is answered with
// the error reply of raise_state_item_in_use, its handler never run.
#ifndef ZRRPC_DISPATCHER_H
#define ZRRPC_DISPATCHER_H

#include "server/tav/common/procedure_glue.h"
#include "server/tav/zrrpc/procedure_table.h"

#include "lib/tavrpcsvc/svc/svc.h"

namespace Kesh {
class TAVException;
}

namespace ZrRpc {

// The reason code of the reply to a call that failed with anything but a Kesh::TAVException.
constexpr int REASON_UNEXPECTED_EXCEPTION = 89;

// The dispatch routine registered for program 0x20031855 version 1.
void dispatch(struct svc_req* request, SVCXPRT* transport);

// The table the dispatcher serves from; set by start-up before the service loop runs.
void use_procedure_table(const ProcedureEntry* table, unsigned size);

// The call's row, or null when the call has already been answered (procedure 0, or an unavailable
// procedure).
const ProcedureEntry* find_procedure(struct svc_req* request, SVCXPRT* transport);

// One call from lookup to reply.
void serve_request(struct svc_req* request, SVCXPRT* transport);

// Runs the row's handler; returns its result, or null when there is nothing more to send.
XdrObject* tvrpc_invoke_method(XdrObject* arguments, struct svc_req* request, SVCXPRT* transport,
                               const ProcedureEntry& row, bool arm_started);

// Sends the result (SYSTEM_ERR when that fails) and then deletes it through the row's free pass.
void send_reply(XdrObject* result, SVCXPRT* transport, const ProcedureEntry& row, bool arm_started);

// Sends TRUE and the error body of the exception (SYSTEM_ERR when that fails).
void send_error_reply(SVCXPRT* transport, const Kesh::TAVException& exception);

// Sends a ZRInternalErrorException with `reason` and the text "<method>: <text>"; nothing without a
// transport.
void send_internal_error_reply(const char* method, const char* text, int reason, SVCXPRT* transport);

// Owns the argument object of one call in the dispatcher's storage.
using TavCommon::ArgsHolder;

}  // namespace ZrRpc

#endif

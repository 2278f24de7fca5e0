// Every call of program 0x20031855 version 1 reaches tavrpc_callback on the loop thread: the call's row is
// found in the built-in table (procedures 1 and 2) or the program's table (3 and above), its arguments are
// built in the dispatcher's own frame and decoded, the handler runs, and the result or an error reply
// carrying a Kesh::TAVException is sent; the arguments are destroyed in place and the result is freed by its
// row's encoder, whatever happened on the way. Exactly one answer per call, or none when the handler
// declines or the call is abandoned by an exception no handler takes (which then ends the process).
//
// While interaction requests are enabled every call has an interaction-request handler (ireq_handler.h):
// the reply and the error reply go out through it, on the resume call's transport once the call was
// suspended and resumed.
#ifndef TAVRPC_DISPATCHER_H
#define TAVRPC_DISPATCHER_H

#include "server/tav/tavrpc/procedure_entry.h"

#include "lib/tavrpcsvc/svc/svc.h"

namespace Kesh {
class TAVException;
}

namespace TavRpc {

class IreqHandler;

// The rows of procedures 0 to 2: "ping" (no handler), "shutdown", "delete_state".
constexpr int BUILTIN_ROW_COUNT = 3;
ProcedureEntry* builtin_table();

// Installs the program's hooks and its table; the highest procedure number becomes its row count + 2. Runs
// once at start-up, before the service loop.
void use_program(const ProgramHooks& hooks);
const ProgramHooks& program_hooks();

// The dispatch routine registered on both transports: the program's before-dispatch hook, then tavrpc_disp.
void tavrpc_callback(struct svc_req* request, SVCXPRT* transport);
void tavrpc_disp(struct svc_req* request, SVCXPRT* transport);

// The call's row, or null after answering the call itself (procedure 0: empty reply; above the highest
// number or a row without handler: PROC_UNAVAIL). Numbers compare as unsigned.
const ProcedureEntry* tavrpc_lookup_procedure(struct svc_req* request, SVCXPRT* transport);
// The look-up in its two halves, so that the dispatcher can log before the answer goes out: the row of a
// procedure number, or null; and the answer to a call without a row.
const ProcedureEntry* tavrpc_find_procedure(uint32_t procedure);
void tavrpc_answer_unserved(struct svc_req* request, SVCXPRT* transport);

// Runs the handler between the identity lines; a Kesh::TAVException from it is answered with an error reply
// (and stops a started ARM transaction as failed). The result, or null when there is nothing to send.
XdrObject* tvrpc_invoke_method(IreqHandler* handler, XdrObject* arguments, struct svc_req* request,
                               SVCXPRT* transport, const ProcedureEntry& row, bool arm_started);

// The call's interaction-request handler made by the program's factory, or null when requests are disabled
// or the program makes none; a factory that fails ends the process with -1.
IreqHandler* tavrpc_initialize_ireq(SVCXPRT* transport, const ProcedureEntry& row);

// Sends the result (through the handler when there is one; SYSTEM_ERR when that fails), stops a started ARM
// transaction, then frees the result through the row's encoder, also when sending throws.
void tavrpc_reply(IreqHandler* handler, const ProcedureEntry& row, SVCXPRT* transport, XdrObject* result,
                  bool arm_started);

// Starts the call's ARM transaction when ARM is on and the arguments carried a correlator.
bool tavrpc_arm_start(XdrObject* arguments, const ProcedureEntry& row);

// Sends TRUE and the encoded exception (SYSTEM_ERR when that fails), on the handler's transport when there
// is a handler; nothing when a question of the call went unanswered.
void tavrpc_error_reply(SVCXPRT* transport, IreqHandler* handler, const Kesh::TAVException& exception);
// Sends an internal error "<name>: Unexpected Exception".
void tavrpc_unexpected_reply(const wchar_t* name, SVCXPRT* transport);

// Built-in handlers.
bool tavrpc_shutdown(XdrObject* arguments, XdrObject** result);
bool tavrpc_delete_state(XdrObject* arguments, XdrObject** result);

// The framework's refusal of a failed downcast: the internal error "dynamic_cast with null argument" for
// "non-null", else "Expected '<name>' object in dynamic_cast".
[[noreturn]] void raise_framework_bad_cast(const char* name);
// The program's refusal, through its hook.
[[noreturn]] void raise_program_bad_cast(const char* name);

}  // namespace TavRpc

#endif

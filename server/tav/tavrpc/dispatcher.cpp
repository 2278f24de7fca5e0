/*
 * Takes a call from the runtime to its answer. tavrpc_callback hands over to tavrpc_disp, which
 * finds the row, builds and decodes the arguments on its own stack, has tvrpc_invoke_method run
 * the handler and tavrpc_reply send and free the result. Failures are caught in layers: a
 * TAVException out of the handler is answered in tvrpc_invoke_method, one raised around it in
 * tavrpc_disp, and other exceptions are passed on to the caller of tavrpc_disp. The hooks and the
 * program's table are file-wide state, so use_program has to run before procedures from 3 up can
 * be found.
 */
#include "server/tav/tavrpc/dispatcher.h"

#include "server/tav/common/arm_calls.h"
#include "server/tav/common/procedure_glue.h"
#include "server/tav/common/process_end.h"
#include "server/tav/tavrpc/caller_presence.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/ireq_handler.h"
#include "server/tav/tavrpc/state_item.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/tavrpc/tavrpc_log.h"
#include "server/tav/tavrpc/tavrpc_settings.h"
#include "server/tav/tavrpc/tavrpc_shutdown.h"

#include "platform/yonlog/line_batch.h"

#include <alloca.h>
#include <cstdio>
#include <new>
#include <string>

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/ustring.h"

namespace TavRpc {

using TavCommon::XdrVoid;

namespace {

constexpr const char* kDispLabel = "tavrpc.tavrpc_disp()";
constexpr const char* kInvokeLabel = "tavrpc.tvrpc_invoke_method()";
// The procedure name in the invocation lines is cut to this many UTF-8 bytes.
constexpr size_t kLoggedNameBytes = 80;

// The framework's delete_state reads a count below 0 as naming no handle.
XdrObject* make_delete_state_args(void* storage) { return new (storage) DeleteStateArgs(true); }

// Empty until use_program, so the optional hooks are tested for null before each call.
ProgramHooks g_hooks = {};
ProcedureEntry* g_program_table = nullptr;
// Starts at 3 - 1 = 2: until use_program sets a table, tavrpc_find_procedure refuses 3 and above
// and so does not index the null g_program_table.
uint32_t g_highest_procedure = BUILTIN_ROW_COUNT - 1;

// The procedure number is the index, so the order of the rows is part of the protocol. The ping
// row keeps place 0 filled; its null handler is not called, because procedure 0 is answered
// without a row.
ProcedureEntry g_builtin[BUILTIN_ROW_COUNT] = {
    {nullptr, nullptr, 0, nullptr, ks_xdrproc(xdr_void), L"ping", {}, IREQ_NONE, 0},
    {tavrpc_shutdown,
     TavCommon::make_args<XdrVoid>,
     sizeof(XdrVoid),
     TavCommon::decode_args<XdrVoid, raise_program_bad_cast>,
     TavCommon::encode_result<XdrVoid, false, raise_program_bad_cast>,
     L"shutdown",
     {},
     IREQ_NONE,
     0},
    {tavrpc_delete_state,
     make_delete_state_args,
     sizeof(DeleteStateArgs),
     TavCommon::decode_args<DeleteStateArgs, raise_framework_bad_cast>,
     TavCommon::encode_result<DeleteStateResp, true, raise_framework_bad_cast>,
     L"delete_state",
     {},
     IREQ_NONE,
     0},
};

// The call's interaction-request handler: released (callbacks off, out of the list) and freed when the call
// ends, also when an exception leaves the dispatcher.
class IreqScope {
 public:
  IreqScope() = default;
  IreqScope(const IreqScope&) = delete;
  IreqScope& operator=(const IreqScope&) = delete;
  ~IreqScope() { release(); }
  // Takes ownership. An earlier handler is not released here, so a scope is given a handler once.
  void hold(IreqHandler* handler) { handler_ = handler; }
  IreqHandler* get() const { return handler_; }
  // The transport the call answers on now; null when a question of the call went unanswered.
  SVCXPRT* reply_transport(SVCXPRT* transport) const {
    return handler_ != nullptr ? handler_->transport_handle() : transport;
  }
  // The field is cleared first, so the destructor finds null after the explicit release at the end
  // of tavrpc_disp and does not free the handler twice.
  void release() {
    IreqHandler* handler = handler_;
    handler_ = nullptr;
    if (handler != nullptr) {
      handler->release();
      delete handler;
    }
  }

 private:
  IreqHandler* handler_ = nullptr;
};

std::string logged_name(const wchar_t* name) {
  std::string text = Kesh::UString(name).utf8_str().std_str();
  return text.size() > kLoggedNameBytes ? text.substr(0, kLoggedNameBytes) : text;
}

template <class T>
T* framework_cast(XdrObject* object, const char* name) {
  return TavCommon::checked_cast<T, raise_framework_bad_cast>(object, name);
}

}  // namespace

ProcedureEntry* builtin_table() { return g_builtin; }

// procedure_table and procedure_count are called without a null test, so both hooks are mandatory.
void use_program(const ProgramHooks& hooks) {
  g_hooks = hooks;
  g_program_table = hooks.procedure_table();
  // Program rows start at procedure 3, so the last one is count + 2: 6 rows serve 3 to 8, and 9 is
  // refused. With 0 rows the limit stays 2.
  g_highest_procedure = static_cast<uint32_t>(hooks.procedure_count()) + 2;
}

const ProgramHooks& program_hooks() { return g_hooks; }

// Declared noreturn, so both calls of raise have to throw; coming back from here would be
// undefined behaviour.
void raise_framework_bad_cast(const char* name) {
  if (std::string(name) == "non-null") {
    InternalErrorException::raise(Kesh::UString("dynamic_cast with null argument", "UTF-8"));
  }
  std::string text = std::string("Expected '") + name + "' object in dynamic_cast";
  InternalErrorException::raise(Kesh::UString(text.c_str(), "UTF-8"));
}

void raise_program_bad_cast(const char* name) {
  if (g_hooks.raise_bad_cast != nullptr) {
    g_hooks.raise_bad_cast(name);
  }
  // Reached when the program has no such hook, and also if its hook returns, which keeps the
  // noreturn promise.
  raise_framework_bad_cast(name);
}

void tavrpc_callback(struct svc_req* request, SVCXPRT* transport) {
  // Runs before the try block of tavrpc_disp: an exception from this hook goes straight to the
  // runtime, without an error reply.
  if (g_hooks.before_dispatch != nullptr) {
    g_hooks.before_dispatch();
  }
  tavrpc_disp(request, transport);
}

const ProcedureEntry* tavrpc_find_procedure(uint32_t procedure) {
  if (procedure == 0 || procedure > g_highest_procedure) {
    return nullptr;
  }
  // Procedure 2 is g_builtin[2], procedure 3 is g_program_table[0] and procedure 8 is
  // g_program_table[5]. The range test above has to come first.
  const ProcedureEntry* row =
      procedure < BUILTIN_ROW_COUNT ? &g_builtin[procedure] : &g_program_table[procedure - BUILTIN_ROW_COUNT];
  // A row without a handler is a gap in the numbering and looks to callers like an unknown number.
  return row->handler != nullptr ? row : nullptr;
}

void tavrpc_answer_unserved(struct svc_req* request, SVCXPRT* transport) {
  if (request->rq_proc == 0) {
    ks_svc_sendreply(transport, ks_xdrproc(xdr_void), nullptr);
  } else {
    ks_svcerr_noproc(transport);
  }
}

// On null the answer has already gone out, so the caller must return without replying again.
const ProcedureEntry* tavrpc_lookup_procedure(struct svc_req* request, SVCXPRT* transport) {
  const ProcedureEntry* row = tavrpc_find_procedure(request->rq_proc);
  if (row == nullptr) {
    tavrpc_answer_unserved(request, transport);
  }
  return row;
}

void tavrpc_disp(struct svc_req* request, SVCXPRT* transport) {
  // Declared first and so destroyed last: the credential stays in force while the arguments and
  // the interaction-request handler are torn down.
  const DispatchedCredential credential(request->rq_cred);
  const ProcedureEntry* row = nullptr;
  {
    // The entry lines, and the error line of a call without a row, reach the log file in one write, before
    // the call is answered or anything else runs.
    Log::LineBatch entry_lines;
    tavrpc_log(Severity::debug, kDispLabel, __LINE__, "%s", "\n\n--------------------------------------");
    tavrpc_log(Severity::debug, kDispLabel, __LINE__, "%s", "Entered tavrpc_disp");
    row = tavrpc_find_procedure(request->rq_proc);
    if (row == nullptr && request->rq_proc == 0) {
      // A null call (a client or rpcinfo asking whether the server is there) is answered, not a fault.
      tavrpc_log(Severity::debug, kDispLabel, __LINE__, "%s", "Exiting - null procedure answered");
    } else if (row == nullptr) {
      tavrpc_log(Severity::error, kDispLabel, __LINE__, "%s", "Exiting - unknown method");
    }
  }
  // These stand outside the try so that the catch blocks can still reach ireq. On an early return
  // or a rethrow they are destroyed in reverse order: the interaction-request handler, the ARM
  // scope, then the arguments.
  TavCommon::ArgsHolder holder;
  TavCommon::ArmCallScope arm_call;
  IreqScope ireq;
  XdrObject* result = nullptr;
  bool arm_started = false;
  try {
    // Answered only now, after the entry lines are written. The return skips the after_dispatch
    // hook, as does the one after a failed decode.
    if (row == nullptr) {
      tavrpc_answer_unserved(request, transport);
      return;
    }
    // Size 0 marks a row without arguments. Such rows carry a null factory and decoder, and no ARM
    // transaction is started for them.
    if (row->args_size > 0) {
      // The arguments live in this frame for the length of the call.
      void* storage = alloca(row->args_size);
      // Memory from alloca lasts until the function returns, not just to the end of this block, so
      // holder can keep the object for the whole call. It must be destroyed in place, never
      // deleted.
      holder.hold(row->factory(storage));
      // Two bytes sent where an int needs four end here, and the client gets GARBAGE_ARGS. No
      // interaction-request handler exists yet, so the answer goes out on the original transport.
      if (!svc_getargs(transport, row->decoder, holder.args())) {
        tavrpc_log(Severity::error, kDispLabel, __LINE__, "%s", "Error getting arguments...returning");
        ks_svcerr_decode(transport);
        return;
      }
      // Has to follow decoding, since the correlator comes with the arguments.
      arm_started = arm_call.start(holder.args(), row->arm_id);
    }
    if (interaction_requests_enabled()) {
      ireq.hold(tavrpc_initialize_ireq(transport, *row));
    }
    result = tvrpc_invoke_method(ireq.get(), holder.args(), request, transport, *row, arm_started);
    tavrpc_log(Severity::debug, kDispLabel, __LINE__, "%s", "After Invoke method");
  } catch (const Kesh::TAVException& exception) {
    // The handler's own TAVExceptions were answered in tvrpc_invoke_method; this takes those
    // raised around it, such as a refused cast while decoding. The call then ends normally, with
    // the clean-up and the after_dispatch hook.
    tavrpc_log(Severity::error, kDispLabel, __LINE__, "%s", "TAVException occurred");
    tavrpc_error_reply(transport, ireq.get(), exception);
    result = nullptr;
  } catch (...) {
    // Once just-exit is requested, the exception passes through without a log line or a reply.
    if (!just_exit_requested()) {
      tavrpc_log(Severity::error, kDispLabel, __LINE__, "%s", "Unhandled exception .. catch all");
      SVCXPRT* reply_transport = ireq.reply_transport(transport);
      // The row is null when answering an unserved call threw, and the transport is null when a
      // question went unanswered; neither case gets a reply.
      if (row != nullptr && reply_transport != nullptr) {
        tavrpc_unexpected_reply(row->name, reply_transport);
      }
    }
    // The client may have its internal error by now, but the exception still leaves the
    // dispatcher, and after_dispatch is not called.
    throw;
  }
  // Null means that the handler declined or that an error reply was already attempted.
  if (result != nullptr) {
    try {
      // Sending stands outside the first try, so an exception from it, even a TAVException, is
      // logged and rethrown and does not lead to a second reply for the same call.
      tavrpc_reply(ireq.get(), *row, transport, result, arm_started);
    } catch (...) {
      if (!just_exit_requested()) {
        tavrpc_log(Severity::error, kDispLabel, __LINE__, "%s", "Unhandled exception sending response");
      }
      throw;
    }
  }
  // Freed by hand so that the arguments and the interaction-request handler are gone before
  // after_dispatch runs.
  holder.free();
  ireq.release();
  if (g_hooks.after_dispatch != nullptr) {
    g_hooks.after_dispatch();
  }
  tavrpc_log(Severity::debug, kDispLabel, __LINE__, "%s", "Exiting ok ");
}

IreqHandler* tavrpc_initialize_ireq(SVCXPRT* transport, const ProcedureEntry& row) {
  if (!interaction_requests_enabled() || g_hooks.make_ireq_handler == nullptr) {
    return nullptr;
  }
  // The factory returns a key, not the handler, which is then looked up by it. A null key and a
  // key that finds nothing are treated alike, as a fatal error.
  const char* key = g_hooks.make_ireq_handler(transport, &row);
  IreqHandler* handler = key != nullptr ? IreqHandler::lookup(key) : nullptr;
  if (handler == nullptr) {
    tvrpc_shutdown_nice(-1, "Error in tavrpc_initialize_ireq trying to make IreqHandler");
  }
  return handler;
}

XdrObject* tvrpc_invoke_method(IreqHandler* handler, XdrObject* arguments, struct svc_req* request,
                               SVCXPRT* transport, const ProcedureEntry& row, bool arm_started) {
  // The name is only ever logged: without the logger it is not converted.
  const std::string name = logger_on() ? logged_name(row.name) : std::string();
  const int number = static_cast<int>(request->rq_proc);
  XdrObject* result = nullptr;
  bool answered = false;
  try {
    tavrpc_log(Severity::info, kInvokeLabel, __LINE__, "Invoking this RPC: %d (%s)", number, name.c_str());
    if (g_hooks.log_process_identity != nullptr) {
      g_hooks.log_process_identity(kInvokeLabel, "Before RPC ");
    }
    answered = row.handler(arguments, &result);
    // Skipped when the handler throws: two calls that succeed and one that raises give 2 + 2 + 1 =
    // 5 identity lines.
    if (g_hooks.log_process_identity != nullptr) {
      g_hooks.log_process_identity(kInvokeLabel, "RPC completed");
    }
    tavrpc_log(Severity::info, kInvokeLabel, __LINE__, "Done invoking this RPC: %d (%s)", number,
               name.c_str());
  } catch (const Kesh::TAVException& exception) {
    // A handler may have set its result before throwing. It still belongs to this method; if none
    // was set, deleting null does nothing.
    delete result;
    tavrpc_error_reply(transport, handler, exception);
    if (arm_started) {
      TavCommon::arm_stop_call_failed(exception);
    }
    return nullptr;
  }
  if (!answered) {
    // A declining handler may leave a result too; it is dropped unsent.
    delete result;
    return nullptr;
  }
  return result;
}

// Takes ownership of the result: the caller must not touch it afterwards, whether this returns or
// throws.
void tavrpc_reply(IreqHandler* handler, const ProcedureEntry& row, SVCXPRT* transport, XdrObject* result,
                  bool arm_started) {
  try {
    if (handler != nullptr) {
      handler->sendreply(result);
    } else if (!ks_svc_sendreply(transport, row.encoder, result)) {
      ks_svcerr_systemerr(transport);
    }
    if (arm_started) {
      TavCommon::arm_stop_call_good();
    }
  } catch (...) {
    // A result whose reply throws is freed all the same.
    xdr_free(row.encoder, result);
    throw;
  }
  // xdr_free calls the encoder with XDR_FREE, and nothing else here frees the object. An encoder
  // put in a row therefore has to free the object itself in that mode.
  xdr_free(row.encoder, result);
}

bool tavrpc_arm_start(XdrObject* arguments, const ProcedureEntry& row) {
  return TavCommon::arm_start_call(arguments, row.arm_id);
}

void tavrpc_error_reply(SVCXPRT* transport, IreqHandler* handler, const Kesh::TAVException& exception) {
  // A call resumed after an interaction request answers on the resume call's transport.
  if (handler != nullptr) {
    transport = handler->transport_handle();
    // A question of the call went unanswered: the client took it as the call's reply.
    if (transport == nullptr) return;
  }
  // XDR routines take a plain void pointer, hence the const_cast; xdr_error_reply turns it back
  // into a pointer to const.
  if (!ks_svc_sendreply(transport, xdr_error_reply, const_cast<Kesh::TAVException*>(&exception))) {
    ks_svcerr_systemerr(transport);
  }
}

void tavrpc_unexpected_reply(const wchar_t* name, SVCXPRT* transport) {
  std::string text = Kesh::UString(name).utf8_str().std_str() + ": " + "Unexpected Exception";
  InternalErrorException exception(Kesh::UString(text.c_str(), "UTF-8"), nullptr);
  // The handler is null because tavrpc_disp has already chosen the transport through
  // reply_transport.
  tavrpc_error_reply(transport, nullptr, exception);
}

bool tavrpc_shutdown(XdrObject* arguments, XdrObject** result) {
  (void)arguments;
  // With just-exit already requested, the process is ended with status 0 before any result is set.
  if (just_exit_requested()) {
    TavCommon::exit_process(0);
  }
  *result = new XdrVoid();
  tvrpc_shutdown_nice(0, "");
  return true;
}

bool tavrpc_delete_state(XdrObject* arguments, XdrObject** result) {
  // A wrong type raises instead of giving null, so the pointer is used below without a test.
  DeleteStateArgs* request = framework_cast<DeleteStateArgs>(arguments, "DeleteStateArgs");
  *result = new DeleteStateResp(*request);
  return true;
}

}  // namespace TavRpc

#include "server/tav/zrrpc/dispatcher.h"

#include "server/tav/zrrpc/arm_instrumentation.h"
#include "server/tav/zrrpc/call_items.h"
#include "server/tav/zrrpc/calls/login.h"
#include "server/tav/zrrpc/calls/refused_logins.h"
#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/calls/session_handlers.h"
#include "server/tav/zrrpc/crash_handler.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/xdr_object.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <alloca.h>
#include <string>

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"
#include "platform/zrobjmodel/zr_core_util.h"
#include "platform/zrstore/session/calling_client.h"

namespace ZrRpc {

namespace {

const ProcedureEntry* g_table = nullptr;
unsigned g_table_size = 0;

bool_t encode_error_reply(XDR* xdrs, void* exception) {
  return xdr_error_result(xdrs, static_cast<const Kesh::TAVException*>(exception));
}

void init_com_for_call() { callCoInitializeEx(); }

const Kesh::UString& login_user(XdrObject* arguments) {
  return checked_cast<LoginArgs>(arguments, "LoginArgs")->user();
}

}  // namespace

void raise_bad_cast(const char* name) {
  raise_reason(REASON_INTERNAL_ERROR, Kesh::UMessage(zrrpc_catalogue, MSG_EXPECTED_OBJECT,
                                                     Kesh::UMessage::Arg(name), Kesh::UMessage::Arg::nil));
}

void use_procedure_table(const ProcedureEntry* table, unsigned size) {
  g_table = table;
  g_table_size = size;
}

void dispatch(struct svc_req* request, SVCXPRT* transport) {
  // The state items the call takes; they outlive the guarded part, so that a call abandoned after a fault
  // gives its items back as well.
  CallItems items;
  struct Call {
    struct svc_req* request;
    SVCXPRT* transport;
    CallItems* items;
  } call{request, transport, &items};
  // The guard reacts to a fault or an escaped exception as -on_error says: pass it on, abort the process,
  // or abandon this call and serve on.
  run_guarded(
      [](void* context) {
        Call* call = static_cast<Call*>(context);
        init_com_for_call();
        serve_request(call->request, call->transport);
        // Inside the guard: the last reference to an item may destroy it.
        call->items->give_back();
      },
      &call);
}

const ProcedureEntry* find_procedure(struct svc_req* request, SVCXPRT* transport) {
  uint32_t procedure = request->rq_proc;
  if (procedure == 0) {
    ks_svc_sendreply(transport, ks_xdrproc(xdr_void), nullptr);
    return nullptr;
  }
  if (g_table == nullptr || procedure >= g_table_size || g_table[procedure].handler == nullptr) {
    ks_svcerr_noproc(transport);
    return nullptr;
  }
  return &g_table[procedure];
}

void serve_request(struct svc_req* request, SVCXPRT* transport) {
  // What the store keeps for the client outside its calls goes once this connection is closed.
  zrstore::CallingClient client(transport != nullptr ? transport->xp_fd : -1);
  ArgsHolder holder;
  const char* method = "unknown";
  const ProcedureEntry* row = nullptr;
  XdrObject* result = nullptr;
  bool arm_started = false;
  ArmCallScope arm_call;
  try {
    row = find_procedure(request, transport);
    if (row == nullptr) {
      if (request->rq_proc != 0) {
        server_trace(0, "%s", "Error unknown rpc method");
      }
      return;
    }
    if (row->args_size != 0) {
      // The arguments live on this worker's stack for the length of the call.
      void* storage = alloca(row->args_size);
      holder.hold(row->factory(storage));
      const bool_t decoded = svc_getargs(transport, row->decoder, holder.args());
      CallItems* items = CallItems::current();
      if (items != nullptr && items->refused()) {
        method = row->name;
        raise_state_item_in_use();
      }
      if (!decoded) {
        ks_svcerr_decode(transport);
        trace_exception_text("", "Error getting arguments...returning");
        holder.free();
        return;
      }
      if (row->handler == zrrpc_login && defer_login_of_known_sender(transport, login_user(holder.args()))) {
        holder.free();
        return;
      }
      arm_started = arm_call.start(holder.args(), *row);
    }
    method = row->name;
    trace_request_start(method, "");
    result = tvrpc_invoke_method(holder.args(), request, transport, *row, arm_started);
  } catch (const Kesh::TAVException& exception) {
    send_error_reply(transport, exception);
    trace_exception(method, exception);
    result = nullptr;
  } catch (...) {
    if (!just_exit_requested()) {
      send_internal_error_reply(method, "Unexpected Exception", REASON_UNEXPECTED_EXCEPTION, transport);
    }
    trace_exception_text(method, "Unhandled exception .. catch all");
    throw;
  }
  try {
    if (result != nullptr) {
      send_reply(result, transport, *row, arm_started);
    }
    holder.free();
    trace_request_finish(method, "");
  } catch (...) {
    trace_exception_text(method, "Unhandled exception sending response");
    throw;
  }
}

XdrObject* tvrpc_invoke_method(XdrObject* arguments, struct svc_req* request, SVCXPRT* transport,
                               const ProcedureEntry& row, bool arm_started) {
  (void)request;
  XdrObject* result = nullptr;
  bool answered = false;
  try {
    answered = row.handler(arguments, &result);
    // A client whose login was refused is served after the others, by few workers at once, until it logs
    // in, and so is a login of the same sender on another connection (refused_logins.h): each refusal costs
    // a password hash, and a sender of wrong passwords is to spend its own turns on them, not the other
    // clients'.
    if (row.handler == zrrpc_login) note_login_outcome(transport, login_user(arguments), false);
    // A client that logged in on this connection is spared before clients that never logged in when the
    // server must close a connection or refuse memory (svc_vc.h); one whose call names its session is known
    // from the call's head (session_call.h).
    if (row.handler == zrrpc_login) ks_svc_vc_set_logged_in(transport);
  } catch (const Kesh::TAVException& exception) {
    if (row.handler == zrrpc_login && exception.tav_reason_code() == REASON_LOGIN_REFUSED)
      note_login_outcome(transport, login_user(arguments), true);
    delete result;
    send_error_reply(transport, exception);
    if (arm_started) {
      stop_arm_transaction_failed(exception);
    }
    return nullptr;
  }
  if (!answered) {
    delete result;
    return nullptr;
  }
  return result;
}

void send_reply(XdrObject* result, SVCXPRT* transport, const ProcedureEntry& row, bool arm_started) {
  try {
    if (!ks_svc_sendreply(transport, row.encoder, result)) {
      ks_svcerr_systemerr(transport);
    }
    if (arm_started) {
      stop_arm_transaction_good();
    }
  } catch (...) {
    xdr_free(row.encoder, result);
    throw;
  }
  xdr_free(row.encoder, result);
}

void send_error_reply(SVCXPRT* transport, const Kesh::TAVException& exception) {
  if (!ks_svc_sendreply(transport, encode_error_reply, const_cast<Kesh::TAVException*>(&exception))) {
    ks_svcerr_systemerr(transport);
  }
}

void send_internal_error_reply(const char* method, const char* text, int reason, SVCXPRT* transport) {
  if (transport == nullptr) {
    return;
  }
  std::string full = std::string(method) + ": " + text;
  ZRInternalErrorException exception(reason, Kesh::UString(Kesh::Utf8String(full)), nullptr);
  send_error_reply(transport, exception);
}

}  // namespace ZrRpc

#include "server/tav/tavrpc/ireq_handler.h"

#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_catalogue.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/tavrpc/tavrpc_log.h"
#include "server/tav/tavrpc/tavrpc_shutdown.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "lib/pellutil/log_adaptor.h"
#include "lib/tavrpcsvc/svc/svc_resume.h"
#include "lib/tavrpcsvc/svc/svc_stream.h"

namespace TavRpc {

namespace {

// The reason code of an interaction request.
constexpr int kReasonInteractionRequest = 38;
constexpr const char* kInteractionMarker = "((INTERACTION-REQUEST))";
// The place the fatal report names.
constexpr const char* kIreqSource = "tavrpc_ireq";
constexpr int kFatalLine = 448;

constexpr const char* kStartupLabel = "Tavrpc::IreqHandler::startup()";
constexpr const char* kStoreLabel = "Tavrpc::IreqHandler::storeIreqHandler()";
constexpr const char* kRequestLabel = "Tavrpc::IreqHandler::request_callback()";
constexpr const char* kTransportLabel = "Tavrpc::IreqHandler::transport_handle()";
constexpr const char* kRestartLabel = "Tavrpc::IreqHandler::restart_reply()";
constexpr const char* kSendReplyLabel = "Tavrpc::IreqHandler::sendreply()";
constexpr const char* kReleaseLabel = "Tavrpc::IreqHandler::release()";

struct HandlerList {
  IreqHandler* handlers[IREQ_HANDLER_LIST_SIZE] = {};
  int count = 0;
};

HandlerList& handler_list() {
  static HandlerList list;
  return list;
}

void remove_at(int index) {
  HandlerList& list = handler_list();
  for (int i = index; i + 1 < list.count; ++i) list.handlers[i] = list.handlers[i + 1];
  --list.count;
  list.handlers[list.count] = nullptr;
}

Kesh::UMessage framework_message(int index, const Kesh::UMessage::Arg& argument = Kesh::UMessage::Arg()) {
  return Kesh::UMessage(tavrpc_catalogue, index, argument);
}

std::string utf8(const Kesh::UString& text) { return text.utf8_str().std_str(); }

bool_t xdr_error_item(XDR* xdrs, void* exception) {
  if (xdrs->x_op == XDR_FREE) return 1;
  return xdr_property_error_item(xdrs, static_cast<const Kesh::TAVException*>(exception));
}

bool_t xdr_false(XDR* xdrs, void*) {
  bool_t flag = 0;
  return xdr_bool(xdrs, &flag);
}

// Only connections carry streamed replies.
bool streams(const SVCXPRT* transport) {
  return transport != nullptr && (transport->xp_type == NC_TPI_COTS_ORD || transport->xp_type == NC_TPI_COTS);
}

// The call suspended for its answer, until its nested loop has returned; the runtime holds one suspension.
IreqHandler* g_waiting = nullptr;
// Waits in serve_while_awaiting_answer now (nested ones included).
int g_answer_waits = 0;

// Where the rest of an interrupted encoding goes when its reply cannot be opened again (the resume call's
// client has gone): every write succeeds and goes nowhere, so the operation ends as it would have, unheard.
bool_t discard_getlong(XDR*, int32_t*) { return 0; }
bool_t discard_putlong(XDR*, const int32_t*) { return 1; }
bool_t discard_getbytes(XDR*, char*, unsigned) { return 0; }
bool_t discard_putbytes(XDR*, const char*, unsigned) { return 1; }
unsigned discard_getpos(XDR*) { return 0; }
bool_t discard_setpos(XDR*, unsigned) { return 0; }
int32_t* discard_inline(XDR*, unsigned) { return nullptr; }
void discard_destroy(XDR*) {}
long long discard_remaining(XDR*) { return -1; }

XDR* discard_stream() {
  static const xdr_ops ops = {discard_getlong,  discard_putlong, discard_getbytes,
                              discard_putbytes, discard_getpos,  discard_setpos,
                              discard_inline,   discard_destroy, discard_remaining};
  static XDR stream = {XDR_ENCODE, &ops, nullptr, nullptr, nullptr, 0};
  return &stream;
}

}  // namespace

const char* resume_status_text(int status) {
  switch (status) {
    case 0: return "OK";
    case 1: return "Resume key not in process.thread.uuid format";
    case 2: return "Resume attempted in wrong process";
    case 3: return "Resume attempted after original thread was re-used";
    case 4: return "Resume already completed by the prior operation";
    case 5: return "Resume key references an unknown thread";
    case 6: return "Timeout waiting for interaction resume RPC";
    case 7: return "Unknown operation for resume method";
    case 8: return "The client of the suspended operation has gone";
    default: return "Status code unknown";
  }
}

IreqHandler::~IreqHandler() = default;

bool IreqHandler::resume_callback(Kesh::UString answer) {
  (void)answer;
  return false;
}

bool IreqHandler::report_error(Kesh::UString request, Kesh::UMessage message) {
  (void)request;
  (void)message;
  return false;
}

bool IreqHandler::ireq_test(const char* name) {
  (void)name;
  return false;
}

void IreqHandler::manage_callbacks(bool enable) { (void)enable; }

void IreqHandler::startup(SVCXPRT* transport, const ProcedureEntry* row) {
  row_ = row;
  std::string name = row != nullptr && row->name != nullptr ? utf8(Kesh::UString(row->name)) : std::string();
  if (name.size() > IREQ_FIELD_SIZE - 1) name.resize(IREQ_FIELD_SIZE - 1);
  std::memcpy(procedure_name_, name.c_str(), name.size() + 1);
  setenv("IREQ_PROC_NAME", procedure_name_, 1);
  setenv("IREQ_PROC_PHASE", "dispatch", 1);
  setenv("IREQ_PROC_ID", std::to_string(static_cast<int>(getpid())).c_str(), 1);
  char key[KS_RESUME_KEY_SIZE] = {};
  if (!ks_svc_resume_get_key(transport, key)) {
    fatal(kStartupLabel, "Error getting resume_key during IreqHandler::startup",
          framework_message(MSG_IREQ_NO_IDENTIFIER));
  }
  std::snprintf(resume_key_, sizeof resume_key_, "%s", key);
  inhibited_ = false;
  dispatch_phase_ = true;
  stream_holder_ = nullptr;
  const int kind = ireq_kind();
  callbacks_enabled_ = kind >= IREQ_IN_HANDLER && kind <= IREQ_IN_PROP_STREAM;
  if (callbacks_enabled_) manage_callbacks(true);
  storeIreqHandler(this);
}

void IreqHandler::storeIreqHandler(IreqHandler* handler) {
  HandlerList& list = handler_list();
  while (list.count >= IREQ_HANDLER_LIST_SIZE) {
    tavrpc_log(Severity::error, kStoreLabel, __LINE__, "%s",
               "Unexpectedly found ireq_handler_list full, removing old handler");
    // The pushed-out handler still belongs to its call, which releases and frees it.
    remove_at(0);
  }
  list.handlers[list.count++] = handler;
}

IreqHandler* IreqHandler::lookup(const char* key) {
  HandlerList& list = handler_list();
  if (key == nullptr) return list.count > 0 ? list.handlers[list.count - 1] : nullptr;
  for (int i = 0; i < list.count; ++i) {
    if (std::strcmp(list.handlers[i]->resume_key_, key) == 0) return list.handlers[i];
  }
  return nullptr;
}

int IreqHandler::handler_count() { return handler_list().count; }

bool IreqHandler::call_waiting() { return g_waiting != nullptr || g_answer_waits > 0; }

bool IreqHandler::serve_while_awaiting_answer(double seconds) {
  // Counted down however the nested loop is left.
  struct Counted {
    Counted() { ++g_answer_waits; }
    ~Counted() { --g_answer_waits; }
  } counted;
  return ks_svc_serve_for(seconds) != 0;
}

void IreqHandler::release() {
  if (resumed_transport_ != nullptr) {
    ks_svc_unpin(resumed_transport_);
    resumed_transport_ = nullptr;
  }
  const bool was_listening = callbacks_enabled_;
  if (callbacks_enabled_) manage_callbacks(false);
  HandlerList& list = handler_list();
  for (int i = 0; i < list.count; ++i) {
    if (list.handlers[i] == this) {
      remove_at(i);
      break;
    }
  }
  if (!was_listening) return;
  // A call nested in a suspended one took the listener over; the suspended call gets it back.
  for (int i = list.count - 1; i >= 0; --i) {
    IreqHandler* outer = list.handlers[i];
    if (!outer->callbacks_enabled_) continue;
    try {
      outer->manage_callbacks(true);
    } catch (const std::exception& e) {
      tavrpc_log(Severity::error, kReleaseLabel, __LINE__, "(%s) listener not restored: %s",
                 outer->resume_key_, e.what());
    }
    break;
  }
}

bool IreqHandler::request_callback(const Kesh::UString& request) {
  const std::string request_text = utf8(request);
  tavrpc_log(Severity::info, kRequestLabel, __LINE__, "Entering (%s) sending IREQ to server during %s",
             resume_key_, procedure_name_);
  SVCXPRT* transport = nullptr;
  int status = ks_svc_resume_operation(KS_RESUME_FETCH, resume_key_, &transport);
  // While a call waits for its answer (this one: then no transport carries it) no other question can be
  // asked: a second suspension would leave the first one unresumable, or hold the waiting one until it ends.
  if (call_waiting() || status != KS_RESUME_OK || transport == nullptr) {
    inhibited_ = true;
    report_error(request, framework_message(MSG_IREQ_IN_PROGRESS, Kesh::UMessage::Arg(request)));
    tavrpc_log(Severity::error, kRequestLabel, __LINE__,
               "Exiting - Ireq received while suspended %s, inhibiting Ireqs \n(%s)", procedure_name_,
               request_text.c_str());
    return false;
  }
  const TavRpcException exception(
      kReasonInteractionRequest,
      Kesh::UMessage(tavrpc_catalogue, MSG_INTERACTION_REQUEST, Kesh::UMessage::Arg(kInteractionMarker),
                     Kesh::UMessage::Arg(request)));
  void* body = const_cast<TavRpcException*>(&exception);
  bool sent;
  if (dispatch_phase_) {
    sent = ks_svc_sendreply(transport, xdr_error_reply, body) != 0;
  } else {
    sent = ks_svc_sendreply_finish(transport, ireq_kind() == IREQ_IN_REPLY ? xdr_error_reply : xdr_error_item,
                                   body) != 0;
    reply_moved_ = true;
  }
  if (!sent) {
    // The client has gone: nobody can answer. The question is refused and the call goes on without it;
    // what it still encodes has no reply to go to.
    inhibited_ = true;
    if (reply_moved_ && stream_holder_ != nullptr) *stream_holder_ = discard_stream();
    report_error(request, framework_message(MSG_IREQ_SEND_FAILED));
    tavrpc_log(Severity::error, kRequestLabel, __LINE__,
               "Exiting - Error sending interaction request in call to %s, the connection has gone",
               dispatch_phase_ ? "svc_sendreply" : "svc_sendreply_finish");
    return false;
  }
  g_waiting = this;
  awaiting_answer_ = true;
  question_ = request;
  status = ks_svc_resume_operation(KS_RESUME_SUSPEND, resume_key_, &transport);
  g_waiting = nullptr;
  awaiting_answer_ = false;
  question_ = Kesh::UString();
  if (status != KS_RESUME_OK) {
    // Nobody answered in time (any connection may ask, so a stranger's question must not end the user's
    // server), or the asker's client went, so nobody can: the question fails its call, which goes on
    // without an answer and asks nothing more. The client took the question as the call's reply and no
    // resume call carries the rest, so the rest is dropped. A client that went cancelled its question: the
    // requester hears that the remote client could not be reached, at once rather than at the time-out.
    inhibited_ = true;
    unanswered_ = true;
    if (!dispatch_phase_ && stream_holder_ != nullptr) *stream_holder_ = discard_stream();
    const std::string code = std::to_string(status);
    report_error(request,
                 status == KS_RESUME_CALLER_GONE
                     ? framework_message(MSG_IREQ_SEND_FAILED)
                     : framework_message(MSG_IREQ_SUSPEND_FAILED, Kesh::UMessage::Arg(code.c_str())));
    tavrpc_log(Severity::error, kRequestLabel, __LINE__, "Exiting - Error suspending current thread (%d) %s",
               status, resume_status_text(status));
    return false;
  }
  continue_reply();
  tavrpc_log(Severity::error, kRequestLabel, __LINE__, "%s", "Exiting");
  return true;
}

SVCXPRT* IreqHandler::transport_handle() {
  if (unanswered_) return nullptr;
  SVCXPRT* transport = nullptr;
  const int status = ks_svc_resume_operation(KS_RESUME_FETCH, resume_key_, &transport);
  if (status != KS_RESUME_OK || transport == nullptr) {
    char text[240];
    std::snprintf(text, sizeof text, "Error looking up transport handle from resume key %s (%d) %s",
                  resume_key_, status, resume_status_text(status));
    const std::string code = std::to_string(status);
    fatal(kTransportLabel, text,
          framework_message(MSG_IREQ_SUSPEND_FAILED, Kesh::UMessage::Arg(code.c_str())));
  }
  return transport;
}

void IreqHandler::restart_reply(SVCXPRT* transport) {
  tavrpc_log(Severity::info, kRestartLabel, __LINE__, "Entering (%s) %s", resume_key_, procedure_name_);
  awaiting_answer_ = false;
  // The resume call's connection may close before the operation has answered on it: the runtime would free
  // it with the resume call's own dispatch.
  ks_svc_pin(transport);
  if (resumed_transport_ != nullptr) ks_svc_unpin(resumed_transport_);
  resumed_transport_ = transport;
  // The resume call's own dispatch must end without an open reply, so the new reply is opened when the
  // suspended operation runs again (continue_reply).
  restart_pending_ = !dispatch_phase_;
  tavrpc_log(Severity::info, kRestartLabel, __LINE__, "%s", "Exiting");
}

void IreqHandler::continue_reply() {
  if (!restart_pending_) return;
  restart_pending_ = false;
  SVCXPRT* transport = resumed_transport_;
  XDR* stream =
      ks_svc_sendreply_start(transport, xdr_false, nullptr) ? ks_svc_sendreply_get_xdrs(transport) : nullptr;
  if (stream == nullptr) {
    // The resume call's client has gone: the rest of the reply is dropped.
    tavrpc_log(Severity::error, kRestartLabel, __LINE__, "(%s) %s: %s", resume_key_, procedure_name_,
               "the resume call's connection has gone, the rest of the reply is dropped");
    stream = discard_stream();
  }
  if (stream_holder_ != nullptr) *stream_holder_ = stream;
}

void IreqHandler::sendreply(XdrObject* result) {
  dispatch_phase_ = false;
  SVCXPRT* transport = transport_handle();
  setenv("IREQ_PROC_PHASE", "postdispatch", 1);
  if (transport == nullptr) {
    // A question of the call went unanswered: the reply has nowhere to go, but an encoding that does the
    // operation's work still runs to its end, unheard.
    tavrpc_log(Severity::error, kSendReplyLabel, __LINE__, "(%s) %s: %s", resume_key_, procedure_name_,
               "a question went unanswered, the reply is dropped");
    row_->encoder(discard_stream(), result);
    return;
  }
  const int kind = ireq_kind();
  if ((kind == IREQ_IN_REPLY || kind == IREQ_IN_PROP_STREAM) && callbacks_enabled_ && streams(transport)) {
    result_ = result;
    result->set_resume_key(resume_key_);
    if (!ks_svc_sendreply_start(transport, row_->encoder, result)) {
      // The runtime gave the reply up and ends the connection; the process goes on.
      tavrpc_log(Severity::error, kSendReplyLabel, __LINE__, "%s call failed", "svc_sendreply_start");
      return;
    }
    // An interaction request during the encoding moved the rest of the reply to the resume call.
    SVCXPRT* finishing = reply_moved_ ? transport_handle() : transport;
    if (finishing == nullptr) return;  // the question went unanswered: no reply is open
    if (!ks_svc_sendreply_finish(finishing, nullptr, nullptr)) {
      tavrpc_log(Severity::error, kSendReplyLabel, __LINE__, "%s call failed", "svc_sendreply_finish");
    }
    return;
  }
  if (!ks_svc_sendreply(transport, row_->encoder, result)) {
    // Also when the client has gone: the reply is dropped, the process goes on.
    tavrpc_log(Severity::error, kSendReplyLabel, __LINE__, "%s call failed", "svc_sendreply");
    ks_svcerr_systemerr(transport);
  }
}

void IreqHandler::fatal(const char* label, const char* text, const Kesh::UMessage& message) {
  log_line(Log::LogAdaptor::logger_tavrpc, Severity::error, kIreqSource, label, kFatalLine, "%s", text);
  const std::string stop = std::string(procedure_name_) + ": " + utf8(message.message_string());
  tvrpc_shutdown_nice(-1, stop.c_str());
  std::abort();  // not reached: the stop ends the process
}

void register_reply_stream(const XdrObject& object, XDR** holder) {
  if (object.resume_key() == nullptr) return;
  if (IreqHandler* handler = IreqHandler::lookup(object.resume_key())) handler->set_stream_holder(holder);
}

}  // namespace TavRpc

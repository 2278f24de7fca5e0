// Interaction requests: while a call runs, the libraries may need an answer from the remote user. The call's
// handler answers the call early with an error reply of reason 38 that carries the question, suspends the
// operation in a nested service loop of the runtime and lets it go on when the client calls the matching
// resume procedure with the answer; the rest of the operation's reply then goes out on the resume call.
//
// One handler exists per dispatched call while interaction requests are enabled, made by the program's
// factory (its constructor runs startup) and released and freed by the dispatcher when the call ends. The
// process-wide list holds at most 20 handlers, oldest first; the newest is the innermost call.
//
// Interaction kinds of the call's row: 0 none (callbacks off), 1 requests while the handler runs, 2 and 3
// also while the result is encoded (the reply in progress is then ended with the error flag and the
// exception, or with an exception item of the property stream), 4 the call is itself a resume call
// (callbacks off).
//
// A procedure takes part simply by its row's kind: its handler (or its result's encoding, for kinds 2 and 3)
// runs the library calls that ask, and the program's listener routes each question to the newest handler's
// request_callback. A result whose encoding may be interrupted registers the place of its stream
// (register_reply_stream, below), so that the rest of its encoding goes into the resumed reply.
#ifndef TAVRPC_IREQ_HANDLER_H
#define TAVRPC_IREQ_HANDLER_H

#include "server/tav/tavrpc/procedure_entry.h"

#include "lib/pellutil/umessage.h"
#include "lib/pellutil/ustring.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace TavRpc {

// At most this many handlers are listed; a further one pushes the oldest out of the list.
constexpr int IREQ_HANDLER_LIST_SIZE = 20;
// Room of the resume key and the procedure name, terminator included.
constexpr int IREQ_FIELD_SIZE = 80;

// The text of a resume status of the runtime ("OK", ..., "Status code unknown").
const char* resume_status_text(int status);

class IreqHandler {
 public:
  IreqHandler() = default;
  IreqHandler(const IreqHandler&) = delete;
  IreqHandler& operator=(const IreqHandler&) = delete;
  virtual ~IreqHandler();

  // The program's part; the base answers false and does nothing.
  virtual bool resume_callback(Kesh::UString answer);
  virtual bool report_error(Kesh::UString request, Kesh::UMessage message);
  virtual bool ireq_test(const char* name);
  virtual void manage_callbacks(bool enable);

  // Keeps the row, names the procedure in the environment, takes the call's resume key (fatal without one),
  // switches the callbacks on for kinds 1 to 3 and stores the handler in the list.
  void startup(SVCXPRT* transport, const ProcedureEntry* row);

  static void storeIreqHandler(IreqHandler* handler);
  // The first handler whose key equals `key`; the newest with a null key; null when there is none.
  static IreqHandler* lookup(const char* key);
  // The handlers in the list now.
  static int handler_count();

  // Switches the callbacks off when they are on, takes the handler out of the list and lets the resumed
  // transport go. When a call whose callbacks were on ends while an outer call is suspended, the outer call's
  // callbacks are switched on again, so that its questions still reach it.
  void release();

  // Sends the request to the client and waits for the resume: true when the operation was resumed, false
  // when the request was refused: the call cannot take one now, another call waits for its answer (the
  // runtime holds one suspension, and the waiting call must stay resumable), or the request could not be
  // sent (the client has gone). A question nobody answers within the resume time-out is refused too: its
  // requester gets the time-out text, the call goes on without an answer and the server serves on; the
  // call's reply went out with the question, so what it still answers is dropped. So is a question whose
  // asker's client goes while it waits, at once: its requester hears that the client could not be reached.
  bool request_callback(const Kesh::UString& request);
  // Whether a call waits for its answer now: suspended (until its nested loop has returned), or in
  // serve_while_awaiting_answer.
  static bool call_waiting();
  // For a question whose answer comes as a call of its own rather than as a resumption (one asked inside a
  // web operation, answered by another): serves the calls that arrive for `seconds` (real ones) in the
  // runtime's nested loop, as a suspended call's loop does. Meanwhile a call counts as waiting, so that
  // a further question is refused and the handles the waiting operation holds stay open. False at once when
  // the loop cannot serve (it is ending).
  static bool serve_while_awaiting_answer(double seconds);
  // Whether this call waits for its answer and none has been taken yet.
  bool awaiting_answer() const { return awaiting_answer_; }
  // The question the call waits on an answer to, while it waits: the program matches an answer's routing
  // against it.
  const Kesh::UString& question() const { return question_; }
  // The transport that carries the call now (the resume call's once resumed); null once a question of the
  // call went unanswered (no reply of the call goes anywhere then); any other failed look-up is fatal.
  SVCXPRT* transport_handle();
  // Takes the answer's resume call: its transport carries the call from now on and is kept (pinned) until
  // the call ends, also if its client leaves first (a reply on it is then dropped and logged). An
  // interrupted reply goes on there as a new reply beginning with FALSE, opened as soon as the operation runs
  // again.
  void restart_reply(SVCXPRT* transport);
  // The final reply of the call.
  void sendreply(XdrObject* result);
  // Logs the text and ends the process with -1 (the procedure name and the message in the stop's text).
  [[noreturn]] void fatal(const char* label, const char* text, const Kesh::UMessage& message);

  const char* resume_key() const { return resume_key_; }
  const char* procedure_name() const { return procedure_name_; }
  const ProcedureEntry* row() const { return row_; }
  int ireq_kind() const { return row_ != nullptr ? row_->ireq_kind : IREQ_NONE; }
  bool callbacks_enabled() const { return callbacks_enabled_; }
  bool inhibited() const { return inhibited_; }
  void set_inhibited() { inhibited_ = true; }
  bool in_dispatch_phase() const { return dispatch_phase_; }
  // Where the result being encoded keeps its stream pointer.
  void set_stream_holder(XDR** holder) { stream_holder_ = holder; }

 private:
  // Opens the reply recorded by restart_reply once the operation runs again.
  void continue_reply();

  const ProcedureEntry* row_ = nullptr;
  char resume_key_[IREQ_FIELD_SIZE] = {};
  bool callbacks_enabled_ = false;
  bool inhibited_ = false;
  bool dispatch_phase_ = true;
  XDR** stream_holder_ = nullptr;
  XdrObject* result_ = nullptr;
  char procedure_name_[IREQ_FIELD_SIZE] = {};
  // The last resume call's transport, pinned until the call ends.
  SVCXPRT* resumed_transport_ = nullptr;
  // The interrupted reply is to be opened on the resumed transport.
  bool restart_pending_ = false;
  // The call is suspended and no answer has been taken.
  bool awaiting_answer_ = false;
  Kesh::UString question_;
  // A question of the call timed out: the client holds the question as the call's reply, and no resume call
  // carries the rest.
  bool unanswered_ = false;
  // An interaction request ended the reply in progress; the rest went to a reply opened after the resume.
  bool reply_moved_ = false;
};

// Lets an interaction request that comes up while `object` is being encoded route the rest of its reply:
// when the object carries a resume key and an interaction-request handler holds that key, the handler
// takes `holder` as the place of the reply's stream, and puts the stream of the resumed reply there.
void register_reply_stream(const XdrObject& object, XDR** holder);

}  // namespace TavRpc

#endif

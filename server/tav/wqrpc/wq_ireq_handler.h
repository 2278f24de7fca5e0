// The program's interaction-request handler: it connects the web library's interaction-request channel to
// the framework's handler (server/tav/tavrpc/ireq_handler.h). While a call of interaction kind 1 to 3 runs,
// the channel's listener carries every question written there (by a trigger process the version-control
// libraries start, or by a prompt inside this process) to the call's handler, which sends it to the client
// and suspends the call; the resume call's answer comes back through resume_callback and goes to the waiting
// requester. A question the call cannot take is answered at once with an "Error" response.
//
// Interaction-request messages are the web library's key-and-value messages; each member works in a storage
// area of its own, wiped when it is done (answers may hold passwords). Failures are raised through WqStatus
// with the program's catalogue messages and fail the call that is running.
#ifndef WQRPC_WQ_IREQ_HANDLER_H
#define WQRPC_WQ_IREQ_HANDLER_H

#include "server/tav/tavrpc/ireq_handler.h"

namespace WqRpc {

class WqIreqHandler : public TavRpc::IreqHandler {
 public:
  // Runs the framework's start-up: the handler is in the handler list afterwards.
  WqIreqHandler(SVCXPRT* transport, const TavRpc::ProcedureEntry* row);

  // Finds the suspended call by the answer's TAVRPC_RESUME_KEY, hands the answer to its requester and lets
  // the call go on on this call's transport; true. An answer that cannot be read whole, names no call that
  // waits for one, names a reply file other than exactly the waiting question's own, or cannot be delivered
  // fails this call alone: the suspended call waits on.
  bool resume_callback(Kesh::UString answer) override;
  // ireq_error with the message's text, both in the native code set.
  bool report_error(Kesh::UString request, Kesh::UMessage message) override;
  // A loop-back prompt: true when the answer is "proceed".
  bool ireq_test(const char* name) override;
  // Stops the channel's listener, and for enable starts it again keyed by this call's resume key.
  void manage_callbacks(bool enable) override;

  // The channel's listener function: the request text and the resume key the listener was started with.
  // 1 when the question was refused with an "Error" response or the operation was resumed, 0 when the
  // call refused it.
  static int ireq_listener_callback(const char* request, void* key);
  // Sends an "Error" response with the text to the requester of the request; true.
  static bool ireq_error(const char* request, const char* error_text);
  // Test hook that makes a resume late: when the message's TimeOutTest pairs name this target (and the
  // message's protocol), waits factor x IREQ_REQUEST_TIMEOUT_DELTA + IREQ_REQUEST_TIMEOUT seconds of the
  // scaled clock and answers them; otherwise 0 at once.
  static int perform_timeout_test(const char* text, const char* target, int factor);
  // The channel's wait hook: a requester of this process waits for an answer that comes as a call of its
  // own (a question asked inside a post is answered by another post), so the calls that arrive are served
  // meanwhile, as during a suspension. When the service loop is ending nothing can answer any more, and the
  // wait returns at once. 0 once the client of the asking call has gone (nobody takes the question's answer
  // to it any more), else 1.
  static int wait_for_answer(int seconds);
  // The channel's question gate: while a call waits for its answer (suspended or in wait_for_answer), a
  // question of a call served meanwhile is answered at once with an "Error" response (message 9, as a second
  // question of one call is), so that no question waits inside another's wait: 0. Otherwise 1.
  static int question_gate(const char* request);
};

// The program's handler factory: a new handler for the call, its resume key (null when none was made).
const char* make_ireq_handler(SVCXPRT* transport, const TavRpc::ProcedureEntry* row);

}  // namespace WqRpc

#endif

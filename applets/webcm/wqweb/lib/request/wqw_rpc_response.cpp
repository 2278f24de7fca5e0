/*
 * Writes the reply to a remote call as one multipart stream: a header, any number of parts, then a
 * status part and the closing boundary. The header goes out with the first write, and the trailer
 * once, from the destructor if the caller has not sent it. While the object lives, a listener may
 * call back to send interaction requests through it. Keep-alive parts use no timer here: a due
 * time is recorded and checked before a part is written. Several writing methods return true for
 * failure.
 */
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"

#include <cstring>
#include <stdexcept>

#include "applets/webcm/wqweb/lib/ireq/wqw_interaction_hooks.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/base/vcs_clock.h"

namespace {

const char k_class[] = "WQW_RpcResponse";
constexpr int k_status_fresh_session = WCM_STATUS_SESSION_INVALID;

std::chrono::steady_clock::duration scaled_seconds(int seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds * vcstore_time_scale()));
}

}  // namespace

void write_multipart_header(std::ostream& out) {
  out << wqw_mp::CONTENT_TYPE << ": " << wqw_mp::MULTIPART_MIXED << "; boundary=" << WQW_MULTIPART_BOUNDARY
      << "\r\n\r\n";
  out.flush();
}

void write_multipart_end(std::ostream& out) {
  // The two dashes after the boundary mark the end of the whole multipart body; nothing may follow
  // as a part.
  out << "--" << WQW_MULTIPART_BOUNDARY << "--\r\n";
  out.flush();
}

void write_status_part(std::ostream& out, WCM_Status& status, bool has_non_ok, const char* messages,
                       const char* fresh_session) {
  // Owns the joined text, so it has to live until the part has been written.
  WCM_MemPool scratch;
  const char* body = status.text();
  if (messages != nullptr) {
    body = scratch.strcat(3, body, "\n\n", messages);
    // When the joined text cannot be made, the status text is sent alone rather than no status at
    // all.
    if (body == nullptr) {
      body = status.text();
    }
  }
  WQW_MultipartData part(wqw_mp::STATUS, wqw_mp::TEXT_PLAIN, nullptr, body,
                         static_cast<int64_t>(std::strlen(body)));
  part.add_header_int(wqw_mp::STATUS, status.status());
  part.add_header_bool(wqw_mp::HAS_NON_OK_MSG, has_non_ok);
  // The header is written in every case; an empty value means that there is no new session.
  part.add_header(wqw_mp::FRESH_SESSION, fresh_session != nullptr ? fresh_session : "");
  out << part;
}

WQW_RpcResponse::WQW_RpcResponse(WCM_MemPool* pool, WCM_Status* status, std::ostream& out,
                                 WQW_MessageSource* messages)
    : pool_(pool),
      status_(status),
      messages_(messages),
      out_(out),
      header_written_(false),
      trailer_written_(false),
      keepalive_interval_(0),
      last_write_time_(0),
      writing_part_(false),
      keepalive_armed_(false),
      sending_keepalive_(false) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "WQW_RpcResponse");
  wqw_listener_start_hook_t start = wqw_listener_start_hook();
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("listener_start: %s", start != nullptr ? "ON" : "off");
  }
  // Stops a listener that may still be running for an earlier writer before this one is
  // registered.
  if (wqw_listener_stop_hook_t stop = wqw_listener_stop_hook()) {
    stop();
  }
  if (start != nullptr && start(interaction_callback, this) != 0) {
    // A half-started listener may hold this writer already; it must not outlive the failed construction.
    if (wqw_listener_stop_hook_t stop = wqw_listener_stop_hook()) {
      // The destructor does not run for an object whose constructor throws, so the listener has to
      // be stopped here.
      stop();
    }
    throw std::runtime_error("Unable to initialize listener to support interaction requests");
  }
}

WQW_RpcResponse::~WQW_RpcResponse() {
  // The host's stream may throw when the client is gone (or already has, and this writer is being unwound
  // by that very exception): a destructor lets nothing out, or the process would end. The host's stream
  // stays failed, so nothing more is sent after it.
  try {
    // A writer destroyed without an explicit trailer still ends the stream properly, but passes on
    // no session id.
    if (!trailer_written_) {
      send_status_and_trailer(nullptr);
    }
  } catch (...) {
    trailer_written_ = true;
  }
  cancel_keepalive();
  // The listener was given this object's address and must not call back once it is gone.
  if (wqw_listener_stop_hook_t stop = wqw_listener_stop_hook()) {
    stop();
  }
}

int WQW_RpcResponse::interaction_callback(const char* text, void* writer) {
  // Returns 1 for success and 0 for a missing writer, the reverse of the start hook, where 0 is
  // success.
  return writer != nullptr && static_cast<WQW_RpcResponse*>(writer)->send_interaction_request(text) ? 1 : 0;
}

// Returns true while the stream is usable. The header is tried only once, even when writing it
// fails, so a later call reports the failure without sending it again.
bool WQW_RpcResponse::ensure_header() {
  if (!header_written_) {
    write_multipart_header(out_);
    header_written_ = true;
  }
  return !out_.fail();
}

bool WQW_RpcResponse::write_part(const WQW_MultipartData& part, bool flush) {
  // Has to come before writing_part_ is set: with the flag up, run_due_keepalive() returns at once
  // and a due keep-alive would be skipped.
  run_due_keepalive();
  writing_part_ = true;
  if (!ensure_header()) {
    writing_part_ = false;
    return true;
  }
  out_ << part;
  last_write_time_ = unix_nt_time(nullptr);
  if (flush) {
    out_.flush();
  }
  writing_part_ = false;
  return out_.fail();
}

// Not a pure query: the first call writes and flushes the multipart header in order to find out.
bool WQW_RpcResponse::stream_failed() { return !ensure_header(); }

bool WQW_RpcResponse::send_status_and_trailer(const char* session_id) {
  // A second call reports no failure and writes nothing, so the destructor can follow an explicit
  // call.
  if (trailer_written_) {
    return false;
  }
  if (!ensure_header()) {
    return true;
  }
  const bool has_non_ok = messages_ != nullptr && messages_->has_non_ok_messages();
  // Holds the message text when the caller gave no pool, and lives until the end of the function
  // because the text is used in the status part.
  WCM_MemPool scratch_pool;
  WCM_Status no_status;
  const char* messages =
      messages_ != nullptr ? messages_->all_messages_text(pool_ != nullptr ? *pool_ : scratch_pool) : nullptr;
  WCM_Status& status = status_ != nullptr ? *status_ : no_status;
  // When the status says that the session is invalid, the id is held back and the header goes out
  // empty.
  const char* fresh_session = status.status() == k_status_fresh_session ? nullptr : session_id;
  write_status_part(out_, status, has_non_ok, messages, fresh_session);
  write_multipart_end(out_);
  trailer_written_ = true;
  return out_.fail();
}

bool WQW_RpcResponse::send_interaction_request(const char* text) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_interaction_request");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("request: %s", text != nullptr ? text : "");
  }
  const char* body = text != nullptr ? text : "";
  WQW_MultipartData part(wqw_mp::INTERACTION_REQUEST, wqw_mp::TEXT_PLAIN, nullptr, body,
                         static_cast<int64_t>(std::strlen(body)));
  // Flushed at once, since a request that waited in the buffer could not be answered.
  write_part(part, true);
  if (wqw_flush_hook_t flush = wqw_flush_hook()) {
    flush(this);
  }
  return true;
}

bool WQW_RpcResponse::keepalive_needed() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "keepalive_needed");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    const int64_t now = unix_nt_time(nullptr);
    trace.writeTrace("Time now %d and since = %d", static_cast<int>(now),
                     static_cast<int>(now - last_write_time_));
  }
  // Only a part in progress prevents a keep-alive, which would otherwise land in the middle of
  // that part. The elapsed time above is for the trace alone.
  return !writing_part_;
}

void WQW_RpcResponse::send_keepalive(WQW_RpcResponse* writer) {
  if (writer == nullptr || !writer->keepalive_needed()) {
    return;
  }
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_keepalive");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  if (tracing) {
    trace.writeTrace("Sending keepalive messages.");
  }
  WQW_MultipartData part(wqw_mp::KEEPALIVE, wqw_mp::TEXT_PLAIN, nullptr, "", 0);
  // Calls back into write_part(), which looks for a due keep-alive first; sending_keepalive_ stops
  // the recursion when the call came from run_due_keepalive().
  writer->write_part(part, true);
  if (wqw_flush_hook_t flush = wqw_flush_hook()) {
    flush(writer);
  }
  if (tracing) {
    trace.writeTrace("Sent keepalive message");
  }
}

void WQW_RpcResponse::schedule_keepalive(int seconds) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "schedule_keepalive");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  if (tracing) {
    trace.writeTrace("Interval is %d", seconds);
  }
  // Zero or a negative interval is ignored and does not cancel a schedule already set;
  // cancel_keepalive() does that.
  if (seconds <= 0) {
    return;
  }
  keepalive_interval_ = seconds;
  if (tracing) {
    trace.writeTrace("Scheduling keepalive (windows) after %d seconds", seconds);
  }
  keepalive_armed_ = true;
  // Uses the steady clock, so a change of the system time neither delays nor hurries the
  // keep-alive.
  keepalive_due_ = std::chrono::steady_clock::now() + scaled_seconds(seconds);
}

void WQW_RpcResponse::cancel_keepalive() { keepalive_armed_ = false; }

// Sends at most one part per call. With an unscaled interval of 10 seconds, due at 10 and called
// at 35, it sends one and sets the next for 45.
void WQW_RpcResponse::run_due_keepalive() {
  if (!keepalive_armed_ || writing_part_ || sending_keepalive_ ||
      std::chrono::steady_clock::now() < keepalive_due_) {
    return;
  }
  // Due again one interval later; a writer that fell behind sends one part, not one per missed interval.
  keepalive_due_ = std::chrono::steady_clock::now() + scaled_seconds(keepalive_interval_);
  // The keep-alive is itself written as a part, and writing a part first sends a due keep-alive: a slow write
  // would otherwise send a second one from inside the first.
  struct Sending {
    bool& flag;
    explicit Sending(bool& f) : flag(f) { flag = true; }
    // Clears the flag when the write throws as well; left set, it would suppress every later
    // keep-alive.
    ~Sending() { flag = false; }
  } sending(sending_keepalive_);
  send_keepalive(this);
}

// The writer of one web response: a "multipart/mixed" byte stream made of the multipart header, the parts
// the operation writes, one "Status" part and the closing boundary:
//
//   Content-Type: multipart/mixed; boundary=<B> CRLF CRLF
//   --<B> CRLF <part headers> CRLF <body> CRLF          (each part)
//   --<B> CRLF <Status part headers> CRLF <status text> ["\n\n" <captured messages>] CRLF
//   --<B>-- CRLF
//
// The header goes out before the first part; the "Status" part and the trailer exactly once, at the latest
// when the writer goes. While it lives the writer owns the interaction-request listener (its construction
// stops the previous one and starts one for itself, its end stops it): questions of the remote user become
// "InteractionRequest" parts in the middle of the stream, each followed by the flush hook's filler part.
//
// Keep-alive: schedule_keepalive arms a periodic "WQRCKeepalive" part. It is only ever written on the
// writer's own thread, between parts: write_part and run_due_keepalive send it when it is due, never while a
// part is being written.
#ifndef WQWEB_WQW_RPC_RESPONSE_H
#define WQWEB_WQW_RPC_RESPONSE_H

#include <chrono>
#include <cstdint>
#include <ostream>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_message_source.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"

void write_multipart_header(std::ostream& out);
void write_multipart_end(std::ostream& out);
// The "Status" part: body the status text (then "\n\n" and `messages` when given), headers "Status",
// "HasNonOkMsg" and "FreshSession" (empty value when none).
void write_status_part(std::ostream& out, WCM_Status& status, bool has_non_ok, const char* messages,
                       const char* fresh_session);

class WQW_RpcResponse {
 public:
  // `messages` (none: NULL) gives the "Status" part its captured messages. Throws std::runtime_error when the
  // interaction-request listener cannot be started.
  WQW_RpcResponse(WCM_MemPool* pool, WCM_Status* status, std::ostream& out, WQW_MessageSource* messages);
  // Writes the "Status" part and the trailer unless done (with no session), then stops the listener. A
  // write that throws there ends the response as it stands: the exception is not passed on.
  virtual ~WQW_RpcResponse();
  WQW_RpcResponse(const WQW_RpcResponse&) = delete;
  WQW_RpcResponse& operator=(const WQW_RpcResponse&) = delete;

  // True when the output stream has failed.
  bool write_part(const WQW_MultipartData& part, bool flush);
  // Writes the header if not yet written; true when the output stream has failed.
  bool stream_failed();
  // The "Status" part and the closing boundary; "FreshSession" is empty for status 100002. False without
  // writing once done; true when the stream has failed.
  bool send_status_and_trailer(const char* session_id);
  bool send_interaction_request(const char* text);

  bool keepalive_needed();
  static void send_keepalive(WQW_RpcResponse* writer);
  // Every `seconds` (scaled by the stand-in's clock) from now; 0 or less changes nothing.
  void schedule_keepalive(int seconds);
  void cancel_keepalive();
  // Sends the keep-alive part when one is due; for callers waiting on this thread between parts.
  void run_due_keepalive();

  bool header_written() const { return header_written_; }
  bool trailer_written() const { return trailer_written_; }

 private:
  static int interaction_callback(const char* text, void* writer);
  bool ensure_header();

  WCM_MemPool* pool_;
  WCM_Status* status_;
  WQW_MessageSource* messages_;
  std::ostream& out_;
  bool header_written_;
  bool trailer_written_;
  int keepalive_interval_;
  int64_t last_write_time_;
  bool writing_part_;
  bool keepalive_armed_;
  bool sending_keepalive_;
  // Stands in for the periodic timer: the next time a keep-alive is due.
  std::chrono::steady_clock::time_point keepalive_due_;
};

#endif  // WQWEB_WQW_RPC_RESPONSE_H

/*
 * Holds what the RPC classes share: the frame around a response, the checks on arguments and
 * upload, and the making of temporary views. respond is the path of a call: it runs the derived
 * class's send_response_body and then sends the status and trailer with the session id. The checks
 * report a failure by sending the status and trailer themselves, so a caller that gets false
 * should add nothing to the body. For views, get_name_resolver_view calls create_temporary_view,
 * which takes its tag from temporary_view_tag and leaves the creation to the facade.
 */
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/session/wqw_current_user.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

constexpr int k_server_protocol_version = 5;
constexpr int k_default_client_protocol_version = 1;
// wqw_rpcs texts.
enum { k_rpcs_no_user = 6, k_rpcs_no_temporary_view = 140 };

const char* current_session_id() { return WQW_CurrentUser::the_instance().session_id(); }

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

WQW_AbstractRpc::WQW_AbstractRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                                 std::ostream* out, WQW_WQase* facade)
    : WQW_RpcResponse(pool, status, *out, facade),
      request_(request),
      context_(context),
      pool_(pool),
      status_(status),
      out_(out),
      facade_(facade) {}

WQW_AbstractRpc::~WQW_AbstractRpc() = default;

void WQW_AbstractRpc::respond() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_AbstractRpc", "respond");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("Calling send_response_body");
  }
  send_response_body();
  // Read only after the body has run, so the trailer carries the session id as the body left it.
  const char* session = current_session_id();
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("Returned from send_response_body..calling send_status_and_trailer with session id %s",
                     session != nullptr ? session : "null");
  }
  send_status_and_trailer(session);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("Returned from status_and_trailer");
  }
}

// Resets the status first, so an earlier error is lost. Null and empty arguments count as the
// same; with required false the result is always true.
bool WQW_AbstractRpc::check_rpcargs(WCM_Status* status, bool required) {
  status->set_status(WCM_STATUS_OK);
  if (required && is_empty(request_->rpcargs())) {
    status->set_status(WCM_STATUS_ERROR);
    const char* name = request_->rpc_name();
    status->format(_wqw_rpcs_lib_msg_table_adr(), 2, name != nullptr ? name : "");
    status->format(_wqw_rpcs_lib_msg_table_adr(), 3);
    send_status_and_trailer(current_session_id());
    return false;
  }
  return true;
}

bool WQW_AbstractRpc::check_upload(bool optional, WCM_Status* status) {
  status->set_status(WCM_STATUS_OK);
  // A missing upload has two causes. One dropped for its size is an error even where the upload is
  // optional, since the client did send it; one never sent is an error only where it is required.
  if (is_empty(request_->upload_pname())) {
    if (request_->status() == WCM_REQUEST_UPLOAD_TOO_LARGE) {
      status->set_status(WCM_STATUS_ERROR);
      status->format(_wqw_rpcs_lib_msg_table_adr(), 4);
    } else if (!optional) {
      status->set_status(WCM_STATUS_ERROR);
      status->format(_wqw_rpcs_lib_msg_table_adr(), 5);
    }
  }
  if (status->is_ok()) {
    return true;
  }
  send_status_and_trailer(current_session_id());
  return false;
}

// Both ends are the same, so the server offers exactly one version.
void WQW_AbstractRpc::server_protocol_range(int& lowest, int& highest) {
  lowest = k_server_protocol_version;
  highest = k_server_protocol_version;
}

int WQW_AbstractRpc::default_client_protocol_version() { return k_default_client_protocol_version; }

// Builds "project.stream.number" in out. On every failure with a size above 0, out is left as an
// empty text, so a half-made tag cannot be used by mistake.
bool WQW_AbstractRpc::temporary_view_tag(const char* project, const char* stream, char* out, size_t size) {
  if (size == 0) {
    return false;
  }
  out[0] = '\0';
  unsigned int random = 0;
  ssize_t got;
  // Only an interruption by a signal is retried; another error, or fewer bytes than asked for,
  // fails the tag.
  do {
    got = getrandom(&random, sizeof random, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof random)) {
    return false;
  }
  // The number keeps the range of the C library's generator: 0 to INT_MAX, ten digits at most.
  const int number = static_cast<int>(random & static_cast<unsigned int>(INT_MAX));
  // Clearing the top bit keeps the number from being negative, and zeros fill it up to ten digits:
  // project "p", stream "s" and 42 give "p.s.0000000042".
  const int n = std::snprintf(out, size, "%s.%s.%010d", project, stream, number);
  // snprintf returns the length the whole text needs, so a value of size or more means it was cut.
  // A cut tag would lose digits of the random number, the part that keeps tags apart.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

// Each step needs the one before it: storage directory, stream and project names, tag, view, and
// last the view object. The first failure ends the work with the status set, and *view is assigned
// only by the last step.
void WQW_AbstractRpc::create_temporary_view(SUM_Stream stream, SUM_View* view, WCM_Status* status) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_AbstractRpc", "create_temporary_view");
  const char* storage = WQW_CurrentUser::the_instance().view_storage_dir();
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("View root storage is %s", storage != nullptr ? storage : "null");
  }
  char path[1024] = {};
  std::snprintf(path, sizeof path, "%s", storage != nullptr ? storage : "");
  // Catches a null and an empty storage directory alike, before anything is looked up or created.
  if (path[0] == '\0') {
    status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_no_user);
    status->set_status(WCM_STATUS_ERROR);
    return;
  }
  SUM_String selector;
  SUM_Project project;
  SUM_String project_name;
  SUM_String stream_name;
  // The chain stops at the first failing look-up and keeps that code in the status.
  if (!status->set_status(stream.selector(selector)) || !status->set_status(stream.project(project)) ||
      !status->set_status(project.name(project_name)) || !status->set_status(stream.name(stream_name))) {
    return;
  }
  char tag[256];
  if (!temporary_view_tag(project_name.string(), stream_name.string(), tag, sizeof tag)) {
    status->set_status(WCM_STATUS_ERROR);
    status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_no_temporary_view);
    return;
  }
  // The path buffer goes in as the storage directory and is read again below as the root of the
  // new view.
  facade_->create_view(tag, nullptr, selector.string(), WQW_WQase::VIEW_TEXT_MODE_NONE, nullptr, true, false,
                       *pool_, path, false, *status);
  if (!status->is_ok()) {
    status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_no_temporary_view);
    return;
  }
  status->set_status(SUM_View::construct_from_view_root(SUM_String(path), *view));
}

// The outputs are reset before anything can return, so they are defined on every way out. With
// create false that is all that happens, and the status is not touched; *created turns true only
// once the view has been made and opened.
void WQW_AbstractRpc::get_name_resolver_view(SUM_Stream stream, bool create, bool* created, SUM_View* view,
                                             WCM_Status* status) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_AbstractRpc", "get_name_resolver_view");
  *created = false;
  *view = SUM_View();
  if (!create) {
    return;
  }
  if (stream.is_null()) {
    status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_no_temporary_view);
    status->set_status(WCM_STATUS_TEXT_TOO_LONG);
    return;
  }
  create_temporary_view(stream, view, status);
  if (status->is_ok()) {
    *created = true;
  }
}

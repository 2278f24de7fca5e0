/*
 * Takes one web request from its body and variables to its written response. read_request() has to
 * run before generate_response(): it creates the pool and the status, parses the request and
 * records any failure in the status. generate_response() then either reports that failure or runs
 * the named operation, first through run_rpc() and, if that declines, through the table of facade
 * calls kept here. The status object carries the outcome through all these steps, and two
 * process-wide flags keep set-up work from being repeated for each request.
 */
#include "applets/webcm/wqweb/lib/request/wq_web_request_handler.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/ireq/ireq_channel.h"
#include "applets/webcm/wqweb/lib/ireq/wqw_interaction_hooks.h"
#include "applets/webcm/wqweb/lib/ireq/wqw_keepalive_flush.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wqweb_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_factory.h"
#include "applets/webcm/wqweb/lib/session/wqw_current_user.h"
#include "applets/webcm/wqweb/lib/wqw_meter.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/client_meters.h"
#include "platform/vcstore/base/ks_system.h"
#include "platform/vcstore/base/pfm.h"
#include "platform/vcstore/site/site_users.h"

// Set by whichever comes first, the static initialize_process() or the first read_request().
bool WQWebRequestHandler::g_process_initialized = false;
// Set with the first request that has a good status and a session cookie; the environment then
// keeps that session's values.
bool WQWebRequestHandler::g_base_integration_initialized = false;

namespace {

// Upper limit for one "NAME=value" text, terminator included.
constexpr size_t k_env_buffer_size = 1024;

// Nothing in this system turns client metering on.
bool g_metering = false;

// Messages of the "wqweb" catalogue (0-based).
enum WqwebText {
  WQWEB_UPLOAD_TOO_LARGE = 44,
  WQWEB_UNKNOWN_RPC = 65,
  WQWEB_MISSING_RPCARGS = 66,
  WQWEB_MISSING_DISPATCH_INFO = 67,
  WQWEB_BAD_METHOD = 94,
  WQWEB_BAD_FORMAT = 95,
  WQWEB_UPLOAD_FAILED = 96,
  WQWEB_UNSPECIFIED = 97,
};
// "The internal operation \"%s\" failed.\n" of the "wqw_lib" catalogue.
constexpr int k_wqw_lib_operation_failed = 49;

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }
// Used for trace arguments, so that a %s is not given NULL.
const char* null_text(const char* text) { return is_empty(text) ? "NULL" : text; }

// Registered with pfm_on_exit(). It has something to finish only if metering was on.
void exit_hook() {
  if (g_metering) {
    client_meters_finish_program();
  }
}

// The per-dispatch context handed to every operation; nothing reads it.
struct DispatchContext {};

// What one facade request method gets.
struct Dispatch {
  // The pointers are borrowed for the length of one dispatch; nothing here is freed through this
  // struct.
  WQW_Request* request;
  void* context;
  WCM_MemPool* pool;
  WQW_WQase* facade;
  std::ostream* out;
  WCM_Status* status;
  const char* rpcargs() const { return request->rpcargs(); }
};

// The facade methods take different arguments. The call_ functions below bring them to this one
// shape, so that a table row can hold any of them.
typedef void (*facade_call_t)(const Dispatch& d);

// Bits that a row may combine. CHECK_ARGS and CHECK_UPLOAD also reset the status to OK before they
// test; CLEAR_STATUS does only the reset. With CHECK_NONE the facade method gets the status as it
// came.
enum Checks { CHECK_NONE = 0, CHECK_ARGS = 1, CHECK_UPLOAD = 2, CLEAR_STATUS = 4 };

struct FacadeRow {
  // Matched without regard to case against the operation name in the request, and also listed by
  // facade_request_name().
  const char* name;
  int checks;
  // NULL: the facade method is not built yet and answers 1001 with its own name.
  facade_call_t call;
  // Removes the upload files straight after the call instead of waiting for the end of
  // generate_response().
  bool removes_upload;
};

void call_ws_sync_fetch(const Dispatch& d) {
  d.facade->ws_sync_fetch_rpc(d.rpcargs(), d.request->accept_compressed_cleartext(), *d.out, *d.pool,
                              *d.status);
}
void call_ws_sync_commit(const Dispatch& d) {
  d.facade->ws_sync_commit_rpc(d.rpcargs(), *d.out, *d.pool, *d.status);
}
void call_ws_sync_check_in_progress(const Dispatch& d) {
  d.facade->ws_sync_check_in_progress_rpc(d.rpcargs(), *d.out, *d.pool, *d.status);
}
void call_ws_get_scopes(const Dispatch& d) {
  d.facade->ws_get_scopes_rpc(d.rpcargs(), *d.out, *d.pool, *d.status);
}
void call_oid_to_pname(const Dispatch& d) {
  d.facade->oid_to_pname_rpc(d.rpcargs(), *d.out, *d.pool, *d.status);
}
void call_streams_of_project(const Dispatch& d) {
  d.facade->streams_of_project_rpc(d.rpcargs(), *d.out, *d.pool, *d.status);
}
// For methods that take just the arguments, output, pool and status. The function name is "call_"
// plus the whole method name, so these end in "_rpc", unlike the ones written out by hand.
#define WQW_FACADE_CALL(method) \
  void call_##method(const Dispatch& d) { d.facade->method(d.rpcargs(), *d.out, *d.pool, *d.status); }
WQW_FACADE_CALL(rebase_start_rpc)
WQW_FACADE_CALL(rebase_resume_rpc)
WQW_FACADE_CALL(rebase_cancel_rpc)
WQW_FACADE_CALL(rebase_complete_rpc)
WQW_FACADE_CALL(deliver_start_rpc)
WQW_FACADE_CALL(deliver_resume_rpc)
WQW_FACADE_CALL(deliver_cancel_rpc)
WQW_FACADE_CALL(deliver_complete_rpc)
#undef WQW_FACADE_CALL

void call_merge(const Dispatch& d) {
  // The upload path may be NULL or empty here, since check_upload() lets a request without a file
  // through.
  d.facade->merge_rpc(d.request->upload_pname(), d.rpcargs(), d.request->accept_compressed_cleartext(),
                      *d.out, *d.pool, *d.status);
}
void call_get_diff_merge(const Dispatch& d) {
  d.facade->get_diff_merge_rpc(d.request->viewroot(), d.rpcargs(), d.request->upload_pname(), *d.out, *d.pool,
                               *d.status);
}
void call_ln(const Dispatch& d) {
  d.facade->ln_rpc(d.rpcargs(), d.request->accept_compressed_cleartext(), *d.out, *d.pool, *d.status);
}
void call_mv(const Dispatch& d) {
  d.facade->mv_rpc(d.rpcargs(), d.request->accept_compressed_cleartext(), *d.out, *d.pool, *d.status);
}
void call_rmname(const Dispatch& d) {
  d.facade->rmname_rpc(d.rpcargs(), d.request->accept_compressed_cleartext(), *d.out, *d.pool, *d.status);
}

// In the order they are compared.
const FacadeRow k_facade_rows[] = {
    {"WQW_WQase::ws_sync_fetch_rpc", CHECK_ARGS, call_ws_sync_fetch, false},
    {"WQW_WQase::ws_sync_commit_rpc", CHECK_ARGS, call_ws_sync_commit, false},
    {"WQW_WQase::ws_sync_check_in_progress_rpc", CHECK_ARGS, call_ws_sync_check_in_progress, false},
    {"WQW_WQase::ws_get_scopes_rpc", CLEAR_STATUS, call_ws_get_scopes, false},
    {"WQW_WQase::rebase_start_rpc", CHECK_NONE, call_rebase_start_rpc, false},
    {"WQW_WQase::rebase_resume_rpc", CHECK_NONE, call_rebase_resume_rpc, false},
    {"WQW_WQase::rebase_cancel_rpc", CHECK_NONE, call_rebase_cancel_rpc, false},
    {"WQW_WQase::rebase_complete_rpc", CHECK_NONE, call_rebase_complete_rpc, false},
    {"WQW_WQase::deliver_start_rpc", CHECK_NONE, call_deliver_start_rpc, false},
    {"WQW_WQase::deliver_resume_rpc", CHECK_NONE, call_deliver_resume_rpc, false},
    {"WQW_WQase::deliver_cancel_rpc", CHECK_NONE, call_deliver_cancel_rpc, false},
    {"WQW_WQase::deliver_complete_rpc", CHECK_NONE, call_deliver_complete_rpc, false},
    {"WQW_WQase::merge_rpc", CHECK_ARGS | CHECK_UPLOAD, call_merge, true},
    {"WQW_WQase::oid_to_pname_rpc", CHECK_ARGS, call_oid_to_pname, false},
    {"WQW_WQase::ln_rpc", CHECK_ARGS, call_ln, false},
    {"WQW_WQase::mv_rpc", CHECK_ARGS, call_mv, false},
    {"WQW_WQase::rmname_rpc", CHECK_ARGS, call_rmname, false},
    {"WQW_WQase::get_diff_merge_rpc", CHECK_ARGS | CHECK_UPLOAD, call_get_diff_merge, true},
    {"WQW_WQase::streams_of_project_rpc", CHECK_ARGS, call_streams_of_project, false},
};

// A facade request method that is not built yet: its own "Status" part, 1001 and its name.
void answer_not_built(const FacadeRow& row, const Dispatch& d) {
  d.status->set_status(WCM_STATUS_ERROR);
  d.status->format(_wqw_lib_lib_msg_table_adr(), k_wqw_lib_operation_failed, row.name);
  // Nothing is called on this object: creating and destroying it does the writing, so the status
  // has to be complete before this line.
  WQW_RpcResponse response(d.pool, d.status, *d.out, d.facade);
}

// Status 0; without rpcargs 1001 and the "Status" part alone: false.
bool check_args(const char* name, const Dispatch& d) {
  // Clears whatever an earlier step left, so the operation starts from a good status.
  d.status->set_status(WCM_STATUS_OK);
  if (!is_empty(d.rpcargs())) {
    // A facade method behind this check can rely on arguments that are neither NULL nor empty.
    return true;
  }
  d.status->set_status(WCM_STATUS_ERROR);
  d.status->format(_wqweb_lib_msg_table_adr(), WQWEB_MISSING_DISPATCH_INFO, name);
  d.status->format(_wqweb_lib_msg_table_adr(), WQWEB_MISSING_RPCARGS);
  // The answer is written here, so the caller must only return after false.
  report_rpc_error(d.pool, d.out, d.status);
  return false;
}

// Status 0; the upload is optional, but one refused for its size gives 1001 and the "Status" part alone.
bool check_upload(const Dispatch& d) {
  d.status->set_status(WCM_STATUS_OK);
  // Both conditions are needed: with a stored file the size status does not matter, and a file
  // that is missing for another reason is left to the facade method.
  if (is_empty(d.request->upload_pname()) && d.request->status() == WCM_REQUEST_UPLOAD_TOO_LARGE) {
    d.status->set_status(WCM_STATUS_ERROR);
    d.status->format(_wqweb_lib_msg_table_adr(), WQWEB_UPLOAD_TOO_LARGE);
    report_rpc_error(d.pool, d.out, d.status);
    return false;
  }
  return true;
}

// "NAME=value" into the environment when it fits the process buffer size; false (traced) when not.
bool put_base_integration_variable(const WQW_Trace& trace, const char* name, const char* value) {
  if (value == nullptr) {
    value = "";
  }
  // Counts the name, the "=", the value and the terminator. For the 15 characters of
  // WQRC_SESSION_ID a value of 1007 bytes gives exactly 1024 and still fits; 1008 bytes do not.
  if (std::strlen(name) + 1 + std::strlen(value) + 1 > k_env_buffer_size) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      // Names the variable but not its value, which keeps the session id out of the trace.
      trace.writeTrace("%s not set: the value is too long", name);
    }
    return false;
  }
  // The 1 replaces a value that is already set. setenv copies both texts, so the caller's strings
  // need not live on.
  return setenv(name, value, 1) == 0;
}

}  // namespace

// ---- Exported members
// ----------------------------------------------------------------------------------------

WQWebRequestHandler::WQWebRequestHandler()
    : config(nullptr), pool(nullptr), status(nullptr), request(nullptr) {}

WQWebRequestHandler::~WQWebRequestHandler() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRC", "WQWebRequestHandler::~WQWebRequestHandler");
  // The configuration is the process's single instance and not owned here, so it is only let go.
  config = nullptr;
  // The request's strings live in the pool: the request goes first.
  delete request;
  request = nullptr;
  delete pool;
  pool = nullptr;
  delete status;
  status = nullptr;
}

// The arguments are not used. The call below needs its "::", because inside the class the plain
// name finds this member first.
void WQWebRequestHandler::initialize_process(int, char**) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRC", "WQWebRequestHandler::initialize_process");
  ::initialize_process();
  g_process_initialized = true;
}

// Meant for one call per handler: it replaces the pool, status and request pointers, and only the
// destructor deletes what they point to.
void WQWebRequestHandler::read_request(std::istream& body, const WCM_Variables& variables) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRC", "WQWebRequestHandler::read_request");
  // Covers a host that did not call initialize_process() itself.
  if (!g_process_initialized) {
    ::initialize_process();
    g_process_initialized = true;
  }
  // Pool and status have to exist before the read, which puts the request's strings into the one
  // and any failure into the other.
  initialize_for_request(this, &pool, &status);
  // No program arguments are passed, so script_root() has no argv[0] to fall back on for this
  // request.
  request = ::read_request(0, nullptr, body, variables, pool, status);
}

void WQWebRequestHandler::generate_response(std::ostream& out) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRC", "WQWebRequestHandler::generate_response");
  // The request's upload files go as soon as its response is written, however the operation ended.
  struct RemoveUploads {
    // Lives outside the try block, so its destructor runs on the normal return and also while a
    // rethrown exception leaves the function. It holds a plain pointer: the request must not be
    // deleted before then.
    WQW_Request* request;
    ~RemoveUploads() {
      if (request != nullptr) request->remove_uploads();
    }
  } remove_uploads{request};
  try {
    // The status still holds the result of read_request(). After a failed read no operation is run
    // and only the error is reported.
    if (status->is_ok()) {
      const char* cookie = request->session_cookie_value();
      // Done once per process. A request without a session cookie leaves the flag unset, so a
      // later request can still do it.
      if (!g_base_integration_initialized && cookie != nullptr) {
        initialize_base_integration(cookie);
        g_base_integration_initialized = true;
      }
      generate_rpc_response(pool, status, request, &out);
    } else {
      report_rpc_error(pool, &out, status);
    }
  } catch (const std::exception& e) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("Exception thrown: %s\n", e.what());
    }
    // The exception is only traced here, then passed on. No error response is written for it, so
    // the caller has to deal with it.
    throw;
  } catch (...) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("Unknown exception thrown\n");
    }
    throw;
  }
}

const char* WQWebRequestHandler::impersonate(const char* user, const char* password, const char* domain,
                                             const char* client_primary_group, const char* groups) {
  // Fills in the configured primary group and leaves the work to the overload below.
  return impersonate(user, password, domain, client_primary_group, groups,
                     WQW_Config::getInstance().primary_group());
}

// Returns NULL on success and an error text otherwise. The text is in a static buffer that the
// next failing call overwrites, so a caller that needs it longer must copy it.
const char* WQWebRequestHandler::impersonate(const char* user, const char* password, const char* domain,
                                             const char* client_primary_group, const char* groups,
                                             const char* configured) {
  static char error_text[1024];
  WQW_Trace trace(WQW_Trace::WQRC, "WQRC", "WQWebRequestHandler::impersonate");
  // A status of its own, so a failed impersonation does not mark the handler's request as failed.
  WCM_Status local;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    // The password and the domain are left out of both trace lines.
    trace.writeTrace("Username = %s, Client Primary greup = %s, MBEAN Primary Group = %s, WQ Groups = %s",
                     null_text(user), null_text(client_primary_group), null_text(configured),
                     null_text(groups));
  }
  // The client's group wins and the configured one is the fallback: an empty client group with
  // "users" configured gives "users".
  const char* primary = is_empty(client_primary_group) ? configured : client_primary_group;
  WQW_WQase::impersonate(user, password, domain, false, primary, groups, local);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace(
        "[After] Username = %s, Client Primary group = %s, MBEAN Primary Group = %s, WQ Groups = %s",
        null_text(user), null_text(client_primary_group), null_text(configured), null_text(groups));
  }
  if (local.is_ok()) {
    return nullptr;
  }
  error_text[0] = '\0';
  // The text belongs to the local status, which ends with this function, so it is copied out and
  // cut to 1023 bytes if longer.
  std::snprintf(error_text, sizeof error_text, "%s", local.text());
  return error_text;
}

// ---- Inside the library
// --------------------------------------------------------------------------------------

void initialize_process() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRPC", "initialize_process");
  // There is no guard in this function: each call registers the hook again. Callers that may run
  // repeatedly test g_process_initialized first.
  pfm_on_exit(exit_hook);
}

// Writes the new objects through the handler's own pointers, so the handler owns them and deletes
// them in its destructor.
void initialize_for_request(WQWebRequestHandler* handler, WCM_MemPool** pool, WCM_Status** status) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRPC", "initialize_for_request");
  handler->config = &WQW_Config::getInstance();
  *status = new WCM_Status();
  *pool = new WCM_MemPool();
}

// Returns a new request even when something failed; the status tells whether it may be used for an
// operation. The caller owns the request, and the pool must outlive it.
WQW_Request* read_request(int argc, char** argv, std::istream& body, const WCM_Variables& variables,
                          WCM_MemPool* pool, WCM_Status* status) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRPC", "read_request");
  WQW_Request* request = new WQW_Request(argc, argv, body, variables, *pool);
  // Asking for the status is what makes the request parse itself, so the body is read at this
  // point.
  const WCM_RequestStatus parse_status = request->status();
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("CGI request parsed");
  }
  // Tested before the parse result: until the server has logged in, any request gets the same
  // general error, and only the trace names the reason.
  if (!WQW_Config::getInstance().is_valid()) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("server has not yet logged in");
    }
    status->set_status(WCM_STATUS_ERROR);
    status->format(_wqweb_lib_msg_table_adr(), WQWEB_UNSPECIFIED);
  } else if (parse_status != WCM_REQUEST_OK) {
    report_parse_status(status, request, parse_status);
  } else {
    // A path in the URL can stand for a view request: "/s1/src/a.c" gives session "s1", elem
    // "/src/a.c" and cmd "view".
    const char* path_info = request->param("PATH_INFO", 0);
    if (!is_empty(path_info)) {
      // The text is cut at the slash below, so a copy is used and the PATH_INFO parameter itself
      // stays whole.
      char* copy = pool->strdup(path_info);
      char* rest = copy[0] == '/' ? copy + 1 : copy;
      char* slash = std::strchr(rest, '/');
      // A path with one part, such as "/s1", adds nothing. The element is copied before the slash
      // is overwritten, because afterwards that position holds an empty text.
      if (slash != nullptr) {
        // The element path keeps its leading "/"; the session ends before it.
        const char* elem = pool->strdup(slash);
        *slash = '\0';
        // add_param() adds behind existing values, so a session, elem or cmd that the request
        // already carried keeps index 0.
        request->add_param("session", rest);
        request->add_param("elem", elem);
        request->add_param("cmd", "view");
      }
    }
  }
  return request;
}

void report_parse_status(WCM_Status* status, WQW_Request* request, WCM_RequestStatus parse_status) {
  // The status becomes an error before the switch, so it is one even for a value that has no text
  // of its own.
  status->set_status(WCM_STATUS_ERROR);
  const imsg_catalogue_t* wqweb = _wqweb_lib_msg_table_adr();
  switch (parse_status) {
    case WCM_REQUEST_BAD_METHOD: status->format(wqweb, WQWEB_BAD_METHOD); break;
    case WCM_REQUEST_BAD_FORMAT: status->format(wqweb, WQWEB_BAD_FORMAT); break;
    case WCM_REQUEST_UPLOAD_TOO_LARGE: status->format(wqweb, WQWEB_UPLOAD_TOO_LARGE); break;
    case WCM_REQUEST_UPLOAD_FAILED: status->format(wqweb, WQWEB_UPLOAD_FAILED); break;
    case WCM_REQUEST_NOT_CONVERTED: {
      // A request that names an operation gets the plain text form; one without a name gets the
      // HTML form for display as a page.
      char* dump = request->rpc_name() != nullptr ? request->dump_parsing_error_text()
                                                  : request->dump_parsing_error_html();
      status->add_text(dump);
      // The dump is a new array handed over by the request, so it has to be freed here.
      delete[] dump;
      break;
    }
    case WCM_REQUEST_UNSPECIFIED: status->format(wqweb, WQWEB_UNSPECIFIED); break;
    default: break;
  }
}

void initialize_base_integration(const char* session_id) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRPC", "initialize_base_integration");
  // The two variables are set independently: one that is too long is left out, and the other is
  // still set.
  put_base_integration_variable(trace, "WQRC_SESSION_ID", session_id);
  put_base_integration_variable(trace, "WQRC_STORAGE_DIR",
                                WQW_CurrentUser::the_instance().view_storage_dir());
}

void generate_rpc_response(WCM_MemPool* pool, WCM_Status* status, WQW_Request* request, std::ostream* out) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRC", "generate_rpc_response");
  DispatchContext context;
  if (WQW_Trace::tracingOn()) {
    // The trace file is set up here, once per request, because it takes the name of the current
    // user and the process id.
    WQW_Trace::setup_trace_file(WQW_CurrentUser::the_instance().username(), 0, static_cast<int>(getpid()));
    if (g_metering) {
      set_meter_options(WQW_CurrentUser::the_instance().username(), 0, static_cast<int>(getpid()));
      client_meters_start_program("WQRC", 0, nullptr, 0);
    }
  }
  ks_set_web_wqprompt(1);
  // A request served while a question of the process is open runs on top of the operation that waits for
  // the answer, which still holds the repository handles the cache action would close.
  if (!ireq_question_open()) {
    WQW_WQase::vob_cache_action(WQW_WQase::CACHE_ACTION_2);
  }
  // Installed before the operation is started, so that it finds the listener and flush functions
  // in place when it needs an answer from the user.
  set_interaction_hooks(ireq_listener_start, ireq_listener_stop, buffer_flush);
  // One facade serves both ways of dispatching below and ends with this request.
  WQW_WQase facade;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    const vcstore::Identity identity = vcstore::current_identity();
    trace.writeTrace("Process id is %s\n", identity.known ? identity.login.c_str() : "NULL");
  }
  // A false result is taken as "no such operation there", and the name is then looked up in the
  // facade table. After true nothing more is written here.
  if (!run_rpc(request, &context, pool, status, out, &facade)) {
    dispatch_to_unrefactored_rpcs(status, request, &context, out, pool, &facade);
  }
}

// Answers NULL outside the table, so a caller can count up from 0 until NULL to list the names.
const char* facade_request_name(int i) {
  const int count = static_cast<int>(sizeof k_facade_rows / sizeof k_facade_rows[0]);
  return i >= 0 && i < count ? k_facade_rows[i].name : nullptr;
}

void dispatch_to_unrefactored_rpcs(WCM_Status* status, WQW_Request* request, void* context, std::ostream* out,
                                   WCM_MemPool* pool, WQW_WQase* facade) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRPC", "dispatch_to_unrefactored_rpcs");
  const char* name = request->rpc_name();
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("RPC is %s", name != nullptr ? name : "<null>");
  }
  // The values are matched to the fields by position, so a change to the order in Dispatch has to
  // be repeated here.
  const Dispatch d{request, context, pool, facade, out, status};
  if (!is_empty(name)) {
    for (const FacadeRow& row : k_facade_rows) {
      // The first row that matches decides, and the loop does not go on after it.
      if (strcasecmp(row.name, name) != 0) {
        continue;
      }
      // The reset and the checks run in this order before the call. A check that fails has already
      // written its error response, hence the plain return.
      if ((row.checks & CLEAR_STATUS) != 0) {
        status->set_status(WCM_STATUS_OK);
      }
      if ((row.checks & CHECK_ARGS) != 0 && !check_args(name, d)) {
        return;
      }
      if ((row.checks & CHECK_UPLOAD) != 0 && !check_upload(d)) {
        return;
      }
      if (row.call != nullptr) {
        row.call(d);
      } else {
        answer_not_built(row, d);
      }
      // Reached only after the call has returned. On the early returns above, and after an
      // exception, generate_response() removes the files.
      if (row.removes_upload) {
        request->remove_uploads();
      }
      return;
    }
  }
  // Reached with an empty name or one that no row has. The name is put into the message, or
  // "<null>" when there is none.
  status->set_status(WCM_STATUS_NO_SUCH_OPERATION);
  status->format(_wqweb_lib_msg_table_adr(), WQWEB_UNKNOWN_RPC, is_empty(name) ? "<null>" : name);
  report_rpc_error(pool, out, status);
}

void report_rpc_error(WCM_MemPool* pool, std::ostream* out, WCM_Status* status) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQRPC", "report_rpc_error");
  // As in answer_not_built(), the object's lifetime is the whole answer, so the status must be
  // filled in before the call. There is no facade to pass on here.
  WQW_RpcResponse response(pool, status, *out, nullptr);
}

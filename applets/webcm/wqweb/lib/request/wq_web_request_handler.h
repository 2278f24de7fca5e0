// The one door through which a web request enters the library. The host makes one handler per request:
//   read_request(body, variables)  builds the request's pool, status and parsed request, and refuses what
//                                  cannot be served (server not logged in yet, a request that did not parse);
//   generate_response(out)         answers: the operation class the request's "rpc" names (operation
//                                  factory), else one of the facade's request methods, else "unknown name";
//                                  a refused request gets the "Status" part alone;
// then deletes the handler. The response is the multipart stream of WQW_RpcResponse, always ending with
// exactly one "Status" part.
//
// Process-wide and unlocked (one request at a time): the two once-flags, the session environment entries
// (set from the first request that carries a session cookie, then kept), the interaction hooks (installed on
// the first served request and kept) and the impersonation error text.
#ifndef WQWEB_WQ_WEB_REQUEST_HANDLER_H
#define WQWEB_WQ_WEB_REQUEST_HANDLER_H

#include <istream>
#include <ostream>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/cgi_input.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_request.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"

class WQW_WQase;

class WQWebRequestHandler {
 public:
  WQWebRequestHandler();
  ~WQWebRequestHandler();
  WQWebRequestHandler(const WQWebRequestHandler&) = delete;
  WQWebRequestHandler& operator=(const WQWebRequestHandler&) = delete;

  // The once-per-process work; the arguments are not used. read_request runs it when nobody has.
  static void initialize_process(int argc, char** argv);
  // The outcome is in `status`; the request is kept whatever it is.
  void read_request(std::istream& body, const WCM_Variables& variables);
  // At most once, after read_request. Exceptions are traced and passed on unchanged. The request's upload
  // files are removed when it returns.
  void generate_response(std::ostream& out);
  // Logs the user on with the client's primary group, or the configured one when the client gives none:
  // NULL on success, else the failure text (valid until the next failing call).
  static const char* impersonate(const char* user, const char* password, const char* domain,
                                 const char* client_primary_group, const char* groups);
  // The same with `configured_primary_group` in place of the configuration's: for a login whose settings are
  // not in force yet.
  static const char* impersonate(const char* user, const char* password, const char* domain,
                                 const char* client_primary_group, const char* groups,
                                 const char* configured_primary_group);

  static bool g_process_initialized;
  static bool g_base_integration_initialized;

  WQW_Config* config;    // not owned
  WCM_MemPool* pool;     // owned
  WCM_Status* status;    // owned
  WQW_Request* request;  // owned
};

// ---- Used inside the library
// -------------------------------------------------------------------------------

void initialize_process();
void initialize_for_request(WQWebRequestHandler* handler, WCM_MemPool** pool, WCM_Status** status);
// A new request over the body and variables, checked: a refusal is set in `status`; a PATH_INFO of
// "/<session>/<path>" adds the parameters session, elem ("/<path>") and cmd ("view").
WQW_Request* read_request(int argc, char** argv, std::istream& body, const WCM_Variables& variables,
                          WCM_MemPool* pool, WCM_Status* status);
// A refused parse: status 1001 and the text that says why (for 5 the request's dump of what it could not
// convert, passwords masked).
void report_parse_status(WCM_Status* status, WQW_Request* request, WCM_RequestStatus parse_status);
// Puts WQRC_SESSION_ID=<session id> and WQRC_STORAGE_DIR=<the user's view storage folder> into the
// environment, each only when "NAME=value" fits 1024 bytes (a longer one is refused and traced, never cut).
void initialize_base_integration(const char* session_id);
void generate_rpc_response(WCM_MemPool* pool, WCM_Status* status, WQW_Request* request, std::ostream* out);
// Name i (from 0) of the request names served by facade methods; NULL past the last.
const char* facade_request_name(int i);
// The request names served by facade methods, compared without case; anything else is an unknown name.
void dispatch_to_unrefactored_rpcs(WCM_Status* status, WQW_Request* request, void* context, std::ostream* out,
                                   WCM_MemPool* pool, WQW_WQase* facade);
// A response that holds only the "Status" part.
void report_rpc_error(WCM_MemPool* pool, std::ostream* out, WCM_Status* status);

#endif  // WQWEB_WQ_WEB_REQUEST_HANDLER_H

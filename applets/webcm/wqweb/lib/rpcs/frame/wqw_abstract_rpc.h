// The base of the web operation classes. One operation object lives for one request:
//   constructed over the request, the dispatch context, pool, status, output stream and facade (its response
//   writer restarts the interaction-request listener) -> respond() -> deleted (the writer's end writes any
//   missing "Status" part and stops the listener).
// respond runs send_response_body, which parses the operation's rpcargs, works through the facade and writes
// its result parts, then writes the "Status" part and trailer unless the body already did (check_rpcargs and
// check_upload write it themselves when they refuse). Each class also has a static rpc_name() returning its
// request name, under which it registers with the operation factory (wqw_rpc_factory.h).
#ifndef WQWEB_WQW_ABSTRACT_RPC_H
#define WQWEB_WQW_ABSTRACT_RPC_H

#include <cstddef>
#include <ostream>

#include "applets/webcm/wqweb/lib/request/wqw_request.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class WQW_WQase;

class WQW_AbstractRpc : public WQW_RpcResponse {
 public:
  // Throws std::runtime_error when the interaction-request listener cannot be started.
  WQW_AbstractRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                  std::ostream* out, WQW_WQase* facade);
  ~WQW_AbstractRpc() override;

  virtual void send_response_body() = 0;

  void respond();
  // Status 0; with `required`, a missing or empty rpcargs gives 1001 with wqw_rpcs texts 2 and 3, the
  // "Status" part and trailer at once, and false.
  bool check_rpcargs(WCM_Status* status, bool required);
  // Status 0; without an upload file: 1001 and wqw_rpcs text 4 when the request was refused for its size,
  // else, unless `optional`, 1001 and text 5. On failure the "Status" part and trailer, and false.
  bool check_upload(bool optional, WCM_Status* status);
  bool check_upload(WCM_Status* status) { return check_upload(false, status); }

  // The range of protocol versions this server speaks, and the version of a client that sends none.
  static void server_protocol_range(int& lowest, int& highest);
  static int default_client_protocol_version();

  // The tag of a temporary view: "<project>.<stream>.<10 digits>" with a number from the kernel's random
  // source, so views made within one second get different tags. False (out emptied) when the tag does not
  // fit `size` bytes or no random number can be had.
  static bool temporary_view_tag(const char* project, const char* stream, char* out, size_t size);
  // A view on the stream for an operation that needs one and has none, its copy area under the current
  // user's view storage folder, tagged by temporary_view_tag. The caller removes it (WQW_WQase::remove_view).
  void create_temporary_view(SUM_Stream stream, SUM_View* view, WCM_Status* status);
  // With `create`, a temporary view on the stream (`created` then true); otherwise a null view.
  void get_name_resolver_view(SUM_Stream stream, bool create, bool* created, SUM_View* view,
                              WCM_Status* status);

 protected:
  WQW_Request* request() const { return request_; }
  void* context() const { return context_; }
  WCM_MemPool* pool() const { return pool_; }
  WCM_Status* status() const { return status_; }
  std::ostream& out() const { return *out_; }
  WQW_WQase* facade() const { return facade_; }

 private:
  WQW_Request* request_;
  void* context_;
  WCM_MemPool* pool_;
  WCM_Status* status_;
  std::ostream* out_;
  WQW_WQase* facade_;
};

#endif  // WQWEB_WQW_ABSTRACT_RPC_H

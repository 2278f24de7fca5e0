// post (procedure 6): carries one web request into the web library and its response back.
//
// Request, in wire order after the ARM correlator: chunk size (int, 1 to 16 MiB), variable count (int),
// that many name and value texts, then the body as chunks (post_streams.h). A chunk size outside the range or
// a count the call's bytes cannot hold refuses the arguments before a request handler exists, as does a
// variable over its bound (with a reply that says so). The variables
// reach only the request's own map, never the process environment. "PATH_INFO" loses a leading
// "/bin/wqweb" (and is left out when it is nothing else).
//
// Decoding makes the call's WQWebRequestHandler and lets it read the body; the reply borrows it and lets it
// write the response in chunks of the chunk size; the handler goes with the arguments.
#ifndef WQRPC_POST_H
#define WQRPC_POST_H

#include "server/tav/common/arm_correlator_arg.h"

#include <map>
#include <memory>
#include <string>

class WQWebRequestHandler;

namespace WqRpc {

// The longest variable name and value a post may carry, in UTF-8 bytes; a longer one is refused (reason 71)
// before its bytes are read. The body, not a variable, carries what is large.
constexpr unsigned MAX_POST_NAME_BYTES = 1024;
constexpr unsigned MAX_POST_VALUE_BYTES = 1024 * 1024;

class PostArgs : public TavCommon::ArmCorrelatorArg {
 public:
  PostArgs();
  ~PostArgs() override;
  // Decodes only.
  bool_t xdr(XDR* xdrs) override;

  int chunk_size() const { return chunk_size_; }
  const std::map<std::string, std::string>& variables() const { return variables_; }
  WQWebRequestHandler* handler() const { return handler_.get(); }

 private:
  int chunk_size_ = 0;
  std::map<std::string, std::string> variables_;
  std::unique_ptr<WQWebRequestHandler> handler_;
};

class PostResp : public TavCommon::XdrObject {
 public:
  PostResp(int chunk_size, WQWebRequestHandler* handler) : chunk_size_(chunk_size), handler_(handler) {}
  // Encodes only: the response as chunks.
  bool_t xdr(XDR* xdrs) override;

 private:
  int chunk_size_;
  WQWebRequestHandler* handler_;  // the arguments' own
};

// The handler of procedure 6.
bool post(TavCommon::XdrObject* arguments, TavCommon::XdrObject** result);

}  // namespace WqRpc

#endif

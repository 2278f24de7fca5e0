/*
 * Carries a web request into WQWebRequestHandler and its response back, with most of the work done
 * while XDR runs. PostArgs::xdr reads the header and variables, then makes a handler that consumes
 * the body straight from the stream. post() only wraps that handler in a PostResp, and the
 * response is generated later, while the reply is encoded. PostArgs owns the handler, so the
 * arguments must live until the reply has been written.
 */
#include "server/tav/wqrpc/post.h"

#include "applets/webcm/wqweb/lib/request/wq_web_request_handler.h"
#include "applets/webcm/wqweb/lib/request/wqw_response_write_error_exception.h"
#include "server/tav/common/text_xdr.h"
#include "server/tav/wqrpc/bounded_text.h"
#include "server/tav/wqrpc/post_streams.h"
#include "server/tav/wqrpc/procedure_glue.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <istream>
#include <ostream>
#include <string>

namespace WqRpc {

namespace {

// The smallest wire form of one variable: two empty texts.
constexpr long long kMinVariableBytes = 8;

void store_variable(std::map<std::string, std::string>& variables, const std::string& name,
                    std::string value) {
  static const std::string kCgiPrefix = "/bin/wqweb";
  // "/bin/wqweb/a" is stored as "/a"; a value that is the prefix alone returns before anything is
  // stored.
  if (name == "PATH_INFO" && value.compare(0, kCgiPrefix.size(), kCgiPrefix) == 0) {
    if (value.size() == kCgiPrefix.size()) return;
    value.erase(0, kCgiPrefix.size());
  }
  // A name sent twice keeps the later value.
  variables[name] = std::move(value);
}

// One variable text, refused by what it is when longer than the bound.
bool_t xdr_post_text(XDR* xdrs, Kesh::UString* text, unsigned bound, const char* what) {
  // An undecodable text simply fails the decode; one that is too long throws, so that the client
  // learns which limit it broke, as in "post: a variable name is longer than 1024 bytes".
  switch (xdr_bounded_ustring(xdrs, text, bound)) {
    case BoundedText::kRead: return 1;
    case BoundedText::kUndecodable: return 0;
    case BoundedText::kTooLong: break;
  }
  const std::string why =
      std::string("post: ") + what + " is longer than " + std::to_string(bound) + " bytes";
  throw Kesh::TAVException(static_cast<Kesh::TAVException::tav_reason_code_t>(REASON_CALL_FAILED),
                           Kesh::UMessage(wqrpc_catalogue, MSG_FAILURE, Kesh::UMessage::Arg(why.c_str())),
                           nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

}  // namespace

PostArgs::PostArgs() = default;
PostArgs::~PostArgs() = default;

bool_t PostArgs::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) return 0;
  int count = 0;
  if (!xdr_correlator(xdrs) || !xdr_int(xdrs, &chunk_size_) || !xdr_int(xdrs, &count)) return 0;
  if (chunk_size_ < MIN_POST_CHUNK_BYTES || chunk_size_ > MAX_POST_CHUNK_BYTES) return 0;
  const long long left = XDR_REMAINING(xdrs);
  // Stops a huge count before the loop starts: with 80 bytes left at most 80 / 8 = 10 variables
  // fit, so a count of 11 is refused. A negative remainder skips this check.
  if (left >= 0 && count > 0 && count > left / kMinVariableBytes) return 0;
  for (int i = 0; i < count; ++i) {
    Kesh::UString name, value;
    if (!xdr_post_text(xdrs, &name, MAX_POST_NAME_BYTES, "a variable name") ||
        !xdr_post_text(xdrs, &value, MAX_POST_VALUE_BYTES, "a variable value")) {
      return 0;
    }
    store_variable(variables_, TavCommon::utf8_text(name), TavCommon::utf8_text(value));
  }
  // Made only once the chunk size, the count and the variables have been accepted, so arguments
  // refused above have no handler.
  handler_.reset(new WQWebRequestHandler());
  // The body is read from the same XDR stream, so this must come after the last variable has been
  // taken from it.
  PostRequestStreambuf body(xdrs, chunk_size_);
  std::istream in(&body);
  handler_->read_request(in, variables_);
  return 1;
}

bool_t PostResp::xdr(XDR* xdrs) {
  // The handler is borrowed from the arguments, so there is nothing to free here.
  if (xdrs->x_op == XDR_FREE) return 1;
  if (xdrs->x_op != XDR_ENCODE) return 0;
  try {
    PostResponseStreambuf response(xdrs, chunk_size_);
    std::ostream out(&response);
    // By default an ostream swallows an exception thrown by its buffer and only sets badbit; with
    // this mask it rethrows, so a failed write ends generate_response early.
    out.exceptions(std::ios::badbit);
    handler_->generate_response(out);
  } catch (const WQW_ResponseWriteErrorException&) {
    // The client is gone: nothing more is sent.
  }
  return 1;
}

bool post(TavCommon::XdrObject* arguments, TavCommon::XdrObject** result) {
  WqStatus status("WqRpc::post");
  PostArgs* args = checked_args_cast<PostArgs>(arguments, "PostArgs");
  *result = new PostResp(args->chunk_size(), args->handler());
  return true;
}

}  // namespace WqRpc

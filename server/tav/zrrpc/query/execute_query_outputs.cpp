// ExecuteQueryResp::send_chart and ExecuteQueryResp::return_as_file: the reply tail of a query answered as a
// chart image or as a delimited result file, streamed through a FileMarshaller from an owner-only temporary
// file that is removed before the call returns.
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/query/execute_query_args.h"
#include "server/tav/zrrpc/query/execute_query_resp.h"
#include "server/tav/zrrpc/records/file_marshaller.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

using Item = ExecuteQueryResp::ExecuteQueryStateItem;

constexpr int REASON_NO_CHART_DATA = 17;
constexpr int MSG_ILLEGAL_VALUE = 114;
constexpr int MSG_EXECUTE_FAILED = 85;
constexpr int MSG_NO_CHART_DATA = 153;
constexpr int MSG_CHART_FAILED = 115;

// Removes the temporary file and ends the item on every way out.
class OutputScope {
 public:
  explicit OutputScope(std::shared_ptr<Item> item) : item_(std::move(item)) {}
  ~OutputScope() {
    marshaller.delete_tmp_file();
    // Only an item with an oid is taken out of the registry. The scope's own shared pointer keeps
    // the item alive until this destructor has finished.
    if (item_ && !item_->oid().is_nil()) {
      remove_pointer_entry(item_->oid());
    }
  }
  // The item must not be null here; only the destructor allows for an empty one.
  Item& item() { return *item_; }
  FileMarshaller marshaller;

 private:
  std::shared_ptr<Item> item_;
};

// The chunk size must let the stream end (at least 1) and bound its one buffer.
bool chunk_size_refused(const char* method, XDR* xdrs, int chunk_size, bool_t& written) {
  if (chunk_size >= 1 && chunk_size <= MAX_TRANSFER_CHUNK_BYTES) {
    return false;
  }
  // The message names request_num because the chunk size arrives in that field of the request.
  Kesh::TAVException error(
      REASON_BAD_REQUEST,
      Kesh::UMessage(zrrpc_catalogue, MSG_ILLEGAL_VALUE, Kesh::UMessage::Arg(utext("request_num"))), nullptr,
      nullptr, Kesh::TAVException::TAV_LOG_INFO);
  // written receives the outcome of sending the error reply, which the caller returns as its own
  // result. The true below says only that the size was refused.
  written = xdr_error_reply(method, xdrs, &error);
  return true;
}

// The stream, then the null handle after a complete stream.
bool_t stream_file(XDR* xdrs, FileMarshaller& marshaller, int chunk_size) {
  if (!marshaller.marshall(xdrs, chunk_size)) {
    return 0;
  }
  StateItemPtr none;
  return xdr_state_handle(xdrs, &none);
}

}  // namespace

// Renders the item's result set into the marshaller's temporary file and streams that file once an
// image exists. A failure before the stream begins is answered with an error reply, so the client
// gets either an error or the image.
bool_t ExecuteQueryResp::send_chart(XDR* xdrs, std::shared_ptr<Item> taken) {
  static const char kChartMethod[] = "ExecuteQueryResp::send_chart";
  OutputScope scope(std::move(taken));
  bool_t written = 0;
  // Tested before the drawing, so a refused chunk size costs no render.
  if (chunk_size_refused(kChartMethod, xdrs, args_->request_num(), written)) {
    return written;
  }
  int made = 0;
  try {
    made = scope.item().chart()->render(scope.marshaller.path(), scope.item().result_set());
  } catch (const Kesh::TAVException& e) {
    return xdr_error_reply(kChartMethod, xdrs, &e);
  } catch (const ZRException&) {
    // Both kinds of object-model failure get the same general message; their own text is not
    // passed on, unlike in return_as_file.
    ZRInternalErrorException error(Kesh::UMessage(zrrpc_catalogue, MSG_CHART_FAILED));
    return xdr_error_reply(kChartMethod, xdrs, &error);
  } catch (const PaMsgException&) {
    ZRInternalErrorException error(Kesh::UMessage(zrrpc_catalogue, MSG_CHART_FAILED));
    return xdr_error_reply(kChartMethod, xdrs, &error);
  }
  // A result without rows is no failure of the renderer, so it gets a reason and a message of its
  // own instead of an internal error.
  if (made == 0) {
    Kesh::TAVException error(REASON_NO_CHART_DATA, Kesh::UMessage(zrrpc_catalogue, MSG_NO_CHART_DATA),
                             nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
    return xdr_error_reply(kChartMethod, xdrs, &error);
  }
  return stream_file(xdrs, scope.marshaller, args_->request_num());
}

// Follows the same course as send_chart, but the result set itself writes the file, using the
// delimiter and the file options kept in the item.
bool_t ExecuteQueryResp::return_as_file(XDR* xdrs, std::shared_ptr<Item> taken) {
  static const char kFileMethod[] = "ExecuteQueryResp::return_as_file";
  OutputScope scope(std::move(taken));
  bool_t written = 0;
  if (chunk_size_refused(kFileMethod, xdrs, args_->request_num(), written)) {
    return written;
  }
  // An item without a delimiter gets a tab, so the columns are still kept apart.
  const Kesh::UString delimiter = scope.item().delimiter().empty() ? utext("\t") : scope.item().delimiter();
  try {
    scope.item().result_set()->WriteToFile(om_text(scope.marshaller.path()), om_text(delimiter),
                                           om_text(scope.item().file_options()));
  } catch (const Kesh::TAVException& e) {
    return xdr_error_reply(kFileMethod, xdrs, &e);
  } catch (const PaMsgException& e) {
    // The object model's text becomes the argument of the catalogue message, so the client sees
    // why the writing failed.
    ZRInternalErrorException error(Kesh::UMessage(zrrpc_catalogue, MSG_EXECUTE_FAILED,
                                                  Kesh::UMessage::Arg(from_om_text(e.GetMessageText()))));
    return xdr_error_reply(kFileMethod, xdrs, &error);
  }
  // Reached only after WriteToFile has returned normally, so a file whose writing failed is never
  // streamed.
  return stream_file(xdrs, scope.marshaller, args_->request_num());
}

}  // namespace ZrRpc

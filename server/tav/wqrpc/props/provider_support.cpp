/*
 * Gives property providers their common means of refusing a request, holding a library storage
 * area for the length of a scope, and turning native text into strings. Plain refusals are thrown
 * directly, while a missing view context is raised through the caller's status record.
 */
#include "server/tav/wqrpc/props/provider_support.h"

#include "platform/vcstore/base/fileutl.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

#include <string>

namespace WqRpc {

namespace {

constexpr int kMessageNoViewContext = 103;

}  // namespace

void raise_reason(int reason) {
  throw Kesh::TAVException(static_cast<Kesh::TAVException::tav_reason_code_t>(reason), Kesh::UMessage::nil,
                           nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

void refuse_absent_value(const TavRpc::BasePropValue& value, bool supported) {
  if (value.is_absent_value()) raise_reason(supported ? REASON_VALUE_ABSENT : REASON_PUT_NOT_SUPPORTED);
}

void raise_no_view_context(WqStatus& status, const char* file, int line) {
  // Clears a code left by an earlier library call, so that it is not raised along with this
  // message.
  status.status = 0;
  status.raise(file, line, Kesh::UMessage(wqrpc_catalogue, kMessageNoViewContext));
}

PropertyArea::PropertyArea() : area_(stg_create_area(0)) {}

PropertyArea::~PropertyArea() { stg_delete_area(area_); }

Kesh::UString native_text(const char* text) { return ustring_from_native(text != nullptr ? text : ""); }

std::string last_segment(const char* path) {
  char folder[1024];
  char leaf[1024];
  // The null test comes first, so the library never gets a null path; a failed split falls back to
  // the search below.
  if (path == nullptr || fileutl_strip_leaf(path, folder, sizeof folder, leaf, sizeof leaf) != 0) {
    const std::string text = path != nullptr ? path : "";
    // The last separator of either kind counts: "a/b\c" gives "c", and "a/" gives an empty text.
    const size_t at = text.find_last_of("/\\");
    return at == std::string::npos ? text : text.substr(at + 1);
  }
  return leaf;
}

}  // namespace WqRpc

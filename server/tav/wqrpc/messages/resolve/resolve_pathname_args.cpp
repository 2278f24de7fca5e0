/*
 * Decodes the view, the path and the flag, and converts the path to the server code page on first
 * use, keeping the outcome for later calls.
 */
#include "server/tav/wqrpc/messages/resolve/resolve_pathname_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/wqrpc/native_string.h"

#include <cstring>

namespace WqRpc {

bool_t ResolvePathnameArgs::xdr_operation(XDR* xdrs) {
  return view_.xdr(xdrs) && TavCommon::xdr_ustring(xdrs, &pathname_) &&
         TavCommon::xdr_byte_bool(xdrs, &flag_);
}

const char* ResolvePathnameArgs::native_pathname() {
  if (!converted_) {
    converted_ = true;
    fits_ = false;
    // The length is later taken with strlen, which would cut the path at the zero and let a
    // shorter path pass.
    if (pathname_.find(static_cast<UChar>(0)) != Kesh::UString::npos) return nullptr;
    NativeString native(pathname_);
    const char* text = native.get() != nullptr ? native.get() : "";
    const size_t length = std::strlen(text);
    if (length >= sizeof native_) return nullptr;
    std::memcpy(native_, text, length + 1);
    fits_ = true;
  }
  return fits_ ? native_ : nullptr;
}

}  // namespace WqRpc

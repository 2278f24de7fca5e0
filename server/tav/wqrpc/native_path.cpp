/*
 * Rewrites path separators and converts texts to the server code page. Both path forms come from
 * with_separator, which changes a copy character by character and keeps its length; they are equal
 * as long as native_separator() is "/". native_cstr hands out one static buffer, so a result must
 * be used or copied before the next call.
 */
#include "server/tav/wqrpc/native_path.h"

#include "server/tav/wqrpc/native_string.h"

#include <cstring>

namespace WqRpc {

namespace {

Kesh::UString with_separator(const Kesh::UString& path, UChar separator) {
  Kesh::UString result(path);
  for (unsigned int i = 0; i < result.length(); ++i) {
    if (result[i] == u'/' || result[i] == u'\\') result.set_at(i, separator);
  }
  return result;
}

}  // namespace

UChar native_separator() { return u'/'; }

Kesh::UString native_path(const Kesh::UString& path) { return with_separator(path, native_separator()); }

Kesh::UString native_path_from_cstr(const char* text) { return native_path(ustring_from_native(text)); }

Kesh::UString canonical_path(const Kesh::UString& path) { return with_separator(path, u'/'); }

const char* native_cstr(const Kesh::UString& text) {
  static char buffer[1024];
  NativeString native(text);
  // NativeString gives null for the empty text; putting "" in its place keeps a null return free
  // to mean "too long".
  const char* converted = native.get() != nullptr ? native.get() : "";
  const size_t length = std::strlen(converted);
  // 1023 bytes and the terminator fill the buffer exactly; a longer text is refused whole, because
  // a cut path would name something else.
  if (length >= sizeof buffer) return nullptr;
  std::memcpy(buffer, converted, length + 1);
  return buffer;
}

}  // namespace WqRpc

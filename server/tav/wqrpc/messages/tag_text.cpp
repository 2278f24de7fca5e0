/*
 * Converts a tag through native_cstr and copies the result at once, since that function's static
 * buffer is overwritten by its next call while the caller's buffer is not.
 */
#include "server/tav/wqrpc/messages/tag_text.h"

#include "server/tav/wqrpc/native_path.h"

#include <cstring>

namespace WqRpc {

bool tag_text(const Kesh::UString& tag, char (&buffer)[1024], const char*& out) {
  out = nullptr;
  if (tag.empty()) return false;
  // Checked before converting: NativeString throws for a zero character, while here such a tag
  // must give true with a null `out`.
  if (tag.find(static_cast<UChar>(0)) != Kesh::UString::npos) return true;
  const char* converted = native_cstr(tag);
  if (converted == nullptr) return true;
  std::strncpy(buffer, converted, sizeof buffer - 1);
  // strncpy writes no terminator when it fills its count; native_cstr returns at most 1023 bytes,
  // so nothing is cut here.
  buffer[sizeof buffer - 1] = '\0';
  out = buffer;
  return true;
}

}  // namespace WqRpc

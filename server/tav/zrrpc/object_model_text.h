// Texts between the server's strings and the object model's UTF-16 strings.
#ifndef ZRRPC_OBJECT_MODEL_TEXT_H
#define ZRRPC_OBJECT_MODEL_TEXT_H

#include <algorithm>
#include <string>

#include "lib/pellutil/ustring.h"

namespace ZrRpc {

inline std::u16string om_text(const Kesh::UString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.length());
}

// Puts the text om_text gives into `out`, reusing its buffer.
inline void om_assign(std::u16string& out, const Kesh::UString& text) {
  out.assign(reinterpret_cast<const char16_t*>(text.data()), text.length());
}

// How many units of an object-model text a server string made of it holds: those before its first zero.
inline size_t om_length(const std::u16string& text) { return std::min(text.find(u'\0'), text.size()); }

inline Kesh::UString from_om_text(const std::u16string& text) { return Kesh::UString(text); }

// A server string from ASCII or UTF-8 bytes.
inline Kesh::UString utext(const std::string& bytes) { return Kesh::UString(Kesh::Utf8String(bytes)); }

}  // namespace ZrRpc

#endif

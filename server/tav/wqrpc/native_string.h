// Texts between the core library's strings and the server code page (the stand-in's native character set,
// UTF-8 unless set otherwise), for the version-control library calls that take and give zero-terminated
// texts.
//
// A NativeString is made for one library call and dropped right after it. It holds the converted text, or
// null for the empty text. A text the server code page cannot hold, or one holding U+0000, fails the request
// with the character-encoding exception (reason 8, framework message 14, naming the whole text). The reverse
// direction never fails: a library text that does not convert arrives as the empty text.
#ifndef WQRPC_NATIVE_STRING_H
#define WQRPC_NATIVE_STRING_H

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class NativeString {
 public:
  explicit NativeString(const Kesh::UString& text);
  // Any value with a text accessor (the tag, region and name records of a target): its text, converted.
  template <typename T, typename = decltype(std::declval<const T&>().text())>
  explicit NativeString(const T& value) : NativeString(Kesh::UString(value.text())) {}
  ~NativeString();
  NativeString(const NativeString&) = delete;
  NativeString& operator=(const NativeString&) = delete;

  // The zero-terminated text in the server code page, or null for the empty text.
  const char* get() const { return text_; }
  operator const char*() const { return text_; }

 private:
  char* text_ = nullptr;
};

// A zero-terminated text in the server code page as a string; the empty string when it does not convert.
Kesh::UString ustring_from_native(const char* text);

}  // namespace WqRpc

#endif

#include "server/tav/wqrpc/native_string.h"

#include "platform/vcstore/base/i18n.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"

#include <cstring>

namespace WqRpc {

NativeString::NativeString(const Kesh::UString& text) {
  if (text.empty()) return;
  size_t length = 0;
  char* converted = i18n_iconv_easy(i18n_charset_open_special(I18N_CHARSET_UTF16),
                                    reinterpret_cast<const char*>(text.c_str()), size_t{text.length()} * 2,
                                    i18n_charset_open_special(I18N_CHARSET_NATIVE), 0, &length);
  // A text holding U+0000 is refused as well, wherever it lies, with the same exception: the library would
  // read the text as cut there (as empty, where it leads).
  if (converted == nullptr || std::memchr(converted, 0, length) != nullptr || converted[0] == '\0') {
    i18n_iconv_free(converted);
    throw TavRpc::CharacterEncodingErrorException(text);
  }
  text_ = converted;
}

NativeString::~NativeString() { i18n_iconv_free(text_); }

Kesh::UString ustring_from_native(const char* text) {
  if (text == nullptr || text[0] == '\0') return Kesh::UString();
  size_t length = 0;
  char* converted = i18n_iconv_easy(i18n_charset_open_special(I18N_CHARSET_NATIVE), text, std::strlen(text),
                                    i18n_charset_open_special(I18N_CHARSET_UTF16), 0, &length);
  if (converted == nullptr) return Kesh::UString();
  Kesh::UString result;
  if (length >= 2)
    result.assign(reinterpret_cast<const UChar*>(converted), static_cast<unsigned int>(length / 2));
  i18n_iconv_free(converted);
  return result;
}

}  // namespace WqRpc

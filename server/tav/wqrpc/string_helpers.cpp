/*
 * Splits and trims text by lending C routines a writable, zero-terminated copy of it, and swaps
 * single characters in a copied string.
 */
#include "server/tav/wqrpc/string_helpers.h"

#include "platform/vcstore/base/strutl.h"

#include <algorithm>

namespace WqRpc {

void tokenize_to_list(std::vector<std::string>& list, const std::string& text, const char* separators) {
  list.clear();
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  // A null first argument makes the tokenizer go on in the first call's buffer, so `copy` must
  // outlive the loop.
  for (char* token = strutl_tokenize(copy.data(), separators); token != nullptr;
       token = strutl_tokenize(nullptr, separators)) {
    list.push_back(token);
  }
}

std::string strip_whitespace(const std::string& text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  return strutl_strip_whitespace(copy.data(), 1, 1);
}

std::string replace_char(const std::string& text, char from, char to) {
  std::string result = text;
  std::replace(result.begin(), result.end(), from, to);
  return result;
}

}  // namespace WqRpc

// Small text helpers of the listings, each working on its own copy of its input.
#ifndef WQRPC_STRING_HELPERS_H
#define WQRPC_STRING_HELPERS_H

#include <string>
#include <vector>

namespace WqRpc {

// The tokens the libraries' tokenizer gives for the text and the separator characters, in order: runs of
// separators split, a part in double quotes belongs to its token (quotes removed), no empty tokens.
void tokenize_to_list(std::vector<std::string>& list, const std::string& text, const char* separators);
// The text without white space at either end.
std::string strip_whitespace(const std::string& text);
// The text with every `from` replaced by `to`.
std::string replace_char(const std::string& text, char from, char to);

}  // namespace WqRpc

#endif

// The UTF-8 bytes of a string, for traces and other narrow outputs.
#ifndef ZRRPC_USTRING_TEXT_H
#define ZRRPC_USTRING_TEXT_H

#include <string>

#include "lib/pellutil/ustring.h"

namespace ZrRpc {

inline std::string utf8_text(const Kesh::UString& text) { return text.utf8_str().std_str(); }

}  // namespace ZrRpc

#endif

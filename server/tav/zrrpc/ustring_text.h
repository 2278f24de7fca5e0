// The UTF-8 bytes of a string, for traces and other narrow outputs (the helper both servers share).
#ifndef ZRRPC_USTRING_TEXT_H
#define ZRRPC_USTRING_TEXT_H

#include "server/tav/common/text_xdr.h"

namespace ZrRpc {

using TavCommon::utf8_text;

}  // namespace ZrRpc

#endif

// The message catalogue "zrrpc 164" of the change-request server.
//
// Entry 0 names the catalogue and its count; entries 1 to 164 are the messages, each starting with its
// identifier. Code addresses an entry by its index, never by the message number in its text: the numbers skip
// and two of them are out of order.
#ifndef ZRRPC_ZRRPC_CATALOGUE_H
#define ZRRPC_ZRRPC_CATALOGUE_H

namespace ZrRpc {

constexpr int zrrpc_catalogue_count = 164;

extern const char* const zrrpc_catalogue[zrrpc_catalogue_count + 1];

// Indexes of the entries that the server core raises itself.
enum ZrRpcMessage {
  MSG_EXPECTED_OBJECT = 44,  // "TXLSV0748E expected '%s' object in dynamic_cast"
  MSG_INTERNAL_ERROR = 65,   // "TXLSV0769E Internal Error: %s"
  MSG_INCOMPATIBLE_VALUE_TYPE = 158,
  MSG_PLAIN_TEXT = 159,  // "TXLSV1093E %s"
  MSG_NOT_FOUND = 160,   // "TXLSV1094E Not-found error: %s"
  MSG_CHARACTER_ENCODING = 162,
};

}  // namespace ZrRpc

#endif

// The message catalogue "tavrpc 14" of the RPC server framework.
//
// Entry 0 names the catalogue and its count; entries 1 to 14 are the messages, each starting with its
// identifier. Code addresses an entry by its index.
#ifndef TAVRPC_TAVRPC_CATALOGUE_H
#define TAVRPC_TAVRPC_CATALOGUE_H

namespace TavRpc {

constexpr int tavrpc_catalogue_count = 14;

extern const char* const tavrpc_catalogue[tavrpc_catalogue_count + 1];

// Indexes of the entries the framework raises.
enum TavRpcMessage {
  MSG_ATOMIC_MULTIPLE_PUT = 1,   // "TXLSV0813E Cannot do atomic setting of multiple properties."
  MSG_INTERNAL_ERROR = 2,        // "TXLSV0814E Internal error: %s"
  MSG_INCOMPATIBLE_VALUE = 3,    // "TXLSV0815E Incompatible value type: expected: %s"
  MSG_IMPLEMENTATION_ERROR = 4,  // "TXLSV0816E %s"
  MSG_NOT_FOUND = 5,             // "TXLSV0817E Not-found error: %s"
  MSG_VALUE_MARSHALLING = 6,     // "TXLSV0818E Property value marshalling error: %s"
  MSG_INTERACTION_REQUEST = 7,   // "TXLSV0870E %s\n%s"
  MSG_IREQ_NO_IDENTIFIER = 8,    // "TXLSV0871E Unable to initialize interaction request handler ..."
  MSG_IREQ_IN_PROGRESS = 9,      // "TXLSV0880E Communications suspended; ..."
  MSG_IREQ_SEND_FAILED = 10,     // "TXLSV0881E Communications error occurred when sending ..."
  MSG_IREQ_SUSPEND_FAILED = 11,  // "TXLSV0882E Communications error or timeout occurred ..."
  MSG_IREQ_INHIBITED = 12,       // "TXLSV0883E Interaction request occurred while requests are inhibited ..."
  MSG_GVT_TEST = 13,             // not used
  MSG_CHARACTER_ENCODING = 14,   // "TXLSV0961E One or more characters in the string '%s' ..."
};

}  // namespace TavRpc

#endif

// The message catalogue "wqrpc 105" of the version-control server.
//
// Entry 0 names the catalogue and its count; entries 1 to 105 are the messages, each starting with its
// identifier, addressed by index. The entries the program raises hold their texts; the others are never
// raised, stay null and would format as "Could not locate Catalog File".
#ifndef WQRPC_WQRPC_CATALOGUE_H
#define WQRPC_WQRPC_CATALOGUE_H

namespace WqRpc {

constexpr int wqrpc_catalogue_count = 105;

extern const char* const wqrpc_catalogue[wqrpc_catalogue_count + 1];

// Indexes of the entries the program raises.
enum WqRpcMessage {
  MSG_LOGIN_FAILED = 3,          // "TXLSV0585E Attempted login failed: %s"
  MSG_EXPECTED_OBJECT = 38,      // "TXLSV0620E Expected '%s' object in dynamic_cast"
  MSG_RELOGIN_DISALLOWED = 60,   // "TXLSV0642E Attempted re-login disallowed. ..."
  MSG_FAILURE = 73,              // "TXLSV0841E '%s'": every failure text of a library call
  MSG_TMPDIR_NOT_WRITABLE = 97,  // "TXLSV0958E TMPDIR '%s' does not exist or is not writeable by this user."
};

}  // namespace WqRpc

#endif

// The message catalogue "wqrpc 105" of the version-control server.
//
// Entry 0 names the catalogue and its count; entries 1 to 105 are the messages, each starting with its
// identifier, addressed by index. An entry joins the table with the code that raises it; an entry not yet in
// the table is null and formats as "Could not locate Catalog File".
#ifndef WQRPC_WQRPC_CATALOGUE_H
#define WQRPC_WQRPC_CATALOGUE_H

namespace WqRpc {

constexpr int wqrpc_catalogue_count = 105;

extern const char* const wqrpc_catalogue[wqrpc_catalogue_count + 1];

// Indexes of the entries the program raises.
enum WqRpcMessage {
  MSG_EXPECTED_OBJECT = 38,  // "TXLSV0620E Expected '%s' object in dynamic_cast"
};

}  // namespace WqRpc

#endif

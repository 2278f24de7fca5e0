// Transport selection: the built-in netconfig table, NETPATH walks and walks by network type.
#ifndef TAVRPCSVC_NETCONFIG_H
#define TAVRPCSVC_NETCONFIG_H

struct netconfig {
  const char *nc_netid;
  unsigned long nc_semantics;  // 1 datagram, 2 connection, 3 ordered connection, 4 raw
  unsigned long nc_flag;       // NC_VISIBLE
  const char *nc_protofmly;    // "inet", "inet6"
  const char *nc_proto;        // "tcp", "udp"
  const char *nc_device;
  unsigned long nc_nlookups;
  const char *const *nc_lookups;
};

constexpr unsigned long NC_VISIBLE = 1;

// Semantics of a transport (xp_type) and of a netconfig entry.
constexpr int NC_TPI_CLTS = 1;
constexpr int NC_TPI_COTS = 2;
constexpr int NC_TPI_COTS_ORD = 3;
constexpr int NC_TPI_RAW = 4;

// Network types.
enum ks_nettype : int {
  _RPC_NONE = 0,
  _RPC_NETPATH = 1,
  _RPC_VISIBLE = 2,
  _RPC_CIRCUIT_V = 3,
  _RPC_DATAGRAM_V = 4,
  _RPC_CIRCUIT_N = 5,
  _RPC_DATAGRAM_N = 6,
  _RPC_TCP = 7,
  _RPC_UDP = 8,
};

// The table entry of a netid, or null. Entries are constant and live as long as the process.
const netconfig *ks_getnetconfigent(const char *netid);

// Iterates the whole table.
void *ks_setnetconfig();
const netconfig *ks_getnetconfig(void *handle);
int ks_endnetconfig(void *handle);

// Walks the netids named in NETPATH (read when the walk starts), or the visible entries when it is unset.
// Null after "rpc: failed to open /etc/netconfig" when the walk cannot be made.
void *ks_setnetpath();
const netconfig *ks_getnetpath(void *handle);
int ks_endnetpath(void *handle);

// The network type of a name (case-insensitive; null or empty is "netpath"); _RPC_NONE for no type.
int ks_nettype(const char *name);
// Walks the entries of a network type; null for a name that is no type.
void *ks_rpc_setconf(const char *nettype);
const netconfig *ks_rpc_getconf(void *handle);
void ks_rpc_endconf(void *handle);

// The "udp" or "tcp" entry the older creation functions use (the last IPv4 entry of that protocol).
const netconfig *ks_rpc_getconfip(const char *nettype);

#endif  // TAVRPCSVC_NETCONFIG_H

/*
 * Selects transports from a constant table, in table order or in the order NETPATH names them. A
 * walk is a heap object handed out as an untyped pointer: start it, get entries until null, then
 * end it. Handles are cast without a check, so each must go back to the functions of the family
 * that made it. Walks by network type wrap one of the two simpler walks and filter what it yields.
 */
#include "lib/tavrpcsvc/netconfig.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lib/tavrpcsvc/svc/svc_log.h"

namespace {

// Row order is what callers see: walks offer IPv6 before IPv4. The netid is unique, while the
// protocol is not: "tcp6" and "tcp" both have protocol "tcp".
const netconfig kTable[] = {
    {"udp6", 1, 0, "inet6", "udp", "-", 0, nullptr},
    {"tcp6", 3, 0, "inet6", "tcp", "-", 0, nullptr},
    {"udp", 1, 0, "inet", "udp", "-", 0, nullptr},
    {"tcp", 3, 0, "inet", "tcp", "-", 0, nullptr},
};
constexpr unsigned kTableSize = sizeof kTable / sizeof kTable[0];

struct TableWalk {
  unsigned next;
};

struct NetpathWalk {
  bool have_netpath;
  std::string text;  // the rest of NETPATH still to walk
  unsigned next;     // next visible entry when NETPATH is unset
};

struct TypeWalk {
  int type;
  void *walk;  // NetpathWalk for the NETPATH types, else TableWalk
};

// Takes the next name from a NETPATH text: a backslash before a colon keeps the colon, a doubled backslash
// stands for one backslash, any other single backslash is dropped.
std::string next_name(std::string &rest) {
  std::string name;
  size_t i = 0;
  for (; i < rest.size(); i++) {
    char c = rest[i];
    // For the text a\:b:c this yields the name "a:b" and leaves "c". A backslash at the very end
    // has no successor and is dropped by the next branch.
    if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == ':' || rest[i + 1] == '\\')) {
      name += rest[++i];
    } else if (c == '\\') {
      continue;
    } else if (c == ':') {
      break;
    } else {
      name += c;
    }
  }
  // Removes the colon along with the name, so each call shortens a non-empty text; the loop in
  // ks_getnetpath relies on that to end.
  rest.erase(0, i < rest.size() ? i + 1 : i);
  return name;
}

bool is_inet(const netconfig *nc) {
  return std::strcmp(nc->nc_protofmly, "inet") == 0 || std::strcmp(nc->nc_protofmly, "inet6") == 0;
}

// The _V types demand the visible flag, while the _N types ignore it because NETPATH already made
// the choice. The tcp and udp types ignore it as well.
bool type_accepts(int type, const netconfig *nc) {
  bool visible = (nc->nc_flag & NC_VISIBLE) != 0;
  bool circuit = nc->nc_semantics == 2 || nc->nc_semantics == 3;
  bool datagram = nc->nc_semantics == 1;
  switch (type) {
    case _RPC_NETPATH: return true;
    case _RPC_VISIBLE: return visible;
    case _RPC_CIRCUIT_V: return visible && circuit;
    case _RPC_DATAGRAM_V: return visible && datagram;
    case _RPC_CIRCUIT_N: return circuit;
    case _RPC_DATAGRAM_N: return datagram;
    case _RPC_TCP: return circuit && is_inet(nc) && std::strcmp(nc->nc_proto, "tcp") == 0;
    case _RPC_UDP: return datagram && is_inet(nc) && std::strcmp(nc->nc_proto, "udp") == 0;
  }
  return false;
}

// Per thread, found on first use: the last IPv4 entries of the two protocols.
struct DefaultEntries {
  bool found = false;
  const netconfig *tcp = nullptr;
  const netconfig *udp = nullptr;
};
thread_local DefaultEntries t_defaults;

}  // namespace

const netconfig *ks_getnetconfigent(const char *netid) {
  if (!netid) return nullptr;
  for (const netconfig &nc : kTable)
    if (std::strcmp(nc.nc_netid, netid) == 0) return &nc;
  return nullptr;
}

void *ks_setnetconfig() { return new (std::nothrow) TableWalk{0}; }

const netconfig *ks_getnetconfig(void *handle) {
  TableWalk *w = static_cast<TableWalk *>(handle);
  if (!w || w->next >= kTableSize) return nullptr;
  return &kTable[w->next++];
}

int ks_endnetconfig(void *handle) {
  // Deleting null does nothing, so ending a walk that failed to start is harmless.
  delete static_cast<TableWalk *>(handle);
  return 0;
}

void *ks_setnetpath() {
  NetpathWalk *w = new (std::nothrow) NetpathWalk;
  if (!w) {
    ks_svc_log("rpc: failed to open /etc/netconfig");
    return nullptr;
  }
  const char *np = std::getenv("NETPATH");
  // Set but empty differs from unset: an empty NETPATH yields no entries, an unset one yields the
  // visible entries.
  w->have_netpath = np != nullptr;
  if (np) w->text = np;
  w->next = 0;
  return w;
}

const netconfig *ks_getnetpath(void *handle) {
  NetpathWalk *w = static_cast<NetpathWalk *>(handle);
  if (!w) return nullptr;
  if (!w->have_netpath) {
    while (w->next < kTableSize) {
      // The position moves on before the test, so the next call resumes after the entry returned
      // here.
      const netconfig *nc = &kTable[w->next++];
      if (nc->nc_flag & NC_VISIBLE) return nc;
    }
    return nullptr;
  }
  // Unknown and empty names are skipped, and repeats are kept: "tcp:bogus:tcp" yields the tcp
  // entry twice and then null.
  while (!w->text.empty()) {
    std::string name = next_name(w->text);
    if (const netconfig *nc = ks_getnetconfigent(name.c_str())) return nc;
  }
  return nullptr;
}

int ks_endnetpath(void *handle) {
  delete static_cast<NetpathWalk *>(handle);
  return 0;
}

int ks_nettype(const char *name) {
  if (!name || !*name) return _RPC_NETPATH;
  static const struct {
    const char *name;
    int type;
  } kTypes[] = {
      {"netpath", _RPC_NETPATH},
      {"visible", _RPC_VISIBLE},
      {"circuit_v", _RPC_CIRCUIT_V},
      {"datagram_v", _RPC_DATAGRAM_V},
      {"circuit_n", _RPC_CIRCUIT_N},
      {"datagram_n", _RPC_DATAGRAM_N},
      {"tcp", _RPC_TCP},
      {"udp", _RPC_UDP},
  };
  for (const auto &t : kTypes)
    if (strcasecmp(name, t.name) == 0) return t.type;
  return _RPC_NONE;
}

void *ks_rpc_setconf(const char *nettype) {
  int type = ks_nettype(nettype);
  if (type == _RPC_NONE) return nullptr;
  TypeWalk *tw = new (std::nothrow) TypeWalk{type, nullptr};
  if (!tw) return nullptr;
  // ks_rpc_getconf and ks_rpc_endconf repeat this choice of types. All three must agree, or the
  // inner walk would be cast to the wrong struct.
  if (type == _RPC_NETPATH || type == _RPC_CIRCUIT_N || type == _RPC_DATAGRAM_N)
    tw->walk = ks_setnetpath();
  else
    tw->walk = ks_setnetconfig();
  // Frees the wrapper when the inner walk could not be made, so a non-null handle always holds a
  // usable walk.
  if (!tw->walk) {
    delete tw;
    return nullptr;
  }
  return tw;
}

const netconfig *ks_rpc_getconf(void *handle) {
  TypeWalk *tw = static_cast<TypeWalk *>(handle);
  if (!tw) return nullptr;
  bool netpath = tw->type == _RPC_NETPATH || tw->type == _RPC_CIRCUIT_N || tw->type == _RPC_DATAGRAM_N;
  for (;;) {
    const netconfig *nc = netpath ? ks_getnetpath(tw->walk) : ks_getnetconfig(tw->walk);
    if (!nc) return nullptr;
    // Drops raw transports for every type; _RPC_NETPATH needs this because type_accepts lets
    // anything through for it.
    if (nc->nc_semantics < 1 || nc->nc_semantics > 3) continue;
    if (type_accepts(tw->type, nc)) return nc;
  }
}

void ks_rpc_endconf(void *handle) {
  TypeWalk *tw = static_cast<TypeWalk *>(handle);
  if (!tw) return;
  bool netpath = tw->type == _RPC_NETPATH || tw->type == _RPC_CIRCUIT_N || tw->type == _RPC_DATAGRAM_N;
  // The inner walk goes first, since the wrapper holds the only pointer to it.
  if (netpath)
    ks_endnetpath(tw->walk);
  else
    ks_endnetconfig(tw->walk);
  delete tw;
}

const netconfig *ks_rpc_getconfip(const char *nettype) {
  if (!t_defaults.found) {
    // There is no early exit, so a later match replaces an earlier one and the last IPv4 row of
    // each protocol wins. The IPv6 rows share the protocol names and are ruled out by family.
    for (const netconfig &nc : kTable) {
      if (std::strcmp(nc.nc_protofmly, "inet") != 0) continue;
      if (std::strcmp(nc.nc_proto, "tcp") == 0) t_defaults.tcp = &nc;
      if (std::strcmp(nc.nc_proto, "udp") == 0) t_defaults.udp = &nc;
    }
    t_defaults.found = true;
  }
  if (!nettype) return nullptr;
  // Unlike ks_nettype, this comparison is case-sensitive: "UDP" gives null.
  if (std::strcmp(nettype, "udp") == 0) return t_defaults.udp;
  if (std::strcmp(nettype, "tcp") == 0) return t_defaults.tcp;
  return nullptr;
}

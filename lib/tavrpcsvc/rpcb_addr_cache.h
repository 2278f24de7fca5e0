// The binder client's cache of binder addresses by host and netid.
#ifndef TAVRPCSVC_RPCB_ADDR_CACHE_H
#define TAVRPCSVC_RPCB_ADDR_CACHE_H

#include <string>
#include <vector>

#include "lib/pellutil/thr.h"

// At most six entries, newest first; adding to a full cache replaces the oldest. Readers share the lock.
class RpcbAddrCache {
 public:
  static constexpr size_t kCapacity = 6;

  struct Entry {
    std::string host;
    std::string netid;
    std::vector<char> address;  // the binder's socket address
    std::string uaddr;          // the same as a universal address
  };

  // A copy of the entry of (host, netid); false when there is none.
  bool find(const std::string &host, const std::string &netid, Entry *out);
  void add(Entry entry);
  void remove(const std::string &host, const std::string &netid);
  // The (host, netid) pairs held, newest first.
  std::vector<std::pair<std::string, std::string>> keys();

 private:
  thr_rwlock_t lock_{};
  std::vector<Entry> entries_;  // newest first
};

#endif  // TAVRPCSVC_RPCB_ADDR_CACHE_H

/*
 * Keeps binder addresses in a small vector searched from the front, with lookups under the shared
 * lock and changes under the exclusive one. Results are copied out, so callers hold nothing that a
 * later change could invalidate.
 */
#include "lib/tavrpcsvc/rpcb_addr_cache.h"

#include <utility>

// A hit does not move the entry, so age counts from the last add and not from the last use.
bool RpcbAddrCache::find(const std::string &host, const std::string &netid, Entry *out) {
  thr_rwlock_rdlock(&lock_);
  bool found = false;
  for (const Entry &e : entries_) {
    if (e.host == host && e.netid == netid) {
      *out = e;
      found = true;
      break;
    }
  }
  thr_rwlock_unlock(&lock_);
  return found;
}

void RpcbAddrCache::add(Entry entry) {
  thr_rwlock_wrlock(&lock_);
  // Two threads may resolve the same pair at once; the later one replaces the earlier entry.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->host == entry.host && it->netid == entry.netid) {
      entries_.erase(it);
      break;
    }
  }
  // Runs after the duplicate is gone, so replacing a held pair in a full cache goes from 6 to 5 to
  // 6 and evicts nobody.
  if (entries_.size() >= kCapacity) entries_.pop_back();
  entries_.insert(entries_.begin(), std::move(entry));
  thr_rwlock_unlock(&lock_);
}

void RpcbAddrCache::remove(const std::string &host, const std::string &netid) {
  thr_rwlock_wrlock(&lock_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->host == host && it->netid == netid) {
      entries_.erase(it);
      break;
    }
  }
  thr_rwlock_unlock(&lock_);
}

std::vector<std::pair<std::string, std::string>> RpcbAddrCache::keys() {
  thr_rwlock_rdlock(&lock_);
  std::vector<std::pair<std::string, std::string>> out;
  for (const Entry &e : entries_) out.emplace_back(e.host, e.netid);
  thr_rwlock_unlock(&lock_);
  return out;
}

#include "server/tav/zrrpc/calls/refused_logins.h"

#include "server/tav/zrrpc/ustring_text.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ZrRpc {

namespace {

// The senders by their last refusal, the latest first, with an index by sender. Under the mutex.
struct KnownSenders {
  std::mutex mutex;
  std::list<std::string> by_refusal;
  std::unordered_map<std::string, std::list<std::string>::iterator> index;
};

// Never destroyed: workers may still note logins as the process ends.
KnownSenders& known() {
  static KnownSenders& senders = *new KnownSenders;
  return senders;
}

// The peer's address bytes after its family (none for a transport without an internet peer), then the login
// name's UTF-8 bytes: the address has one length per family, so no two senders share the text.
std::string sender_of(const SVCXPRT* transport, const Kesh::UString& user) {
  std::string sender;
  const netbuf& peer = transport->xp_rtaddr;
  if (peer.buf != nullptr && peer.len >= sizeof(sa_family_t)) {
    const sockaddr* address = static_cast<const sockaddr*>(peer.buf);
    const char* bytes = nullptr;
    size_t length = 0;
    if (address->sa_family == AF_INET && peer.len >= sizeof(sockaddr_in)) {
      bytes = reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
      length = sizeof(in_addr);
    } else if (address->sa_family == AF_INET6 && peer.len >= sizeof(sockaddr_in6)) {
      bytes = reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
      length = sizeof(in6_addr);
    }
    sender.push_back(static_cast<char>(address->sa_family));
    if (bytes != nullptr) sender.append(bytes, length);
  }
  return sender + utf8_text(user);
}

// The sender as the low line names it; two senders that share the number only share their turns.
uint64_t sender_number(const std::string& sender) { return std::hash<std::string>()(sender); }

bool is_known(const std::string& sender) {
  KnownSenders& senders = known();
  std::lock_guard<std::mutex> hold(senders.mutex);
  return senders.index.count(sender) != 0;
}

}  // namespace

bool defer_login_of_known_sender(SVCXPRT* transport, const Kesh::UString& user) {
  if (transport->low_priority != KS_PRIORITY_NORMAL) return false;
  const std::string sender = sender_of(transport, user);
  return is_known(sender) && ks_svc_defer_call(transport, sender_number(sender));
}

void note_login_outcome(SVCXPRT* transport, const Kesh::UString& user, bool refused) {
  const std::string sender = sender_of(transport, user);
  ks_svc_set_low_priority(transport, refused, sender_number(sender));
  KnownSenders& senders = known();
  std::lock_guard<std::mutex> hold(senders.mutex);
  auto found = senders.index.find(sender);
  if (found != senders.index.end()) {
    senders.by_refusal.erase(found->second);
    senders.index.erase(found);
  }
  if (!refused) return;
  if (senders.index.size() >= MOST_REFUSED_SENDERS) {
    senders.index.erase(senders.by_refusal.back());
    senders.by_refusal.pop_back();
  }
  senders.by_refusal.push_front(sender);
  senders.index.emplace(sender, senders.by_refusal.begin());
}

}  // namespace ZrRpc

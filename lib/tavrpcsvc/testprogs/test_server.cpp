// A small server on the runtime, started by the tests and the benchmark as a launcher starts the real
// servers: it binds an IPv6 and an IPv4 listening socket to one port, registers a test program on both,
// writes "port=%u;pid=%d;" on standard output and runs the service loop.
//
// Options: -threaded (worker pool), -workers N, -maxrec N (largest record; non-blocking connections),
// -clean_up P,S (the clean-up's period and stall limit in milliseconds), -port N, -run_twice
// (call the loop a second time after it returns), -udp (serve the program over UDP on the same port as well),
// -binder PROG (also register PROG version 1 with the same procedures on every transport through the binder
// of this host, add "binder=<registrations made>;" to the handshake line and withdraw them when the loop
// ends).
//
// Program 0x20031855, versions 1 and 2. Procedures:
//   0 null; 1 echo a string; 2 echo an array of ints (at most 1024); 3 sleep the given milliseconds and
//   answer the number of calls of all connections running at that moment; 4 answer and stop the loop
//   (ks_svc_exit); 5 answer with a result that fails to encode half-way, then try a system-error reply as a
//   careless dispatcher would; 6 answer with the given number of opaque bytes; 7 answer the largest number
//   of calls seen running at once and the number of times one connection was served by two threads at once;
//   8 streamed reply: the count n, then n ints (i * 3) encoded straight into the stream, then the word
//   0x454e4421 at finish (n at most 1 << 20);
//   9 suspend: answers the resume key, suspends, and answers the resuming call with "resumed " and the
//   text it was called with ("slow": fetched only once procedure 15 has released it); 10 resume with the key
//   given (answers the result code only when it failed); 11 resume operation with the given op and key on
//   this transport, answering its result code; 12 set the resume time-out, answering the time-out in force;
//   13 answer the last suspend's result code; 14 fetch with the key given: 1 when its suspended operation
//   holds a resuming transport, 0 when not yet, the negated result code when the fetch fails; 15 release
//   "slow" operations; 16 answer with a result whose encoder throws half-way; 17 streamed reply of the given
//   number of ints whose encoding then throws. The dispatcher catches what 16 and 17 throw and tries a
//   system-error reply, as a server that abandons the call and serves on does. 18 a login of a sender:
//   arguments milliseconds, sender and refused (ints); the call of a sender refused before, on a connection
//   not marked low priority, is put back for the sender's turn (ks_svc_defer_call); else it sleeps the
//   milliseconds (the password check), then a refusal marks the connection low priority and the sender
//   refused, an acceptance takes both off. Answers the number of such calls served before it and the number
//   of calls of refused senders running at that moment.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/svc/svc_dg.h"
#include "lib/tavrpcsvc/svc/svc_generic.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/svc/svc_resume.h"
#include "lib/tavrpcsvc/svc/svc_run.h"
#include "lib/tavrpcsvc/svc/svc_stream.h"
#include "lib/tavrpcsvc/testprogs/loopback_socket.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace {

constexpr uint32_t kProgram = 0x20031855;

std::atomic<int> g_active{0};
std::atomic<int> g_max_active{0};
std::atomic<int> g_overlaps{0};
std::atomic<bool> g_slow_released{false};
// Workers may still be finishing a call when main returns, so what they touch is never destroyed.
std::mutex &g_in_service_lock = *new std::mutex;
std::set<SVCXPRT *> &g_in_service = *new std::set<SVCXPRT *>;

struct IntArray {
  unsigned len;
  int *values;
};

bool_t xdr_int_array(XDR *xdrs, IntArray *a) {
  return xdr_array(xdrs, reinterpret_cast<char **>(&a->values), &a->len, 1024, sizeof(int),
                   ks_xdrproc(xdr_int));
}

struct Stats {
  int max_active;
  int overlaps;
};

bool_t xdr_stats(XDR *xdrs, Stats *s) { return xdr_int(xdrs, &s->max_active) && xdr_int(xdrs, &s->overlaps); }

struct Login {
  int ms;
  int sender;
  int refused;
};

bool_t xdr_login(XDR *xdrs, Login *l) {
  return xdr_int(xdrs, &l->ms) && xdr_int(xdrs, &l->sender) && xdr_int(xdrs, &l->refused);
}

struct LoginServed {
  int served_before;
  int refused_running;
};

bool_t xdr_login_served(XDR *xdrs, LoginServed *s) {
  return xdr_int(xdrs, &s->served_before) && xdr_int(xdrs, &s->refused_running);
}

// The senders of procedure 18 refused last time, the calls of it served and those of refused senders running.
std::mutex &g_senders_lock = *new std::mutex;
std::set<int> &g_refused_senders = *new std::set<int>;
std::atomic<int> g_logins_served{0};
std::atomic<int> g_refused_running{0};

bool sender_refused(int sender) {
  std::lock_guard<std::mutex> lock(g_senders_lock);
  return g_refused_senders.count(sender) != 0;
}

void login_call(SVCXPRT *xprt) {
  Login l{0, 0, 0};
  if (!svc_getargs(xprt, ks_xdrproc(xdr_login), &l) || l.ms < 0 || l.ms > 60000) {
    ks_svcerr_decode(xprt);
    return;
  }
  const bool known = sender_refused(l.sender);
  if (known && ks_svc_defer_call(xprt, static_cast<uint64_t>(l.sender))) return;
  if (known) ++g_refused_running;
  std::this_thread::sleep_for(std::chrono::milliseconds(l.ms));
  LoginServed answer{g_logins_served++, g_refused_running.load()};
  if (known) --g_refused_running;
  ks_svc_set_low_priority(xprt, l.refused != 0, static_cast<uint64_t>(l.sender));
  {
    std::lock_guard<std::mutex> lock(g_senders_lock);
    if (l.refused)
      g_refused_senders.insert(l.sender);
    else
      g_refused_senders.erase(l.sender);
  }
  ks_svc_sendreply(xprt, ks_xdrproc(xdr_login_served), &answer);
}

// Writes two words, then fails, as a result object that hits an error while it encodes.
bool_t xdr_failing_result(XDR *xdrs, void *) {
  int a = 1, b = 2;
  return xdr_int(xdrs, &a) && xdr_int(xdrs, &b) && 0;
}

// Writes two words, then throws, as a result object whose encoder hits an exception.
bool_t xdr_throwing_result(XDR *xdrs, void *) {
  int a = 1, b = 2;
  if (!xdr_int(xdrs, &a) || !xdr_int(xdrs, &b)) return 0;
  throw std::runtime_error("the result cannot be encoded");
}

struct Blob {
  unsigned len;
  char *bytes;
};

bool_t xdr_blob(XDR *xdrs, Blob *b) { return xdr_bytes(xdrs, &b->bytes, &b->len, ~0u); }

std::atomic<int> g_last_suspend{-1};

struct ResumeArgs {
  int op;
  char *key;
};

bool_t xdr_resume_args(XDR *xdrs, ResumeArgs *a) {
  return xdr_int(xdrs, &a->op) && xdr_string(xdrs, &a->key, KS_RESUME_KEY_SIZE);
}

void streamed_reply(SVCXPRT *xprt) {
  int n = 0;
  if (!svc_getargs(xprt, ks_xdrproc(xdr_int), &n) || n < 0 || n > (1 << 20)) {
    ks_svcerr_decode(xprt);
    return;
  }
  if (!ks_svc_sendreply_start(xprt, ks_xdrproc(xdr_int), &n)) return;
  XDR *xdrs = ks_svc_sendreply_get_xdrs(xprt);
  for (int i = 0; xdrs && i < n; i++) {
    int v = i * 3;
    if (!xdr_int(xdrs, &v)) break;
  }
  int end = 0x454e4421;
  ks_svc_sendreply_finish(xprt, ks_xdrproc(xdr_int), &end);
}

void streamed_reply_that_throws(SVCXPRT *xprt) {
  int n = 0;
  if (!svc_getargs(xprt, ks_xdrproc(xdr_int), &n) || n < 0 || n > (1 << 20)) {
    ks_svcerr_decode(xprt);
    return;
  }
  if (!ks_svc_sendreply_start(xprt, ks_xdrproc(xdr_int), &n)) return;
  XDR *xdrs = ks_svc_sendreply_get_xdrs(xprt);
  for (int i = 0; xdrs && i < n; i++) {
    int v = i * 3;
    if (!xdr_int(xdrs, &v)) break;
  }
  throw std::runtime_error("the rest of the reply cannot be encoded");
}

// Answers the key, suspends, and answers the rest on the transport of the resuming call.
void suspending_call(SVCXPRT *xprt) {
  char *text = nullptr;
  if (!svc_getargs(xprt, ks_xdrproc(xdr_wrapstring), &text)) {
    svc_freeargs(xprt, ks_xdrproc(xdr_wrapstring), &text);
    ks_svcerr_decode(xprt);
    return;
  }
  std::string rest = std::string("resumed ") + text;
  svc_freeargs(xprt, ks_xdrproc(xdr_wrapstring), &text);
  char key[KS_RESUME_KEY_SIZE];
  if (!ks_svc_resume_get_key(xprt, key)) {
    ks_svcerr_systemerr(xprt);
    return;
  }
  char *keyp = key;
  ks_svc_sendreply(xprt, ks_xdrproc(xdr_wrapstring), &keyp);
  SVCXPRT *answer_on = xprt;
  int rc = ks_svc_resume_operation(KS_RESUME_SUSPEND, key, &answer_on);
  g_last_suspend = rc;
  if (rc != KS_RESUME_OK) return;
  // A "slow" operation stays resumed but unanswered until the test releases it (at most 30 s), so the test
  // can look at it in that state however loaded the machine is.
  if (rest == "resumed slow")
    for (int i = 0; i < 3000 && !g_slow_released; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Threaded mode returns at once; the resuming call's transport shows up in the suspended record.
  for (int i = 0; i < 3000; i++) {
    answer_on = nullptr;
    if (ks_svc_resume_operation(KS_RESUME_FETCH, key, &answer_on) != KS_RESUME_OK) return;
    if (answer_on) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!answer_on) return;
  char *restp = const_cast<char *>(rest.c_str());
  ks_svc_sendreply(answer_on, ks_xdrproc(xdr_wrapstring), &restp);
}

void resume_operation(SVCXPRT *xprt, bool resume_only) {
  ResumeArgs a{KS_RESUME_RESUME, nullptr};
  bool ok = resume_only ? svc_getargs(xprt, ks_xdrproc(xdr_wrapstring), &a.key)
                        : svc_getargs(xprt, ks_xdrproc(xdr_resume_args), &a);
  ok = ok && a.key;
  int op = a.op;
  std::string key = ok ? a.key : "";
  // Freed through the transport's stream, so before the resumption: once resumed, the transport is the
  // suspended operation's, which may be answering on it already.
  svc_freeargs(xprt, ks_xdrproc(xdr_resume_args), &a);
  if (!ok) {
    ks_svcerr_decode(xprt);
    return;
  }
  SVCXPRT *x = xprt;
  int rc = ks_svc_resume_operation(op, key.c_str(), &x);
  if (resume_only && rc == KS_RESUME_OK) return;
  ks_svc_sendreply(xprt, ks_xdrproc(xdr_int), &rc);
}

// Counts the calls running now, and notices one connection being served by two threads at once.
class CallScope {
 public:
  explicit CallScope(SVCXPRT *xprt) : xprt_(xprt) {
    int now = ++g_active;
    int seen = g_max_active.load();
    while (now > seen && !g_max_active.compare_exchange_weak(seen, now)) {
    }
    std::lock_guard<std::mutex> lock(g_in_service_lock);
    if (!g_in_service.insert(xprt_).second) {
      ++g_overlaps;
      counted_ = false;
    }
  }
  ~CallScope() {
    --g_active;
    if (counted_) {
      std::lock_guard<std::mutex> lock(g_in_service_lock);
      g_in_service.erase(xprt_);
    }
  }

 private:
  SVCXPRT *xprt_;
  bool counted_ = true;
};

void dispatch(svc_req *rq, SVCXPRT *xprt) {
  CallScope scope(xprt);
  switch (rq->rq_proc) {
    case 0: ks_svc_sendreply(xprt, ks_xdrproc(xdr_void), nullptr); return;
    case 1: {
      char *text = nullptr;
      if (!svc_getargs(xprt, ks_xdrproc(xdr_wrapstring), &text)) {
        svc_freeargs(xprt, ks_xdrproc(xdr_wrapstring), &text);
        ks_svcerr_decode(xprt);
        return;
      }
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_wrapstring), &text);
      svc_freeargs(xprt, ks_xdrproc(xdr_wrapstring), &text);
      return;
    }
    case 2: {
      IntArray a{0, nullptr};
      if (!svc_getargs(xprt, ks_xdrproc(xdr_int_array), &a)) {
        svc_freeargs(xprt, ks_xdrproc(xdr_int_array), &a);
        ks_svcerr_decode(xprt);
        return;
      }
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_int_array), &a);
      svc_freeargs(xprt, ks_xdrproc(xdr_int_array), &a);
      return;
    }
    case 3: {
      int ms = 0;
      if (!svc_getargs(xprt, ks_xdrproc(xdr_int), &ms) || ms < 0 || ms > 60000) {
        ks_svcerr_decode(xprt);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      int active = g_active.load();
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_int), &active);
      return;
    }
    case 4:
      // Answered first: once the loop has ended, main returns and may end the process before a worker's
      // reply is out.
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_void), nullptr);
      ks_svc_exit();
      return;
    case 5:
      if (!ks_svc_sendreply(xprt, xdr_failing_result, nullptr)) ks_svcerr_systemerr(xprt);
      return;
    case 6: {
      int n = 0;
      if (!svc_getargs(xprt, ks_xdrproc(xdr_int), &n) || n < 0 || n > (1 << 24)) {
        ks_svcerr_decode(xprt);
        return;
      }
      std::vector<char> bytes(static_cast<size_t>(n));
      for (int i = 0; i < n; i++) bytes[static_cast<size_t>(i)] = static_cast<char>(i % 251);
      Blob b{static_cast<unsigned>(n), bytes.data()};
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_blob), &b);
      return;
    }
    case 7: {
      Stats s{g_max_active.load(), g_overlaps.load()};
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_stats), &s);
      return;
    }
    case 8: streamed_reply(xprt); return;
    case 9: suspending_call(xprt); return;
    case 10: resume_operation(xprt, true); return;
    case 11: resume_operation(xprt, false); return;
    case 12: {
      int seconds = 0;
      if (!svc_getargs(xprt, ks_xdrproc(xdr_int), &seconds)) {
        ks_svcerr_decode(xprt);
        return;
      }
      int in_force = ks_svc_resume_set_timeout(seconds);
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_int), &in_force);
      return;
    }
    case 13: {
      int rc = g_last_suspend;
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_int), &rc);
      return;
    }
    case 14: {
      char *key = nullptr;
      if (!svc_getargs(xprt, ks_xdrproc(xdr_wrapstring), &key)) {
        svc_freeargs(xprt, ks_xdrproc(xdr_wrapstring), &key);
        ks_svcerr_decode(xprt);
        return;
      }
      SVCXPRT *held = nullptr;
      int rc = ks_svc_resume_operation(KS_RESUME_FETCH, key, &held);
      svc_freeargs(xprt, ks_xdrproc(xdr_wrapstring), &key);
      int answer = rc != KS_RESUME_OK ? -rc : held ? 1 : 0;
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_int), &answer);
      return;
    }
    case 15:
      g_slow_released = true;
      ks_svc_sendreply(xprt, ks_xdrproc(xdr_void), nullptr);
      return;
    case 16:
    case 17:
      try {
        if (rq->rq_proc == 16)
          ks_svc_sendreply(xprt, xdr_throwing_result, nullptr);
        else
          streamed_reply_that_throws(xprt);
      } catch (const std::runtime_error &) {
        ks_svcerr_systemerr(xprt);
      }
      return;
    case 18: login_call(xprt); return;
    default: ks_svcerr_noproc(xprt); return;
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool run_twice = false;
  bool udp = false;
  uint32_t binder_prog = 0;
  unsigned short port = 0;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "-threaded")) {
      int on = 1;
      ks_rpc_control(KS_RPC_SET_THREADED, &on);
    } else if (!std::strcmp(argv[i], "-workers") && i + 1 < argc) {
      int n = std::atoi(argv[++i]);
      ks_rpc_control(KS_RPC_SET_WORKERS, &n);
    } else if (!std::strcmp(argv[i], "-maxrec") && i + 1 < argc) {
      int n = std::atoi(argv[++i]);
      ks_rpc_control(KS_RPC_SET_MAX_RECORD, &n);
    } else if (!std::strcmp(argv[i], "-clean_up") && i + 1 < argc) {
      long period = 0, stall = 0;
      if (std::sscanf(argv[++i], "%ld,%ld", &period, &stall) == 2) ks_svc_set_clean_up_limits(period, stall);
    } else if (!std::strcmp(argv[i], "-port") && i + 1 < argc) {
      port = static_cast<unsigned short>(std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "-run_twice")) {
      run_twice = true;
    } else if (!std::strcmp(argv[i], "-udp")) {
      udp = true;
    } else if (!std::strcmp(argv[i], "-binder") && i + 1 < argc) {
      binder_prog = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  // Any free port: the IPv4 socket takes the port the IPv6 one got; when that port is taken on IPv4
  // already, both are tried again on another one.
  int fd6 = -1, fd4 = -1, udp6 = -1, udp4 = -1;
  unsigned short wanted = port;
  for (int attempt = 0; attempt < 20; attempt++) {
    fd6 = loopback::bound_socket(AF_INET6, SOCK_STREAM, wanted);
    port = fd6 >= 0 ? loopback::port_of(fd6) : wanted;
    fd4 = loopback::bound_socket(AF_INET, SOCK_STREAM, port);
    if (fd4 >= 0 && fd6 < 0) port = loopback::port_of(fd4);
    if (udp) {
      udp6 = loopback::bound_socket(AF_INET6, SOCK_DGRAM, port);
      udp4 = loopback::bound_socket(AF_INET, SOCK_DGRAM, port);
    }
    bool udp_ok = !udp || (udp6 >= 0 && udp4 >= 0);
    if (wanted != 0 || (fd4 >= 0 && fd6 >= 0 && udp_ok) || attempt == 19) break;
    for (int fd : {fd6, fd4, udp6, udp4})
      if (fd >= 0) close(fd);
    udp6 = udp4 = -1;
  }
  int registered = 0;
  int announced = 0;
  for (int fd : {fd6, fd4}) {
    if (fd < 0) continue;
    SVCXPRT *xprt = ks_svctcp_create(fd, 8192, 8192);
    if (!xprt) continue;
    if (ks_svc_register(xprt, kProgram, 1, dispatch, 0) && ks_svc_register(xprt, kProgram, 2, dispatch, 0))
      registered++;
    if (binder_prog && ks_svc_reg(xprt, binder_prog, 1, dispatch, ks_getnetconfigent(ks_rpc_fd2netid(fd))))
      announced++;
  }
  for (int fd : {udp6, udp4}) {
    if (fd < 0) continue;
    SVCXPRT *xprt = ks_svc_dg_create(fd, 0, 0);
    if (xprt) {
      ks_svc_register(xprt, kProgram, 1, dispatch, 0);
      ks_svc_register(xprt, kProgram, 2, dispatch, 0);
      if (binder_prog && ks_svc_reg(xprt, binder_prog, 1, dispatch, ks_getnetconfigent(ks_rpc_fd2netid(fd))))
        announced++;
    }
  }
  if (registered == 0) {
    std::fprintf(stderr, "Exiting with -1, creating socket(s)\n");
    return 255;
  }
  if (binder_prog)
    std::printf("port=%u;pid=%d;binder=%d;\n", port, static_cast<int>(getpid()), announced);
  else
    std::printf("port=%u;pid=%d;\n", port, static_cast<int>(getpid()));
  std::fflush(stdout);
  ks_svc_run();
  if (run_twice) ks_svc_run();
  if (binder_prog) ks_svc_unreg(binder_prog, 1);
  std::fprintf(stderr, "loop ended\n");
  return 0;
}

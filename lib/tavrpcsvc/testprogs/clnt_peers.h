// Test-side pieces for the client tests: the servers our clients call (a libtirpc server and the server
// on our runtime, started as outside processes), socket addresses, and the test program's filters.
#ifndef TAVRPCSVC_CLNT_PEERS_H
#define TAVRPCSVC_CLNT_PEERS_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/clnt/clnt_perror.h"
#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace peers {

struct Address {
  sockaddr_storage storage{};
  netbuf nb{};
  Address(const char *host, unsigned short port) {
    if (std::strchr(host, ':')) {
      auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(port);
      inet_pton(AF_INET6, host, &a->sin6_addr);
      nb = netbuf{sizeof(sockaddr_in6), sizeof(sockaddr_in6), &storage};
    } else {
      auto *a = reinterpret_cast<sockaddr_in *>(&storage);
      a->sin_family = AF_INET;
      a->sin_port = htons(port);
      inet_pton(AF_INET, host, &a->sin_addr);
      nb = netbuf{sizeof(sockaddr_in), sizeof(sockaddr_in), &storage};
    }
  }
  Address(const Address &o) : storage(o.storage), nb{o.nb.maxlen, o.nb.len, &storage} {}
  sockaddr *sa() { return reinterpret_cast<sockaddr *>(&storage); }
  sockaddr_in *sin() { return reinterpret_cast<sockaddr_in *>(&storage); }
};

// One of the two servers of the test program, serving TCP and UDP on 127.0.0.1 and ::1 on one port.
struct Peer {
  const char *name;
  const char *program;
  std::vector<std::string> args;
};

inline const std::vector<Peer> &all_peers() {
  static const std::vector<Peer> list = {
      {"libtirpc", "tavrpcsvc_tirpc_server", {}},
      {"ours", "tavrpcsvc_test_server", {"-udp"}},
  };
  return list;
}

struct RunningPeer {
  wire::Process process;
  unsigned short port;
  explicit RunningPeer(const Peer &p)
      : process(wire::program_path(p.program), p.args), port(process.handshake()) {}
};

inline bool built(const Peer &p) { return access(wire::program_path(p.program).c_str(), X_OK) == 0; }

// A call's status as returned and as the client keeps it; a version mismatch names versions 1 to 2, the
// range the test programs register.
inline void expect_call_status(CLIENT *cl, clnt_stat got, clnt_stat want) {
  EXPECT_EQ(got, want);
  rpc_err e{};
  CLNT_GETERR(cl, &e);
  EXPECT_EQ(e.re_status, want);
  if (want == RPC_PROGVERSMISMATCH) {
    EXPECT_EQ(e.ru.RE_vers.low, 1u);
    EXPECT_EQ(e.ru.RE_vers.high, 2u);
  }
}

struct IntArray {
  unsigned len;
  int *values;
};

inline bool_t xdr_int_array(XDR *xdrs, IntArray *a) {
  return xdr_array(xdrs, reinterpret_cast<char **>(&a->values), &a->len, 1024, sizeof(int),
                   ks_xdrproc(xdr_int));
}

struct Blob {
  unsigned len;
  char *bytes;
};

inline bool_t xdr_blob(XDR *xdrs, Blob *b) { return xdr_bytes(xdrs, &b->bytes, &b->len, ~0u); }

// The calls every client makes of both servers, one row each: program and version are set through the
// client's control operation before the call.
inline void expect_standard_calls(CLIENT *cl, bool large_replies) {
  enum Arg { kNone, kString, kArray, kTooMany, kBlob };
  struct Row {
    const char *name;
    uint32_t prog;
    uint32_t vers;
    uint32_t proc;
    Arg arg;
    clnt_stat want;
  };
  const uint32_t prog = wire::kTestProgram;
  const Row rows[] = {
      {"null", prog, 1, 0, kNone, RPC_SUCCESS},
      {"echo string", prog, 1, 1, kString, RPC_SUCCESS},
      {"echo array", prog, 2, 2, kArray, RPC_SUCCESS},
      {"large reply", prog, 1, 6, kBlob, RPC_SUCCESS},
      {"procedure unavailable", prog, 1, 99, kNone, RPC_PROCUNAVAIL},
      {"garbage arguments", prog, 1, 2, kTooMany, RPC_CANTDECODEARGS},
      {"version above the range", prog, 7, 0, kNone, RPC_PROGVERSMISMATCH},
      {"version below the range", prog, 0, 0, kNone, RPC_PROGVERSMISMATCH},
      {"program unavailable", prog + 1, 1, 0, kNone, RPC_PROGUNAVAIL},
      {"null after the errors", prog, 1, 0, kNone, RPC_SUCCESS},
  };
  const timeval timeout = {10, 0};
  for (const Row &r : rows) {
    if (r.arg == kBlob && !large_replies) continue;
    SCOPED_TRACE(r.name);
    uint32_t p = r.prog, v = r.vers;
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_PROG, &p));
    ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_VERS, &v));
    clnt_stat st = RPC_FAILED;
    switch (r.arg) {
      case kNone: st = CLNT_CALL(cl, r.proc, nullptr, nullptr, ks_xdrproc(xdr_void), nullptr, timeout); break;
      case kString: {
        std::string text = "hello, world \xc3\xa9";
        char *in = &text[0];
        char *out = nullptr;
        st =
            CLNT_CALL(cl, r.proc, ks_xdrproc(xdr_wrapstring), &in, ks_xdrproc(xdr_wrapstring), &out, timeout);
        if (st == RPC_SUCCESS) {
          EXPECT_STREQ(out, text.c_str());
        }
        CLNT_FREERES(cl, ks_xdrproc(xdr_wrapstring), &out);
        break;
      }
      case kArray: {
        std::vector<int> values;
        for (int i = 0; i < 1024; i++) values.push_back(i * 7919 - 4000000);
        IntArray in{1024, values.data()};
        IntArray out{0, nullptr};
        st = CLNT_CALL(cl, r.proc, ks_xdrproc(xdr_int_array), &in, ks_xdrproc(xdr_int_array), &out, timeout);
        if (st == RPC_SUCCESS) {
          EXPECT_EQ(std::vector<int>(out.values, out.values + out.len), values);
        }
        CLNT_FREERES(cl, ks_xdrproc(xdr_int_array), &out);
        break;
      }
      case kTooMany: {
        int count = 5000;  // an array count above the server's limit of 1024
        st = CLNT_CALL(cl, r.proc, ks_xdrproc(xdr_int), &count, ks_xdrproc(xdr_void), nullptr, timeout);
        break;
      }
      case kBlob: {
        int n = 20000;
        Blob out{0, nullptr};
        st = CLNT_CALL(cl, r.proc, ks_xdrproc(xdr_int), &n, ks_xdrproc(xdr_blob), &out, timeout);
        if (st == RPC_SUCCESS) {
          ASSERT_EQ(out.len, 20000u);
          for (unsigned i = 0; i < out.len; i++)
            ASSERT_EQ(static_cast<unsigned char>(out.bytes[i]), i % 251) << i;
        }
        CLNT_FREERES(cl, ks_xdrproc(xdr_blob), &out);
        break;
      }
    }
    expect_call_status(cl, st, r.want);
  }
}

// Each server of the test program called through clients made for the IPv4 and the IPv6 netid of one
// transport (to 127.0.0.1 and ::1).
inline void expect_standard_calls_of_all_peers(const char *v4_netid, const char *v6_netid,
                                               bool large_replies) {
  for (const Peer &peer : all_peers()) {
    SCOPED_TRACE(peer.name);
    if (!built(peer)) {
      ADD_FAILURE() << peer.program << " not built";
      continue;
    }
    RunningPeer server(peer);
    ASSERT_NE(server.port, 0) << server.process.stderr_text();
    for (const char *netid : {v4_netid, v6_netid}) {
      SCOPED_TRACE(netid);
      Address addr(netid == v4_netid ? "127.0.0.1" : "::1", server.port);
      CLIENT *cl = ks_clnt_tli_create(-1, ks_getnetconfigent(netid), &addr.nb, wire::kTestProgram, 1, 0, 0);
      ASSERT_NE(cl, nullptr) << ks_clnt_spcreateerror("create");
      EXPECT_STREQ(cl->cl_netid, netid);
      expect_standard_calls(cl, large_replies);
      CLNT_DESTROY(cl);
    }
  }
}

// A socket of the test that plays a server: bound to a free port of the loopback address.
inline int loopback_socket(int type, bool v6, unsigned short *port) {
  int fd = socket(v6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  Address a(v6 ? "::1" : "127.0.0.1", 0);
  if (bind(fd, a.sa(), a.nb.len) < 0 || (type == SOCK_STREAM && listen(fd, 8) < 0)) {
    close(fd);
    return -1;
  }
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
  *port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                   : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
  return fd;
}

}  // namespace peers

namespace peers {

// A client credential of flavour 0 whose refresh always succeeds and is counted.
struct CountingAuth {
  AUTH auth{};
  int refreshes = 0;
  CountingAuth() {
    static const auth_ops ops = {
        [](AUTH *) {},
        [](AUTH *, XDR *xdrs) -> bool_t {
          int32_t zero = 0;
          for (int i = 0; i < 4; i++)
            if (!XDR_PUTLONG(xdrs, &zero)) return 0;
          return 1;
        },
        [](AUTH *, opaque_auth *) -> bool_t { return 1; },
        [](AUTH *a) -> bool_t {
          static_cast<CountingAuth *>(a->ah_private)->refreshes++;
          return 1;
        },
        [](AUTH *) {},
    };
    auth.ah_ops = &ops;
    auth.ah_private = this;
  }
};

// A denied reply: AUTH_ERROR with AUTH_REJECTEDCRED.
inline wire::Bytes auth_error_reply(uint32_t xid) {
  wire::Bytes b;
  for (uint32_t w : {xid, 1u, 1u, 1u, 2u}) wire::put32(b, w);
  return b;
}

}  // namespace peers

#endif  // TAVRPCSVC_CLNT_PEERS_H

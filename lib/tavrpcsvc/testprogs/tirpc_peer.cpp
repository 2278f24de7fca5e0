// An outside ONC RPC client on the system's library (libtirpc): it calls the test program of a server at
// 127.0.0.1 or ::1 and prints one line per check, "<check> ok" or "<check> FAILED <detail>".
//
// Usage: tavrpcsvc_tirpc_peer <host> <port> <4|6> [--long]
//        tavrpcsvc_tirpc_peer <host> <port> <4|6> --stream <n>   (reads one streamed reply of n ints)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/testprogs/tirpc_program.h"

namespace {

using tirpc_program::IntArray;
using tirpc_program::kProgram;
using tirpc_program::xdr_int_array;

// The port is kept in host byte order and family is the digit 4 or 6 from the command line, not an
// AF_ constant. The host pointer is borrowed from argv.
struct Target {
  const char *host;
  unsigned short port;
  int family;
};

// Gives a connected TCP client that the caller must end with clnt_destroy, or null when it cannot
// be created. IPv4 goes through the older clnttcp_create; IPv6 needs the transport-independent
// call, which takes the address in a netbuf and the transport from the "tcp6" netconfig entry. No
// version is checked here: a wrong program or version shows only in the first call.
CLIENT *connect_to(const Target &t, unsigned long prog, unsigned long vers) {
  if (t.family == 4) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(t.port);
    inet_pton(AF_INET, t.host, &sin.sin_addr);
    // RPC_ANYSOCK makes the library open and connect a socket of its own.
    int sock = RPC_ANYSOCK;
    return clnttcp_create(&sin, prog, vers, &sock, 0, 0);
  }
  sockaddr_in6 sin6{};
  sin6.sin6_family = AF_INET6;
  sin6.sin6_port = htons(t.port);
  inet_pton(AF_INET6, t.host, &sin6.sin6_addr);
  netbuf nb{sizeof sin6, sizeof sin6, &sin6};
  netconfig *nconf = getnetconfigent("tcp6");
  if (!nconf) return nullptr;
  CLIENT *cl = clnt_tli_create(RPC_ANYFD, nconf, &nb, prog, vers, 0, 0);
  freenetconfigent(nconf);
  return cl;
}

// Raised by report for each failed check; a count above zero turns the exit status into 1.
int failures = 0;

void report(const char *check, bool ok, const std::string &detail = "") {
  if (ok) {
    std::printf("%s ok\n", check);
  } else {
    std::printf("%s FAILED %s\n", check, detail.c_str());
    failures++;
  }
}

const timeval kTimeout = {10, 0};

std::string status_text(CLIENT *cl, clnt_stat st) {
  (void)cl;
  return clnt_sperrno(st);
}

// Procedure 1 must return the same text. The out pointer starts null so that the decoder allocates
// the string, which clnt_freeres then releases.
void check_echo_string(CLIENT *cl, const char *check, const std::string &text) {
  char *in = const_cast<char *>(text.c_str());
  char *out = nullptr;
  clnt_stat st =
      clnt_call(cl, 1, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char *>(&in),
                reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char *>(&out), kTimeout);
  bool ok = st == RPC_SUCCESS && out && text == out;
  report(check, ok, st == RPC_SUCCESS ? "different text" : status_text(cl, st));
  if (out) clnt_freeres(cl, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char *>(&out));
}

void check_echo_array(CLIENT *cl, const char *check, std::vector<int> values) {
  IntArray in{static_cast<u_int>(values.size()), values.data()};
  IntArray out{0, nullptr};
  clnt_stat st =
      clnt_call(cl, 2, reinterpret_cast<xdrproc_t>(xdr_int_array), reinterpret_cast<char *>(&in),
                reinterpret_cast<xdrproc_t>(xdr_int_array), reinterpret_cast<char *>(&out), kTimeout);
  // The length is compared first, so memcmp never reads past the decoded array; an empty array
  // skips memcmp, as its pointer may be null.
  bool ok = st == RPC_SUCCESS && out.len == values.size() &&
            (values.empty() || std::memcmp(out.values, values.data(), values.size() * sizeof(int)) == 0);
  report(check, ok, st == RPC_SUCCESS ? "different array" : status_text(cl, st));
  clnt_freeres(cl, reinterpret_cast<xdrproc_t>(xdr_int_array), reinterpret_cast<char *>(&out));
}

// Compares only the call's status: the result is decoded with xdr_void, so nothing of it is read.
void check_status(CLIENT *cl, const char *check, unsigned long proc, xdrproc_t args, void *argp,
                  clnt_stat want) {
  clnt_stat st = clnt_call(cl, proc, args, static_cast<char *>(argp), reinterpret_cast<xdrproc_t>(xdr_void),
                           nullptr, kTimeout);
  report(check, st == want, status_text(cl, st));
}

// The streamed reply of procedure 8: the count, the ints i * 3, and the end word.
struct Streamed {
  int count;
  int wrong_at;
  int end;
};

// Decodes without storing the ints, so there is nothing to free afterwards. For n = 3 it reads 3,
// 0, 3, 6 and the end word.
bool_t xdr_streamed(XDR *xdrs, Streamed *s) {
  if (!xdr_int(xdrs, &s->count) || s->count < 0) return 0;
  s->wrong_at = -1;
  for (int i = 0; i < s->count; i++) {
    int v;
    if (!xdr_int(xdrs, &v)) return 0;
    // Only the first wrong index is kept, and reading goes on, so that the end word is still read
    // from its own place.
    if (v != i * 3 && s->wrong_at < 0) s->wrong_at = i;
  }
  return xdr_int(xdrs, &s->end);
}

// Destroys the client and returns the exit status of the program, so main must not use the client
// afterwards.
int check_stream(CLIENT *cl, int n) {
  Streamed out{};
  clnt_stat st =
      clnt_call(cl, 8, reinterpret_cast<xdrproc_t>(xdr_int), reinterpret_cast<char *>(&n),
                reinterpret_cast<xdrproc_t>(xdr_streamed), reinterpret_cast<char *>(&out), kTimeout);
  char detail[160];
  std::snprintf(detail, sizeof detail, "%s count %d wrong at %d end %x", clnt_sperrno(st), out.count,
                out.wrong_at, static_cast<unsigned>(out.end));
  report("stream", st == RPC_SUCCESS && out.count == n && out.wrong_at < 0 && out.end == 0x454e4421, detail);
  // The connection carries the next call normally after the streamed record.
  check_status(cl, "null_after_stream", 0, reinterpret_cast<xdrproc_t>(xdr_void), nullptr, RPC_SUCCESS);
  clnt_destroy(cl);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s host port 4|6\n", argv[0]);
    return 2;
  }
  Target t{argv[1], static_cast<unsigned short>(std::atoi(argv[2])), std::atoi(argv[3])};

  CLIENT *cl = connect_to(t, kProgram, 1);
  if (!cl) {
    std::printf("connect FAILED %s\n", clnt_spcreateerror("create"));
    return 1;
  }
  if (argc >= 6 && !std::strcmp(argv[4], "--stream")) return check_stream(cl, std::atoi(argv[5]));
  check_status(cl, "null", 0, reinterpret_cast<xdrproc_t>(xdr_void), nullptr, RPC_SUCCESS);
  check_echo_string(cl, "echo_string", "hello, world");
  check_echo_string(cl, "echo_empty_string", "");
  check_echo_string(cl, "echo_long_string", std::string(8000, 'x') + "\xc3\xa9nd");
  std::vector<int> many;
  // 1024 ints is the most the server's decoder takes. The values run from -4000000 to 4101137, so
  // both signs are covered.
  for (int i = 0; i < 1024; i++) many.push_back(i * 7919 - 4000000);
  check_echo_array(cl, "echo_array", many);
  check_echo_array(cl, "echo_empty_array", {});
  check_status(cl, "proc_unavail", 99, reinterpret_cast<xdrproc_t>(xdr_void), nullptr, RPC_PROCUNAVAIL);
  // The lone int is read by procedure 2 as an array length; 5000 is above its limit of 1024, so
  // decoding the arguments fails.
  int too_many = 5000;
  check_status(cl, "garbage_args", 2, reinterpret_cast<xdrproc_t>(xdr_int), &too_many, RPC_CANTDECODEARGS);
  // The connection stays usable after an error reply.
  check_status(cl, "null_after_errors", 0, reinterpret_cast<xdrproc_t>(xdr_void), nullptr, RPC_SUCCESS);

  AUTH *unix_auth = authunix_create_default();
  AUTH *none = cl->cl_auth;
  cl->cl_auth = unix_auth;
  check_status(cl, "null_unix_credential", 0, reinterpret_cast<xdrproc_t>(xdr_void), nullptr, RPC_SUCCESS);
  // The first credential is put back before the Unix one is destroyed, or the client would keep a
  // pointer to freed memory.
  cl->cl_auth = none;
  auth_destroy(unix_auth);
  clnt_destroy(cl);

  // The server registers versions 1 and 2, so a call to version 7 is refused with that range, low
  // 1 and high 2.
  cl = connect_to(t, kProgram, 7);
  if (cl) {
    clnt_stat st = clnt_call(cl, 0, reinterpret_cast<xdrproc_t>(xdr_void), nullptr,
                             reinterpret_cast<xdrproc_t>(xdr_void), nullptr, kTimeout);
    rpc_err err{};
    // Reads the error details of the last call, so it has to come before another call or
    // clnt_destroy.
    clnt_geterr(cl, &err);
    bool ok = st == RPC_PROGVERSMISMATCH && err.re_vers.low == 1 && err.re_vers.high == 2;
    char detail[128];
    std::snprintf(detail, sizeof detail, "%s low %lu high %lu", clnt_sperrno(st),
                  static_cast<unsigned long>(err.re_vers.low), static_cast<unsigned long>(err.re_vers.high));
    report("prog_mismatch", ok, detail);
    clnt_destroy(cl);
  } else {
    report("prog_mismatch", false, "no client");
  }

  cl = connect_to(t, kProgram + 1, 1);
  if (cl) {
    check_status(cl, "prog_unavail", 0, reinterpret_cast<xdrproc_t>(xdr_void), nullptr, RPC_PROGUNAVAIL);
    clnt_destroy(cl);
  } else {
    report("prog_unavail", false, "no client");
  }
  return failures == 0 ? 0 : 1;
}

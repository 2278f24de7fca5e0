/*
 * Checks the texts of client, creation and socket errors word for word. Call errors are fed in
 * through a fake client whose only working operation hands out g_error, while creation errors are
 * written straight into the calling thread's record. The composed texts share one buffer, so each
 * is compared before the next is asked for. One test also counts the [WINSOCK] texts over a whole
 * range of numbers, which notices a lost row.
 */
#include "lib/tavrpcsvc/clnt/clnt_perror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Walks the table from 0 to 17, then past its end with 18 and 22 and below it with -1, where only
// the fallback text may come back.
TEST(ClientErrorText, StatusTexts) {
  const struct {
    int status;
    const char *text;
  } rows[] = {
      {0, "RPC: Success"},
      {1, "RPC: Can't encode arguments"},
      {2, "RPC: Can't decode result"},
      {3, "RPC: Unable to send"},
      {4, "RPC: Unable to receive"},
      {5, "RPC: Timed out"},
      {6, "RPC: Incompatible versions of RPC"},
      {7, "RPC: Authentication error"},
      {8, "RPC: Program unavailable"},
      {9, "RPC: Program/version mismatch"},
      {10, "RPC: Procedure unavailable"},
      {11, "RPC: Server can't decode arguments"},
      {12, "RPC: Remote system error"},
      {13, "RPC: Unknown host"},
      {14, "RPC: Port mapper failure"},
      {15, "RPC: Program not registered"},
      {16, "RPC: Failed (unspecified error)"},
      {17, "RPC: Unknown protocol"},
      {18, "RPC: (unknown error code)"},
      {22, "RPC: (unknown error code)"},
      {-1, "RPC: (unknown error code)"},
  };
  for (const auto &r : rows)
    EXPECT_STREQ(ks_clnt_sperrno(static_cast<clnt_stat>(r.status)), r.text) << r.status;
}

// A client whose last call ended with a given error.
rpc_err g_error;
void fake_geterr(CLIENT *, rpc_err *e) { *e = g_error; }
// The third slot is the get-error operation, the only one ks_clnt_sperror calls; the null ones
// would crash a test that reached further.
const clnt_ops kFakeOps = {nullptr, nullptr, fake_geterr, nullptr, nullptr, nullptr};

// Everything but the status is zero, so each row sets just the detail its status prints.
rpc_err error_of(clnt_stat st) {
  rpc_err e{};
  e.re_status = st;
  return e;
}

TEST(ClientErrorText, CallErrorDetailsByStatus) {
  struct Row {
    rpc_err error;
    const char *text;
  };
  rpc_err reset = error_of(RPC_CANTRECV);
  // Clients record Windows Sockets numbers, so the rows use 10054 and 10061 and not this
  // platform's errno values.
  reset.ru.RE_errno = 10054;
  rpc_err no_text = error_of(RPC_CANTSEND);
  // Neither the runtime nor the socket table has this number, which forces the plain number form.
  no_text.ru.RE_errno = 123456;
  rpc_err refused = error_of(RPC_CANTSEND);
  refused.ru.RE_errno = 10061;
  rpc_err versions = error_of(RPC_PROGVERSMISMATCH);
  versions.ru.RE_vers.low = 1;
  versions.ru.RE_vers.high = 2;
  rpc_err rpc_versions = error_of(RPC_VERSMISMATCH);
  rpc_versions.ru.RE_vers.low = 2;
  rpc_versions.ru.RE_vers.high = 2;
  rpc_err weak = error_of(RPC_AUTHERROR);
  weak.ru.RE_why = AUTH_TOOWEAK;
  rpc_err odd_auth = error_of(RPC_AUTHERROR);
  // Outside the eight known reasons, so the number itself is printed.
  odd_auth.ru.RE_why = static_cast<auth_stat>(13);
  rpc_err beyond = error_of(RPC_TLIERROR);
  beyond.ru.RE_lb.s1 = 4;
  // Shows that the value is printed unsigned: -1 becomes 4294967295.
  beyond.ru.RE_lb.s2 = -1;
  const Row rows[] = {
      {error_of(RPC_TIMEDOUT), "call: RPC: Timed out"},
      {error_of(RPC_SUCCESS), "call: RPC: Success"},
      {reset, "call: RPC: Unable to receive; errno = [WINSOCK] Connection reset by peer"},
      {refused, "call: RPC: Unable to send; errno = [WINSOCK] Connection refused"},
      {no_text, "call: RPC: Unable to send; error 123456"},
      {versions, "call: RPC: Program/version mismatch; low version = 1, high version = 2"},
      {rpc_versions, "call: RPC: Incompatible versions of RPC; low version = 2, high version = 2"},
      {weak, "call: RPC: Authentication error; why = Client credential too weak"},
      {odd_auth, "call: RPC: Authentication error; why = (unknown authentication error - 13)"},
      {beyond, "call: RPC: (unknown error code); s1 = 4, s2 = 4294967295"},
  };
  CLIENT client{};
  client.cl_ops = &kFakeOps;
  for (const Row &r : rows) {
    g_error = r.error;
    EXPECT_STREQ(ks_clnt_sperror(&client, "call"), r.text);
  }
  // The shared buffer bounds every text.
  g_error = reset;
  std::string long_prefix(400, 'p');
  // The prefix alone fills the 256-byte buffer: 255 characters and the terminating null.
  EXPECT_EQ(std::string(ks_clnt_sperror(&client, long_prefix.c_str())).size(), 255u);
}

TEST(ClientErrorText, CreationErrors) {
  struct Row {
    clnt_stat stat;
    int number;
    clnt_stat binder_stat;
    const char *text;
  };
  const Row rows[] = {
      {RPC_UNKNOWNHOST, 0, RPC_SUCCESS, "make: RPC: Unknown host"},
      {RPC_SYSTEMERROR, 11001, RPC_SUCCESS, "make: RPC: Remote system error - [WINSOCK] Host not found"},
      {RPC_SYSTEMERROR, 99999, RPC_SUCCESS, "make: RPC: Remote system error - Error 99999"},
      {RPC_PMAPFAILURE, 0, RPC_TIMEDOUT, "make: RPC: Port mapper failure - RPC: Timed out"},
  };
  for (const Row &r : rows) {
    rpc_createerr *ce = __ks_rpc_createerr();
    ce->cf_stat = r.stat;
    // Only the field the message reads is set. The record keeps values of earlier rows, and the
    // exact comparison shows that they do not leak into the text.
    if (r.stat == RPC_PMAPFAILURE)
      ce->cf_error.re_status = r.binder_stat;
    else
      ce->cf_error.ru.RE_errno = r.number;
    EXPECT_STREQ(ks_clnt_spcreateerror("make"), r.text);
  }
}

TEST(ClientErrorText, ErrorNumberTexts) {
  // The null rows sit just outside the table's runs (10000, 10072, 11005) or below the runtime's
  // first number (0, -5).
  const struct {
    int number;
    const char *text;  // null: no text
  } rows[] = {
      {10054, "[WINSOCK] Connection reset by peer"},
      {10060, "[WINSOCK] Connection timed out"},
      {10061, "[WINSOCK] Connection refused"},
      {11001, "[WINSOCK] Host not found"},
      {10004, "[WINSOCK] Interrupted function call"},
      {10048, "[WINSOCK] Address already in use"},
      {10112, "[WINSOCK] Database query was refused"},
      {997, "[WINSOCK] Overlapped operations will complete later"},
      {10000, nullptr},
      {10072, nullptr},
      {11005, nullptr},
      {0, nullptr},
      {-5, nullptr},
  };
  for (const auto &r : rows) {
    const char *text = ks_clnt_errno_text(r.number);
    if (r.text) {
      EXPECT_STREQ(text, r.text) << r.number;
    } else {
      EXPECT_EQ(text, nullptr) << r.number;
    }
  }
  // The C runtime's numbers keep its texts, also where the socket table has an entry of the same number.
  for (int number : {ENOMEM, 6, 8, 87}) EXPECT_STREQ(ks_clnt_errno_text(number), strerror(number)) << number;
  // 68 socket texts, of which three share their numbers with the runtime's.
  int socket_texts = 0;
  // Runs past 11004, the highest number in the table.
  for (int n = 0; n < 12000; n++) {
    const char *text = ks_clnt_errno_text(n);
    if (text && std::strncmp(text, "[WINSOCK] ", 10) == 0) socket_texts++;
  }
  // The numbers 6, 8 and 87 give the runtime's text and so are not counted, which leaves 65.
  EXPECT_EQ(socket_texts, 68 - 3);
}

// ENOMEM and ENOENT have no socket number and must come back unchanged; EWOULDBLOCK must give the
// number of EAGAIN.
TEST(ClientErrorText, SocketErrorsAreRecordedWithTheirSocketNumbers) {
  const struct {
    int posix;
    int number;
  } rows[] = {
      {ECONNRESET, 10054},  {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {EADDRINUSE, 10048},
      {EWOULDBLOCK, 10035}, {EPIPE, 10058},     {EINTR, 10004},        {EHOSTUNREACH, 10065},
      {ENOMEM, ENOMEM},     {ENOENT, ENOENT},
  };
  for (const auto &r : rows) EXPECT_EQ(ks_clnt_socket_errno(r.posix), r.number) << r.posix;
}

}  // namespace

/*
 * Tests the binder client against a live rpcbind on port 111, along with the port mapper calls and
 * the client and server creation routines that depend on it. LocalBinder takes a lock, finds or
 * starts a binder once for the suite, and skips its tests when it has none. The tests then
 * register, look up, list and withdraw programs, comparing the library's answers with rpcinfo's
 * and with those of a real server process. After a refusal they read the reason from the thread's
 * creation error record. The last group is a plain TEST outside the fixture, so it runs on a host
 * without a binder too.
 */
#include "lib/tavrpcsvc/rpcb_clnt.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/tavrpcsvc/clnt/clnt_generic.h"
#include "lib/tavrpcsvc/clnt/clnt_perror.h"
#include "lib/tavrpcsvc/pmap_clnt.h"
#include "lib/tavrpcsvc/pmap_reg.h"
#include "lib/tavrpcsvc/rpc_call.h"
#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/svc/svc_generic.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/svc/svc_simple.h"
#include "lib/tavrpcsvc/testprogs/binder_lock.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

// Used for registrations with nothing listening behind them; the server process has the next
// number, and the announcement test uses this one plus 2. Keeping the three apart stops one test's
// unset from removing another's entries.
constexpr uint32_t kTestProg = 0x20031899;
constexpr uint32_t kServerProg = 0x2003189A;

// A completed TCP connect over IPv4 is the whole check: no RPC message is sent, so any listener on
// port 111 counts as a binder.
bool binder_answers() {
  int fd = wire::connect_to("127.0.0.1", 111);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The first path that is executable by this process wins; null means neither is, and the suite is
// skipped.
const char *rpcbind_path() {
  for (const char *p : {"/usr/sbin/rpcbind", "/sbin/rpcbind"})
    if (access(p, X_OK) == 0) return p;
  return nullptr;
}

// Output and error text come back together, and the exit status is dropped, so callers judge a
// command by its text alone. The 30 second limit keeps a hanging rpcinfo from blocking the run.
// The result is empty when the pipe cannot be opened.
std::string run(const std::string &command) {
  std::string out;
  if (FILE *f = popen(("timeout 30 " + command + " 2>&1").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// Runs of blanks as one blank.
std::string squeeze(const std::string &text) {
  std::string out;
  // A blank is dropped only when the last character kept is a blank, so "tcp   40001" becomes "tcp
  // 40001" and a leading run shrinks to one blank. Tabs and newlines pass through, which keeps the
  // lines of a table apart.
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

// The port in host byte order, or 0 for any other family. Zeroed storage that no look-up has
// filled therefore gives 0, which matches none of the expected ports.
unsigned short port_of(const sockaddr_storage &ss) {
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in &>(ss).sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(ss).sin6_port);
  return 0;
}

// The returned netbuf points into *ss, so the caller's storage must outlive it. A colon in the
// host selects IPv6; both lengths are those of the concrete address type, not of sockaddr_storage.
netbuf address_of(const char *host, unsigned short port, sockaddr_storage *ss) {
  std::memset(ss, 0, sizeof *ss);
  if (std::strchr(host, ':')) {
    sockaddr_in6 *sin6 = reinterpret_cast<sockaddr_in6 *>(ss);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    inet_pton(AF_INET6, host, &sin6->sin6_addr);
    return netbuf{sizeof *sin6, sizeof *sin6, sin6};
  }
  sockaddr_in *sin = reinterpret_cast<sockaddr_in *>(ss);
  sin->sin_family = AF_INET;
  sin->sin_port = htons(port);
  inet_pton(AF_INET, host, &sin->sin_addr);
  return netbuf{sizeof *sin, sizeof *sin, sin};
}

// The binder of this host on port 111: one started here as root when none runs, or the one that runs. Test
// processes that use it take turns through a lock file, so no run sees another's registrations or loses
// the binder it started.
class LocalBinder : public testing::Test {
 protected:
  // The lock comes before the first look at port 111; otherwise a binder seen here could belong to
  // another run and disappear in the middle of a test. Each early return leaves a reason in skip_,
  // except the one for a binder that already runs.
  static void SetUpTestSuite() {
    // The members are static and outlive one pass of the suite, so a repeated run must not inherit
    // an old reason.
    skip_.clear();
    lock_fd_ = wire::take_binder_lock();
    if (lock_fd_ < 0) {
      skip_ = "another test run kept the binder for two minutes";
      return;
    }
    // pid_ stays -1 here, so the teardown leaves this binder running and the indirect call test
    // passes it over.
    if (binder_answers()) return;
    const char *path = rpcbind_path();
    if (!path) {
      skip_ = "rpcbind is not installed (/usr/sbin/rpcbind, /sbin/rpcbind)";
      return;
    }
    if (geteuid() != 0) {
      skip_ = "no binder runs on port 111 and rpcbind needs root to start one";
      return;
    }
    // Another test may hold a port-111 socket of its own for a moment; rpcbind then exits and is tried again.
    for (int attempt = 0; attempt < 5 && !binder_answers(); attempt++) {
      pid_ = fork();
      if (pid_ == 0) {
        // The child's output goes to /dev/null so that rpcbind's messages do not mix with the test
        // report.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        // Foreground, no saved state, indirect calls on.
        execl(path, "rpcbind", "-f", "-r", static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which exit would run and flush a second time.
        _exit(127);
      }
      // Up to 40 polls 50 ms apart, about two seconds, for the port to open.
      for (int i = 0; i < 40 && !binder_answers(); i++) {
        // A return equal to pid_ means the child has ended and is now reaped. Its number may be
        // reused from then on, so it is forgotten at once and the outer loop can try again.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        usleep(50000);
      }
      // Half a second for the other holder of the port to let go before the next attempt.
      if (pid_ < 0) usleep(500000);
    }
    if (!binder_answers()) skip_ = "rpcbind did not start listening on port 111";
  }

  // Only a binder started by this process is stopped. It gets SIGTERM and up to 100 waits of 20
  // ms, about two seconds, to end by itself.
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; i++) usleep(20000);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, WNOHANG);
      pid_ = -1;
    }
    // The lock is given up after the binder is stopped, so the next run does not find a binder on
    // port 111 that is about to go away.
    if (lock_fd_ >= 0) close(lock_fd_);
    lock_fd_ = -1;
  }

  // A skip raised in SetUp keeps the test body from running, so the bodies can rely on a binder
  // being there.
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }

  // Empty when the tests may run, otherwise the reason shown for each skipped test.
  static std::string skip_;
  // Positive only while a binder started here is held; -1 otherwise.
  static pid_t pid_;
  static int lock_fd_;
};
std::string LocalBinder::skip_;
pid_t LocalBinder::pid_ = -1;
int LocalBinder::lock_fd_ = -1;

TEST_F(LocalBinder, RegistersLooksUpListsAndUnsets) {
  // At most four digits: `rpcinfo -p` prints the version in a five-wide column, so a five-digit version runs
  // into the program number.
  const uint32_t vers = 100 + static_cast<uint32_t>(getpid() % 9000);
  // Without an entry this clears every netid, removing what an earlier run with the same version
  // may have left. The result is ignored because there is usually nothing to remove.
  ks_rpcb_unset(kTestProg, vers, nullptr);
  struct Registration {
    const char *netid;
    const char *host;
    unsigned short port;
    // The last two numbers are the high and low byte of the port: 40001 = 156 * 256 + 65, hence
    // ".156.65".
    const char *uaddr;  // as the binder lists it
  } regs[] = {
      {"tcp", "127.0.0.1", 40001, "127.0.0.1.156.65"},
      {"tcp6", "::1", 40002, "::1.156.66"},
      {"udp", "127.0.0.1", 40003, "0.0.0.0.156.67"},  // through the port mapper's form
  };
  for (const Registration &r : regs) {
    SCOPED_TRACE(r.netid);
    if (std::strcmp(r.netid, "udp") == 0) {
      EXPECT_TRUE(ks_pmap_set(kTestProg, vers, IPPROTO_UDP, r.port));
    } else {
      sockaddr_storage ss;
      netbuf nb = address_of(r.host, r.port, &ss);
      EXPECT_TRUE(ks_rpcb_set(kTestProg, vers, ks_getnetconfigent(r.netid), &nb));
    }
  }

  for (const Registration &r : regs) {
    SCOPED_TRACE(r.netid);
    sockaddr_storage ss{};
    // maxlen is the room offered and len starts at 0.
    netbuf nb{sizeof ss, 0, &ss};
    ASSERT_TRUE(ks_rpcb_getaddr(kTestProg, vers, ks_getnetconfigent(r.netid), &nb, r.host))
        << ks_clnt_sperrno(__ks_rpc_createerr()->cf_stat);
    EXPECT_EQ(port_of(ss), r.port);
    // Eight bytes cannot hold even an IPv4 socket address of 16, so the look-up must fail although
    // the program is registered.
    char small[8];
    netbuf tight{sizeof small, 0, small};
    EXPECT_FALSE(ks_rpcb_getaddr(kTestProg, vers, ks_getnetconfigent(r.netid), &tight, r.host));
    EXPECT_EQ(__ks_rpc_createerr()->cf_stat, RPC_FAILED);
  }
  sockaddr_in loop{};
  ks_get_myaddress(&loop);
  // The older port mapper interface must see both IPv4 entries, including the tcp one that was
  // registered through ks_rpcb_set.
  EXPECT_EQ(ks_pmap_getport(&loop, kTestProg, vers, IPPROTO_UDP), 40003);
  EXPECT_EQ(ks_pmap_getport(&loop, kTestProg, vers, IPPROTO_TCP), 40001);

  // Sets make the comparison independent of the order in which the binder lists entries. Other
  // programs are filtered out, while an unexpected netid for this program and version still breaks
  // the equality.
  std::set<std::pair<std::string, std::string>> listed;
  rpcblist_ptr maps = ks_rpcb_getmaps(ks_getnetconfigent("tcp"), "127.0.0.1");
  ASSERT_NE(maps, nullptr);
  for (rp__list *p = maps; p; p = p->rpcb_next)
    if (p->rpcb_map.r_prog == kTestProg && p->rpcb_map.r_vers == vers)
      listed.emplace(p->rpcb_map.r_netid, p->rpcb_map.r_addr);
  // The strings were copied into the set above, so the list can be released before the comparison.
  xdr_free(ks_xdrproc(xdr_ks_rpcblist_ptr), &maps);
  std::set<std::pair<std::string, std::string>> expected;
  for (const Registration &r : regs) expected.emplace(r.netid, r.uaddr);
  EXPECT_EQ(listed, expected);

  // The system's own client sees the same registrations.
  std::string prog_text = std::to_string(kTestProg);
  std::string by_port = squeeze(run("rpcinfo -p 127.0.0.1"));
  for (const char *line : {" tcp 40001", " udp 40003"})
    EXPECT_NE(by_port.find(prog_text + " " + std::to_string(vers) + line), std::string::npos) << by_port;
  // Its address list merges the port mapper's any-address with the address it was asked at.
  std::string by_list = run("rpcinfo -l 127.0.0.1 " + prog_text + " " + std::to_string(vers));
  for (const char *uaddr : {"127.0.0.1.156.65", "127.0.0.1.156.67"})
    EXPECT_NE(by_list.find(uaddr), std::string::npos) << by_list;

  // The withdrawal is split: this call takes the tcp6 entry, and the port mapper call after it
  // must take tcp and udp. The loop then expects all three to be gone.
  EXPECT_TRUE(ks_rpcb_unset(kTestProg, vers, ks_getnetconfigent("tcp6")));
  EXPECT_TRUE(ks_pmap_unset(kTestProg, vers));
  for (const Registration &r : regs) {
    SCOPED_TRACE(r.netid);
    sockaddr_storage ss{};
    netbuf nb{sizeof ss, 0, &ss};
    EXPECT_FALSE(ks_rpcb_getaddr(kTestProg, vers, ks_getnetconfigent(r.netid), &nb, r.host));
    EXPECT_EQ(__ks_rpc_createerr()->cf_stat, RPC_PROGNOTREGISTERED);
  }
  // Here the port mapper interface reports a missing registration as port 0.
  EXPECT_EQ(ks_pmap_getport(&loop, kTestProg, vers, IPPROTO_UDP), 0);
}

TEST_F(LocalBinder, TimeAndAddressConversions) {
  // The time is asked over the "netpath" transports, so this setting confines the request to tcp.
  setenv("NETPATH", "tcp", 1);
  time_t remote = 0;
  ASSERT_TRUE(ks_rpcb_gettime("127.0.0.1", &remote));
  unsetenv("NETPATH");
  EXPECT_LE(std::labs(static_cast<long>(remote - time(nullptr))), 5);

  struct Case {
    const char *netid;
    const char *host;
    unsigned short port;
    const char *uaddr;
  } cases[] = {
      {"tcp", "127.0.0.1", 2049, "127.0.0.1.8.1"},
      {"udp", "10.1.2.3", 111, "10.1.2.3.0.111"},
      {"tcp6", "::1", 258, "::1.1.2"},
  };
  // Each address goes to text and back through the binder. For port 2049 the text ends in ".8.1",
  // as 8 * 256 + 1 = 2049.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uaddr);
    sockaddr_storage ss;
    netbuf nb = address_of(c.host, c.port, &ss);
    char *text = ks_rpcb_taddr2uaddr(ks_getnetconfigent(c.netid), &nb);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.uaddr);
    std::free(text);
    netbuf *back = ks_rpcb_uaddr2taddr(ks_getnetconfigent(c.netid), c.uaddr);
    ASSERT_NE(back, nullptr);
    // Stops the test on a different length, which also ensures that the copy below fits into got.
    ASSERT_EQ(back->len, nb.len);
    sockaddr_storage got{};
    std::memcpy(&got, back->buf, back->len);
    EXPECT_EQ(got.ss_family, ss.ss_family);
    EXPECT_EQ(port_of(got), c.port);
    ks_netbuf_free(back);
  }
}

// Sends one string to procedure 1 of the test server through the simplified call interface. The
// reply pointer starts as null so that the filter allocates the string; it is copied to *out and
// then released. *out keeps its old value when no reply was decoded.
bool_t echo(const char *host, uint32_t vers, const char *nettype, const char *text, std::string *out,
            clnt_stat *st) {
  char *in = const_cast<char *>(text);
  char *reply = nullptr;
  *st = ks_rpc_call(host, kServerProg, vers, 1, ks_xdrproc(xdr_wrapstring), &in, ks_xdrproc(xdr_wrapstring),
                    &reply, nettype);
  if (reply) *out = reply;
  xdr_free(ks_xdrproc(xdr_wrapstring), &reply);
  return *st == RPC_SUCCESS;
}

// Follows one server through its life: announced, found by rpcinfo and by each client interface,
// called through the binder, then stopped and no longer found.
TEST_F(LocalBinder, ServerRegisteredThroughTheBinderIsFoundAndCalled) {
  ks_rpcb_unset(kServerProg, 1, nullptr);
  wire::Process server(wire::program_path("tavrpcsvc_test_server"),
                       {"-threaded", "-udp", "-binder", std::to_string(kServerProg)});
  unsigned short server_port = server.handshake();
  // A zero port means that the server did not come up; its error text is then the only clue, so it
  // goes into the message.
  ASSERT_NE(server_port, 0) << server.stderr_text();
  EXPECT_NE(server.handshake_line().find("binder=4;"), std::string::npos) << server.handshake_line();

  std::string prog_text = std::to_string(kServerProg);
  for (const char *target : {"-T tcp 127.0.0.1", "-T tcp6 ::1", "-T udp 127.0.0.1"}) {
    std::string out = run(std::string("rpcinfo ") + target + " " + prog_text + " 1");
    EXPECT_NE(out.find("ready and waiting"), std::string::npos) << target << ": " << out;
  }

  struct Call {
    const char *host;
    const char *nettype;
  } calls[] = {{"127.0.0.1", "tcp"}, {"::1", "tcp"}, {"127.0.0.1", "udp"}, {"127.0.0.1", "TCP"}};
  // The same "tcp" has to reach the server over IPv4 and IPv6 depending on the host, and "TCP"
  // checks that the case of the name does not matter.
  for (const Call &c : calls) {
    SCOPED_TRACE(std::string(c.host) + " " + c.nettype);
    CLIENT *cl = ks_clnt_create(c.host, kServerProg, 1, c.nettype);
    ASSERT_NE(cl, nullptr) << ks_clnt_spcreateerror("ks_clnt_create");
    char *in = const_cast<char *>("through the binder");
    char *reply = nullptr;
    EXPECT_EQ(CLNT_CALL(cl, 1, ks_xdrproc(xdr_wrapstring), &in, ks_xdrproc(xdr_wrapstring), &reply, {10, 0}),
              RPC_SUCCESS);
    EXPECT_STREQ(reply, "through the binder");
    xdr_free(ks_xdrproc(xdr_wrapstring), &reply);
    CLNT_DESTROY(cl);

    std::string out;
    clnt_stat st;
    EXPECT_TRUE(echo(c.host, 1, c.nettype, "cached", &out, &st)) << ks_clnt_sperrno(st);
    EXPECT_EQ(out, "cached");
    // A second call with the same target must work as well as the first, whatever state the first
    // one left behind.
    EXPECT_TRUE(echo(c.host, 1, c.nettype, "again", &out, &st)) << ks_clnt_sperrno(st);
    EXPECT_EQ(out, "again");
  }
  std::string out;
  clnt_stat st;
  EXPECT_FALSE(echo("127.0.0.1", 1, "sctp", "x", &out, &st));
  EXPECT_EQ(st, RPC_UNKNOWNPROTO);
  char *in = const_cast<char *>("old form");
  char *reply = nullptr;
  EXPECT_EQ(ks_callrpc("127.0.0.1", kServerProg, 1, 1, ks_xdrproc(xdr_wrapstring), &in,
                       ks_xdrproc(xdr_wrapstring), &reply),
            RPC_SUCCESS);
  EXPECT_STREQ(reply, "old form");
  xdr_free(ks_xdrproc(xdr_wrapstring), &reply);

  // Only version 1 is served: the highest of [1, 5] the server has is 1; [2, 5] has none.
  uint32_t got = 0;
  CLIENT *cl = ks_clnt_create_vers("127.0.0.1", kServerProg, &got, 1, 5, "tcp");
  ASSERT_NE(cl, nullptr) << ks_clnt_spcreateerror("ks_clnt_create_vers");
  EXPECT_EQ(got, 1u);
  CLNT_DESTROY(cl);
  // The program is registered, so the refusal must name the version rather than a missing program.
  EXPECT_EQ(ks_clnt_create_vers("127.0.0.1", kServerProg, &got, 2, 5, "tcp"), nullptr);
  EXPECT_EQ(__ks_rpc_createerr()->cf_stat, RPC_PROGVERSMISMATCH);

  // An indirect call through the binder reaches the server over UDP and names its address. A binder that
  // was running already may have indirect calls switched off, so only the one started here is asked.
  if (pid_ > 0) {
    in = const_cast<char *>("indirect");
    // Reset to null, since the filter would otherwise decode into whatever the pointer still
    // refers to.
    reply = nullptr;
    sockaddr_storage ss{};
    netbuf where{sizeof ss, 0, &ss};
    EXPECT_EQ(
        ks_rpcb_rmtcall(ks_getnetconfigent("udp"), "127.0.0.1", kServerProg, 1, 1, ks_xdrproc(xdr_wrapstring),
                        &in, ks_xdrproc(xdr_wrapstring), &reply, {10, 0}, &where),
        RPC_SUCCESS);
    EXPECT_STREQ(reply, "indirect");
    xdr_free(ks_xdrproc(xdr_wrapstring), &reply);
    // The address handed back by the binder must be the server's own, so its port has to equal the
    // one from the handshake.
    EXPECT_EQ(port_of(ss), server_port);
  }

  // Stopping the server withdraws its registrations.
  cl = ks_clnt_create("127.0.0.1", kServerProg, 1, "tcp");
  ASSERT_NE(cl, nullptr);
  // Procedure 4 makes the server stop. The status of the call is not looked at; the exit code
  // checked below is the evidence that it worked.
  CLNT_CALL(cl, 4, ks_xdrproc(xdr_void), nullptr, ks_xdrproc(xdr_void), nullptr, {10, 0});
  CLNT_DESTROY(cl);
  EXPECT_EQ(server.wait_exit(20000), 0) << server.stderr_text();
  EXPECT_EQ(ks_clnt_create("127.0.0.1", kServerProg, 1, "tcp"), nullptr);
  EXPECT_EQ(__ks_rpc_createerr()->cf_stat, RPC_PROGNOTREGISTERED);
  ks_rpcb_unset(kServerProg, 1, nullptr);
}

// Answers every call with "no such procedure"; the tests that use it need only the registration.
void noop_dispatch(svc_req *, SVCXPRT *xprt) { ks_svcerr_noproc(xprt); }
// The result is static because its address is used after the function has returned.
char *noop_routine(char *) {
  static int result = 0;
  return reinterpret_cast<char *>(&result);
}

// Every way a server registers with an announcement reaches the binder, and unregistering withdraws it.
TEST_F(LocalBinder, RegistrationsWithNetconfigOrProtocolAreAnnouncedAndWithdrawn) {
  const uint32_t prog = kTestProg + 2;
  struct Case {
    const char *name;
    std::function<bool()> do_register;
    std::function<void()> withdraw;
    std::vector<const char *> netids;
  } cases[] = {
      {"ks_svc_create over tcp",
       [&] { return ks_svc_create(noop_dispatch, prog, 1, "tcp") == 2; },
       [&] { ks_svc_unreg(prog, 1); },
       {"tcp6", "tcp"}},
      {"ks_svc_tp_create on udp6",
       [&] { return ks_svc_tp_create(noop_dispatch, prog, 1, ks_getnetconfigent("udp6")) != nullptr; },
       [&] { ks_svc_unreg(prog, 1); },
       {"udp6"}},
      {"ks_rpc_reg over udp",
       [&] {
         return ks_rpc_reg(prog, 1, 1, noop_routine, ks_xdrproc(xdr_void), ks_xdrproc(xdr_int), "udp") == 0;
       },
       [&] { ks_svc_unreg(prog, 1); },
       {"udp6", "udp"}},
      {"ks_svc_register with protocol 6",
       [&] {
         SVCXPRT *xprt = ks_svctcp_create(-1, 0, 0);
         return xprt && ks_svc_register(xprt, prog, 1, noop_dispatch, IPPROTO_TCP) == 1;
       },
       [&] { ks_svc_unregister(prog, 1); },
       {"tcp"}},
  };
  // Every case uses the same program and version, so the unset at the top keeps leftovers of one
  // case from satisfying the look-ups of the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ks_rpcb_unset(prog, 1, nullptr);
    ASSERT_TRUE(c.do_register()) << ks_clnt_spcreateerror("register");
    for (const char *netid : c.netids) {
      const netconfig *nc = ks_getnetconfigent(netid);
      // The look-up has to go to an address of the entry's own family, so netids outside "inet"
      // ask the binder at ::1.
      const char *host = std::strcmp(nc->nc_protofmly, "inet") == 0 ? "127.0.0.1" : "::1";
      netbuf *found = ks_rpcb_findaddr(prog, 1, nc, host);
      EXPECT_NE(found, nullptr) << netid << ": " << ks_clnt_spcreateerror("look-up");
      ks_netbuf_free(found);
    }
    c.withdraw();
    for (const char *netid : c.netids) {
      const netconfig *nc = ks_getnetconfigent(netid);
      const char *host = std::strcmp(nc->nc_protofmly, "inet") == 0 ? "127.0.0.1" : "::1";
      EXPECT_EQ(ks_rpcb_findaddr(prog, 1, nc, host), nullptr) << netid;
      // The status separates a real withdrawal from a look-up that failed for another reason, such
      // as a binder that could not be reached.
      EXPECT_EQ(__ks_rpc_createerr()->cf_stat, RPC_PROGNOTREGISTERED) << netid;
    }
  }
}

// What needs no binder: refusals decided before anyone is asked.
TEST(BinderClient, RefusesBeforeAskingTheBinder) {
  // The record belongs to the calling thread, so this one pointer serves for reading the status
  // after each call below.
  rpc_createerr *ce = __ks_rpc_createerr();
  sockaddr_un sun{};
  sun.sun_family = AF_UNIX;
  netbuf unix_addr{sizeof sun, sizeof sun, &sun};
  sockaddr_storage ss;
  netbuf inet_addr = address_of("127.0.0.1", 1000, &ss);
  struct Case {
    const char *name;
    const netconfig *nconf;
    const netbuf *address;
    clnt_stat status;
  } cases[] = {
      {"no netconfig", nullptr, &inet_addr, RPC_UNKNOWNPROTO},
      {"no address", ks_getnetconfigent("tcp"), nullptr, RPC_UNKNOWNADDR},
      {"address without a universal form", ks_getnetconfigent("tcp"), &unix_addr, RPC_N2AXLATEFAILURE},
      {"address of the other family", ks_getnetconfigent("tcp6"), &inet_addr, RPC_N2AXLATEFAILURE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared first, so that a status left by the previous case cannot pass for this one's.
    ce->cf_stat = RPC_SUCCESS;
    EXPECT_FALSE(ks_rpcb_set(kTestProg, 1, c.nconf, c.address));
    EXPECT_EQ(ce->cf_stat, c.status);
  }

  // A protocol other than UDP or TCP is refused without a word to the port mapper.
  ce->cf_stat = RPC_INTR;
  // Protocol 5 must be turned down without touching the error record: RPC_INTR is planted as a
  // marker and has to be there afterwards.
  EXPECT_FALSE(ks_pmap_set(kTestProg, 1, 5, 1000));
  EXPECT_EQ(ce->cf_stat, RPC_INTR);

  for (const char *nettype : {"sctp", "visible", "circuit_v"}) {
    SCOPED_TRACE(nettype);
    ce->cf_stat = RPC_SUCCESS;
    EXPECT_EQ(ks_clnt_create("127.0.0.1", kTestProg, 1, nettype), nullptr);
    EXPECT_EQ(ce->cf_stat, RPC_UNKNOWNPROTO);
  }
  EXPECT_EQ(ks_clnt_tp_create("127.0.0.1", kTestProg, 1, nullptr), nullptr);
  EXPECT_EQ(ce->cf_stat, RPC_UNKNOWNPROTO);

  time_t now = 0;
  // An empty host means the local clock, so one second of tolerance is enough, against five for
  // the answer of a binder.
  EXPECT_TRUE(ks_rpcb_gettime("", &now));
  EXPECT_LE(std::labs(static_cast<long>(now - time(nullptr))), 1);

  sockaddr_in mine{};
  // The address is loopback with the binder's port already filled in, which is what lets other
  // tests pass it straight to ks_pmap_getport.
  EXPECT_EQ(ks_get_myaddress(&mine), 0);
  EXPECT_EQ(mine.sin_family, AF_INET);
  EXPECT_EQ(ntohs(mine.sin_port), 111);
  EXPECT_EQ(ntohl(mine.sin_addr.s_addr), INADDR_LOOPBACK);
}

}  // namespace

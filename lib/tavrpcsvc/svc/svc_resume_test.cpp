#include "lib/tavrpcsvc/svc/svc_resume.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using wire::Bytes;
using wire::kTestProgram;

constexpr uint32_t kSuspend = 9, kResume = 10, kResumeOp = 11, kSetTimeout = 12, kLastSuspend = 13;
constexpr uint32_t kHeldBySuspended = 14, kReleaseSlow = 15;

struct Server {
  explicit Server(bool threaded)
      : process(
            wire::program_path("tavrpcsvc_test_server"),
            threaded ? std::vector<std::string>{"-threaded", "-workers", "4"} : std::vector<std::string>{}),
        port(process.handshake()) {}
  ~Server() { EXPECT_FALSE(process.sanitizer_report()) << process.stderr_text(); }
  int connect() const { return wire::connect_to("127.0.0.1", port); }
  wire::Process process;
  unsigned short port;
};

Bytes string_arg(const std::string &s) {
  Bytes b;
  wire::put_string(b, s);
  return b;
}

Bytes int_arg(int v) {
  Bytes b;
  wire::put32(b, static_cast<uint32_t>(v));
  return b;
}

int int_result(const wire::Reply &r) {
  EXPECT_EQ(r.accept_stat, 0u);
  if (r.results.size() < 4) return -100;
  return static_cast<int>(wire::Reader(r.results).u32());
}

std::string string_result(const wire::Reply &r) {
  EXPECT_EQ(r.accept_stat, 0u);
  if (r.results.size() < 4) return "";
  return wire::Reader(r.results).string();
}

struct Key {
  int pid = 0, worker = 0, seq = 0;
  std::string text() const {
    return std::to_string(pid) + "." + std::to_string(worker) + "." + std::to_string(seq);
  }
};

Key parse(const std::string &text) {
  Key k;
  EXPECT_EQ(std::sscanf(text.c_str(), "%d.%d.%d", &k.pid, &k.worker, &k.seq), 3) << text;
  return k;
}

// Suspends a call on conn and returns its key.
Key suspend(int conn, uint32_t xid, const std::string &text) {
  return parse(string_result(wire::call(conn, xid, kTestProgram, 1, kSuspend, string_arg(text))));
}

// Resumes the call under `key` from conn. The suspending call answers its key before it suspends, so a
// resumption that arrives first finds its worker still holding the connection (code 4) and is sent again
// until that worker has suspended; on a loaded machine the worker may wait long for its turn.
wire::Reply resume(int conn, uint32_t xid, const std::string &key) {
  wire::Reply r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    r = wire::call(conn, xid, kTestProgram, 1, kResume, string_arg(key));
    if (r.accept_stat != 0 || r.results.size() != 4 || wire::Reader(r.results).u32() != KS_RESUME_HELD) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return r;
}

// A call suspended on one connection is resumed from a second one, whose caller then gets the rest of the
// reply, in both loop modes.
TEST(ResumableOperation, SecondConnectionResumesAndGetsTheRest) {
  for (bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
    Server s(threaded);
    ASSERT_NE(s.port, 0);
    int first = s.connect(), second = s.connect();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    for (uint32_t round = 0; round < 3; round++) {
      std::string text = "question " + std::to_string(round);
      Key key = suspend(first, 10 + round, text);
      EXPECT_EQ(key.pid, s.process.pid());
      EXPECT_EQ(key.worker != 0, threaded);
      wire::Reply rest = resume(second, 500 + round, key.text());
      EXPECT_EQ(rest.xid, 500 + round);
      EXPECT_EQ(string_result(rest), "resumed " + text);
      // Both connections stay usable.
      EXPECT_EQ(wire::call(first, 900 + round, kTestProgram, 1, 0).accept_stat, 0u);
      EXPECT_EQ(wire::call(second, 950 + round, kTestProgram, 1, 0).accept_stat, 0u);
    }
    close(first);
    close(second);
  }
}

// Every result code and the time-out, one row each: how the key is made, the operation, the code.
enum class KeyKind { TwoNumbers, OtherProcess, Stale, WorkerNotBusy, Suspended, SuspendedAndResumed };

struct CodeCase {
  const char *name;
  bool threaded;
  KeyKind kind;
  int op;
  int expected;
};

TEST(ResumableOperation, ResultCodes) {
  const CodeCase cases[] = {
      {"key of two numbers", true, KeyKind::TwoNumbers, 1, KS_RESUME_BADKEY},
      {"key of two numbers", false, KeyKind::TwoNumbers, 1, KS_RESUME_BADKEY},
      {"key of another process", true, KeyKind::OtherProcess, 1, KS_RESUME_OTHERPROC},
      {"key of another process", false, KeyKind::OtherProcess, 2, KS_RESUME_OTHERPROC},
      {"sequence one less", true, KeyKind::Stale, 1, KS_RESUME_STALE},
      {"sequence one less", false, KeyKind::Stale, 1, KS_RESUME_STALE},
      {"suspended operation holds a transport", true, KeyKind::SuspendedAndResumed, 1, KS_RESUME_HELD},
      {"worker not busy", true, KeyKind::WorkerNotBusy, 1, KS_RESUME_NOMATCH},
      {"unknown operation", true, KeyKind::Suspended, 9, KS_RESUME_BADOP},
      {"unknown operation", false, KeyKind::Suspended, 9, KS_RESUME_BADOP},
  };
  for (const CodeCase &c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.threaded ? " (threaded)" : " (single-threaded)"));
    Server s(c.threaded);
    ASSERT_NE(s.port, 0);
    int first = s.connect(), second = s.connect(), third = s.connect();
    ASSERT_GE(third, 0);
    std::string resuming_text = "r";
    Key key = suspend(first, 1, c.kind == KeyKind::SuspendedAndResumed ? "slow" : "q");
    std::string key_text;
    switch (c.kind) {
      case KeyKind::TwoNumbers: key_text = std::to_string(key.pid) + "." + std::to_string(key.seq); break;
      case KeyKind::OtherProcess: key_text = Key{key.pid + 1, key.worker, key.seq}.text(); break;
      case KeyKind::Stale: key_text = Key{key.pid, key.worker, key.seq - 1}.text(); break;
      case KeyKind::WorkerNotBusy: key_text = Key{key.pid, key.worker + 100000, key.seq}.text(); break;
      case KeyKind::Suspended: key_text = key.text(); break;
      case KeyKind::SuspendedAndResumed: {
        key_text = key.text();
        // The key is answered before the operation suspends: wait for the suspension itself, so the resuming
        // call cannot find the operation still holding its own connection.
        int suspended = -1;
        for (uint32_t xid = 10; suspended == -1 && xid < 1010; xid++) {
          suspended = int_result(wire::call(second, xid, kTestProgram, 1, kLastSuspend));
          if (suspended == -1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(suspended, KS_RESUME_OK);
        ASSERT_TRUE(wire::send_all(
            third, wire::record(wire::call_body(2, kTestProgram, 1, kResume, string_arg(key_text)))));
        // The resumption is in place once the suspended operation holds the third connection.
        int held = 0;
        for (uint32_t xid = 100; held == 0 && xid < 1100; xid++) {
          held = int_result(wire::call(second, xid, kTestProgram, 1, kHeldBySuspended, string_arg(key_text)));
          if (held == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(held, 1) << "the resuming call never reached the suspended operation";
        break;
      }
    }
    Bytes args = int_arg(c.op);
    wire::put_string(args, key_text);
    EXPECT_EQ(int_result(wire::call(second, 3, kTestProgram, 1, kResumeOp, args)), c.expected);
    // The suspended call is still resumable (or, resumed already, answers its resuming caller).
    if (c.kind != KeyKind::SuspendedAndResumed) {
      wire::Reply rest = resume(third, 4, key.text());
      EXPECT_EQ(string_result(rest), "resumed q");
    } else {
      EXPECT_EQ(wire::call(second, 5, kTestProgram, 1, kReleaseSlow).accept_stat, 0u);
      Bytes rec;
      ASSERT_TRUE(wire::read_record(third, &rec, 10000));
      EXPECT_EQ(string_result(wire::parse_reply(rec)), "resumed slow");
    }
    close(first);
    close(second);
    close(third);
  }
}

// The resume time-out: 315 seconds at first, changed only by a value above 0; a single-threaded suspension
// that nobody resumes ends with code 6 after about the time-out, and the loop goes on serving.
TEST(ResumableOperation, TimeOutEndsASuspensionNobodyResumes) {
  Server s(false);
  ASSERT_NE(s.port, 0);
  int conn = s.connect();
  ASSERT_GE(conn, 0);
  struct Row {
    int set;
    int in_force;
  };
  const Row rows[] = {{0, 315}, {-4, 315}, {60, 60}, {2, 2}};
  uint32_t xid = 1;
  for (const Row &r : rows)
    EXPECT_EQ(int_result(wire::call(conn, xid++, kTestProgram, 1, kSetTimeout, int_arg(r.set))), r.in_force);
  auto start = std::chrono::steady_clock::now();
  suspend(conn, xid++, "q");
  // Served by the nested loop while the suspension waits.
  EXPECT_EQ(int_result(wire::call(conn, xid++, kTestProgram, 1, kLastSuspend)), -1);
  int last = -1;
  for (int i = 0; i < 150 && last == -1; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    last = int_result(wire::call(conn, xid++, kTestProgram, 1, kLastSuspend));
  }
  EXPECT_EQ(last, KS_RESUME_TIMEDOUT);
  auto waited = std::chrono::steady_clock::now() - start;
  // Whole seconds are counted, so two seconds last between one and two.
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::seconds(6));
  close(conn);
}

// A call answered within a second, or false.
bool answered_at_once(int conn, uint32_t xid, uint32_t proc, const Bytes &args, wire::Reply *out) {
  Bytes rec;
  if (!wire::send_all(conn, wire::record(wire::call_body(xid, kTestProgram, 1, proc, args))) ||
      !wire::read_record(conn, &rec, 1000))
    return false;
  *out = wire::parse_reply(rec);
  return out->xid == xid;
}

// Two suspensions nested on the loop thread, resumed in both orders. Each nested loop walks its own socket
// sets, so once the inner one is resumed a call on a new connection is answered at once and the resuming
// connection stays open. One suspension waits at a time: the inner one replaces the outer, whose key is then
// stale.
TEST(ResumableOperation, NestedSuspensionsOnTheLoopThreadResumedInEitherOrder) {
  for (bool inner_first : {true, false}) {
    SCOPED_TRACE(inner_first ? "inner resumed first" : "outer tried first");
    Server s(false);
    ASSERT_NE(s.port, 0);
    int outer = s.connect(), inner = s.connect(), resumer = s.connect();
    ASSERT_GE(resumer, 0);
    Key outer_key = suspend(outer, 1, "outer");
    Key inner_key = suspend(inner, 2, "inner");
    wire::Reply r;
    if (!inner_first) {
      ASSERT_TRUE(answered_at_once(resumer, 3, kResume, string_arg(outer_key.text()), &r));
      EXPECT_EQ(int_result(r), KS_RESUME_STALE);
    }
    ASSERT_TRUE(answered_at_once(resumer, 4, kResume, string_arg(inner_key.text()), &r));
    EXPECT_EQ(string_result(r), "resumed inner");
    if (inner_first) {
      ASSERT_TRUE(answered_at_once(resumer, 5, kResume, string_arg(outer_key.text()), &r))
          << "the server stalled after the inner resumption";
      EXPECT_EQ(int_result(r), KS_RESUME_STALE);
    }
    int fresh = s.connect();
    ASSERT_GE(fresh, 0);
    EXPECT_TRUE(answered_at_once(fresh, 6, 0, {}, &r)) << "a new connection waited";
    EXPECT_TRUE(answered_at_once(resumer, 7, 0, {}, &r)) << "the resuming connection was lost";
    EXPECT_TRUE(answered_at_once(inner, 8, 0, {}, &r));
    for (int fd : {outer, inner, resumer, fresh}) close(fd);
  }
}

}  // namespace

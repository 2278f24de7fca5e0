// The framework's dispatcher over a real connection transport of the RPC runtime, with a program table of
// the test's own, so that every way a call ends is reached: the result, each standard error reply, the error
// body of a raised exception, the internal-error reply, no reply, and the free of a result whose reply fails.
#include "server/tav/tavrpc/dispatcher.h"

#include "server/tav/common/procedure_glue.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/tavrpc/tavrpc_settings.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdexcept>
#include <string>

#include "lib/pellutil/tav_exception.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/svc/svc_run.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"
#include "lib/tavrpcsvc/testprogs/loopback_socket.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using TavRpc::XdrObject;
using wire::RpcReply;
using wire::XdrWriter;

Kesh::UString u(const char* text) { return Kesh::UString(text, "UTF-8"); }

class IntArgs : public XdrObject {
 public:
  bool_t xdr(XDR* xdrs) override { return xdr_int(xdrs, &value); }
  int value = 0;
};

class IntResult : public XdrObject {
 public:
  explicit IntResult(int v) : value(v) {}
  bool_t xdr(XDR* xdrs) override { return xdr_int(xdrs, &value); }
  int value;
};

// A result whose encoding throws: its reply never completes, and it must still be freed.
class ThrowingResult : public XdrObject {
 public:
  bool_t xdr(XDR*) override { throw std::runtime_error("cannot encode"); }
};

[[noreturn]] void raise_test_cast(const char* name) {
  throw Kesh::TAVException(40,
                           Kesh::UMessage(nullptr, -1, Kesh::UMessage::Arg(name), Kesh::UMessage::Arg::nil));
}

template <class T>
bool_t decode(XDR* xdrs, void* object) {
  return TavCommon::decode_args<T, raise_test_cast>(xdrs, object);
}

template <class R>
bool_t flagged(XDR* xdrs, void* object) {
  return TavCommon::encode_result<R, true, raise_test_cast>(xdrs, object);
}

bool echo_doubled(XdrObject* arguments, XdrObject** result) {
  IntArgs* args = TavCommon::checked_cast<IntArgs, raise_test_cast>(arguments, "IntArgs");
  *result = new IntResult(args->value * 2);
  return true;
}

bool raise_tav(XdrObject*, XdrObject** result) {
  *result = new IntResult(1);  // made before the failure: the dispatcher frees it
  throw TavRpc::NotFoundException(u("nothing"));
}

bool raise_other(XdrObject*, XdrObject**) { throw std::runtime_error("not a server exception"); }

bool decline(XdrObject*, XdrObject**) { return false; }

bool unencodable(XdrObject*, XdrObject** result) {
  *result = new ThrowingResult();
  return true;
}

enum TestProcedure : uint32_t { ECHO = 3, RAISE = 4, OTHER = 5, DECLINE = 6, UNSERVED = 7, UNENCODABLE = 8 };
constexpr int kRows = 6;

TavRpc::ProcedureEntry g_rows[kRows] = {
    {echo_doubled,
     TavCommon::make_args<IntArgs>,
     sizeof(IntArgs),
     decode<IntArgs>,
     flagged<IntResult>,
     L"echo",
     {},
     TavRpc::IREQ_NONE,
     0},
    {raise_tav, nullptr, 0, nullptr, flagged<IntResult>, L"raise", {}, TavRpc::IREQ_NONE, 0},
    {raise_other, nullptr, 0, nullptr, flagged<IntResult>, L"raise_other", {}, TavRpc::IREQ_NONE, 0},
    {decline, nullptr, 0, nullptr, flagged<IntResult>, L"decline", {}, TavRpc::IREQ_NONE, 0},
    {nullptr, nullptr, 0, nullptr, nullptr, L"unserved", {}, TavRpc::IREQ_NONE, 0},
    {unencodable, nullptr, 0, nullptr, flagged<ThrowingResult>, L"unencodable", {}, TavRpc::IREQ_NONE, 0},
};

int g_after_calls = 0;
int g_identity_lines = 0;

const TavRpc::ProgramHooks kHooks = {
    nullptr,
    [] { return true; },
    [] { return 0; },
    [] { return g_rows; },
    [] { return kRows; },
    [](Kesh::UString& name) { name = u("test"); },
    [] {},
    [](unsigned, void*) { return 0; },
    [](const char*, const char*) { ++g_identity_lines; },
    [] { ++g_after_calls; },
    [] { return ""; },
    raise_test_cast,
    nullptr,
    nullptr,
};

// One client connection whose server end is a connection transport of the runtime, served on the test's
// thread call by call.
class TavrpcDispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    TavRpc::use_program(kHooks);
    g_after_calls = 0;
    g_identity_lines = 0;
    int client = -1;
    ASSERT_TRUE(loopback::connected_pair(client, server_fd_));
    client_.adopt(client);
    SVCXPRT* transport = ks_svc_fd_create(server_fd_, 0, 0);
    ASSERT_NE(transport, nullptr);
    ASSERT_TRUE(ks_svc_register(transport, TavRpc::TAVRPC_PROGRAM, TavRpc::TAVRPC_VERSION,
                                TavRpc::tavrpc_callback, 0));
  }

  void TearDown() override {
    client_.close_connection();
    serve();  // the runtime sees the end of the connection and destroys its transport
  }

  void serve() {
    ks_fd_set ready;
    ready.fd_count = 1;
    ready.fd_array[0] = server_fd_;
    ks_svc_getreqset(&ready);
  }

  bool call(uint32_t xid, uint32_t procedure, const std::string& arguments, RpcReply& reply) {
    return client_.send_call(xid, procedure, arguments) && (serve(), client_.read_reply(reply, 5000));
  }

  wire::RpcConnection client_;
  int server_fd_ = -1;
};

std::string error_reply(int reason, const std::string& text) {
  return XdrWriter().boolean(true).i32(reason).string(text).i32(-1).i32(0).i32(0).bytes();
}

TEST_F(TavrpcDispatcher, EveryCallEndsWithItsOneAnswer) {
  struct Case {
    const char* what;
    uint32_t procedure;
    std::string arguments;
    uint32_t accept_stat;
    std::string results;
  };
  const Case cases[] = {
      {"null procedure", 0, "", wire::SUCCESS, ""},
      {"result with its leading flag", ECHO, XdrWriter().i32(21).bytes(), wire::SUCCESS,
       XdrWriter().boolean(false).i32(42).bytes()},
      {"arguments cut short", ECHO, std::string("\0\0", 2), wire::GARBAGE_ARGS, ""},
      {"row without handler", UNSERVED, "", wire::PROC_UNAVAIL, ""},
      {"beyond the table", UNENCODABLE + 1, "", wire::PROC_UNAVAIL, ""},
      {"a handler's exception", RAISE, "", wire::SUCCESS,
       error_reply(53, "TXLSV0817E Not-found error: nothing")},
      {"the connection still serves", ECHO, XdrWriter().i32(-5).bytes(), wire::SUCCESS,
       XdrWriter().boolean(false).i32(-10).bytes()},
  };
  uint32_t xid = 0;
  for (const Case& c : cases) {
    RpcReply reply;
    ASSERT_TRUE(call(++xid, c.procedure, c.arguments, reply)) << c.what;
    EXPECT_EQ(reply.accept_stat, c.accept_stat) << c.what;
    EXPECT_EQ(reply.results, c.results) << c.what;
  }
  // The after-call hook runs for the calls that found a row and were decoded: echo twice and raise; the
  // identity lines come before and after each handler, the second not when the handler raised.
  EXPECT_EQ(g_after_calls, 3);
  EXPECT_EQ(g_identity_lines, 5);
}

TEST_F(TavrpcDispatcher, ADecliningHandlerSendsNothing) {
  ASSERT_TRUE(client_.send_call(1, DECLINE, ""));
  serve();
  RpcReply reply;
  ASSERT_TRUE(call(2, ECHO, XdrWriter().i32(1).bytes(), reply));
  EXPECT_EQ(reply.xid, 2u);
  EXPECT_EQ(g_after_calls, 2);
}

TEST_F(TavrpcDispatcher, AnExceptionNoHandlerTakesIsAnsweredAsInternalErrorAndLeavesTheCall) {
  ASSERT_TRUE(client_.send_call(1, OTHER, ""));
  EXPECT_THROW(serve(), std::runtime_error);
  RpcReply reply;
  ASSERT_TRUE(client_.read_reply(reply, 5000));
  EXPECT_EQ(reply.results, error_reply(40, "TXLSV0814E Internal error: raise_other: Unexpected Exception"));
  EXPECT_EQ(g_after_calls, 0);
}

TEST_F(TavrpcDispatcher, AResultWhoseReplyThrowsIsStillFreed) {
  // The leak check of the sanitizer build sees a result that is not freed.
  ASSERT_TRUE(client_.send_call(1, UNENCODABLE, ""));
  EXPECT_THROW(serve(), std::runtime_error);
}

TEST_F(TavrpcDispatcher, DeleteStateIsBuiltIn) {
  RpcReply reply;
  ASSERT_TRUE(call(1, 2, XdrWriter().u32(0).i32(0).bytes(), reply));
  EXPECT_EQ(reply.accept_stat, wire::SUCCESS);
  EXPECT_EQ(reply.results, XdrWriter().boolean(false).bytes());
  // The built-in table names its rows for the logs and ARM.
  EXPECT_STREQ(TavRpc::builtin_table()[0].name, L"ping");
  EXPECT_STREQ(TavRpc::builtin_table()[1].name, L"shutdown");
  EXPECT_STREQ(TavRpc::builtin_table()[2].name, L"delete_state");
}

TEST(TavrpcCasts, TheFrameworkCastRaisesItsInternalErrors) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"non-null", "TXLSV0814E Internal error: dynamic_cast with null argument"},
      {"DeleteStateArgs", "TXLSV0814E Internal error: Expected 'DeleteStateArgs' object in dynamic_cast"}};
  for (const Case& c : cases) {
    try {
      TavRpc::raise_framework_bad_cast(c.name);
      FAIL() << c.name;
    } catch (const TavRpc::InternalErrorException& e) {
      EXPECT_EQ(e.tav_reason_code(), 40);
      EXPECT_EQ(e.message().message_string().utf8_str().std_str(), c.text);
    }
  }
}

}  // namespace

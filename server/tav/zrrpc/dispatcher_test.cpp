// The dispatcher over a real connection transport of the RPC runtime, with a procedure table of the test's
// own, so that every way a call can end is reached: the result, each standard error reply, the error body
// of a raised exception, the internal-error reply, no reply, and the fault reactions of -on_error.
#include "server/tav/zrrpc/dispatcher.h"

#include "platform/zrobjmodel/ad_diagnostic.h"
#include "server/tav/zrrpc/exception_encoder.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/resource_encoder.h"
#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/xdr_object.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/pellutil/resource.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/svc/svc_run.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"

namespace {

using zrrpc_test::RpcReply;
using zrrpc_test::XdrWriter;

int g_args_destroyed = 0;

class IntArgs : public ZrRpc::XdrObject {
 public:
  ~IntArgs() override { ++g_args_destroyed; }
  bool_t xdr(XDR* xdrs) override { return xdr_int(xdrs, &value); }
  int value = 0;
};

class IntResult : public ZrRpc::XdrObject {
 public:
  explicit IntResult(int v) : value(v) {}
  bool_t xdr(XDR* xdrs) override { return xdr_int(xdrs, &value); }
  int value;
};

class UnencodableResult : public ZrRpc::XdrObject {
 public:
  bool_t xdr(XDR* xdrs) override {
    int partial = 1;
    xdr_int(xdrs, &partial);
    return 0;
  }
};

// Writes a word of its body, then raises, as a result whose data cannot be had any more.
class ThrowingResult : public ZrRpc::XdrObject {
 public:
  bool_t xdr(XDR* xdrs) override {
    int partial = 1;
    xdr_int(xdrs, &partial);
    throw Kesh::TAVException(53, message(160, "gone while its reply was written"));
  }

 private:
  static Kesh::UMessage message(int index, const char* text) {
    return Kesh::UMessage(ZrRpc::zrrpc_catalogue, index, Kesh::UMessage::Arg(text), Kesh::UMessage::Arg::nil);
  }
};

class TargetResource : public Kesh::Resource {
 public:
  int kind() const override { return 1; }
  Kesh::UString selector() const override { return Kesh::UString(L"ZR:record:ABC00000042@SAMPL"); }

 protected:
  Kesh::Resource* clone_impl() const override { return new TargetResource(*this); }
};

// Writes a resource as a marker and its selector text.
class SelectorEncoder : public ZrRpc::ResourceEncoder {
 public:
  bool encode(XDR* xdrs, const Kesh::Resource* resource) override {
    enum_t marker = 31;
    Kesh::UString text = resource->selector();
    return xdr_enum(xdrs, &marker) && ZrRpc::xdr_ustring(xdrs, &text);
  }
};

Kesh::UMessage message(int index, const char* text) {
  return Kesh::UMessage(ZrRpc::zrrpc_catalogue, index, Kesh::UMessage::Arg(text), Kesh::UMessage::Arg::nil);
}

bool echo_doubled(ZrRpc::XdrObject* arguments, ZrRpc::XdrObject** result) {
  IntArgs* args = ZrRpc::checked_cast<IntArgs>(arguments, "IntArgs");
  *result = new IntResult(args->value * 2);
  return true;
}

bool raise_with_causes(ZrRpc::XdrObject*, ZrRpc::XdrObject**) {
  TargetResource target;
  ZrRpc::LoginException login(47, message(71, "alice"), Kesh::UString(L"prod"));
  ZrRpc::ZRNotFoundException missing(message(75, ""), &login);
  throw Kesh::TAVException(53, message(160, "no record"), &target, &missing);
}

bool raise_other(ZrRpc::XdrObject*, ZrRpc::XdrObject**) {
  throw std::runtime_error("not a server exception");
}

bool decline(ZrRpc::XdrObject*, ZrRpc::XdrObject**) { return false; }

bool throwing(ZrRpc::XdrObject*, ZrRpc::XdrObject** result) {
  *result = new ThrowingResult();
  return true;
}

bool unencodable(ZrRpc::XdrObject*, ZrRpc::XdrObject** result) {
  *result = new UnencodableResult();
  return true;
}

// A count of handles, each decoded as the requests of the server decode theirs; a first word other than 0
// makes the handler raise a language exception once it has looked at the items.
class HandlesArgs : public ZrRpc::XdrObject {
 public:
  bool_t xdr(XDR* xdrs) override {
    int count = 0;
    if (!xdr_int(xdrs, &raise) || !xdr_int(xdrs, &count) || count < 0 || count > 4) {
      return 0;
    }
    items.resize(static_cast<size_t>(count));
    for (ZrRpc::StateItemPtr& item : items) {
      if (!ZrRpc::xdr_state_handle(xdrs, &item)) {
        return 0;
      }
    }
    return 1;
  }
  int raise = 0;
  std::vector<ZrRpc::StateItemPtr> items;
};

class HeldItem : public ZrRpc::StateItem {};

int g_handled = 0;

// Answers how many handles named an item that no other call could take meanwhile.
bool count_taken(ZrRpc::XdrObject* arguments, ZrRpc::XdrObject** result) {
  HandlesArgs* args = ZrRpc::checked_cast<HandlesArgs>(arguments, "HandlesArgs");
  ++g_handled;
  int taken = 0;
  int other_call = 0;
  for (const ZrRpc::StateItemPtr& item : args->items) {
    if (item && !item->take_for_call(&other_call, std::chrono::steady_clock::now())) {
      ++taken;
    }
  }
  if (args->raise != 0) {
    throw std::runtime_error("the call ends with a language exception");
  }
  *result = new IntResult(taken);
  return true;
}

enum TestProcedure : uint32_t {
  PING = 0,
  ECHO = 1,
  RAISE = 2,
  OTHER = 3,
  DECLINE = 4,
  UNSERVED = 5,
  WRONG_CLASS = 6,
  UNENCODABLE = 7,
  THROWING = 8,
  HANDLES = 9,
  COUNT = 10
};

ZrRpc::ProcedureEntry g_rows[COUNT];

void fill_rows() {
  g_rows[PING].init(nullptr, nullptr, 0, nullptr, ks_xdrproc(xdr_void), "ping");
  g_rows[ECHO].init(echo_doubled, ZrRpc::make_args<IntArgs>, sizeof(IntArgs), ZrRpc::decode_args<IntArgs>,
                    ZrRpc::encode_result<IntResult, true>, "echo_doubled");
  g_rows[RAISE].init(raise_with_causes, ZrRpc::make_args<ZrRpc::XdrVoid>, sizeof(ZrRpc::XdrVoid),
                     ZrRpc::decode_args<ZrRpc::XdrVoid>, ZrRpc::encode_result<IntResult, true>,
                     "raise_with_causes");
  g_rows[OTHER].init(raise_other, ZrRpc::make_args<ZrRpc::XdrVoid>, sizeof(ZrRpc::XdrVoid),
                     ZrRpc::decode_args<ZrRpc::XdrVoid>, ZrRpc::encode_result<IntResult, true>,
                     "raise_other");
  g_rows[DECLINE].init(decline, ZrRpc::make_args<ZrRpc::XdrVoid>, sizeof(ZrRpc::XdrVoid),
                       ZrRpc::decode_args<ZrRpc::XdrVoid>, ZrRpc::encode_result<IntResult, true>, "decline");
  g_rows[UNSERVED].init(nullptr, nullptr, 0, nullptr, nullptr, "unserved");
  // The factory builds another class than the decoder expects.
  g_rows[WRONG_CLASS].init(echo_doubled, ZrRpc::make_args<ZrRpc::XdrVoid>, sizeof(ZrRpc::XdrVoid),
                           ZrRpc::decode_args<IntArgs>, ZrRpc::encode_result<IntResult, true>, "wrong_class");
  g_rows[UNENCODABLE].init(unencodable, ZrRpc::make_args<ZrRpc::XdrVoid>, sizeof(ZrRpc::XdrVoid),
                           ZrRpc::decode_args<ZrRpc::XdrVoid>, ZrRpc::encode_result<UnencodableResult, true>,
                           "unencodable");
  g_rows[THROWING].init(throwing, ZrRpc::make_args<ZrRpc::XdrVoid>, sizeof(ZrRpc::XdrVoid),
                        ZrRpc::decode_args<ZrRpc::XdrVoid>, ZrRpc::encode_result<ThrowingResult, true>,
                        "throwing");
  g_rows[HANDLES].init(count_taken, ZrRpc::make_args<HandlesArgs>, sizeof(HandlesArgs),
                       ZrRpc::decode_args<HandlesArgs>, ZrRpc::encode_result<IntResult, true>, "count_taken");
}

// One client connection whose server end is a connection transport of the runtime, served on the test's
// thread call by call.
class DispatcherOverTransport : public ::testing::Test {
 protected:
  DispatcherOverTransport() : diagnostics_("dispatcher_test") {}

  void SetUp() override {
    static SelectorEncoder encoder;
    ZrRpc::register_resource_encoder(1, &encoder);
    fill_rows();
    ZrRpc::use_procedure_table(g_rows, COUNT);
    ZrRpc::server_settings() = ZrRpc::ServerSettings();
    ASSERT_TRUE(AdDiagnostic::SetLogFile(diagnostics_.path().c_str()));
    AdDiagnostic::Configure("66:1");

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
    server_fd_ = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(server_fd_, 0);
    client_.adopt(client);
    transport_ = ks_svc_fd_create(server_fd_, 0, 0);
    ASSERT_NE(transport_, nullptr);
    ASSERT_TRUE(ks_svc_register(transport_, ZrRpc::ZRRPC_PROGRAM, ZrRpc::ZRRPC_VERSION, ZrRpc::dispatch, 0));
  }

  void TearDown() override {
    client_.close_connection();
    serve();  // the runtime sees the end of the connection and destroys its transport
    ZrRpc::use_procedure_table(nullptr, 0);
    AdDiagnostic::SetLogFile(nullptr);
    AdDiagnostic::Configure(nullptr);
  }

  void serve() {
    ks_fd_set ready;
    ready.fd_count = 1;
    ready.fd_array[0] = server_fd_;
    ks_svc_getreqset(&ready);
  }

  // Sends a call, serves it, and reads the reply.
  bool call(uint32_t xid, uint32_t procedure, const std::string& arguments, RpcReply& reply) {
    if (!client_.send_call(xid, procedure, arguments)) {
      return false;
    }
    serve();
    return client_.read_reply(reply, 5000);
  }

  std::string diagnostics() const { return zrrpc_test::read_file(diagnostics_.path()); }

  zrrpc_test::TempPath diagnostics_;
  zrrpc_test::RpcConnection client_;
  int server_fd_ = -1;
  SVCXPRT* transport_ = nullptr;
};

std::string error_body(const XdrWriter& body) { return XdrWriter().boolean(true).raw(body.bytes()).bytes(); }

TEST_F(DispatcherOverTransport, EveryCallEndsWithItsOneAnswer) {
  struct Case {
    const char* name;
    uint32_t procedure;
    std::string arguments;
    uint32_t accept_stat;
    std::string results;
  };
  const Case cases[] = {
      {"null procedure", PING, "", zrrpc_test::SUCCESS, ""},
      {"result with its leading flag", ECHO, XdrWriter().i32(21).bytes(), zrrpc_test::SUCCESS,
       XdrWriter().boolean(false).i32(42).bytes()},
      {"arguments cut short", ECHO, std::string("\0\0", 2), zrrpc_test::GARBAGE_ARGS, ""},
      {"no arguments where one is due", ECHO, "", zrrpc_test::GARBAGE_ARGS, ""},
      {"the connection still serves", ECHO, XdrWriter().i32(-5).bytes(), zrrpc_test::SUCCESS,
       XdrWriter().boolean(false).i32(-10).bytes()},
      {"row without handler", UNSERVED, "", zrrpc_test::PROC_UNAVAIL, ""},
      {"beyond the table", COUNT, "", zrrpc_test::PROC_UNAVAIL, ""},
      {"raised exception with resource and nested causes", RAISE, "", zrrpc_test::SUCCESS,
       error_body(XdrWriter()
                      .i32(53)
                      .string("TXLSV1094E Not-found error: no record")
                      .i32(31)
                      .string("ZR:record:ABC00000042@SAMPL")
                      .i32(1)
                      .i32(53)
                      .string("TXLSV0779E record not found")
                      .i32(-1)
                      .i32(1)
                      .i32(47)
                      .string("TXLSV0775E This login is forbidden: alice")
                      .i32(-1)
                      .i32(0)
                      .i32(2)
                      .string("prod")
                      .i32(0)
                      .i32(0))},
      {"exception of another kind", OTHER, "", zrrpc_test::SUCCESS,
       error_body(XdrWriter()
                      .i32(89)
                      .string("TXLSV0769E Internal Error: raise_other: Unexpected Exception")
                      .i32(-1)
                      .i32(0)
                      .i32(0))},
      {"argument object of another class", WRONG_CLASS, XdrWriter().i32(1).bytes(), zrrpc_test::SUCCESS,
       error_body(XdrWriter()
                      .i32(40)
                      .string("TXLSV0748E expected 'T' object in dynamic_cast")
                      .i32(-1)
                      .i32(0)
                      .i32(0))},
  };
  uint32_t xid = 500;
  for (const Case& c : cases) {
    RpcReply reply;
    ASSERT_TRUE(call(++xid, c.procedure, c.arguments, reply)) << c.name;
    EXPECT_EQ(reply.xid, xid) << c.name;
    EXPECT_EQ(reply.reply_stat, 0u) << c.name;
    EXPECT_EQ(reply.accept_stat, c.accept_stat) << c.name;
    EXPECT_EQ(reply.results, c.results) << c.name;
  }
  std::string traced = diagnostics();
  EXPECT_NE(traced.find("ZRRPC: Exception: (Error getting arguments...returning)\n"), std::string::npos)
      << traced;
  EXPECT_NE(traced.find("ZRRPC: Start echo_doubled ()\n"), std::string::npos) << traced;
  EXPECT_NE(traced.find("ZRRPC: Finish raise_with_causes ()\n"), std::string::npos) << traced;
  EXPECT_NE(traced.find("ZRRPC: Exception: raise_other(Unhandled exception .. catch all)\n"),
            std::string::npos)
      << traced;
  EXPECT_NE(traced.find("ZRRPC: Error unknown rpc method\n"), std::string::npos) << traced;
}

TEST_F(DispatcherOverTransport, ArgumentsAreDestroyedOnceWhateverTheOutcome) {
  g_args_destroyed = 0;
  RpcReply reply;
  ASSERT_TRUE(call(1, ECHO, XdrWriter().i32(3).bytes(), reply));
  EXPECT_EQ(g_args_destroyed, 1);
  ASSERT_TRUE(call(2, ECHO, "", reply));
  EXPECT_EQ(reply.accept_stat, zrrpc_test::GARBAGE_ARGS);
  EXPECT_EQ(g_args_destroyed, 2);
}

TEST_F(DispatcherOverTransport, ResultThatCannotBeEncodedEndsTheConnection) {
  // Part of the reply may already be on its way, so the runtime sends no second answer and closes.
  ASSERT_TRUE(client_.send_call(40, UNENCODABLE));
  serve();
  EXPECT_TRUE(client_.closed_without_data(5000));
}

// A result whose encoder raises part-way leaves nothing of its record behind: the next call, already waiting
// on the connection, does not get its reply sent glued to the cut-off one (the client would read that as the
// failed call's results and wait for a reply that never comes). The connection ends instead.
TEST_F(DispatcherOverTransport, ResultWhoseEncoderRaisesIsNotGluedToTheNextReply) {
  wire::Bytes calls = wire::record(wire::to_bytes(zrrpc_test::RpcConnection::call_message(41, THROWING, "")));
  wire::Bytes ping = wire::record(wire::to_bytes(zrrpc_test::RpcConnection::call_message(42, PING, "")));
  calls.insert(calls.end(), ping.begin(), ping.end());
  ASSERT_TRUE(wire::send_all(client_.fd(), calls));
  serve();
  EXPECT_TRUE(wire::closed_by_peer(client_.fd(), 5000));
}

TEST_F(DispatcherOverTransport, DeclinedCallsGetNoReply) {
  ASSERT_TRUE(client_.send_call(10, DECLINE));
  serve();
  RpcReply reply;
  ASSERT_TRUE(call(11, PING, "", reply));
  EXPECT_EQ(reply.xid, 11u);
}

TEST_F(DispatcherOverTransport, JustExitSendsNoInternalErrorReply) {
  ZrRpc::server_settings().just_exit = true;
  ASSERT_TRUE(client_.send_call(20, OTHER));
  serve();
  RpcReply reply;
  ASSERT_TRUE(call(21, PING, "", reply));
  EXPECT_EQ(reply.xid, 21u);
}

// A state item serves one call at a time: a call naming an item that another call has is answered with the
// error reply once the wait is over, its handler never run; the call that gets the item has it until its
// end, however it ends, and may name it twice.
TEST_F(DispatcherOverTransport, StateItemServesOneCallAtATime) {
  ZrRpc::server_settings().state_item_wait_ms = 0;
  const ZrRpc::StateItemPtr item = std::make_shared<HeldItem>();
  const Kesh::Oid oid = ZrRpc::add_pointer_entry(item);
  const std::string handle =
      XdrWriter().u32(16).raw(std::string(reinterpret_cast<const char*>(&oid.bits()), 16)).bytes();
  int other_call = 0;
  ASSERT_TRUE(item->take_for_call(&other_call, std::chrono::steady_clock::now()));
  g_handled = 0;
  RpcReply reply;
  ASSERT_TRUE(call(60, HANDLES, XdrWriter().i32(0).i32(1).raw(handle).bytes(), reply));
  EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
  EXPECT_EQ(reply.results, error_body(XdrWriter()
                                          .i32(17)
                                          .string("TXLSV1093E The state item is in use by another call")
                                          .i32(-1)
                                          .i32(0)
                                          .i32(0)));
  EXPECT_EQ(g_handled, 0);

  item->give_back(&other_call);
  ASSERT_TRUE(call(61, HANDLES, XdrWriter().i32(0).i32(2).raw(handle).raw(handle).bytes(), reply));
  EXPECT_EQ(reply.results, XdrWriter().boolean(false).i32(2).bytes());
  EXPECT_EQ(g_handled, 1);
  // Given back at the end of the call, and at the end of one abandoned after an escaped exception.
  ASSERT_TRUE(item->take_for_call(&other_call, std::chrono::steady_clock::now()));
  item->give_back(&other_call);
  ASSERT_TRUE(call(62, HANDLES, XdrWriter().i32(1).i32(1).raw(handle).bytes(), reply));
  EXPECT_EQ(g_handled, 2);
  EXPECT_TRUE(item->take_for_call(&other_call, std::chrono::steady_clock::now()));
  item->give_back(&other_call);
  ZrRpc::remove_pointer_entry(oid);
}

TEST_F(DispatcherOverTransport, FaultAbortModeEndsTheProcessWithAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each child ends by the abort, without the fixture's clean-up of its own diagnostics file.
  zrrpc_test::TempDir children("dispatcher_children");
  zrrpc_test::ScratchFolderFor scratch(children.path());
  for (int mode : {1, 2}) {
    EXPECT_EXIT(
        {
          // As in the server, the call is served on a worker thread, whose end a passed-on fault reaches.
          ZrRpc::server_settings().on_error = mode;
          client_.send_call(30, OTHER);
          std::thread worker([this] { serve(); });
          worker.join();
          _exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "")
        << "mode " << mode;
  }
}

}  // namespace

// ARM timing of zrrpc, checked from the record the test agent keeps of every call it receives: the
// registration the program makes at start-up, and the transactions the dispatcher starts and stops for calls,
// including calls served at the same time by eight workers.
#include "server/tav/zrrpc/arm_instrumentation.h"

#include "server/tav/zrrpc/arm_registrars.h"
#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/dispatcher.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/procedure_table.h"
#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/xdr_object.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_server.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/pellutil/arm/arm_per_thread_operation_stack.h"
#include "lib/pellutil/arm/arm_test_support.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/svc/svc_generic.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/svc/svc_run.h"

namespace {

using arm_test::Call;
using arm_test::calls_of;
using arm_test::hex;
using arm_test::read_record;
using Kesh::ArmPerThreadOperationStack;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::ServerProcess;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;

constexpr uint32_t kShutdown = 1;
constexpr uint32_t kDeleteState = 2;

const char* const k_registrar_names[] = {
    "make_query_commit",          "modify_query_commit",      "delete_query_commit",
    "make_record_commit",         "modify_record_commit",     "delete_record_commit",
    "make_attachment_commit",     "modify_attachment_commit", "delete_attachment_commit",
    "modify_dynamic_list_commit",
};

const char* const k_procedure_names[] = {
    "ping",
    "shutdown",
    "delete_state",
    "fetch_props",
    "put_props",
    "login",
    "resolve_type",
    "execute_query",
    "mkresource",
    "create_temp",
    "deliver_change_context",
    "validate_action",
    "validate_record_props",
    "get_attachment",
    "make_attachment",
    "resolve_attachment",
    "fire_hook",
    "fire_script_alias",
    "get_all_dbsets",
    "get_rec_family_info",
    "copy_query",
    "get_folder_descendents",
    "zr_get_my_activity_list",
    "find_record",
    "get_oplog_entries",
    "execute_fulltext_search",
    "upgrade_databases",
    "zrrpc_get_userdb_description",
    "zrrpc_get_accessible_databases",
    "revert_record",
    "create_user",
};

// A client correlator as the agent reads it: a two-byte length that counts itself, then the client's bytes.
std::string client_correlator(int client) {
  std::string bytes = std::string("\x00\x08", 2) + "corr" + static_cast<char>('0' + client / 10) +
                      static_cast<char>('0' + client % 10);
  return bytes;
}

// The header form of a correlator: an unsigned length and the bytes, padded; length 0 for none.
std::string correlator_field(const std::string& correlator) {
  XdrWriter writer;
  writer.u32(static_cast<uint32_t>(correlator.size())).raw(correlator);
  writer.raw(std::string((4 - correlator.size() % 4) % 4, '\0'));
  return writer.bytes();
}

std::string quoted(const char* name) { return std::string("'") + name + "'"; }

// Waits until the record holds a call of the entry point; the program registers after its handshake line.
std::vector<Call> wait_for(const std::string& path, const std::string& entry) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<Call> calls = read_record(path);
  while (calls_of(calls, entry).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    calls = read_record(path);
  }
  return calls;
}

// The name a registered transaction id was registered under.
std::map<std::string, std::string> names_by_id(const std::vector<Call>& calls) {
  std::map<std::string, std::string> names;
  for (const Call& c : calls_of(calls, "arm_register_transaction")) {
    names[c["out_id"]] = c["name"];
  }
  return names;
}

// The program started as its launcher would, with the test agent's folder on the library path or not.
class ArmServer {
 public:
  ArmServer() : record_("zrrpc_arm_record") { unlink(record_.path().c_str()); }

  void start(const std::vector<std::string>& args, bool with_agent, const std::string& fail = std::string()) {
    std::vector<std::string> environment = {
        "ARM4_AGENT_RECORD=" + record_.path(),
        "ARM4_AGENT_FAIL=" + fail,
        // Only the folder the test names is searched; without it the agent cannot be found at all.
        "LD_LIBRARY_PATH=" +
            (with_agent ? zrrpc_test::build_dir() + "/armagent" : std::string("/nonexistent")),
    };
    ASSERT_TRUE(server_.start(args, environment));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
  }

  void shut_down() {
    RpcConnection connection;
    ASSERT_TRUE(connection.connect_to("127.0.0.1", server_.port()));
    RpcReply reply;
    ASSERT_TRUE(connection.call(1, 0, "", reply));
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    ASSERT_TRUE(connection.call(2, kShutdown, "", reply));
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    EXPECT_EQ(reply.results, "");
    connection.close_connection();
    ASSERT_TRUE(server_.wait_exit());
    EXPECT_EQ(server_.exit_code(), 0);
    EXPECT_EQ(server_.standard_output(),
              "port=" + std::to_string(server_.port()) + ";pid=" + std::to_string(server_.pid()) + ";\n");
  }

  std::vector<Call> calls() const { return read_record(record_.path()); }
  const std::string& record_path() const { return record_.path(); }
  const ServerProcess& server() const { return server_; }

 private:
  zrrpc_test::TempPath record_;
  ServerProcess server_;
};

TEST(ArmServer, RegistersTheApplicationTheDeliveryOperationsAndEveryProcedure) {
  ArmServer run;
  run.start({"-arm", "1"}, true);
  const std::vector<Call> calls = wait_for(run.record_path(), "arm_start_application");
  ASSERT_EQ(calls.size(), 1u + 10u + 31u + 1u);

  const Call& app = calls[0];
  EXPECT_EQ(app.entry, "arm_register_application");
  EXPECT_EQ(app["name"], "'zrrpc'");
  EXPECT_EQ(app["flags"], "0");
  EXPECT_EQ(app["buf"], "1[charset(charset=106,flags=0)]");
  EXPECT_EQ(app["rc"], "0");
  std::vector<std::string> expected;
  for (const char* name : k_registrar_names) {
    expected.push_back(quoted(name));
  }
  for (const char* name : k_procedure_names) {
    expected.push_back(quoted(name));
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Call& c = calls[1 + i];
    EXPECT_EQ(c.entry, "arm_register_transaction") << i;
    EXPECT_EQ(c["name"], expected[i]) << i;
    EXPECT_EQ(c["app_id"], app["out_id"]) << i;
    EXPECT_EQ(c["flags"], "0") << i;
    EXPECT_EQ(c["buf"], "null") << i;
    EXPECT_EQ(c["rc"], "0") << i;
  }
  const Call& start_app = calls.back();
  EXPECT_EQ(start_app["app_id"], app["out_id"]);
  EXPECT_EQ(start_app["group"], "null");
  EXPECT_EQ(start_app["instance"], "null");
  EXPECT_EQ(start_app["buf"], "null");
  EXPECT_EQ(start_app["tid"], app["tid"]);  // all on the main thread
  EXPECT_EQ(start_app["tid"], std::to_string(run.server().pid()));

  // delete_state of no handles, once with the client's correlator and once without: only the first is timed.
  const std::string correlator = client_correlator(7);
  {
    RpcConnection connection;
    ASSERT_TRUE(connection.connect_to("127.0.0.1", run.server().port()));
    for (const std::string& sent : {correlator, std::string()}) {
      RpcReply reply;
      ASSERT_TRUE(
          connection.call(3, kDeleteState, correlator_field(sent) + XdrWriter().i32(0).bytes(), reply));
      EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    }
    connection.close_connection();
  }
  // The stop follows the reply on the worker; wait for it before the process is told to end.
  std::vector<Call> after = wait_for(run.record_path(), "arm_stop_transaction");
  run.shut_down();

  // The null procedure and shutdown carry no correlator and are not timed.
  after = run.calls();
  const std::vector<Call> starts = calls_of(after, "arm_start_transaction");
  const std::vector<Call> stops = calls_of(after, "arm_stop_transaction");
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(names_by_id(after)[starts[0]["tran"]], "'delete_state'");
  EXPECT_EQ(starts[0]["app"], start_app["handle"]);
  EXPECT_EQ(starts[0]["flags"], "7");
  EXPECT_EQ(starts[0]["parent"], hex(correlator.data(), correlator.size()));
  // No login session and no target: the arrival time alone.
  EXPECT_EQ(starts[0]["buf"].rfind("1[arrival(time=", 0), 0u) << starts[0]["buf"];
  EXPECT_NE(starts[0]["tid"], app["tid"]);  // on a worker
  const Call& stop = stops[0];
  EXPECT_EQ(stop["handle"], starts[0]["handle"]);
  EXPECT_EQ(stop["tid"], starts[0]["tid"]);
  EXPECT_EQ(stop["status"], "0");
  EXPECT_EQ(stop["buf"], "null");
  EXPECT_EQ(stop["rc"], "0");
}

TEST(ArmServer, ArmOffLoadsNoAgent) {
  const std::vector<std::vector<std::string>> command_lines = {{}, {"-arm", "0"}};
  for (const auto& args : command_lines) {
    ArmServer run;
    run.start(args, true);
    run.shut_down();
    EXPECT_TRUE(run.calls().empty()) << args.size();
  }
}

TEST(ArmServer, WithoutAnAgentTheServerStartsAndServes) {
  ArmServer run;
  run.start({"-arm", "3"}, false);
  run.shut_down();
  EXPECT_TRUE(run.calls().empty());
}

TEST(ArmServer, FailedRegistrationLeavesCallsUntimed) {
  struct Case {
    const char* fail;
    std::size_t registered;  // transaction registrations the agent saw
  };
  const Case cases[] = {
      {"arm_register_application", 0},
      {"arm_register_transaction@5", 5},    // among the delivery operations
      {"arm_register_transaction@15", 15},  // among the procedures
      {"arm_start_application", 41},
  };
  for (const Case& c : cases) {
    ArmServer run;
    run.start({"-arm", "2"}, true, c.fail);
    run.shut_down();
    const std::vector<Call> all = run.calls();
    EXPECT_EQ(calls_of(all, "arm_register_transaction").size(), c.registered) << c.fail;
    EXPECT_TRUE(calls_of(all, "arm_start_transaction").empty()) << c.fail;
    // The agent is asked for its text of the failure.
    const std::vector<Call> messages = calls_of(all, "arm_get_error_message");
    ASSERT_EQ(messages.size(), 1u) << c.fail;
    EXPECT_EQ(messages[0]["code"], "-30001");
    EXPECT_EQ(messages[0]["charset"], "106");
  }
}

// ---- the dispatcher in this process, with a procedure table of the test's own ----

// A request that carries the client's correlator and nothing else.
class CorrelatorArgs : public ZrRpc::ArmCorrelatorArg {
 public:
  bool_t xdr(XDR* xdrs) override { return xdr_correlator(xdrs); }
};

// A request header with an int; it names its user and its target to ARM.
class IntArgs : public ZrRpc::ArmCorrelatorArg {
 public:
  bool_t xdr(XDR* xdrs) override { return xdr_correlator(xdrs) && xdr_int(xdrs, &value); }
  Kesh::UString arm_user() override { return Kesh::UString("alice", "UTF-8"); }
  Kesh::UString arm_uri() override { return Kesh::UString("SAMPL/DEFCT/Defect", "UTF-8"); }
  int value = 0;
};

class IntResult : public ZrRpc::XdrObject {
 public:
  explicit IntResult(int64_t v) : value(static_cast<int>(v)) {}
  bool_t xdr(XDR* xdrs) override { return xdr_int(xdrs, &value); }
  int value;
};

// Eight calls wait for each other inside their handler, so that eight workers are timing calls at once.
struct Rendezvous {
  std::mutex lock;
  std::condition_variable all_in;
  int inside = 0;
  int expected = 0;
  bool missed = false;
} g_rendezvous;

// Answers the handle of the transaction the dispatcher started for the call, after timing a nested operation
// the way a delivery operation does.
bool timed_work(ZrRpc::XdrObject* arguments, ZrRpc::XdrObject** result) {
  IntArgs* args = ZrRpc::checked_cast<IntArgs>(arguments, "IntArgs");
  const arm_tran_start_handle_t call = ArmPerThreadOperationStack::current_local_operation();
  if (args->value > 0) {
    std::unique_lock<std::mutex> hold(g_rendezvous.lock);
    ++g_rendezvous.inside;
    g_rendezvous.all_in.notify_all();
    if (!g_rendezvous.all_in.wait_for(hold, std::chrono::seconds(20),
                                      [] { return g_rendezvous.inside >= g_rendezvous.expected; })) {
      g_rendezvous.missed = true;
    }
  }
  if (ArmPerThreadOperationStack::start_transaction(ZrRpc::arm_make_record_commit, nullptr, true) >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ArmPerThreadOperationStack::stop_transaction(ARM_STATUS_GOOD, nullptr);
  }
  *result = new IntResult(ArmPerThreadOperationStack::current_local_operation() == call ? call : -1);
  return true;
}

bool raise_server_exception(ZrRpc::XdrObject*, ZrRpc::XdrObject**) {
  throw Kesh::TAVException(53,
                           Kesh::UMessage(ZrRpc::zrrpc_catalogue, 160, Kesh::UMessage::Arg("no such record"),
                                          Kesh::UMessage::Arg::nil),
                           nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

bool decline(ZrRpc::XdrObject*, ZrRpc::XdrObject**) { return false; }

bool raise_other(ZrRpc::XdrObject*, ZrRpc::XdrObject**) {
  throw std::runtime_error("not a server exception");
}

enum TestProcedure : uint32_t { PING = 0, WORK = 1, RAISE = 2, DECLINE = 3, OTHER = 4, COUNT = 5 };

ZrRpc::ProcedureEntry g_rows[COUNT];

void fill_rows() {
  g_rows[PING].init(nullptr, nullptr, 0, nullptr, ks_xdrproc(xdr_void), "ping");
  g_rows[WORK].init(timed_work, ZrRpc::make_args<IntArgs>, sizeof(IntArgs), ZrRpc::decode_args<IntArgs>,
                    ZrRpc::encode_result<IntResult, true>, "timed_work");
  g_rows[RAISE].init(raise_server_exception, ZrRpc::make_args<CorrelatorArgs>, sizeof(CorrelatorArgs),
                     ZrRpc::decode_args<CorrelatorArgs>, ZrRpc::encode_result<IntResult, true>, "raise");
  g_rows[DECLINE].init(decline, ZrRpc::make_args<CorrelatorArgs>, sizeof(CorrelatorArgs),
                       ZrRpc::decode_args<CorrelatorArgs>, ZrRpc::encode_result<IntResult, true>, "decline");
  g_rows[OTHER].init(raise_other, ZrRpc::make_args<CorrelatorArgs>, sizeof(CorrelatorArgs),
                     ZrRpc::decode_args<CorrelatorArgs>, ZrRpc::encode_result<IntResult, true>,
                     "raise_other");
}

// The agent loaded, its record in a fresh file, the test table registered as the program's.
struct RegisteredTable {
  zrrpc_test::TempPath record{"zrrpc_arm_record"};

  RegisteredTable() {
    setenv("ARM4_AGENT_RECORD", record.path().c_str(), 1);
    EXPECT_TRUE(arm_test::load_agent());
    fill_rows();
    ZrRpc::use_procedure_table(g_rows, COUNT);
    ZrRpc::server_settings() = ZrRpc::ServerSettings();
    EXPECT_EQ(ZrRpc::register_arm(1, g_rows, COUNT), 0);
  }
  ~RegisteredTable() { ZrRpc::use_procedure_table(nullptr, 0); }
  std::vector<Call> calls() const { return read_record(record.path()); }
};

// A listening transport on the loopback address, registered with the dispatcher; answers its port.
int listen_on_loopback() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  SVCXPRT* transport = ks_svctcp_create(fd, 8192, 8192);
  if (transport == nullptr ||
      !ks_svc_register(transport, ZrRpc::ZRRPC_PROGRAM, ZrRpc::ZRRPC_VERSION, ZrRpc::dispatch, 0)) {
    return -1;
  }
  return ntohs(address.sin_port);
}

TEST(ArmDispatcher, EveryWayACallEndsStopsItsTransaction) {
  const std::function<void()> body = [] {
    RegisteredTable arm;
    int threaded = ZrRpc::multithreaded_mode();
    ks_rpc_control(KS_RPC_SET_THREADED, &threaded);
    const int port = listen_on_loopback();
    ASSERT_GT(port, 0);
    std::thread loop(ks_svc_run);

    RpcConnection connection;
    ASSERT_TRUE(connection.connect_to("127.0.0.1", port));
    struct Case {
      uint32_t procedure;
      const char* name;
      bool answered;
      const char* status;
      std::string buf;
      int client;  // the correlator the call carries; -1 none
    };
    // Calls without a correlator are not timed: the cases with client -1 leave no transaction.
    const std::vector<Case> cases = {
        {WORK, "'timed_work'", true, "0", "null", 1},
        {RAISE, "'raise'", true, "2",
         "1[diag(detail='TXLSV1094E%20Not-found%20error:%20no%20such%20record')]", 2},
        {WORK, "'timed_work'", true, "", "", -1},
        {DECLINE, "'decline'", false, "2", "null", 3},
        {OTHER, "'raise_other'", true, "2", "null", 4},
        {RAISE, "'raise'", true, "", "", -1},
        {WORK, "'timed_work'", true, "0", "null", 5},
    };
    uint32_t xid = 0;
    for (const Case& c : cases) {
      RpcReply reply;
      const std::string header = correlator_field(c.client < 0 ? std::string() : client_correlator(c.client));
      const std::string args = header + (c.procedure == WORK ? XdrWriter().i32(0).bytes() : std::string());
      ASSERT_TRUE(connection.send_call(++xid, c.procedure, args)) << c.name;
      if (c.answered) {
        ASSERT_TRUE(connection.read_reply(reply)) << c.name;
        EXPECT_EQ(reply.xid, xid);
      }
    }
    RpcReply ping;
    ASSERT_TRUE(connection.call(++xid, PING, "", ping));
    // The work call sees its own transaction as the current one, and no other call is left open beneath.
    RpcReply work;
    ASSERT_TRUE(connection.call(++xid, WORK,
                                correlator_field(client_correlator(6)) + XdrWriter().i32(0).bytes(), work));
    XdrReader result(work.results);
    EXPECT_EQ(result.u32(), 0u);  // no error
    const int seen = result.i32();
    connection.close_connection();
    ks_svc_exit();
    loop.join();

    const std::vector<Call> calls = arm.calls();
    std::map<std::string, std::string> names = names_by_id(calls);
    const std::vector<Call> all_starts = calls_of(calls, "arm_start_transaction");
    std::vector<Call> starts;  // the calls' own transactions, without the nested operations
    for (const Call& s : all_starts) {
      if (s["tran"] != hex(&ZrRpc::arm_make_record_commit.op_id(), 16)) {
        starts.push_back(s);
      }
    }
    std::vector<Case> timed;
    for (const Case& c : cases) {
      if (c.client >= 0) {
        timed.push_back(c);
      }
    }
    ASSERT_EQ(starts.size(), timed.size() + 1);
    EXPECT_EQ(starts.back()["handle"], std::to_string(seen));
    for (std::size_t i = 0; i < timed.size(); ++i) {
      const Case& c = timed[i];
      EXPECT_EQ(names[starts[i]["tran"]], c.name) << i;
      // Each call is a child of the correlator its client sent, never of an earlier call left open.
      const std::string correlator = client_correlator(c.client);
      EXPECT_EQ(starts[i]["parent"], hex(correlator.data(), correlator.size())) << i;
      // A request that names its user and target gives both to the transaction.
      const std::string& buf = starts[i]["buf"];
      if (c.procedure == WORK) {
        EXPECT_NE(buf.find("user(name='alice',id_valid=0,"), std::string::npos) << buf;
        EXPECT_NE(buf.find("uri='SAMPL/DEFCT/Defect')"), std::string::npos) << buf;
      } else {
        EXPECT_EQ(buf.find("user("), std::string::npos) << buf;
        EXPECT_EQ(buf.find("uri="), std::string::npos) << buf;
      }
      bool stopped = false;
      for (const Call& s : calls_of(calls, "arm_stop_transaction")) {
        if (s["handle"] == starts[i]["handle"]) {
          stopped = true;
          EXPECT_EQ(s["status"], c.status) << i;
          EXPECT_EQ(s["buf"], c.buf) << i;
          EXPECT_EQ(s["tid"], starts[i]["tid"]) << i;
          EXPECT_EQ(s["rc"], "0") << i;
        }
      }
      EXPECT_TRUE(stopped) << i;
    }
  };
  ARM_ISOLATED(body);
}

TEST(ArmDispatcher, EightConcurrentWorkersKeepTheirOwnStacks) {
  const std::function<void()> body = [] {
    RegisteredTable arm;
    int threaded = ZrRpc::multithreaded_mode();
    ks_rpc_control(KS_RPC_SET_THREADED, &threaded);
    const int port = listen_on_loopback();
    ASSERT_GT(port, 0);
    std::thread loop(ks_svc_run);

    constexpr int k_clients = 8;
    constexpr int k_calls = 10;
    g_rendezvous.expected = k_clients;
    std::vector<std::thread> clients;
    std::mutex lock;
    std::vector<std::string> problems;
    std::vector<int> seen_handles;
    for (int i = 0; i < k_clients; ++i) {
      clients.emplace_back([&, i] {
        RpcConnection connection;
        if (!connection.connect_to("127.0.0.1", port)) {
          std::lock_guard<std::mutex> hold(lock);
          problems.push_back("connect " + std::to_string(i));
          return;
        }
        for (int n = 0; n < k_calls; ++n) {
          RpcReply reply;
          // The first call of every client waits inside its handler for the seven others.
          const std::string args =
              correlator_field(client_correlator(i)) + XdrWriter().i32(n == 0 ? 1 : 0).bytes();
          if (!connection.call(static_cast<uint32_t>(n + 1), WORK, args, reply)) {
            std::lock_guard<std::mutex> hold(lock);
            problems.push_back("call " + std::to_string(i));
            return;
          }
          XdrReader in(reply.results);
          in.u32();
          std::lock_guard<std::mutex> hold(lock);
          seen_handles.push_back(in.i32());
        }
      });
    }
    for (std::thread& t : clients) {
      t.join();
    }
    ks_svc_exit();
    loop.join();
    ASSERT_TRUE(problems.empty()) << problems[0];
    EXPECT_FALSE(g_rendezvous.missed);

    // Replay the record per thread: each call's transaction is a child of its client's correlator, the nested
    // operation a child of the call's, and every stop closes the newest transaction of its own thread.
    std::set<std::string> client_correlators;
    for (int i = 0; i < k_clients; ++i) {
      const std::string correlator = client_correlator(i);
      client_correlators.insert(hex(correlator.data(), correlator.size()));
    }
    const std::string nested_id = hex(&ZrRpc::arm_make_record_commit.op_id(), 16);
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> open;  // tid -> (handle, corr)
    std::map<std::string, int> calls_by_tid;
    int most_open = 0;
    int now_open = 0;
    for (const Call& c : arm.calls()) {
      const std::string& tid = c["tid"];
      if (c.entry == "arm_start_transaction") {
        auto& stack = open[tid];
        if (c["tran"] == nested_id) {
          ASSERT_EQ(stack.size(), 1u) << tid;
          EXPECT_EQ(c["parent"], stack.back().second) << tid;
        } else {
          EXPECT_TRUE(stack.empty()) << tid;
          EXPECT_EQ(client_correlators.count(c["parent"]), 1u) << c["parent"];
          ++calls_by_tid[tid];
          most_open = std::max(most_open, ++now_open);
        }
        stack.emplace_back(c["handle"], c["corr"]);
      } else if (c.entry == "arm_stop_transaction") {
        auto& stack = open[tid];
        ASSERT_FALSE(stack.empty()) << tid;
        EXPECT_EQ(c["handle"], stack.back().first) << tid;
        EXPECT_EQ(c["status"], "0");
        EXPECT_EQ(c["rc"], "0");
        stack.pop_back();
        if (stack.empty()) {
          --now_open;
        }
      }
    }
    int total = 0;
    for (const auto& t : calls_by_tid) {
      total += t.second;
      EXPECT_TRUE(open[t.first].empty()) << t.first;
    }
    EXPECT_EQ(total, k_clients * k_calls);
    EXPECT_GE(calls_by_tid.size(), static_cast<std::size_t>(k_clients));
    EXPECT_EQ(most_open, k_clients);
    // Every handler found its own call's transaction current, after its nested operation was popped.
    for (int handle : seen_handles) {
      EXPECT_GT(handle, 0);
    }
  };
  ARM_ISOLATED(body);
}

}  // namespace

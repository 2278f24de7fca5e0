/*
 * Checks how ARM is registered, started and switched off, using a test agent that writes its calls
 * to a record file, which the tests read back as Call entries. A Recorded object names that file
 * in ARM4_AGENT_RECORD before the calls under test, and ARM4_AGENT_FAIL selects an agent entry
 * that fails. The level, ids and registrar list are statics that live as long as the process, so
 * each body is handed to ARM_ISOLATED rather than run directly. Expected results combine return
 * values, the level and the recorded calls.
 */
#include "lib/pellutil/arm/arm_application.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/pellutil/arm/arm_per_thread_operation_stack.h"
#include "lib/pellutil/arm/arm_test_support.h"
#include "lib/pellutil/arm/arm_trans_identy_buffer.h"
#include "lib/pellutil/log_adaptor.h"
#include "lib/pellutil/test_support.h"

namespace {

using arm_test::Call;
using arm_test::calls_of;
using arm_test::read_record;
using Kesh::ArmApplication;
using Kesh::ArmBuffer;
using Kesh::ArmPerThreadOperationStack;
using Kesh::UString;

// An operation type that registers with an identity sub-buffer of its own.
class IdentifiedRegistrar : public ArmApplication::OperationRegistrar {
 public:
  explicit IdentifiedRegistrar(const UString& name) : OperationRegistrar(name) {}
  // Yields one transaction identity sub-buffer with a property and a URI, which the ordering test
  // expects in this registrar's record and in no other.
  void user_data(ArmBuffer& buffer) const override {
    Kesh::ArmTransIdentyBuffer identity;
    identity.add_identity_prop(L"kind", L"commit");
    identity.set_uri(L"zr://commit");
    buffer.add_buffer(identity);
  }
};

// A scratch directory with the agent's record file named in the environment.
struct Recorded {
  // Declared before path because members are initialized in declaration order and path is built
  // from dir.
  kesh_test::ScratchDir dir;
  std::string path;
  Recorded() : path(dir.path() + "/arm.rec") { setenv("ARM4_AGENT_RECORD", path.c_str(), 1); }
  std::vector<Call> calls() const { return read_record(path); }
};

TEST(ArmApplication, LevelZeroTouchesNothing) {
  const std::function<void()> body = [] {
    ASSERT_TRUE(arm_test::load_agent());
    Recorded rec;
    // The registrar is listed but never registered, as level 0 returns before the loop over
    // g_registrars.
    ArmApplication::OperationRegistrar op(L"op");
    EXPECT_EQ(ArmApplication::register_application(0, L"zrrpc"), 0);
    EXPECT_EQ(ArmApplication::level(), 0);
    EXPECT_EQ(ArmPerThreadOperationStack::get_base_correlator(), nullptr);
    EXPECT_EQ(ArmPerThreadOperationStack::start_transaction(op, nullptr, true),
              ArmApplication::ARM_UNAVAILABLE);
    EXPECT_EQ(ArmPerThreadOperationStack::stop_transaction(0, nullptr), ArmApplication::ARM_UNAVAILABLE);
    EXPECT_EQ(ArmApplication::start_application(nullptr, UString(), UString()),
              ArmApplication::ARM_UNAVAILABLE);
    arm_arrival_time_t t = 0;
    EXPECT_EQ(ArmApplication::get_arrival_time(t), ArmApplication::ARM_UNAVAILABLE);
    arm_message_buffer_t msg;
    // This call checks only that the agent is loaded, not the level; it fails here because level 0
    // returned before load_runtime() was called.
    EXPECT_EQ(ArmApplication::get_error_message(106, -1, msg), ArmApplication::ARM_UNAVAILABLE);
    EXPECT_TRUE(rec.calls().empty());
  };
  ARM_ISOLATED(body);
}

TEST(ArmApplication, WithoutAnAgentArmStaysOffAndSaysSo) {
  const std::function<void()> body = [] {
    // The test agent lies outside every place the system's loader searches.
    ASSERT_EQ(dlopen("libarm4.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
    kesh_test::ScratchDir logs;
    ASSERT_NE(Log::LogAdaptor::initialize("armtest", logs.path().c_str(), "armtest", 1), nullptr);
    EXPECT_EQ(ArmApplication::register_application(1, L"zrrpc"), ArmApplication::ARM_UNAVAILABLE);
    EXPECT_EQ(ArmApplication::level(), 0);
    // A failed load is not remembered as final: the second call tries again and logs again, which
    // the counts of 2 below rely on.
    EXPECT_EQ(ArmApplication::register_application(2, L"zrrpc"), ArmApplication::ARM_UNAVAILABLE);
    arm_message_buffer_t msg;
    EXPECT_EQ(ArmApplication::get_error_message(106, -21000, msg), ArmApplication::ARM_UNAVAILABLE);
    const std::string log = logs.read("armtest_1.log");
    EXPECT_EQ(kesh_test::count_of(log,
                                  "Failed to load ARM runtime. ARM is disabled. "
                                  "(ArmApplication::register_application at "),
              2)
        << log;
    EXPECT_EQ(
        kesh_test::count_of(log, "LoadLibrary failed to load libarm4.dll (ArmRuntimeLoader::load_runtime"), 2)
        << log;
    // Each of the two attempts logs one error from load_runtime() and one from
    // register_application(), so 2 x 2 = 4 and no further error comes from this logger.
    EXPECT_EQ(kesh_test::count_of(log, " ERROR Kesh "), 4) << log;
  };
  ARM_ISOLATED(body);
}

TEST(ArmApplication, WithoutALoggerTheFailureIsOnlyAResult) {
  const std::function<void()> body = [] {
    Log::LogAdaptor::logger_kesh = nullptr;  // as in a program that never starts the logging library
    // The load failure must get past the null check on logger_kesh and still come back as
    // ARM_UNAVAILABLE.
    EXPECT_EQ(ArmApplication::register_application(3, L"zrrpc"), ArmApplication::ARM_UNAVAILABLE);
    EXPECT_EQ(ArmApplication::level(), 0);
  };
  ARM_ISOLATED(body);
}

TEST(ArmApplication, RegistersTheApplicationAndEveryRegistrarInOrder) {
  const std::function<void()> body = [] {
    ASSERT_TRUE(arm_test::load_agent());
    Recorded rec;
    // Construction order fixes the order in g_registrars, and so the order of the recorded
    // transaction calls.
    ArmApplication::OperationRegistrar first(L"make_query_commit");
    IdentifiedRegistrar second(L"make_record_commit");
    // Each U+00E9 becomes the two UTF-8 bytes C3 A9, which the record shows as %C3%A9, so this
    // name checks that texts reach the agent as UTF-8.
    ArmApplication::OperationRegistrar third(L"delete_\u00e9l\u00e9ment");
    ArmBuffer app_buffer(true);
    // Adds a charset sub-buffer, so the application's record holds one entry while the registrars
    // without data of their own show null.
    app_buffer.add_buffer();

    EXPECT_EQ(ArmApplication::register_application(2, L"zrrpc", &app_buffer), 0);
    EXPECT_EQ(ArmApplication::level(), 2);
    EXPECT_EQ(ArmApplication::start_application(nullptr, UString(), UString()), 0);
    // Starts at -1 so that the check for a positive time fails if the agent's value is not stored.
    arm_arrival_time_t t = -1;
    EXPECT_GE(ArmApplication::get_arrival_time(t), 0);
    EXPECT_GT(t, 0);

    const std::vector<Call> calls = rec.calls();
    // One application, three transactions, one start and one arrival time: 1 + 3 + 1 + 1 = 6.
    ASSERT_EQ(calls.size(), 6u);
    const Call& app = calls[0];
    EXPECT_EQ(app.entry, "arm_register_application");
    EXPECT_EQ(app["name"], "'zrrpc'");
    EXPECT_EQ(app["flags"], "0");
    EXPECT_EQ(app["buf"], "1[charset(charset=106,flags=0)]");
    EXPECT_EQ(app["rc"], "0");
    EXPECT_EQ(app["out_id"], arm_test::hex(&ArmApplication::app_id(), 16));

    struct Expected {
      const ArmApplication::OperationRegistrar* registrar;
      const char* name;
      const char* buf;
    };
    const Expected expected[] = {
        {&first, "'make_query_commit'", "null"},
        {&second, "'make_record_commit'",
         "1[tran_identity(props=['kind'='commit'],ctx_names=[],uri='zr://commit')]"},
        {&third, "'delete_%C3%A9l%C3%A9ment'", "null"},
    };
    for (int i = 0; i < 3; ++i) {
      // calls[0] is the application, so registrar i was recorded at 1 + i.
      const Call& c = calls[1 + i];
      EXPECT_EQ(c.entry, "arm_register_transaction") << i;
      EXPECT_EQ(c["app_id"], app["out_id"]) << i;
      EXPECT_EQ(c["name"], expected[i].name) << i;
      EXPECT_EQ(c["flags"], "0") << i;
      EXPECT_EQ(c["buf"], expected[i].buf) << i;
      EXPECT_EQ(c["out_id"], arm_test::hex(&expected[i].registrar->op_id(), 16)) << i;
      const arm_id_t& converted = *expected[i].registrar;
      // Comparing addresses shows that the conversion gives the registrar's own id and not a copy.
      EXPECT_EQ(&converted, &expected[i].registrar->op_id()) << i;
    }
    // Every registration carries a fresh input id.
    EXPECT_NE(calls[1]["in_id"], calls[2]["in_id"]);
    EXPECT_NE(calls[2]["in_id"], calls[3]["in_id"]);
    EXPECT_NE(app["in_id"], calls[1]["in_id"]);

    const Call& start = calls[4];
    EXPECT_EQ(start.entry, "arm_start_application");
    EXPECT_EQ(start["app_id"], app["out_id"]);
    EXPECT_EQ(start["group"], "null");
    EXPECT_EQ(start["instance"], "null");
    EXPECT_EQ(start["buf"], "null");
    EXPECT_EQ(start["handle"], std::to_string(ArmApplication::app_handle()));
    EXPECT_EQ(calls[5].entry, "arm_get_arrival_time");
  };
  ARM_ISOLATED(body);
}

TEST(ArmApplication, StartApplicationPassesGroupAndInstance) {
  const std::function<void()> body = [] {
    ASSERT_TRUE(arm_test::load_agent());
    Recorded rec;
    ASSERT_EQ(ArmApplication::register_application(1, L"zrrpc"), 0);
    // Made without the shared pool, so its text has to last until the agent has recorded the start
    // call.
    ArmBuffer buffer(false);
    buffer.add_buffer(UString(L"diag text"));
    EXPECT_EQ(ArmApplication::start_application(&buffer, L"servers", L"zr 1"), 0);
    const std::vector<Call> starts = calls_of(rec.calls(), "arm_start_application");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["group"], "'servers'");
    EXPECT_EQ(starts[0]["instance"], "'zr%201'");
    EXPECT_EQ(starts[0]["buf"], "1[diag(detail='diag%20text')]");
    // No buffer argument was given at registration, and the default reaches the agent as null.
    EXPECT_EQ(calls_of(rec.calls(), "arm_register_application")[0]["buf"], "null");
  };
  ARM_ISOLATED(body);
}

TEST(ArmApplication, RegistrationFailuresSwitchArmOffForGood) {
  struct Case {
    const char* fail;        // ARM4_AGENT_FAIL
    int registered;          // register_transaction calls the agent sees
    bool start_application;  // whether start_application is reached
  };
  // Three registrars exist, so a failure at the second transaction leaves two calls, one at the
  // first leaves one, and a start failure comes after all three. A failed application registration
  // stops before the loop, hence 0.
  const Case cases[] = {
      {"arm_register_application", 0, false},
      {"arm_register_transaction@2", 2, false},
      {"arm_register_transaction", 1, false},
      {"arm_start_application", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    const std::function<void()> body = [&c] {
      ASSERT_TRUE(arm_test::load_agent());
      Recorded rec;
      setenv("ARM4_AGENT_FAIL", c.fail, 1);
      ArmApplication::OperationRegistrar a(L"a");
      ArmApplication::OperationRegistrar b(L"b");
      ArmApplication::OperationRegistrar d(L"c");
      arm_error_t rc = ArmApplication::register_application(1, L"zrrpc");
      if (c.start_application) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ArmApplication::level(), 1);
        rc = ArmApplication::start_application(nullptr, UString(), UString());
      }
      // The agent's own result must come through unchanged, not replaced by ARM_UNAVAILABLE.
      EXPECT_EQ(rc, -30001);
      EXPECT_EQ(ArmApplication::level(), 0);
      const std::vector<Call> calls = rec.calls();
      EXPECT_EQ(calls_of(calls, "arm_register_transaction").size(), static_cast<std::size_t>(c.registered));
      // The agent still explains its own result.
      arm_message_buffer_t msg;
      EXPECT_EQ(ArmApplication::get_error_message(106, rc, msg), 0);
      EXPECT_STREQ(msg, "ARM test agent: injected failure");
      // Off for good: nothing reaches the agent any more.
      const std::size_t before = rec.calls().size();
      EXPECT_EQ(ArmPerThreadOperationStack::get_base_correlator(), nullptr);
      EXPECT_EQ(ArmPerThreadOperationStack::start_transaction(a, nullptr, true),
                ArmApplication::ARM_UNAVAILABLE);
      EXPECT_EQ(ArmApplication::start_application(nullptr, UString(), UString()),
                ArmApplication::ARM_UNAVAILABLE);
      arm_id_t out;
      EXPECT_EQ(ArmApplication::register_transaction("late", 0, nullptr, out),
                ArmApplication::ARM_UNAVAILABLE);
      EXPECT_EQ(rec.calls().size(), before);
    };
    ARM_ISOLATED(body);
  }
}

TEST(ArmApplication, RegistrarWhoseOwnDataDoesNotFitFailsTheRegistration) {
  class Greedy : public ArmApplication::OperationRegistrar {
   public:
    Greedy() : OperationRegistrar(L"greedy") {}
    void user_data(ArmBuffer& buffer) const override {
      // The loop asks for more sub-buffers than an ArmBuffer holds, so add_buffer() raises out of
      // user_data() before the loop ends.
      for (int i = 0; i < 5; ++i) {
        buffer.add_buffer(arm_arrival_time_t(i));
      }
    }
  };
  const std::function<void()> body = [] {
    ASSERT_TRUE(arm_test::load_agent());
    Recorded rec;
    Greedy greedy;
    EXPECT_EQ(ArmApplication::register_application(1, L"zrrpc"), ArmApplication::ARM_UNAVAILABLE);
    EXPECT_EQ(ArmApplication::level(), 0);
    // The exception is caught before register_transaction() is called, so the agent sees the
    // application's registration but no transaction.
    EXPECT_TRUE(calls_of(rec.calls(), "arm_register_transaction").empty());
  };
  ARM_ISOLATED(body);
}

}  // namespace

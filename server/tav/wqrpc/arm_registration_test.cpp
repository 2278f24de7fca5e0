// ARM registration of wqrpc, read from the record the test agent keeps of every call: the application, its
// 31 procedures in table order, the start of the application, then the three built-in procedures.
#include "server/tav/wqrpc/wqrpc_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/pellutil/arm/arm_test_support.h"

namespace {

using arm_test::Call;
using arm_test::calls_of;
using arm_test::read_record;
using wqrpc_test::ServerProcess;

// Compared by position, so the order is part of the expectation: the resume procedures take the
// last nine places, 22 to 30, and do not stand beside the procedures they continue.
const char* const kProgramNames[] = {
    "fetch_props",
    "put_props",
    "login",
    "post",
    "get_all_vobs",
    "get_all_views",
    "resolve_vob_object",
    "resolve_pathname",
    "destroy",
    "make_resource",
    "free_idle_resources",
    "compare_baselines",
    "make_label",
    "remove_label",
    "is_type_visible",
    "wq_get_my_activity_list",
    "get",
    "resolve_vob",
    "resolve_view",
    "get_wq_region",
    "make_merge_arrow",
    "bind_activity",
    "make_resource_resume",
    "destroy_resume",
    "make_label_resume",
    "remove_label_resume",
    "fetch_props_resume",
    "put_props_resume",
    "make_merge_arrow_resume",
    "bind_activity_resume",
    "compare_baselines_resume",
};
const char* const kBuiltinNames[] = {"ping", "shutdown", "delete_state"};

// The record once the last registration has been made (the program registers after its handshake line).
std::vector<Call> wait_for_registrations(const std::string& path, size_t count) {
  // After 20 seconds the record is returned as it stands, so a missing registration shows up in
  // the caller's size check and not as a hang. Only transaction registrations count towards
  // `count`; the two application calls do not.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<Call> calls = read_record(path);
  while (calls_of(calls, "arm_register_transaction").size() < count &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    calls = read_record(path);
  }
  return calls;
}

std::vector<std::string> arm_environment(const std::string& record, bool with_agent) {
  return {"ARM4_AGENT_RECORD=" + record,
          // Only the folder the test names is searched; without it the agent cannot be found at all.
          "LD_LIBRARY_PATH=" + (with_agent ? wire::build_dir() + "/armagent" : std::string("/nonexistent"))};
}

TEST(WqrpcArm, RegistersTheProgramItsProceduresAndTheBuiltInOnes) {
  wire::TempPath record("wqrpc_arm_record");
  // Removes a file that may already be at the path, so what is read later was written by this
  // server.
  unlink(record.path().c_str());
  ServerProcess server;
  ASSERT_TRUE(server.start({"-arm", "1", "-no_yl_logger"}, arm_environment(record.path(), true)));
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  // Waits for 31 + 3 = 34 registrations before the shutdown, because a server stopped right after
  // its handshake might not have made them all.
  const std::vector<Call> calls = wait_for_registrations(record.path(), 34);
  ASSERT_TRUE(server.shut_down());
  EXPECT_EQ(server.exit_code(), 0);

  // Fatal, because the checks below index up to 35: the application is at 0, its procedures at 1
  // to 31, the start at 32 and the built-in ones at 33 to 35.
  ASSERT_EQ(calls.size(), 1u + 31u + 1u + 3u);
  EXPECT_EQ(calls[0].entry, "arm_register_application");
  EXPECT_EQ(calls[0]["name"], "'wqrpc'");
  for (size_t i = 0; i < 31; ++i) {
    EXPECT_EQ(calls[1 + i].entry, "arm_register_transaction") << i;
    EXPECT_EQ(calls[1 + i]["name"], std::string("'") + kProgramNames[i] + "'") << i;
  }
  EXPECT_EQ(calls[32].entry, "arm_start_application");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[33 + i].entry, "arm_register_transaction") << i;
    EXPECT_EQ(calls[33 + i]["name"], std::string("'") + kBuiltinNames[i] + "'") << i;
  }
  // -no_yl_logger: no log file anywhere.
  EXPECT_TRUE(wqrpc_test::folder_names(server.folder()).empty());
}

TEST(WqrpcArm, WithoutTheAgentOrAtLevelZeroTheServerRunsUntimed) {
  struct Case {
    std::vector<std::string> args;
    bool with_agent;
  };
  // The first case asks for timing with no agent to be found, and the server must still start and
  // end with 0. The other two have the agent within reach, so their empty record shows that level
  // 0, given or by default, makes no ARM call.
  const Case cases[] = {{{"-arm", "2"}, false}, {{"-arm", "0"}, true}, {{}, true}};
  for (const Case& c : cases) {
    wire::TempPath record("wqrpc_arm_record");
    unlink(record.path().c_str());
    ServerProcess server;
    ASSERT_TRUE(server.start(c.args, arm_environment(record.path(), c.with_agent)));
    ASSERT_TRUE(server.read_handshake());
    ASSERT_TRUE(server.shut_down());
    EXPECT_EQ(server.exit_code(), 0);
    // Read after the process has ended, so nothing can be added to the record later.
    EXPECT_TRUE(read_record(record.path()).empty());
  }
}

}  // namespace

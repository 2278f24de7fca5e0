/*
 * Checks the per-thread transaction stack twice over: through the values its calls return and
 * through the record the test agent writes of the calls that reach it. Each scenario runs in a
 * child process, where a Registered object first sets up ARM. A scenario that needs the agent to
 * see transactions then obtains the base correlator and writes a client correlator into it.
 * Afterwards the record is read back, and parents, handles, flags and order are compared with what
 * the thread saw.
 */
#include "lib/pellutil/arm/arm_per_thread_operation_stack.h"

#include <stdlib.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/pellutil/arm/arm_application.h"
#include "lib/pellutil/arm/arm_test_support.h"
#include "lib/pellutil/test_support.h"
#include "lib/pellutil/thr.h"

namespace {

using arm_test::Call;
using arm_test::calls_of;
using arm_test::hex;
using arm_test::read_record;
using Kesh::ArmApplication;
using Kesh::ArmBuffer;
using Kesh::ArmPerThreadOperationStack;

// Loads the agent, names the record file and registers the application with one transaction type per
// registrar.
struct Registered {
  // Member order matters: path is built from dir, and both registrars exist before the
  // constructor's body registers the application.
  kesh_test::ScratchDir dir;
  std::string path;
  ArmApplication::OperationRegistrar outer{L"outer"};
  ArmApplication::OperationRegistrar inner{L"inner"};

  Registered() : path(dir.path() + "/arm.rec") {
    // Set before the agent is loaded, so the path is in the environment by the time any agent code
    // runs.
    setenv("ARM4_AGENT_RECORD", path.c_str(), 1);
    EXPECT_TRUE(arm_test::load_agent());
    EXPECT_EQ(ArmApplication::register_application(1, L"stacktest"), 0);
    EXPECT_EQ(ArmApplication::start_application(nullptr, Kesh::UString(), Kesh::UString()), 0);
  }
  std::vector<Call> calls() const { return read_record(path); }
};

// A client correlator as it arrives in a request: two length bytes, then the rest.
std::string write_client_correlator(arm_correlator_t* base, unsigned char tag) {
  // The length bytes 0 and 8 count the whole correlator, themselves included. The tag comes last
  // and tells clients apart: tag 1 is returned as "00080900c0ffee01", the form in which the record
  // shows a parent.
  const unsigned char bytes[8] = {0, 8, 9, 0, 0xc0, 0xff, 0xee, tag};
  std::memcpy(base->opaque, bytes, sizeof bytes);
  return hex(bytes, sizeof bytes);
}

// Registration alone gives the thread no block, because get_base_correlator is what makes it. Both
// calls must therefore be turned away before the agent is called, which the empty record confirms.
TEST(ArmPerThreadOperationStack, StartBeforeTheThreadHasABlockDoesNotReachTheAgent) {
  const std::function<void()> body = [] {
    Registered arm;
    EXPECT_EQ(ArmPerThreadOperationStack::start_transaction(arm.outer, nullptr, true),
              ArmApplication::ARM_UNAVAILABLE);
    EXPECT_EQ(ArmPerThreadOperationStack::stop_transaction(0, nullptr), ArmApplication::ARM_UNAVAILABLE);
    EXPECT_FALSE(ArmPerThreadOperationStack::doing_local_operation());
    EXPECT_EQ(ArmPerThreadOperationStack::current_local_operation(), 0);
    EXPECT_EQ(ArmPerThreadOperationStack::current_local_correlator(), nullptr);
    EXPECT_TRUE(calls_of(arm.calls(), "arm_start_transaction").empty());
    EXPECT_TRUE(calls_of(arm.calls(), "arm_stop_transaction").empty());
  };
  ARM_ISOLATED(body);
}

TEST(ArmPerThreadOperationStack, NestedTransactionsAreChildrenAndPopInOrder) {
  const std::function<void()> body = [] {
    Registered arm;
    arm_correlator_t* base = ArmPerThreadOperationStack::get_base_correlator();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(ArmPerThreadOperationStack::get_base_correlator(), base);  // one block per thread
    const std::string client = write_client_correlator(base, 1);

    ASSERT_EQ(ArmPerThreadOperationStack::start_transaction(arm.outer, nullptr, true), 0);
    const arm_tran_start_handle_t first = ArmPerThreadOperationStack::current_local_operation();
    // Copied as text rather than kept as a pointer, because the third start below reuses this node
    // and overwrites its correlator.
    const std::string first_corr = hex(ArmPerThreadOperationStack::current_local_correlator()->opaque, 12);
    ASSERT_EQ(ArmPerThreadOperationStack::start_transaction(arm.inner, nullptr, false), 0);
    const arm_tran_start_handle_t second = ArmPerThreadOperationStack::current_local_operation();
    EXPECT_NE(first, second);
    EXPECT_TRUE(ArmPerThreadOperationStack::doing_local_operation());

    EXPECT_EQ(ArmPerThreadOperationStack::stop_transaction(0, nullptr), 0);
    // After the inner pop the outer transaction is current again, with the handle it had before.
    EXPECT_EQ(ArmPerThreadOperationStack::current_local_operation(), first);
    ArmBuffer failure(false);
    failure.add_buffer(Kesh::UString(L"it broke"));
    EXPECT_EQ(ArmPerThreadOperationStack::stop_transaction(2, &failure), 0);
    EXPECT_FALSE(ArmPerThreadOperationStack::doing_local_operation());
    // The stack is empty here, so this stop is answered locally. That is why the record below
    // holds three stops although stop_transaction is called four times.
    EXPECT_EQ(ArmPerThreadOperationStack::stop_transaction(0, nullptr), ArmApplication::ARM_UNAVAILABLE);

    // The chain's first node is used again, again as a child of the client's correlator.
    ASSERT_EQ(ArmPerThreadOperationStack::start_transaction(arm.inner, nullptr, true), 0);
    EXPECT_EQ(ArmPerThreadOperationStack::stop_transaction(1, nullptr), 0);

    const std::vector<Call> calls = arm.calls();
    const std::vector<Call> starts = calls_of(calls, "arm_start_transaction");
    const std::vector<Call> stops = calls_of(calls, "arm_stop_transaction");
    ASSERT_EQ(starts.size(), 3u);
    ASSERT_EQ(stops.size(), 3u);
    const std::string app = calls_of(calls, "arm_start_application")[0]["handle"];
    EXPECT_EQ(starts[0]["app"], app);
    EXPECT_EQ(starts[0]["tran"], hex(&arm.outer.op_id(), 16));
    EXPECT_EQ(starts[0]["parent"], client);
    // The outer start passes true for correlator_in_process and the inner one false. The recorded
    // 7 and 3 differ by 4, the bit of ARM_FLAG_CORR_IN_PROCESS.
    EXPECT_EQ(starts[0]["flags"], "7");
    EXPECT_EQ(starts[0]["handle"], std::to_string(first));
    EXPECT_EQ(starts[0]["corr"], first_corr);
    EXPECT_EQ(starts[1]["tran"], hex(&arm.inner.op_id(), 16));
    // The inner start's parent is the correlator the agent itself gave to the outer one, not the
    // client's.
    EXPECT_EQ(starts[1]["parent"], first_corr);
    EXPECT_EQ(starts[1]["flags"], "3");
    EXPECT_EQ(starts[2]["parent"], client);

    // Stops come in reverse order: the inner handle first, then the outer one.
    EXPECT_EQ(stops[0]["handle"], std::to_string(second));
    EXPECT_EQ(stops[0]["status"], "0");
    EXPECT_EQ(stops[0]["buf"], "null");
    EXPECT_EQ(stops[1]["handle"], std::to_string(first));
    EXPECT_EQ(stops[1]["status"], "2");
    // The space in the detail text is recorded as %20, which keeps the field in one word;
    // read_record splits a line at white space.
    EXPECT_EQ(stops[1]["buf"], "1[diag(detail='it%20broke')]");
    EXPECT_EQ(stops[2]["handle"], starts[2]["handle"]);
    EXPECT_EQ(stops[2]["status"], "1");
    for (const Call& c : stops) {
      EXPECT_EQ(c["rc"], "0");
      EXPECT_EQ(c["flags"], "0");
    }
  };
  ARM_ISOLATED(body);
}

TEST(ArmPerThreadOperationStack, RefusedStartPushesNothingAndStopsStillPop) {
  const std::function<void()> body = [] {
    Registered arm;
    write_client_correlator(ArmPerThreadOperationStack::get_base_correlator(), 2);
    ASSERT_EQ(ArmPerThreadOperationStack::start_transaction(arm.outer, nullptr, true), 0);
    setenv("ARM4_AGENT_FAIL", "arm_start_transaction", 1);
    // The agent's code comes back unchanged, unlike ARM_UNAVAILABLE, which means that the agent
    // was not asked.
    EXPECT_EQ(ArmPerThreadOperationStack::start_transaction(arm.inner, nullptr, true), -30001);
    // Read after the refused start, so it must still be the outer transaction. The stop below has
    // to carry this same handle.
    const arm_tran_start_handle_t outer = ArmPerThreadOperationStack::current_local_operation();
    setenv("ARM4_AGENT_FAIL", "arm_stop_transaction", 1);
    // The agent refuses the stop, yet the transaction is popped.
    EXPECT_EQ(ArmPerThreadOperationStack::stop_transaction(0, nullptr), -30001);
    EXPECT_FALSE(ArmPerThreadOperationStack::doing_local_operation());
    const std::vector<Call> stops = calls_of(arm.calls(), "arm_stop_transaction");
    // The refused stop was still recorded, so the agent was called once before the error came
    // back.
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0]["handle"], std::to_string(outer));
  };
  ARM_ISOLATED(body);
}

// Eight threads each run nested transactions at the same time; every thread sees only its own stack.
TEST(ArmPerThreadOperationStack, ConcurrentThreadsKeepTheirOwnStacks) {
  const std::function<void()> body = [] {
    Registered arm;
    constexpr int k_threads = 8;
    constexpr int k_rounds = 25;
    // Lives on the main thread's stack and is reached by the workers through a pointer, so the
    // scenario waits for finished to reach k_threads before it reads the results.
    struct Shared {
      Registered* arm;
      std::mutex lock;
      std::condition_variable changed;
      int started = 0;
      int finished = 0;
      std::map<long, std::string> client_of_thread;  // by thread number
      std::vector<std::string> problems;
    } shared;
    shared.arm = &arm;
    // One heap object per thread, deleted by the worker after copying its fields, so no worker
    // depends on the loop variable that numbered it.
    struct Start {
      Shared* shared;
      int number;
    };
    // Captures nothing, so it converts to the plain function pointer thr_create takes. Workers
    // note problems as text, and the main thread makes the assertions.
    const auto worker = [](void* p) -> void* {
      Start* start = static_cast<Start*>(p);
      Shared& s = *start->shared;
      const int number = start->number;
      delete start;
      std::string problem;
      const std::string client =
          write_client_correlator(ArmPerThreadOperationStack::get_base_correlator(), 0x10 + number);
      {
        std::unique_lock<std::mutex> hold(s.lock);
        ++s.started;
        s.changed.notify_all();
        // The count only rises, so the last thread to arrive wakes the others and a late waker
        // still finds the condition true.
        s.changed.wait(hold, [&] { return s.started == k_threads; });  // all run at once
      }
      // The loop ends at the first problem, since later rounds would start from a stack in an
      // unknown state.
      for (int round = 0; round < k_rounds && problem.empty(); ++round) {
        if (ArmPerThreadOperationStack::start_transaction(s.arm->outer, nullptr, true) != 0) {
          problem = "outer start";
          break;
        }
        const arm_tran_start_handle_t outer = ArmPerThreadOperationStack::current_local_operation();
        if (ArmPerThreadOperationStack::start_transaction(s.arm->inner, nullptr, true) != 0) {
          problem = "inner start";
          break;
        }
        const arm_tran_start_handle_t inner = ArmPerThreadOperationStack::current_local_operation();
        if (inner == outer) {
          problem = "inner not pushed";
        }
        // The stop is evaluated first, so the handle is compared after the pop.
        if (ArmPerThreadOperationStack::stop_transaction(0, nullptr) != 0 ||
            ArmPerThreadOperationStack::current_local_operation() != outer) {
          problem = "inner stop";
        }
        if (ArmPerThreadOperationStack::stop_transaction(0, nullptr) != 0 ||
            ArmPerThreadOperationStack::doing_local_operation()) {
          problem = "outer stop";
        }
      }
      // The results are stored before finished is raised, all under one lock, so a main thread
      // that sees the full count also sees every worker's entry.
      std::lock_guard<std::mutex> hold(s.lock);
      s.client_of_thread[number] = client;
      if (!problem.empty()) {
        s.problems.push_back("thread " + std::to_string(number) + ": " + problem);
      }
      ++s.finished;
      s.changed.notify_all();
      return nullptr;
    };
    for (int i = 0; i < k_threads; ++i) {
      thr_t id;
      ASSERT_EQ(thr_create(&id, nullptr, worker, new Start{&shared, i}), 0);
    }
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      // The time limit turns a hung worker into a failed test instead of an endless wait.
      ASSERT_TRUE(shared.changed.wait_for(hold, std::chrono::seconds(60),
                                          [&] { return shared.finished == k_threads; }));
    }
    // The message is evaluated only when the check fails, so problems[0] is not touched while the
    // vector is empty.
    EXPECT_TRUE(shared.problems.empty()) << shared.problems[0];

    // From the agent's side: on each thread, outer starts are children of that thread's client correlator,
    // inner starts children of the outer one just started there, and stops come in reverse order of starts.
    std::map<std::string, std::string> client_by_tid;
    std::map<std::string, std::vector<std::string>> open_by_tid;  // handles
    std::map<std::string, std::vector<std::string>> corr_by_tid;  // correlators of the open transactions
    std::map<std::string, int> starts_by_tid;
    int stops = 0;
    // Replays the record with one simulated stack per tid. Lines of different threads may
    // interleave; only the order within a tid matters.
    for (const Call& c : arm.calls()) {
      const std::string& tid = c["tid"];
      if (c.entry == "arm_start_transaction") {
        ++starts_by_tid[tid];
        std::vector<std::string>& corrs = corr_by_tid[tid];
        // An empty stack means an outer start. The first one seen on a tid fixes its client
        // correlator, and the outer starts of later rounds must name the same parent.
        if (corrs.empty()) {
          if (client_by_tid.count(tid) == 0) {
            client_by_tid[tid] = c["parent"];
          }
          EXPECT_EQ(c["parent"], client_by_tid[tid]) << tid;
          EXPECT_EQ(c["tran"], hex(&arm.outer.op_id(), 16));
        } else {
          EXPECT_EQ(c["parent"], corrs.back()) << tid;
          EXPECT_EQ(c["tran"], hex(&arm.inner.op_id(), 16));
        }
        corrs.push_back(c["corr"]);
        open_by_tid[tid].push_back(c["handle"]);
      } else if (c.entry == "arm_stop_transaction") {
        ++stops;
        std::vector<std::string>& open = open_by_tid[tid];
        ASSERT_FALSE(open.empty()) << tid;
        EXPECT_EQ(c["handle"], open.back()) << tid;
        EXPECT_EQ(c["rc"], "0");
        // Handles and correlators are popped together, so both vectors keep the same depth and
        // corrs.back() remains the innermost open transaction.
        open.pop_back();
        corr_by_tid[tid].pop_back();
      }
    }
    // 8 threads times 25 rounds times 2 transactions makes 400 stops; each tid accounts for 50
    // starts.
    EXPECT_EQ(stops, k_threads * k_rounds * 2);
    ASSERT_EQ(starts_by_tid.size(), static_cast<std::size_t>(k_threads));
    for (const auto& t : starts_by_tid) {
      EXPECT_EQ(t.second, k_rounds * 2) << t.first;
      EXPECT_TRUE(open_by_tid[t.first].empty()) << t.first;
    }
    // Each thread's transactions hang under its own client's correlator, and no two threads share one.
    std::map<std::string, int> seen;
    for (const auto& t : client_by_tid) {
      ++seen[t.second];
    }
    for (const auto& c : shared.client_of_thread) {
      // The count is 1 for a correlator used by exactly one tid. It would be 0 if no recorded
      // start named it as an outer parent, and 2 if two threads had shared it.
      EXPECT_EQ(seen[c.second], 1) << c.second;
    }
  };
  ARM_ISOLATED(body);
}

}  // namespace

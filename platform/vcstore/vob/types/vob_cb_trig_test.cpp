/*
 * Tests the runner with real programs and a request file in a fresh temporary folder per test. The
 * fixture's run points the environment at a program, and record notes the actions handed over for
 * the tests to check afterwards.
 */
#include "platform/vcstore/vob/types/vob_cb_trig.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<int> g_actions;

void record(int action, const char*) { g_actions.push_back(action); }

class TriggerRunner : public ::testing::Test {
 protected:
  TriggerRunner() {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char dir[] = "/tmp/vob_cb_trig_XXXXXX";
    folder_ = mkdtemp(dir) != nullptr ? dir : "";
    file_ = folder_ + "/request.msg";
    setenv("VCSTORE_TIME_SCALE", "0.01", 1);
    g_actions.clear();
  }
  ~TriggerRunner() override {
    // The registration is process-wide and would otherwise outlive the test.
    vob_cb_trig_action_listener_set(nullptr, nullptr, 0);
    unsetenv("VCSTORE_TRIGGER_PROGRAM");
    // rmdir takes only an empty folder, so the file goes first.
    std::remove(file_.c_str());
    rmdir(folder_.c_str());
  }
  int run(const char* program, int* status) {
    setenv("VCSTORE_TRIGGER_PROGRAM", program, 1);
    return vob_cb_trig_run("question", status);
  }
  std::string folder_;
  std::string file_;
};

TEST_F(TriggerRunner, FileLeftBehindIsHandedOverWithAction3) {
  ASSERT_EQ(vob_cb_trig_action_listener_set(record, file_.c_str(), 500), 0);
  FILE* f = std::fopen(file_.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  int status = -1;
  ASSERT_EQ(run("/bin/false", &status), 0);
  EXPECT_EQ(status, 1);
  ASSERT_FALSE(g_actions.empty());
  // record leaves the file in place, so polls may add action 2 beforehand; only the last entry is
  // certain.
  EXPECT_EQ(g_actions.back(), VOB_CB_TRIG_ACTION_LEFT_BEHIND);
}

TEST_F(TriggerRunner, NoFileNoHandOver) {
  ASSERT_EQ(vob_cb_trig_action_listener_set(record, file_.c_str(), 500), 0);
  int status = -1;
  ASSERT_EQ(run("/bin/true", &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(g_actions.empty());
}

TEST_F(TriggerRunner, ProgramThatCannotStartAndBadRegistrations) {
  int status = -1;
  EXPECT_EQ(run((folder_ + "/missing").c_str(), &status), 1001);
  // 1024 characters is the first length refused, as it leaves no room for the terminator.
  EXPECT_EQ(vob_cb_trig_action_listener_set(record, std::string(1024, 'f').c_str(), 500), 1001);
  EXPECT_EQ(vob_cb_trig_action_listener_set(record, file_.c_str(), 0), 1001);
  EXPECT_EQ(vob_cb_trig_action_listener_set(nullptr, nullptr, 0), 0);
}

}  // namespace

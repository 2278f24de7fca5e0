// The checkout-action objects over candidate records as the checkout routine passes them.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_co_act.h"
#include "platform/vcstore/base/imsg.h"

namespace {

// Messages printed while a test runs, with their kinds.
std::vector<std::pair<int, std::string>> g_printed;
// The kind is a template argument because the redirect callback receives just its user data and
// the text; each kind needs its own function to be told apart.
template <int Kind>
void keep(void*, char* text) {
  g_printed.emplace_back(Kind, text);
}

// Collects warnings and errors in a global list, which is emptied before each test so that
// messages from an earlier one are not counted. The table entries of the other kinds stay null.
class WqwCoAct : public ::testing::Test {
 protected:
  void SetUp() override {
    g_printed.clear();
    imsg_output_proc_t procs[IMSG_KIND_COUNT] = {};
    procs[IMSG_KIND_WARNING] = keep<IMSG_KIND_WARNING>;
    procs[IMSG_KIND_ERROR] = keep<IMSG_KIND_ERROR>;
    imsg_set_redirect_procs(procs, IMSG_KIND_COUNT, nullptr);
  }
  void TearDown() override { imsg_set_redirect_procs(nullptr, 0, nullptr); }
};

int g_calls = 0;
// Answers 1 only if the stored null user data and the caller's x5 both arrive unchanged. Had
// `dispatch` handed on the object's own pointer, the answer would be 99 and the case would fail.
int answer_one(const char*, void* data, int, cmd_co_candidate_t*, void*, void* x5, void*) {
  ++g_calls;
  return data == nullptr && x5 == reinterpret_cast<void*>(5) ? 1 : 99;
}

// Each row sets up the first candidate and states the answer and the recorded facts. The first and
// last rows mark the two ways to -2: a request for no choice records nothing, whereas a missing
// callback still leaves the flag and "dev" recorded.
TEST_F(WqwCoAct, CandidateRecordsDecideTheAnswerAndWhatIsRecorded) {
  struct Case {
    const char* what;
    bool with_callback;
    int no_choice;  // first record's word 28
    int flag;       // first record's word 56
    const char* branch_path;
    int answer;
    bool called;
    bool candidate_flag;
    const char* branch_name;
  } cases[] = {
      {"no choice asked", true, 1, 1, "/trunk/dev", -2, false, false, nullptr},
      {"callback answers", true, 0, 0, "/trunk/dev", 1, true, false, "dev"},
      {"flag recorded", true, 0, 1, "\\trunk\\rel", 1, true, true, "rel"},
      {"no separator", true, 0, 0, "trunk", 1, true, false, nullptr},
      {"no branch text", true, 0, 0, nullptr, 1, true, false, nullptr},
      {"no callback", false, 0, 1, "/trunk/dev", -2, false, true, "dev"},
  };
  for (const Case& c : cases) {
    cmd_co_candidate_t candidates[2] = {};
    candidates[0].no_choice = c.no_choice;
    candidates[0].flag = c.flag;
    candidates[0].branch_path = c.branch_path;
    WQW_CoAct act(c.with_callback ? answer_one : nullptr, nullptr);
    g_calls = 0;
    // The call goes through `proc()` and `proc_data()`, as the checkout routine makes it, so
    // `dispatch` is tested too.
    EXPECT_EQ(
        act.proc()("elem", act.proc_data(), 2, candidates, nullptr, reinterpret_cast<void*>(5), nullptr),
        c.answer)
        << c.what;
    EXPECT_EQ(act.was_called(), c.called) << c.what;
    EXPECT_EQ(g_calls, c.called ? 1 : 0) << c.what;
    EXPECT_EQ(act.candidate_flag(), c.candidate_flag) << c.what;
    EXPECT_EQ(std::string(act.branch_name() != nullptr ? act.branch_name() : "(null)"),
              c.branch_name != nullptr ? c.branch_name : "(null)")
        << c.what;
  }
  EXPECT_TRUE(g_printed.empty());
}

// No stub is used here: the find-merge handler itself chooses, and answer 0 is the index of the
// latest version, listed first.
TEST_F(WqwCoAct, ForcedLatestTakesTheLatestAndSaysWhenItIsNotTheLoadedOne) {
  struct Case {
    const char* what;
    bool hijacked;
    int latest_not_loaded;  // the latest's word 48
    int no_choice;
    int answer;
    int printed_kind;  // -1: nothing printed
    const char* text;
  } cases[] = {
      {"latest is loaded", false, 0, 0, 0, -1, ""},
      {"latest not loaded", false, 1, 0, 0, IMSG_KIND_WARNING, "checkout was required to select the LATEST"},
      {"hijacked element", true, 1, 0, -1, IMSG_KIND_ERROR,
       "Unable to checkout hijacked element \"src/a.c\""},
      {"no choice asked", true, 1, 1, -2, -1, ""},
  };
  for (const Case& c : cases) {
    g_printed.clear();
    cmd_co_candidate_t candidates[2] = {};
    // The fourth and fifth values are the no-choice and not-loaded words, so these rows depend on
    // the member order of the candidate record.
    candidates[0] = {"/trunk/dev", "/trunk/dev/3", 30, c.no_choice, c.latest_not_loaded, 0};
    candidates[1] = {"/trunk/dev", "/trunk/dev/2", 20, 0, 0, 0};
    WQW_ForcedLatestCoAct act(c.hijacked);
    EXPECT_EQ(act.proc()("src/a.c", act.proc_data(), 2, candidates, nullptr, nullptr, nullptr), c.answer)
        << c.what;
    EXPECT_EQ(act.was_called(), c.no_choice == 0) << c.what;
    if (c.printed_kind < 0) {
      EXPECT_TRUE(g_printed.empty()) << c.what;
    } else {
      // ASSERT, not EXPECT, because the next lines index the first message and must not run on an
      // empty list.
      ASSERT_EQ(g_printed.size(), 1u) << c.what;
      EXPECT_EQ(g_printed[0].first, c.printed_kind) << c.what;
      EXPECT_NE(g_printed[0].second.find(c.text), std::string::npos) << c.what << ": " << g_printed[0].second;
    }
    // With no choice asked, `select_version` returns before recording, so there is no branch name
    // to compare.
    if (c.no_choice == 0) {
      EXPECT_STREQ(act.branch_name(), "dev") << c.what;
    }
  }
}

}  // namespace

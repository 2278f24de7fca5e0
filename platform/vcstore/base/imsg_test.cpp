// The message layer: kinds reach their output slots, unredirected output, bounded formatting, catalogue
// look-up, style stripping, trace switches and log scopes.
#include "platform/vcstore/base/imsg.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Index 1 is left unfilled to exercise the path for a text that cannot be loaded.
const char* const kTexts[] = {"plain %d\n", nullptr, "two %s and %s\n"};
const uint16_t kIds[] = {1, 2, 3};
const imsg_catalogue_t kCatalogue = {"test_lib", "test_cat", 7, 3, kTexts, kIds};

// Records what each slot receives; installed for the test's length, the previous table put back after.
class Slots : public ::testing::Test {
 protected:
  struct Received {
    int slot;
    std::string text;
  };

  // A procedure is not told its slot, so each slot gets its own instance with the number built in.
  // The user value is the fixture itself.
  template <int N>
  static void record(void* user, char* text) {
    static_cast<Slots*>(user)->received.push_back({N, text});
  }

  void SetUp() override {
    // Saved before the new table goes in; TearDown puts it back, or the table would keep a pointer
    // to a destroyed fixture.
    imsg_get_redirect_procs(saved_, IMSG_KIND_COUNT, &saved_user_);
    const imsg_output_proc_t table[IMSG_KIND_COUNT] = {record<0>, record<1>, record<2>, record<3>,
                                                       record<4>, record<5>, record<6>, record<7>,
                                                       record<8>, record<9>, record<10>};
    imsg_set_redirect_procs(table, IMSG_KIND_COUNT, this);
  }
  void TearDown() override { imsg_set_redirect_procs(saved_, IMSG_KIND_COUNT, saved_user_); }

  std::vector<Received> received;

 private:
  imsg_output_proc_t saved_[IMSG_KIND_COUNT] = {};
  void* saved_user_ = nullptr;
};

TEST_F(Slots, EachKindReachesItsOwnSlot) {
  // The kind is also the printed number, so each text shows which call it came from.
  for (int kind = 0; kind < IMSG_KIND_COUNT; ++kind) EXPECT_EQ(imsg_print(kind, &kCatalogue, 0, kind), 0);
  // Stops the test on a wrong count, since the loop below indexes by kind.
  ASSERT_EQ(received.size(), static_cast<size_t>(IMSG_KIND_COUNT));
  for (int kind = 0; kind < IMSG_KIND_COUNT; ++kind) {
    EXPECT_EQ(received[kind].slot, kind);
    EXPECT_EQ(received[kind].text, "plain " + std::to_string(kind) + "\n");
  }
}

TEST_F(Slots, TextsComeFromTheCatalogueOrFromAPlainFormat) {
  struct Case {
    const char* name;
    const void* catalogue;
    int index;
    int result;
    std::string text;
  };
  // Index 3 equals the catalogue's count and is the first one past its end. -2 shows that only -1
  // selects a plain format; other negative indexes fail. A failing row still delivers one line, to
  // the same slot.
  const Case cases[] = {
      {"catalogue text", &kCatalogue, 2, 0, "two a and b\n"},
      {"plain format with index -1", "two %s and %s\n", IMSG_NO_CATALOGUE, 0, "two a and b\n"},
      {"an index with no text", &kCatalogue, 1, -1,
       "Message 1 of catalogue \"test_cat\" cannot be loaded.\n"},
      {"an index past the end", &kCatalogue, 3, -1,
       "Message 3 of catalogue \"test_cat\" cannot be loaded.\n"},
      {"a negative index", &kCatalogue, -2, -1, "Message -2 of catalogue \"test_cat\" cannot be loaded.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    EXPECT_EQ(imsg_print(IMSG_KIND_ERROR, c.catalogue, c.index, "a", "b"), c.result);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].slot, IMSG_KIND_ERROR);
    EXPECT_EQ(received[0].text, c.text);
  }
}

TEST_F(Slots, KindsOutsideTheTablePrintNothing) {
  // 11 is the first kind past the last slot, 10.
  EXPECT_EQ(imsg_print(11, &kCatalogue, 0, 1), -1);
  EXPECT_EQ(imsg_print(-1, &kCatalogue, 0, 1), -1);
  EXPECT_TRUE(received.empty());
}

TEST_F(Slots, SharedCataloguesPrintWithoutAPrefix) {
  // The library name "ddiff" must not show up in the text.
  imsg_print_shared(IMSG_KIND_ERROR, "ddiff", &kCatalogue, 2, "x", "y");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].text, "two x and y\n");
}

// The callback has no user argument, so it finds the test's vector through this global, which must
// be set before the callback is installed.
std::vector<std::string>* g_unredirected;
void collect_unredirected(const char* text) { g_unredirected->push_back(text ? text : ""); }

TEST(ImsgOutput, EmptySlotsGoToTheUnredirectedOutput) {
  imsg_output_proc_t saved[IMSG_KIND_COUNT];
  void* saved_user;
  imsg_get_redirect_procs(saved, IMSG_KIND_COUNT, &saved_user);
  std::vector<std::string> got;
  g_unredirected = &got;
  // Seven entries reach just as far as slot 6, the error slot. The call clears slots 7 to 10, so
  // the trace message in slot 8 takes the unredirected path like the warning in slot 4.
  const imsg_output_proc_t only_errors[] = {
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, imsg_append_proc_suppress};
  imsg_set_redirect_procs(only_errors, 7, nullptr);
  imsg_redirect_output(0, 0, collect_unredirected, 0);
  imsg_print(IMSG_KIND_WARNING, "warned\n", IMSG_NO_CATALOGUE);
  imsg_print(IMSG_KIND_ERROR, "suppressed\n", IMSG_NO_CATALOGUE);
  imsg_print(IMSG_KIND_TRACE, "traced\n", IMSG_NO_CATALOGUE);
  // Taken out before the test ends, as the callback writes to a local vector.
  imsg_redirect_output(0, 0, nullptr, 0);
  imsg_set_redirect_procs(saved, IMSG_KIND_COUNT, saved_user);
  EXPECT_EQ(got, (std::vector<std::string>{"warned\n", "traced\n"}));
}

// Needs slot 0 empty and no redirected output, which is why the tests around it restore what they
// install. "100%" is an argument, so its percent sign is printed as it stands.
TEST(ImsgOutput, StandardErrorGetsTheTextWithoutStylesAndStandardOutputNothing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  imsg_print(IMSG_KIND_PLAIN, "*** \001\0011BAborting...\001\0010B %s\n", IMSG_NO_CATALOGUE, "100%");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Aborting... 100%\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ImsgFormat, BoundedFormattingNeverWritesPastTheBuffer) {
  // A 200 KB expansion into the 153600-byte buffer of the callers' status texts.
  std::string big(200 * 1024, 'x');
  std::vector<char> buf(153600);
  // The whole text is 204800 + 2 = 204802 characters, and that is the answer although the buffer
  // holds 153599 and a terminator.
  int n = imsg_sprintf(buf.data(), buf.size(), "<%s>", IMSG_NO_CATALOGUE, big.c_str());
  EXPECT_EQ(n, static_cast<int>(big.size() + 2));
  EXPECT_EQ(std::string(buf.data()).size(), buf.size() - 1);
  // The buffer still holds the long text here; the failed look-up must empty it.
  EXPECT_EQ(imsg_sprintf(buf.data(), buf.size(), &kCatalogue, 1), -1);
  EXPECT_STREQ(buf.data(), "");
  char small[8];
  // "plain 12345\n" has 12 characters, of which 8 bytes hold the first 7 and the terminator.
  EXPECT_EQ(imsg_sprintf(small, sizeof small, &kCatalogue, 0, 12345), 12);
  EXPECT_STREQ(small, "plain 1");
  // With no buffer the call just measures "plain 1\n".
  EXPECT_EQ(imsg_sprintf(nullptr, 0, &kCatalogue, 0, 1), 8);
}

TEST(ImsgStyle, StyleSequencesAndStrayMarksGo) {
  struct Case {
    const char* in;
    const char* out;
  };
  // An octal escape takes at most three digits, so "\0011" is the byte 0x01 followed by the
  // character 1. The stray mark leaves the two blanks around it, and the cut sequence loses its
  // marks but keeps its digit.
  const Case cases[] = {
      {"plain", "plain"},
      {"Keeping \001\0011BORIGINAL\001\0010B text", "Keeping ORIGINAL text"},
      {"stray \001 mark", "stray  mark"},
      {"cut \001\0011", "cut 1"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // Strips in place. The string's size stays as it was, so the check compares up to the
    // terminator.
    imsg_strip_style_chars(&text[0], text.c_str());
    EXPECT_STREQ(text.c_str(), c.out) << c.in;
  }
}

TEST(ImsgTrace, SubsystemsAndVerbosityDecide) {
  struct Case {
    const char* list;
    int verbosity;
    const char* subsystem;
    int level;
    int traced;
  };
  // Covers a level equal to the verbosity (traced) and one above it (not), names in another case,
  // a blank after a separator, and an unlisted name that high verbosity does not help.
  const Case cases[] = {
      {"WQRC", 3, "WQRC", 3, 1},           {"WQRC", 2, "WQRC", 3, 0},       {"wqrc,ddiff", 3, "DDIFF", 2, 1},
      {"WQRC; vexdel", 5, "vexdel", 5, 1}, {"WQRC", 9, "ks_codeset", 1, 0}, {"all", 2, "ks_codeset", 2, 1},
      {"*", 1, "anything", 2, 0},          {"", 9, "WQRC", 1, 0},
  };
  for (const Case& c : cases) {
    imsg_set_trace_subsys(c.list);
    imsg_set_trace_verbosity(c.verbosity);
    EXPECT_EQ(imsg_get_desired_verbosity(), c.verbosity);
    EXPECT_EQ(imsg_should_trace(c.subsystem, c.level), c.traced) << c.list << " " << c.subsystem;
  }
  // Leaves no subsystem traced and the verbosity at its initial 0 for later tests.
  imsg_set_trace_subsys(nullptr);
  imsg_set_trace_verbosity(0);
}

TEST(ImsgLog, ScopesNestAndCountTheirThreadsErrors) {
  imsg_output_proc_t saved[IMSG_KIND_COUNT];
  void* saved_user;
  imsg_get_redirect_procs(saved, IMSG_KIND_COUNT, &saved_user);
  imsg_output_proc_t quiet[IMSG_KIND_COUNT];
  // Suppressing every slot keeps the output quiet without affecting the error counts.
  for (auto& p : quiet) p = imsg_append_proc_suppress;
  imsg_set_redirect_procs(quiet, IMSG_KIND_COUNT, nullptr);

  EXPECT_EQ(imsg_end_log(), -1);
  imsg_start_log("vexdel", 1);
  imsg_print(IMSG_KIND_ERROR, "e\n", IMSG_NO_CATALOGUE);
  imsg_start_log("ddiff", 1);
  imsg_print(IMSG_KIND_ERROR_MORE, "more\n", IMSG_NO_CATALOGUE);
  imsg_print(IMSG_KIND_WARNING, "w\n", IMSG_NO_CATALOGUE);
  // The inner scope saw the follow-up line and the warning, and only the first counts. The outer
  // scope has its own error plus that line, so it answers 2.
  EXPECT_EQ(imsg_end_log(), 1);
  EXPECT_EQ(imsg_end_log(), 2);
  imsg_set_redirect_procs(saved, IMSG_KIND_COUNT, saved_user);
}

// Writes only when there is room for the letter and its terminator.
int answer_yes(void*, const char*, char* answer, size_t size) {
  if (size > 1) answer[0] = 'y', answer[1] = '\0';
  return 0;
}

TEST(ImsgPrompt, PromptsGoToTheInstalledProcedures) {
  char answer[4] = "zz";
  // No procedure is installed yet, so the prompt goes unanswered.
  EXPECT_EQ(imsg_prompt(0, "Proceed?", answer, sizeof answer), 1);
  const imsg_prompt_proc_t procs[IMSG_PROMPT_COUNT] = {answer_yes, answer_yes, answer_yes,
                                                       answer_yes, answer_yes, answer_yes};
  imsg_use_prompt_procs(procs, nullptr);
  EXPECT_EQ(imsg_prompt(5, "Proceed?", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "y");
  // Prompts are numbered 0 to 5, so 6 goes unanswered even with a full table.
  EXPECT_EQ(imsg_prompt(6, "Proceed?", answer, sizeof answer), 1);
  // Removes the procedures, so prompts in later tests go unanswered again.
  imsg_use_prompt_procs(nullptr, nullptr);
}

}  // namespace

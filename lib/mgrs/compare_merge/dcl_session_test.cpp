/*
 * Runs text and directory sessions on files written to scratch folders and checks the block lists,
 * regions, statuses and merged texts they give. Block lists are compared as strings made by
 * describe, so one table row shows how the lists line up. Merge results are compared with those of
 * git merge-file and diff3, which must therefore be installed; random cases come from a fixed
 * seed, so a failing round can be repeated.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/dcl_session_dir.h"
#include "lib/mgrs/compare_merge/dcl_session_test_support.h"
#include "lib/mgrs/compare_merge/dcl_session_text.h"
#include "lib/mgrs/compare_merge/dcl_source_dir.h"
#include "lib/mgrs/compare_merge/dcl_status.h"
#include "lib/mgrs/compare_merge/mgrs_test_support.h"

namespace {

using dcl_test::describe;
using dcl_test::merged_text;
using mgrs_test::ScratchDir;

struct TextCase {
  const char* what;
  std::vector<std::string> inputs;
  int merging;
  std::vector<std::string> lists;  // input 0, 1, ..., then the merge object when merging
  std::vector<std::string> regions;
};

TEST(DclSessionText, BlockLists) {
  const TextCase cases[] = {
      {"identical inputs",
       {"a\nb\nc\n", "a\nb\nc\n", "a\nb\nc\n"},
       1,
       {"COMMON 1+3 EOF_MARKER 4+1", "COMMON 1+3 EOF_MARKER 4+1", "COMMON 1+3 EOF_MARKER 4+1",
        "COMMON 1+3 EOF_MARKER 4+1"},
       {}},
      {"identical inputs without a last line feed", {"a\nb", "a\nb"}, 0, {"COMMON 1+2", "COMMON 1+2"}, {}},
      {"one line changed in input 1",
       {"a\nb\nc\n", "a\nB\nc\n", "a\nb\nc\n"},
       1,
       {"COMMON 1+1 NOCHANGE 2+1 COMMON 3+1 EOF_MARKER 4+1",
        "COMMON 1+1 CHANGED 2+1 COMMON 3+1 EOF_MARKER 4+1",
        "COMMON 1+1 NOCHANGE 2+1 COMMON 3+1 EOF_MARKER 4+1",
        "COMMON 1+1 MERGING 2+1->1 COMMON 3+1 EOF_MARKER 4+1"},
       {"2+1"}},
      {"three lines inserted by input 1",
       {"a\nb\n", "a\nx\ny\nz\nb\n"},
       0,
       {"COMMON 1+1 PADDING 2+3 COMMON 5+1 EOF_MARKER 6+1",
        "COMMON 1+1 INSERTED 2+3 COMMON 5+1 EOF_MARKER 6+1"},
       {"2+3"}},
      {"a line deleted by input 2, changed lines elsewhere by input 1",
       {"a\nb\nc\nd\ne\nf\n", "a\nB\nc\nd\ne\nf\n", "a\nb\nc\nd\nf\n"},
       1,
       {"COMMON 1+1 NOCHANGE 2+1 COMMON 3+2 NOCHANGE 5+1 COMMON 6+1 EOF_MARKER 7+1",
        "COMMON 1+1 CHANGED 2+1 COMMON 3+2 NOCHANGE 5+1 COMMON 6+1 EOF_MARKER 7+1",
        "COMMON 1+1 NOCHANGE 2+1 COMMON 3+2 DELETED 5+1 COMMON 6+1 EOF_MARKER 7+1",
        "COMMON 1+1 MERGING 2+1->1 COMMON 3+2 MERGING 5+1->2 COMMON 6+1 EOF_MARKER 7+1"},
       {"2+1", "5+1"}},
  };
  for (const TextCase& c : cases) {
    ScratchDir dir;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.inputs.size(); ++i)
      paths.push_back(dir.write("in" + std::to_string(i), c.inputs[i]));
    DCL_Status status;
    DCL_SessionText session;
    ASSERT_EQ(session.run(status, paths, c.merging, 0, 0, "MergeTool"), 1) << c.what << ": " << status.text();
    EXPECT_EQ(status.code(), DCL_OK);
    EXPECT_EQ(status.name(), "MergeTool");
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      EXPECT_EQ(describe(session.diff_obj(static_cast<int>(i))), c.lists[i]) << c.what << ", input " << i;
      EXPECT_EQ(session.diff_obj(static_cast<int>(i))->path, paths[i]);
    }
    if (c.merging) {
      EXPECT_EQ(describe(session.merge_obj()), c.lists.back()) << c.what;
    } else {
      EXPECT_EQ(session.merge_obj(), nullptr);
    }
    std::vector<std::string> regions;
    DCL_DiffRegionMap& map = session.region_map();
    for (DCL_Block* r = map.region_cursor(DCL_CURSOR_FIRST, 0); r != nullptr;
         r = map.region_cursor(DCL_CURSOR_NEXT, 0)) {
      regions.push_back(std::to_string(r->first_line()) + "+" + std::to_string(r->count()));
    }
    EXPECT_EQ(regions, c.regions) << c.what;
    // A second run changes nothing.
    DCL_Status again;
    EXPECT_EQ(session.run(again, paths, c.merging, 0, 0, "MergeTool"), 0);
    EXPECT_EQ(describe(session.diff_obj(0)), c.lists[0]);
  }
}

// Failures tied to a file carry its path as the status name, the others the operation's name. A
// single input is within the accepted count and fails only in the comparison, while 33 inputs are
// one more than dcl_max_inputs and are refused at once.
TEST(DclSessionText, Failures) {
  ScratchDir dir;
  const std::string a = dir.write("a", "x\n");
  const std::string missing = dir.path() + "/missing";
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    int code;
    std::string name;
  } cases[] = {
      {"a missing input", {a, missing}, DCL_MISSING_INPUT, missing},
      {"a folder as input", {a, dir.path()}, DCL_NOT_REGULAR, dir.path()},
      {"more than 32 inputs", std::vector<std::string>(33, a), DCL_ENGINE_OPEN, "MergeTool"},
      {"one input", {a}, DCL_COMPARE_FAILED, "MergeTool"},
  };
  for (const Case& c : cases) {
    DCL_Status status;
    DCL_SessionText session;
    // The constructor above has already switched message capture on, so this text is captured; it
    // must not reach the status of the run that follows.
    dcl_capture_message("printed before the run");
    EXPECT_EQ(session.run(status, c.paths, 0, 0, 0, "MergeTool"), 0) << c.what;
    EXPECT_EQ(status.text().find("before the run"), std::string::npos) << c.what << ": " << status.text();
    EXPECT_EQ(status.code(), c.code) << c.what;
    EXPECT_EQ(status.name(), c.name) << c.what;
    if (c.code == DCL_ENGINE_OPEN) {
      EXPECT_EQ(session.diff_obj(0), nullptr) << "nothing is built";
    }
  }
}

// A session that cuts an input short once the engine has compared the files, before the lines are fetched.
class CuttingSession : public DCL_SessionText {
 public:
  explicit CuttingSession(std::string path) : path_(std::move(path)) {}
  // The count does not depend on timing: while total is still 0, an unforced tick returns before
  // it reports, so only forced reports arrive here.
  void progress(int, const std::string&) override {
    // The second forced report comes after the comparison and before the walk.
    if (++reports_ == 2) {
      EXPECT_EQ(truncate(path_.c_str(), 2), 0);
    }
  }

 private:
  std::string path_;
  int reports_ = 0;
};

TEST(DclSessionText, LineThatCannotBeFetchedFailsTheRun) {
  ScratchDir dir;
  // Changed lines enough that fetching them reads the file again, beyond what a buffer holds.
  std::string base, other;
  for (int i = 0; i < 20000; ++i) {
    base += "line " + std::to_string(i) + "\n";
    other += (i >= 5000 && i < 7000 ? "changed " : "line ") + std::to_string(i) + "\n";
  }
  std::vector<std::string> paths = {dir.write("0", base), dir.write("1", other)};
  DCL_Status status;
  CuttingSession session(paths[1]);
  EXPECT_EQ(session.run(status, paths, 0, 0, 0, "MergeTool"), 0);
  EXPECT_EQ(status.code(), DCL_NEXT_FAILED);
  EXPECT_NE(status.text().find(paths[1]), std::string::npos) << status.text();
}

// With white space ignored, the common head and the unchanged lines are each input's own bytes.
TEST(DclSessionText, IgnoringWhiteSpaceKeepsEachInputsOwnText) {
  ScratchDir dir;
  // The space after b is ignored, so the first two lines form a common head, while c against C is
  // a real change. If input 1's list borrowed the base's text, its b would lose the space; the
  // expected string keeps it.
  std::vector<std::string> paths = {dir.write("0", "a\nb\nc\nd\n"), dir.write("1", "a\nb \nC\nd\n")};
  DCL_Status status;
  DCL_SessionText session;
  ASSERT_EQ(session.run(status, paths, 0, 1, 0, "MergeTool"), 1) << status.text();
  DCL_DiffObj* other = session.diff_obj(1);
  std::string texts;
  for (DCL_Block* b = other->block_cursor(DCL_CURSOR_FIRST, 0); b != nullptr;
       b = other->block_cursor(DCL_CURSOR_NEXT, 0)) {
    if (b->source() != nullptr) texts += std::string(b->type_name()) + ":" + b->source()->text();
  }
  EXPECT_EQ(texts, "COMMON:a\nb \nCHANGED:C\nCOMMON:d\n");
}

// The first block's text of each input, and that text saved back by its source.
std::vector<std::string> head_texts(const std::vector<std::string>& files, const char* native,
                                    const char* wanted, const ScratchDir& dir) {
  mgrs_test::ScopedEnv native_set("DUVIRAD_NATIVE_CHARSET", native);
  mgrs_test::ScopedEnv wanted_set("WQ_LANG_CODESET", wanted);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files.size(); ++i)
    paths.push_back(dir.write("in" + std::to_string(i), files[i]));
  DCL_Status status;
  DCL_SessionText session;
  EXPECT_EQ(session.run(status, paths, 0, 0, 0, "MergeTool"), 1) << status.text();
  DCL_Block* head = session.diff_obj(0)->block_cursor(DCL_CURSOR_FIRST, 0);
  DCL_Block* changed = session.diff_obj(1)->block_cursor(DCL_CURSOR_GOTO, 1);
  const std::string saved = dir.path() + "/saved";
  EXPECT_EQ(head->source()->save(status, saved, DCL_EOL_ASIS), 1);
  std::string saved_text;
  dir.run({"cat", saved}, &saved_text);
  return {head->source()->text(), changed->source()->text(), saved_text};
}

// Each pair of files shares the first line and differs in the second, so the common head and the
// changed block are checked separately. The saved head must come back in the bytes of the input in
// both runs.
TEST(DclSessionText, CodeSetConversionOfTheSources) {
  // "日本" and "語" in EUC-JP and Shift-JIS.
  const std::string euc = "\xC6\xFC\xCB\xDC\n", sjis = "\x93\xFA\x96\x7B\n";
  const std::string euc_other = "\xB8\xEC\n", sjis_other = "\x8C\xEA\n";
  ScratchDir dir;
  // EUC-JP files read on a Shift-JIS system: the texts are converted, and saved back as EUC-JP.
  EXPECT_EQ(head_texts({euc + "old\n", euc + euc_other}, "windows-31j", "EUC", dir),
            (std::vector<std::string>{sjis, sjis_other, euc}));
  // A later run that does not convert leaves the texts as they are.
  EXPECT_EQ(head_texts({euc + "old\n", euc + euc_other}, "windows-31j", nullptr, dir),
            (std::vector<std::string>{euc, euc_other, euc}));
}

// A seeded 3-way case: unique base lines, edits of each side at places apart from each other.
struct ThreeWay {
  std::string base, side1, side2;
};

// With overlap, one slot is changed by both sides in different words, which makes a conflict.
ThreeWay make_case(std::mt19937& rng, bool overlap) {
  const int n = 40 + static_cast<int>(rng() % 80);
  std::vector<std::string> base;
  for (int i = 0; i < n; ++i)
    base.push_back("line " + std::to_string(i) + " " + std::to_string(rng() % 1000) + "\n");
  // Edit slots every 6 lines; each slot goes to side 1, side 2 or none, so edits never touch.
  std::vector<std::string> s1, s2;
  // Only whole slots are candidates, so the conflicting lines are sure to exist: 40 lines have
  // slots 0 to 6, and slot 6, with four lines, is not picked.
  int conflict_slot = overlap ? static_cast<int>(rng() % (n / 6)) : -1;
  for (int slot = 0; slot * 6 < n; ++slot) {
    const int first = slot * 6;
    // 0 leaves the slot unedited, 1 and 2 name the side that edits it, and 3 means both.
    const int owner = slot == conflict_slot ? 3 : static_cast<int>(rng() % 3);
    const int kind = static_cast<int>(rng() % 3);  // 0 change, 1 insert, 2 delete
    const int count = 1 + static_cast<int>(rng() % 2);
    for (int i = first; i < std::min(n, first + 6); ++i) {
      const bool edited = i >= first + 1 && i < first + 1 + count && i < n;
      // Called once per side for each base line. A deletion pushes nothing, and an insertion
      // pushes the new line and then the base line, so a count of 2 gives two separate one-line
      // insertions.
      auto apply = [&](std::vector<std::string>& side, int who) {
        if (!edited || (owner != who && owner != 3)) {
          side.push_back(base[static_cast<std::size_t>(i)]);
          return;
        }
        const std::string tag = "side " + std::to_string(who) + " " + std::to_string(i);
        // A conflict slot ignores kind: both sides replace the line, and the tag makes their texts
        // differ.
        if (owner == 3) {
          side.push_back("changed by " + tag + "\n");
        } else if (kind == 0) {
          side.push_back("changed by " + tag + "\n");
        } else if (kind == 1) {
          side.push_back("inserted by " + tag + "\n");
          side.push_back(base[static_cast<std::size_t>(i)]);
        }
      };
      apply(s1, 1);
      apply(s2, 2);
    }
  }
  ThreeWay c;
  for (const std::string& l : base) c.base += l;
  for (const std::string& l : s1) c.side1 += l;
  for (const std::string& l : s2) c.side2 += l;
  return c;
}

struct MergeOutcome {
  std::string text;
  int decisions = 0;
};

// Callers pass these file names to git and diff3 in the same folder, so the names have to match
// theirs. The check is an EXPECT because ASSERT cannot be used in a function that returns a value;
// without a merge object the outcome stays empty.
MergeOutcome merge_with_session(const ScratchDir& dir, const ThreeWay& c) {
  std::vector<std::string> paths = {dir.write("base", c.base), dir.write("side1", c.side1),
                                    dir.write("side2", c.side2)};
  DCL_Status status;
  DCL_SessionText session;
  MergeOutcome out;
  EXPECT_EQ(session.run(status, paths, 1, 0, 0, "MergeTool"), 1) << status.text();
  if (session.merge_obj() != nullptr) out.text = merged_text(session.merge_obj(), &out.decisions);
  return out;
}

TEST(DclSessionText, MergesAsThePeersDo) {
  std::mt19937 rng(3901);
  for (int round = 0; round < 40; ++round) {
    ScratchDir dir;
    // Rounds 3, 7, 11 and so on, ten of the forty, contain a conflict.
    const bool overlap = round % 4 == 3;
    ThreeWay c = make_case(rng, overlap);
    MergeOutcome ours = merge_with_session(dir, c);
    std::string git_text, diff3_text;
    // With -p git prints the merge and does not write it to side1, which keeps that file intact
    // for diff3 below; exit status 0 means a merge without conflicts.
    const int git = dir.run(
        {"git", "merge-file", "-p", dir.path() + "/side1", dir.path() + "/base", dir.path() + "/side2"},
        &git_text);
    const int diff3 = dir.run(
        {"diff3", "-m", dir.path() + "/side1", dir.path() + "/base", dir.path() + "/side2"}, &diff3_text);
    // In a conflict git's text holds conflict markers, so the texts are not compared, only that
    // both report something left to decide.
    if (overlap) {
      EXPECT_NE(git, 0) << "round " << round;
      EXPECT_GT(ours.decisions, 0) << "round " << round;
      continue;
    }
    ASSERT_EQ(git, 0) << "round " << round;
    EXPECT_EQ(ours.decisions, 0) << "round " << round;
    EXPECT_EQ(ours.text, git_text) << "round " << round;
    if (diff3 == 0) {
      EXPECT_EQ(ours.text, diff3_text) << "round " << round;
    }
  }
}

TEST(DclSessionText, MergesAtTheEdgesAsGitDoes) {
  // In each row the sides edit separate places, make the same change, or one side equals the base,
  // so there is an automatic answer. In the row with the added line feed, the result takes B from
  // side 1 and the final line feed from side 2.
  const struct {
    const char* what;
    ThreeWay inputs;
  } cases[] = {
      {"the first line changed", {"a\nb\nc\nd\n", "A\nb\nc\nd\n", "a\nb\nc\nD\n"}},
      {"lines inserted before the first and after the last", {"a\nb\nc\n", "x\na\nb\nc\n", "a\nb\nc\ny\n"}},
      {"a last line without line feed changed", {"a\nb\nc\nd", "a\nB\nc\nd", "a\nb\nc\nD"}},
      {"a line feed added to the last line", {"a\nb\nc\nd", "a\nB\nc\nd", "a\nb\nc\nd\n"}},
      {"everything deleted by one side", {"a\nb\n", "", "a\nb\n"}},
      {"an empty base", {"", "x\ny\n", ""}},
      {"the same change on both sides", {"a\nb\nc\n", "a\nB\nc\n", "a\nB\nc\n"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    MergeOutcome ours = merge_with_session(dir, c.inputs);
    std::string git_text;
    ASSERT_EQ(dir.run({"git", "merge-file", "-p", dir.path() + "/side1", dir.path() + "/base",
                       dir.path() + "/side2"},
                      &git_text),
              0)
        << c.what;
    EXPECT_EQ(ours.decisions, 0) << c.what;
    EXPECT_EQ(ours.text, git_text) << c.what;
  }
}

TEST(DclSessionText, DeliberateDivergences) {
  // In the first row side 1 inserts X between c and d while side 2 changes d to D: the automatic
  // text takes D and leaves out X, which stays open. In the second, i and j move up behind a, and
  // D is still taken in its old place.
  struct Case {
    const char* what;
    ThreeWay inputs;
    int git_conflicts;
    int our_decisions;
    std::string our_text;  // what the automatic choices give
  } cases[] = {
      // The peers make one conflict of the touching insertion and change; the engine keeps the change
      // automatic and asks only about the insertion.
      {"an insertion touching the other side's change",
       {"a\nb\nc\nd\ne\nf\n", "a\nb\nc\nX\nd\ne\nf\n", "a\nb\nc\nD\ne\nf\n"},
       1,
       1,
       "a\nb\nc\nD\ne\nf\n"},
      // Lines moved by one side come as moved blocks; the result is the peers' all the same.
      {"a move by one side, a change far from it by the other",
       {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\n", "a\ni\nj\nb\nc\nd\ne\nf\ng\nh\nk\nl\n",
        "a\nb\nc\nD\ne\nf\ng\nh\ni\nj\nk\nl\n"},
       0,
       0,
       "a\ni\nj\nb\nc\nD\ne\nf\ng\nh\nk\nl\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    MergeOutcome ours = merge_with_session(dir, c.inputs);
    std::string git_text;
    int git = dir.run(
        {"git", "merge-file", "-p", dir.path() + "/side1", dir.path() + "/base", dir.path() + "/side2"},
        &git_text);
    EXPECT_EQ(git != 0 ? 1 : 0, c.git_conflicts) << c.what;
    EXPECT_EQ(ours.decisions, c.our_decisions) << c.what;
    EXPECT_EQ(ours.text, c.our_text) << c.what;
    if (git == 0) {
      EXPECT_EQ(ours.text, git_text) << c.what;
    }
  }
}

std::string listing(const ScratchDir& dir, const std::string& name, const std::vector<DCL_DirItem>& items) {
  const std::string path = dir.path() + "/" + name;
  EXPECT_TRUE(dcl_test::write_listing(path, items));
  return path;
}

DCL_DirItem entry(const std::string& name, const std::string& oid) { return dcl_test::dir_entry(name, oid); }

// Equal listings are loaded whole as one block, COMMON 1+2; otherwise each entry is a group of its
// own, hence COMMON 1+1 COMMON 2+1. In the last row b is only in input 1 and c is missing only
// from input 2, so the aligned lines are a, b, c: inputs 0 and 2 are padded at b, and c keeps its
// line as DELETED in input 2. Directory lists have no EOF markers, as finish gets false.
TEST(DclSessionDir, BlockLists) {
  const DCL_DirItem a = entry("a", "1"), b = entry("b", "2"), c = entry("c", "3"), n = entry("n", "9");
  struct Case {
    const char* what;
    std::vector<std::vector<DCL_DirItem>> inputs;
    std::vector<std::string> lists;
    std::vector<std::string> contributors;  // of the merge blocks, by type name
  } cases[] = {
      {"identical directories",
       {{a, b}, {a, b}, {a, b}},
       {"COMMON 1+2", "COMMON 1+2", "COMMON 1+2", "COMMON 1+2"},
       {}},
      {"the same new entry in inputs 1 and 2",
       {{a, b}, {a, b, n}, {a, b, n}},
       {"COMMON 1+1 COMMON 2+1 PADDING 3+1", "COMMON 1+1 COMMON 2+1 INSERTED 3+1",
        "COMMON 1+1 COMMON 2+1 INSERTED 3+1", "COMMON 1+1 COMMON 2+1 MERGING 3+1->1"},
       {"NOCHANGE INSERTED INSERTED"}},
      {"an insertion next to the other input's deletion keeps both choices",
       {{a, c}, {a, b, c}, {a}},
       {"COMMON 1+1 PADDING 2+1 NOCHANGE 3+1", "COMMON 1+1 INSERTED 2+1 NOCHANGE 3+1",
        "COMMON 1+1 PADDING 2+1 DELETED 3+1", "COMMON 1+1 MERGING 2+1->1 MERGING 3+1->2"},
       {"NOCHANGE INSERTED NOCHANGE", "NOCHANGE NOCHANGE DELETED"}},
  };
  // The base's entry of a changed group is NOCHANGE in its own list, as a text region's base lines are.
  for (const Case& k : cases) {
    ScratchDir dir;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < k.inputs.size(); ++i)
      paths.push_back(listing(dir, "l" + std::to_string(i), k.inputs[i]));
    DCL_Status status;
    DCL_SessionDir session;
    ASSERT_EQ(session.run(status, paths, 1, 0, 0, "MergeTool"), 1) << k.what << ": " << status.text();
    // A successful directory run leaves the name empty, where a text run sets it to the operation.
    EXPECT_EQ(status.name(), "");
    for (std::size_t i = 0; i < k.inputs.size(); ++i) {
      EXPECT_EQ(describe(session.diff_obj(static_cast<int>(i))), k.lists[i]) << k.what << ", input " << i;
      EXPECT_EQ(session.diff_obj(static_cast<int>(i))->obj_name, paths[i]);
    }
    EXPECT_EQ(describe(session.merge_obj()), k.lists.back()) << k.what;
    std::vector<std::string> contributors;
    DCL_MergeObj* merge = session.merge_obj();
    for (DCL_Block* r = merge->region_cursor(DCL_CURSOR_FIRST, 0); r != nullptr;
         r = merge->region_cursor(DCL_CURSOR_NEXT, 0)) {
      DCL_MergeBlock* m = static_cast<DCL_MergeBlock*>(r);
      std::string names;
      // An input with no entry in the group shows as NOCHANGE, the type of the empty contributor
      // the session adds for it.
      for (int i = 0; i < m->contributor_count(); ++i)
        names += std::string(i ? " " : "") + m->contributor(i)->type_name();
      contributors.push_back(names);
      EXPECT_EQ(m->insertion(), 0) << k.what;
    }
    EXPECT_EQ(contributors, k.contributors) << k.what;
  }
}

// check_inputs first sets the code for a missing input, but the run goes on to open the listings,
// and that failure puts DCL_ENGINE_OPEN in its place. A text run with a missing file ends with
// DCL_MISSING_INPUT instead.
TEST(DclSessionDir, MissingListingEndsWithCode8) {
  ScratchDir dir;
  std::vector<std::string> paths = {listing(dir, "l0", {entry("a", "1")}), dir.path() + "/none"};
  DCL_Status status;
  DCL_SessionDir session;
  EXPECT_EQ(session.run(status, paths, 0, 0, 0, "MergeTool"), 0);
  EXPECT_EQ(status.code(), DCL_ENGINE_OPEN);
}

}  // namespace

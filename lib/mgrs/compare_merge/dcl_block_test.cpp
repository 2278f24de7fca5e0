/*
 * Exercises block lists, merge blocks, merge resolution and progress reports with small blocks
 * built by hand. The list tests check that adding blocks numbers their lines and that the cursor
 * codes move as their table states. The merge tests build three contributors through
 * `merge_block`, where index 0 is the base, and compare the automatic choice with the expected
 * one, first for single blocks and then for neighbours in a `DCL_MergeObj`. Sources handed to
 * contributors stay owned by the test's `keep` vector, so that vector has to outlive the blocks
 * that point into it.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/dcl_block.h"
#include "lib/mgrs/compare_merge/dcl_block_manager.h"
#include "lib/mgrs/compare_merge/dcl_diff_obj.h"
#include "lib/mgrs/compare_merge/dcl_merge_block.h"
#include "lib/mgrs/compare_merge/dcl_merge_obj.h"
#include "lib/mgrs/compare_merge/dcl_progress.h"
#include "lib/mgrs/compare_merge/dcl_source_file.h"

namespace {

// Adds five blocks to a `DCL_DiffObj` and checks both lists: all five enter the block list, while
// COMMON and EOF_MARKER stay off the region list, which leaves CHANGED and PADDING.
TEST(DclBlock, RegionListAndNumbering) {
  DCL_SourceFile shared("a\n");
  DCL_DiffObj list("f", 0);
  const int types[] = {DCL_COMMON, DCL_CHANGED, DCL_PADDING, DCL_COMMON, DCL_EOF_MARKER};
  const int counts[] = {3, 2, 1, 4, 1};
  for (int i = 0; i < 5; ++i) {
    // Types that own their source need a heap object of their own; the others can share the one on
    // the stack.
    DCL_Source* source = DCL_Block::owns_source(types[i]) ? new DCL_SourceFile("x\n") : &shared;
    list.add_block(new DCL_Block(types[i] == DCL_EOF_MARKER ? nullptr : source, counts[i], 0, types[i]));
    // The marker was made without a source, so nothing else would free this one. The delete relies
    // on `owns_source` being true for EOF_MARKER, as `source` would otherwise point at the stack
    // object.
    if (types[i] == DCL_EOF_MARKER) delete source;
  }
  EXPECT_EQ(list.total, 11);
  EXPECT_EQ(list.manager().block_count(), 5);
  ASSERT_EQ(list.manager().region_count(), 2);
  EXPECT_EQ(list.region_cursor(DCL_CURSOR_FIRST, 0)->type(), DCL_CHANGED);
  EXPECT_EQ(list.region_cursor(DCL_CURSOR_NEXT, 0)->type(), DCL_PADDING);
  // Each first line is one more than the sum of the counts before it: 1, 1+3=4, 4+2=6, 6+1=7,
  // 7+4=11. The marker's single line is therefore also the last line, 11.
  const int first_lines[] = {1, 4, 6, 7, 11};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.block_cursor(DCL_CURSOR_GOTO, i)->first_line(), first_lines[i]);
  EXPECT_EQ(list.manager().last_line(), 11);

  // An empty block answers its first line as its last line, 7, and not 7 + 0 - 1 = 6.
  DCL_Block empty(nullptr, 0, 7, DCL_NOCHANGE);
  EXPECT_EQ(empty.last_line(), 7);
  EXPECT_STREQ(empty.type_name(), "NOCHANGE");
  const char* names[] = {"COMMON",      "NOCHANGE",    "CHANGED", "INSERTED",   "DELETED", "DIFFOBJID",
                         "INSERTMOVED", "DELETEMOVED", "PADDING", "EOF_MARKER", "MERGED",  "MERGING"};
  // The names stand in the order of the type values, so a type added or moved in the enum has to
  // change this table as well.
  for (int t = 0; t <= DCL_MERGING; ++t) {
    DCL_Block b(nullptr, 1, 1, t);
    EXPECT_STREQ(b.type_name(), names[t]);
    EXPECT_EQ(b.has_change(),
              t == DCL_COMMON || t == DCL_NOCHANGE || t == DCL_PADDING || t == DCL_EOF_MARKER ? 0 : 1);
  }
  // Pairs of region kind and expected block type. Kinds 4 and 5 skip type 5 and give 6 and 7,
  // whereas event 4 below does give 5; the last pair of each table comes back unchanged.
  const int kinds[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {9, 9}};
  for (const auto& k : kinds) EXPECT_EQ(region_kind_to_block_type(k[0]), k[1]);
  const int events[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {7, 7}};
  for (const auto& e : events) EXPECT_EQ(ddiff_event_to_block_type(e[0]), e[1]);
}

TEST(DclBlock, CursorCodes) {
  DCL_SourceFile shared("a\n");
  DCL_BlockManager manager(0);
  std::vector<DCL_Block*> blocks;
  for (int i = 0; i < 3; ++i) {
    blocks.push_back(new DCL_Block(&shared, 1, i + 1, DCL_COMMON));
    manager.add(blocks.back(), 1);
  }
  // The steps form one sequence on the same manager: each starts from the cursor the step before
  // it left, so reordering or inserting a row changes what the later rows should expect.
  struct Step {
    int code, index;
    int block;  // index into blocks, -1 for none
    int cursor_after;
  } steps[] = {
      {DCL_CURSOR_CURRENT, 0, -1, -1},  // made at -1
      {DCL_CURSOR_FIRST, 0, 0, 0},
      {DCL_CURSOR_NEXT, 0, 1, 1},
      {DCL_CURSOR_LAST, 0, 2, 2},
      {DCL_CURSOR_NEXT, 0, -1, 2},  // at the last block: none, cursor stays
      {DCL_CURSOR_PREVIOUS, 0, 1, 1},
      {DCL_CURSOR_GOTO, -1, -1, -1},  // -1 sets the cursor, answers none
      {DCL_CURSOR_PREVIOUS, 0, -1, -1},
      {DCL_CURSOR_NEXT, 0, 0, 0},   // from -1 the next block is the first
      {DCL_CURSOR_GOTO, 3, -1, 0},  // outside: none, cursor stays
      {DCL_CURSOR_GOTO, 2, 2, 2},
      {DCL_CURSOR_SET, 1, -1, 1},
      {DCL_CURSOR_CURRENT, 0, 1, 1},
      {DCL_CURSOR_SET, 7, -1, 7},
      {DCL_CURSOR_CURRENT, 0, -1, 7},
      {DCL_CURSOR_PREVIOUS, 0, -1, 7},  // outside the list: none
      {9, 0, -1, 7},                    // an unknown code
  };
  for (const Step& s : steps) {
    DCL_Block* got = manager.block_cursor(s.code, s.index);
    EXPECT_EQ(got, s.block < 0 ? nullptr : blocks[static_cast<std::size_t>(s.block)])
        << s.code << " " << s.index;
    // The position is checked apart from the block because an answer of none can go with a moved
    // cursor (SET, GOTO -1) or with one that stayed.
    EXPECT_EQ(manager.block_position(), s.cursor_after) << s.code << " " << s.index;
  }
  DCL_BlockManager empty(0);
  EXPECT_EQ(empty.block_cursor(DCL_CURSOR_FIRST, 0), nullptr);
  EXPECT_EQ(empty.block_cursor(DCL_CURSOR_LAST, 0), nullptr);
  // With no blocks, -1 is the one index GOTO accepts, and it answers none as it does in a filled
  // list.
  EXPECT_EQ(empty.block_cursor(DCL_CURSOR_GOTO, -1), nullptr);
  EXPECT_EQ(empty.block_cursor(DCL_CURSOR_CURRENT, 0), nullptr);
}

// A merge block of three contributors: the base and two inputs.
struct Contribution {
  int type;
  const char* text;  // none: no source
  int count;
};

// Builds a merge block of one line with the given contributors. The contributors' sources go into
// `keep`, which must live longer than the returned block, since `add_contributor` shares the
// pointers and does not copy the text.
std::unique_ptr<DCL_MergeBlock> merge_block(const Contribution (&c)[3], int first_line, int text_merge,
                                            std::vector<std::unique_ptr<DCL_Source>>& keep) {
  std::unique_ptr<DCL_MergeBlock> block(new DCL_MergeBlock(new DCL_SourceFile("<<<   >>>\n"), 1, text_merge));
  block->set_first_line(first_line);
  for (const Contribution& one : c) {
    DCL_Source* source = nullptr;
    if (one.text != nullptr) {
      keep.emplace_back(new DCL_SourceFile(one.text));
      source = keep.back().get();
    }
    DCL_Block copy(source, one.count, first_line, one.type);
    block->add_contributor(copy);
    // The block has made its own copy by now. Clearing the source keeps the destructor of this
    // local block from touching an object that `keep` owns.
    copy.set_source(nullptr);
  }
  return block;
}

// Runs the automatic choice over a table of contributor sets, then checks that a settled choice
// stays settled and that contributor access is bounded.
TEST(DclMergeBlock, Choose) {
  struct Case {
    const char* what;
    Contribution contributions[3];
    // `chosen` is a contributor index, -1 for no automatic choice or -2 for undecided. When no
    // input changed, `choose` returns before setting anything, so -2 goes with the initial
    // `needs_decision` of 1. `insertion` is 1 just for an insertion made by a single input, which
    // is why the equal insertions expect 0.
    int chosen, needs_decision, insertion;
  } cases[] = {
      {"input 2 alone",
       {{DCL_NOCHANGE, "b\n", 1}, {DCL_NOCHANGE, "b\n", 1}, {DCL_CHANGED, "c\n", 1}},
       2,
       0,
       0},
      {"input 1 alone inserts",
       {{DCL_PADDING, "\n", 1}, {DCL_INSERTED, "i\n", 1}, {DCL_PADDING, "\n", 1}},
       1,
       0,
       1},
      {"equal insertions",
       {{DCL_PADDING, "\n\n", 2}, {DCL_INSERTED, "x\ny\n", 2}, {DCL_INSERTED, "x\ny\n", 2}},
       1,
       0,
       0},
      {"one byte different",
       {{DCL_PADDING, "\n\n", 2}, {DCL_INSERTED, "x\ny\n", 2}, {DCL_INSERTED, "x\nz\n", 2}},
       -1,
       1,
       0},
      {"different types",
       {{DCL_NOCHANGE, "b\n", 1}, {DCL_DELETED, nullptr, 1}, {DCL_CHANGED, "c\n", 1}},
       -1,
       1,
       0},
      {"equal deletions",
       {{DCL_NOCHANGE, "b\n", 1}, {DCL_DELETED, nullptr, 1}, {DCL_DELETED, nullptr, 1}},
       1,
       0,
       0},
      {"no change", {{DCL_NOCHANGE, "b\n", 1}, {DCL_NOCHANGE, "b\n", 1}, {DCL_NOCHANGE, "b\n", 1}}, -2, 1, 0},
      {"the base never chosen",
       {{DCL_CHANGED, "b\n", 1}, {DCL_NOCHANGE, "b\n", 1}, {DCL_NOCHANGE, "b\n", 1}},
       -2,
       1,
       0},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<DCL_Source>> keep;
    std::unique_ptr<DCL_MergeBlock> block = merge_block(c.contributions, 4, 1, keep);
    EXPECT_EQ(block->needs_decision(), c.needs_decision) << c.what;
    EXPECT_EQ(block->chosen(), c.chosen) << c.what;
    EXPECT_EQ(block->insertion(), c.insertion) << c.what;
    EXPECT_EQ(block->contributor_count(), 3);
    std::unique_ptr<DCL_Block> copy(block->clone());
    // The clone carries the decision over. In the undecided rows its own `chosen` runs the choice
    // again on the copied contributors and must reach -2 once more.
    EXPECT_EQ(static_cast<DCL_MergeBlock*>(copy.get())->chosen(), c.chosen) << c.what;
  }
  // A decision once made is final.
  std::vector<std::unique_ptr<DCL_Source>> keep;
  std::unique_ptr<DCL_MergeBlock> block =
      merge_block({{DCL_NOCHANGE, "b\n", 1}, {DCL_CHANGED, "c\n", 1}, {DCL_NOCHANGE, "b\n", 1}}, 1, 1, keep);
  EXPECT_EQ(block->chosen(), 1);
  block->mark_conflict();
  // Without the early return for a settled choice, this call would pick contributor 1 again and
  // undo the conflict.
  block->choose();
  EXPECT_EQ(block->chosen(), -1);
  EXPECT_EQ(block->needs_decision(), 1);
  // A deleted contributor's copy has no source.
  std::unique_ptr<DCL_MergeBlock> deleted =
      merge_block({{DCL_NOCHANGE, "b\n", 1}, {DCL_DELETED, "b\n", 1}, {DCL_NOCHANGE, "b\n", 1}}, 1, 1, keep);
  EXPECT_EQ(deleted->contributor(1)->source(), nullptr);
  EXPECT_THROW(deleted->contributor(3), std::invalid_argument);
}

// Puts two merge blocks in one result and checks when an automatic insertion loses its choice to a
// neighbour.
TEST(DclMergeObj, ResolveChoicesAdjacency) {
  const Contribution insert1[3] = {{DCL_PADDING, "\n", 1}, {DCL_INSERTED, "i\n", 1}, {DCL_PADDING, "\n", 1}};
  const Contribution insert2[3] = {{DCL_PADDING, "\n", 1}, {DCL_PADDING, "\n", 1}, {DCL_INSERTED, "j\n", 1}};
  const Contribution change2[3] = {
      {DCL_NOCHANGE, "b\n", 1}, {DCL_NOCHANGE, "b\n", 1}, {DCL_CHANGED, "c\n", 1}};
  const Contribution change1[3] = {
      {DCL_NOCHANGE, "b\n", 1}, {DCL_CHANGED, "c\n", 1}, {DCL_NOCHANGE, "b\n", 1}};
  const Contribution both[3] = {{DCL_NOCHANGE, "b\n", 1}, {DCL_CHANGED, "c\n", 1}, {DCL_CHANGED, "d\n", 1}};
  struct Case {
    const char* what;
    const Contribution* first;
    const Contribution* second;
    int common_between;
    int text_merge;
    // In the first row the insertion chose 1 and the change chose 2, so the insertion falls to -1
    // while the change keeps 2. With two insertions the first falls to -1, which then differs from
    // the second's 2, so the second falls too.
    int chosen_first, chosen_second;
  } cases[] = {
      {"insertion then another input's change", insert1, change2, 0, 1, -1, 2},
      {"the same with a common line between", insert1, change2, 1, 1, 1, 2},
      {"the same in a directory merge", insert1, change2, 0, 0, 1, 2},
      {"insertion then the same input's change", insert1, change1, 0, 1, 1, 1},
      {"insertion then a conflict", insert1, both, 0, 1, -1, -1},
      {"a change then another input's insertion", change1, insert2, 0, 1, 1, -1},
      {"two insertions of different inputs", insert1, insert2, 0, 1, -1, -1},
  };
  for (const Case& c : cases) {
    // `keep` and `common` are declared before `merge` and so are destroyed after it, which keeps
    // the sources alive as long as the blocks.
    std::vector<std::unique_ptr<DCL_Source>> keep;
    DCL_SourceFile common("c\n");
    DCL_MergeObj merge;
    auto add = [&](const Contribution* contributions) {
      // The table holds plain pointers, each to an array of exactly three contributions; the cast
      // restores the array type that `merge_block` takes.
      const Contribution(&three)[3] = *reinterpret_cast<const Contribution(*)[3]>(contributions);
      // This is the number `add_block` is about to give the block; passing it here numbers the
      // contributors' copies as well.
      std::unique_ptr<DCL_MergeBlock> block = merge_block(three, merge.total + 1, c.text_merge, keep);
      DCL_MergeBlock* raw = block.release();
      merge.add_block(raw);
      return raw;
    };
    DCL_MergeBlock* first = add(c.first);
    if (c.common_between) merge.add_block(new DCL_Block(&common, 1, 0, DCL_COMMON));
    DCL_MergeBlock* second = add(c.second);
    // Index 5 lies outside the two regions. Had `resolve_choices` walked with this cursor and left
    // it on a region, CURRENT below would answer a block.
    merge.region_cursor(DCL_CURSOR_SET, 5);
    merge.resolve_choices();
    EXPECT_EQ(first->chosen(), c.chosen_first) << c.what;
    EXPECT_EQ(second->chosen(), c.chosen_second) << c.what;
    EXPECT_EQ(merge.resolved, 1);
    EXPECT_EQ(merge.region_cursor(DCL_CURSOR_CURRENT, 0), nullptr) << "the cursor stays where it was";
  }
}

// Counts the reports it receives.
struct CountingProgress : DCL_Progress {
  void progress(int percent, const std::string&) override { reports.push_back(percent); }
  std::vector<int> reports;
};

// Checks when `tick` reports: the argument 1 forces a report even with a total of 0, which gives 0
// percent, while 0 reports only after the interval has passed.
TEST(DclProgress, Tick) {
  CountingProgress p;
  p.tick(0);  // total 0: nothing
  EXPECT_TRUE(p.reports.empty());
  p.tick(1);
  EXPECT_EQ(p.reports, std::vector<int>{0});
  p.total = 10;
  p.done = 5;
  p.tick(0);  // less than the interval since the forced report
  EXPECT_EQ(p.reports.size(), 1u);
  // Makes the last report look long past, so the interval counts as over without waiting; 5 of 10
  // then gives 50.
  p.last_report = 0;
  p.tick(0);
  EXPECT_EQ(p.reports, (std::vector<int>{0, 50}));
  p.done = 11;
  p.last_report = 0;
  p.tick(0);  // done beyond total: nothing
  EXPECT_EQ(p.reports.size(), 2u);
}

}  // namespace

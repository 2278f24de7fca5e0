/*
 * Runs the text comparison engine through its session calls on scratch files and checks the
 * regions, fetched lines, counts and messages that come back. Most tests go through Comparison,
 * which opens a session, sets its options, compares once, then rewinds and collects regions until
 * the walk says it is done; a few call the session directly to look at failures. That order
 * matters, because a session compares a single time and a walk begins with a rewind. Random tests
 * use fixed seeds, rebuild each input from the common head, the regions and the common tail, or
 * hold the result against the cmp and diff programs.
 */
#include "lib/mgrs/text_file_delta/vexdel_session.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/mgrs_test_support.h"
#include "lib/mgrs/text_file_delta/vexdel_catalogue.h"
#include "lib/mgrs/text_file_delta/vexdel_line_hash.h"

namespace {

using namespace std::string_literals;
using mgrs_test::CapturedMessages;
using mgrs_test::expected;
using mgrs_test::Message;
using mgrs_test::ScopedEnv;
using mgrs_test::ScratchDir;

// A copy of one walked region that can be compared and printed. Line numbers count from 1 over the
// whole file and both ends are inclusive. The moved pair is 0 for kinds that move nothing, and
// file is the contributor the region belongs to, never the base.
struct Region {
  int kind;
  std::int64_t base_first, base_last, other_first, other_last, moved_first, moved_last;
  int file;
  bool operator==(const Region& o) const {
    return kind == o.kind && base_first == o.base_first && base_last == o.base_last &&
           other_first == o.other_first && other_last == o.other_last && moved_first == o.moved_first &&
           moved_last == o.moved_last && file == o.file;
  }
};

// GoogleTest finds this operator through the type's namespace, so a failed comparison of region
// lists prints readable fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Region& r) {
  return out << "{kind " << r.kind << " base " << r.base_first << "-" << r.base_last << " other "
             << r.other_first << "-" << r.other_last << " moved " << r.moved_first << "-" << r.moved_last
             << " file " << r.file << "}";
}

// One whole comparison of files, kept open for fetching lines.
struct Comparison {
  // Owned by this object: open fills it and the destructor closes it, so lines can be fetched for
  // as long as the Comparison lives.
  vexdel_session* session = nullptr;
  // Both results start as failures. A constructor that returns early leaves compare_result at 1,
  // so a test that only asserts compare_result also notices a failed open.
  int open_result = 1;
  int compare_result = 1;
  int identical = 0;
  // Counts of lines, not bytes, as the rewind reports them. They lie outside the regions, so a
  // total over a file has to add them.
  std::int64_t head = 0, tail = 0;
  std::vector<Region> regions;

  // The options are set between open and compare because the compare already depends on them. Kind
  // 1 makes the follow-up to a zero byte go by the operation's name; kind 0 would word it for a
  // program of that name.
  Comparison(const std::vector<std::string>& files, const char* operation = "compare",
             bool ignore_space = false) {
    std::vector<const char*> names;
    for (const std::string& f : files) names.push_back(f.c_str());
    open_result = vexdel_session_open(static_cast<int>(names.size()), names.data(), &session);
    if (open_result != 0) return;
    vexdel_session_set_operation(session, 1, operation);
    if (ignore_space) vexdel_session_ignore_white_space(session);
    compare_result = vexdel_session_compare(session, &identical);
    if (compare_result != 0) return;
    walk();
  }
  ~Comparison() { vexdel_session_close(session); }

  // Replaces the collected regions with those of a new whole walk, so a caller that wants to
  // compare two walks must copy the first. The fatal assertions return from the function they
  // stand in, which works in a void method but not in the constructor that calls it.
  void walk() {
    regions.clear();
    vexdel_session_rewind(session, &head, &tail);
    // The bound turns a walk that never reports its end into a test failure rather than a hang.
    for (int steps = 0; steps < 10000000; ++steps) {
      int done = 0;
      vexdel_region r;
      ASSERT_EQ(vexdel_session_next_region(session, &done, &r), 0);
      if (done) return;
      regions.push_back({r.kind, r.base_first, r.base_last, r.other_first, r.other_last, r.moved_first,
                         r.moved_last, r.file});
    }
    FAIL() << "the walk does not end";
  }

  // Joins the lines first to last, both included, each with its own line end; a range whose last
  // is below its first gives an empty text. Each line is copied before the next fetch, so nothing
  // relies on how long a returned pointer stays valid.
  std::string lines(int file, std::int64_t first, std::int64_t last) {
    std::string text;
    for (std::int64_t n = first; n <= last; ++n) {
      const char* line = vexdel_session_get_line(session, file, n);
      if (line == nullptr) {
        ADD_FAILURE() << "no line " << n << " of file " << file;
        return text;
      }
      text += line;
    }
    return text;
  }

  // The middle of a file as the walk gives it: the base through contributor 1's base-side regions, a
  // contributor through its own regions.
  std::string rebuilt_middle(int file) {
    std::string text;
    // Regions carry contributor numbers only, so the base has none of its own. Each contributor's
    // regions cover the whole base middle, and contributor 1 is present in any comparison that
    // succeeds.
    int owner = file == 0 ? 1 : file;
    for (const Region& r : regions) {
      if (r.file != owner) continue;
      if (file == 0 && r.kind != VEXDEL_INSERTED && r.kind != VEXDEL_INSERT_MOVED) {
        text += lines(0, r.base_first, r.base_last);
      } else if (file != 0 && r.kind != VEXDEL_DELETED && r.kind != VEXDEL_DELETE_MOVED) {
        text += lines(file, r.other_first, r.other_last);
      }
    }
    return text;
  }

  // Counts the lines contributor 1 shares with the base in place. Moved lines are left out, which
  // keeps the figure comparable with what an ordinary diff leaves untouched. Ranges are inclusive,
  // so a region 3-5 adds 5 - 3 + 1 = 3.
  std::int64_t unchanged_lines() const {
    std::int64_t n = head + tail;
    for (const Region& r : regions) {
      if (r.kind == VEXDEL_UNCHANGED && r.file == 1) n += r.base_last - r.base_first + 1;
    }
    return n;
  }
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

std::string numbered(int from, int to, const char* prefix = "line") {
  std::string text;
  for (int i = from; i <= to; ++i) text += std::string(prefix) + " " + std::to_string(i) + "\n";
  return text;
}

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l;
  return text;
}

// The hash as its rule states it, one byte at a time.
std::uint64_t line_hash_by_the_rule(const std::string& line) {
  // The sum wraps in 64 bits. Bytes are taken as unsigned, since a sign-extended 0xC8 would set
  // all the high bits in the exclusive or and give another hash.
  std::uint64_t h = 0;
  for (unsigned char c : line) h += (h << 7) ^ c;
  return h;
}

// Lines of every length up to three words and a tail, of plain bytes and of bytes at or above 0x80 at every
// place (which take the byte-by-byte steps for their word), hash as the rule says.
TEST(VexdelLineHash, EveryLengthAndEveryHighBytePlaceFollowTheRule) {
  std::uint32_t seed = 7;
  // A small generator with a fixed start, so each run hashes the same lines. The caller uses the
  // bits from 16 up, as the low bits of such a generator repeat with short periods.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (std::size_t length = 0; length <= 27; ++length) {
    std::string plain;
    // Gives bytes 0x20 to 0x7F, all below 0x80, so the plain line has no high byte until the inner
    // loop puts exactly one in.
    for (std::size_t i = 0; i < length; ++i) plain += static_cast<char>(0x20 + (next() >> 16) % 0x60);
    ASSERT_EQ(vexdel_line_hash(plain.data(), plain.size(), 0), line_hash_by_the_rule(plain)) << plain;
    for (std::size_t at = 0; at < length; ++at) {
      for (unsigned char high : {0x80, 0xC8, 0xFF}) {
        std::string line = plain;
        line[at] = static_cast<char>(high);
        ASSERT_EQ(vexdel_line_hash(line.data(), line.size(), 0), line_hash_by_the_rule(line))
            << "length " << length << " at " << at;
      }
    }
  }
}

TEST(VexdelLineHash, KnownValuesAndWhiteSpace) {
  // By the rule, 'a' gives 0x61; then 0x61 << 7 is 0x3080, the exclusive or with the line feed
  // 0x0A gives 0x308A, and adding 0x61 gives 0x30EB.
  EXPECT_EQ(vexdel_line_hash("a\n", 2, 0), 0x30EBu);
  EXPECT_EQ(vexdel_line_hash("", 0, 0), 0u);
  // With the last argument 1, white space is left out of the hash wherever it stands, the line end
  // included, so only the 'a' counts.
  EXPECT_EQ(vexdel_line_hash(" a \t\n", 5, 1), vexdel_line_hash("a", 1, 0));
  // Two different lines built to share the line hash.
  EXPECT_EQ(vexdel_line_hash("A\xC8\n", 3, 0), vexdel_line_hash("@I\n", 3, 0));
  vexdel_hash_key key = vexdel_hash_key_draw();
  // After two bytes the plain hash is 0x2089 for both lines: 0x41 + (0x2080 ^ 0xC8) and 0x40 +
  // (0x2000 ^ 0x49). The same line feed then keeps them equal. The key has to tell them apart, or
  // it would add nothing for lines built this way.
  EXPECT_NE(vexdel_line_keyed_hash(key, "A\xC8\n", 3, 0), vexdel_line_keyed_hash(key, "@I\n", 3, 0));
  // Space inside a line is dropped too, not just shortened to one blank, so "a b" and "ab" hash
  // alike.
  EXPECT_EQ(vexdel_line_keyed_hash(key, "a b\n", 4, 1), vexdel_line_keyed_hash(key, "ab", 2, 0));
  std::string long_line = repeat('x', 100) + " y\n";
  EXPECT_EQ(vexdel_line_keyed_hash(key, long_line.data(), long_line.size(), 1),
            vexdel_line_keyed_hash(key, (repeat('x', 100) + "y").data(), 101, 0));
}

// One set of input files with the result and messages expected. The first content is the base; a
// fault sits in the second file, whose name the messages then carry.
struct FaultCase {
  const char* name;
  std::vector<std::string> contents;
  const char* operation;  // nullptr: no name
  int compare_result;
  std::vector<int> indexes;  // "vexdel" messages in order (their kinds checked separately)
};

TEST(VexdelSession, FaultsGiveTheirMessages) {
  const std::string ok = "one\ntwo\n";
  // The limits follow from the 8000-byte buffer, of which a line may fill 7998 bytes. 7997 bytes
  // and a line feed fit exactly. 7998 bytes without one fill it, and the line is accepted because
  // the file ends there; with a line feed still to come it is too long. The s suffix keeps the
  // zero bytes, at which a plain literal would be cut.
  const FaultCase cases[] = {
      {"line of 7997 bytes and its line feed", {ok, repeat('a', 7997) + "\n"}, "compare", 0, {}},
      {"last line of 7998 bytes without line feed", {ok, repeat('a', 7998)}, "compare", 0, {}},
      {"line of 7998 bytes and its line feed", {ok, repeat('a', 7998) + "\n"}, "compare", 1, {6, 8}},
      {"zero byte, compare", {ok, "one\nt\0o\n"s}, "compare", 1, {7, 35}},
      {"zero byte, create_version", {ok, "one\nt\0o\n"s}, "create_version", 1, {7, 34, 8}},
      {"zero byte, other operation", {ok, "one\nt\0o\n"s}, "annotate", 1, {7, 36}},
      {"zero byte, no name", {ok, "one\nt\0o\n"s}, nullptr, 1, {7, 38}},
      {"zero byte as the last byte", {ok, "one\ntwo\0"s}, "merge", 1, {7, 35}},
      {"one file", {ok}, "compare", 1, {11}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < c.contents.size(); ++i)
      files.push_back(dir.write("f" + std::to_string(i), c.contents[i]));
    // Starts after the scratch files are written and stays until the end of the case, so it also
    // holds whatever open, the second compare, the walk or close might print.
    CapturedMessages captured;
    std::vector<const char*> names;
    for (const std::string& f : files) names.push_back(f.c_str());
    vexdel_session* s = nullptr;
    ASSERT_EQ(vexdel_session_open(static_cast<int>(names.size()), names.data(), &s), 0);
    // A null name selects the follow-up that names neither a program nor an operation.
    vexdel_session_set_operation(s, 1, c.operation);
    int identical = 0;
    EXPECT_EQ(vexdel_session_compare(s, &identical), c.compare_result);
    // A session compares once; after a failure there is nothing to walk.
    EXPECT_EQ(vexdel_session_compare(s, &identical), 1);
    std::int64_t head = 0, tail = 0;
    vexdel_session_rewind(s, &head, &tail);
    int done = 0;
    vexdel_region region;
    // After a failed compare the call returns 1 and reports done as 1. After a good one both are
    // 0, because the accepted files differ from the base and so have a first region to give.
    EXPECT_EQ(vexdel_session_next_region(s, &done, &region), c.compare_result);
    EXPECT_EQ(done, c.compare_result);
    vexdel_session_close(s);
    std::vector<Message> want;
    for (int index : c.indexes) {
      // Messages 6, 7 and 11 are errors in their own right and are expected with kind 6; the
      // others follow up on one of them and carry kind 7. Only some take arguments: the file name,
      // the line limit, or the operation's name.
      switch (index) {
        case 6: want.push_back(expected(6, vexdel_catalogue, 6, files[1].c_str(), 8000)); break;
        case 7: want.push_back(expected(6, vexdel_catalogue, 7, files[1].c_str())); break;
        case 36: want.push_back(expected(7, vexdel_catalogue, 36, "annotate")); break;
        case 11: want.push_back(expected(6, vexdel_catalogue, 11)); break;
        default: want.push_back(expected(7, vexdel_catalogue, index)); break;
      }
    }
    // The whole list is compared, so an additional message from any call fails the case as surely
    // as a missing one.
    EXPECT_EQ(captured.messages, want);
  }
}

// The common tail is read backwards; a zero byte or an over-long line there still fails the comparison.
TEST(VexdelSession, BinaryLinesInTheCommonTailAreReported) {
  // The two middles differ from their first line, so no common head forms and the shared lines
  // stand only at the end.
  const std::string middle_a = numbered(1, 100, "a"), middle_b = numbered(1, 100, "b");
  struct Case {
    const char* name;
    std::string tail;
    int index;
  };
  // In the long case each file has 492 + 9001 + 4 = 9497 bytes, well above the 512 at which the
  // tail pass stops. "end" joins the tail, and the line of 9000 bytes stops the backward pass
  // without a message, to be reported when the middle is read.
  const Case cases[] = {{"zero byte", "t\0l\nend\n"s, VEXDEL_MSG_CONTAINS_NUL},
                        {"line over 7998 bytes", repeat('t', 9000) + "\nend\n", VEXDEL_MSG_LINE_TOO_LONG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string a = dir.write("a", middle_a + c.tail), b = dir.write("b", middle_b + c.tail);
    CapturedMessages captured;
    Comparison cmp({a, b});
    EXPECT_EQ(cmp.compare_result, 1);
    ASSERT_FALSE(captured.messages.empty());
    // The faulty line is in both files, and the first message has to name the base. Only the
    // message about length carries the limit of 8000. Follow-ups are not checked here.
    Message first = c.index == VEXDEL_MSG_CONTAINS_NUL
                        ? expected(6, vexdel_catalogue, c.index, a.c_str())
                        : expected(6, vexdel_catalogue, c.index, a.c_str(), 8000);
    EXPECT_EQ(captured.messages[0], first);
  }
}

TEST(VexdelSession, ZeroByteFollowUpForANamedProgram) {
  ScratchDir dir;
  // The explicit length 3 keeps the zero byte and what follows it. The first round reads the
  // base's line without trouble and fails on the second file, so the message names b.
  std::string a = dir.write("a", "x\n"), b = dir.write("b", std::string("y\0\n", 3));
  const char* names[] = {a.c_str(), b.c_str()};
  CapturedMessages captured;
  vexdel_session* s = nullptr;
  ASSERT_EQ(vexdel_session_open(2, names, &s), 0);
  // Kind 0 makes the name that of a program, which chooses message 37 in place of one worded for
  // an operation.
  vexdel_session_set_operation(s, 0, "wqdiff");
  int identical = 0;
  EXPECT_EQ(vexdel_session_compare(s, &identical), 1);
  vexdel_session_close(s);
  EXPECT_EQ(captured.messages, (std::vector<Message>{expected(6, vexdel_catalogue, 7, b.c_str()),
                                                     expected(7, vexdel_catalogue, 37, "wqdiff")}));
}

TEST(VexdelSession, OpenRefusesMissingFilesFoldersAndTooManyFiles) {
  ScratchDir dir;
  std::string a = dir.write("a", "x\n");
  std::string missing = dir.path() + "/missing";
  {
    CapturedMessages captured;
    const char* names[] = {a.c_str(), missing.c_str()};
    // Starts as a non-null value on purpose: the check below then proves that a failed open clears
    // the caller's pointer and does not merely leave it alone.
    vexdel_session* s = reinterpret_cast<vexdel_session*>(1);
    EXPECT_EQ(vexdel_session_open(2, names, &s), 1);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_EQ(captured.messages[0],
              expected(6, vexdel_catalogue, 1, missing.c_str(), "No such file or directory"));
  }
  {
    CapturedMessages captured;
    const char* names[] = {a.c_str(), dir.path().c_str()};
    vexdel_session* s = nullptr;
    EXPECT_EQ(vexdel_session_open(2, names, &s), 1);
    EXPECT_EQ(captured.messages,
              (std::vector<Message>{expected(6, vexdel_catalogue, 9, dir.path().c_str())}));
  }
  {
    // 33 files are one too many and 32 are the most accepted. All names are the same path, so each
    // file of the session needs its own reading position for the compare to find them identical.
    std::vector<const char*> names(33, a.c_str());
    vexdel_session* s = nullptr;
    EXPECT_EQ(vexdel_session_open(33, names.data(), &s), 1);
    EXPECT_EQ(vexdel_session_open(32, names.data(), &s), 0);
    int identical = 0;
    EXPECT_EQ(vexdel_session_compare(s, &identical), 0);
    EXPECT_EQ(identical, 1);
    vexdel_session_close(s);
  }
}

TEST(VexdelSession, IdenticalAndEmptyFiles) {
  struct Case {
    const char* name;
    std::string a, b;
    int identical;
    std::int64_t head;
  };
  // Two empty files end in the same first round, so they are identical with no head line. In the
  // last case "b" and "b\n" differ in length, so the head stops after "a" although the visible
  // text agrees.
  const Case cases[] = {
      {"same text", "a\nb\nc\n", "a\nb\nc\n", 1, 3},
      {"both empty", "", "", 1, 0},
      {"empty against text", "", "a\n", 0, 0},
      {"last line without line feed differs", "a\nb", "a\nb\n", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Comparison cmp({dir.write("a", c.a), dir.write("b", c.b)});
    ASSERT_EQ(cmp.compare_result, 0);
    EXPECT_EQ(cmp.identical, c.identical);
    EXPECT_EQ(cmp.head, c.head);
    // Even "a\nb" against "a\nb\n" has no tail: at most 512 bytes remain after the head, so the
    // tail pass stops before it reads anything.
    EXPECT_EQ(cmp.tail, 0);
    if (c.identical) {
      EXPECT_TRUE(cmp.regions.empty());
    }
  }
}

TEST(VexdelSession, ALineMovedDownIsDeleteMovedThenInsertMoved) {
  // Line 5 of 200 moves 100 lines down, behind line 105.
  std::string base = numbered(1, 200);
  std::string other = numbered(1, 4) + numbered(6, 105) + "line 5\n" + numbered(106, 200);
  ScratchDir dir;
  Comparison cmp({dir.write("a", base), dir.write("b", other)});
  ASSERT_EQ(cmp.compare_result, 0);
  std::vector<Region> moved;
  for (const Region& r : cmp.regions) {
    if (r.kind != VEXDEL_UNCHANGED) moved.push_back(r);
  }
  ASSERT_EQ(moved.size(), 2u) << ::testing::PrintToString(cmp.regions);
  EXPECT_EQ(moved[0], (Region{VEXDEL_DELETE_MOVED, 5, 5, 4, 4, 105, 105, 1}));
  EXPECT_EQ(moved[1], (Region{VEXDEL_INSERT_MOVED, 105, 105, 105, 105, 5, 5, 1}));
  EXPECT_EQ(cmp.lines(0, 5, 5), "line 5\n");
  EXPECT_EQ(cmp.lines(1, 105, 105), "line 5\n");
}

TEST(VexdelSession, HeadAndTailLinesAreNotFetched) {
  std::string base = numbered(1, 100) + "old\n" + numbered(101, 200);
  std::string other = numbered(1, 100) + "new\n" + numbered(101, 200);
  ScratchDir dir;
  Comparison cmp({dir.write("a", base), dir.write("b", other)});
  ASSERT_EQ(cmp.compare_result, 0);
  EXPECT_EQ(cmp.head, 100);
  EXPECT_GT(cmp.tail, 0);
  EXPECT_EQ(vexdel_session_get_line(cmp.session, 0, 100), nullptr);
  EXPECT_EQ(vexdel_session_get_line(cmp.session, 0, 0), nullptr);
  EXPECT_STREQ(vexdel_session_get_line(cmp.session, 0, 101), "old\n");
  EXPECT_STREQ(vexdel_session_get_line(cmp.session, 1, 101), "new\n");
  // Each file has 201 lines, so the last line of the middle is 201 - tail, and one further is the
  // first line of the tail.
  EXPECT_EQ(vexdel_session_get_line(cmp.session, 0, 201 - cmp.tail + 1), nullptr);
  EXPECT_EQ(vexdel_session_get_line(cmp.session, 2, 101), nullptr);
  EXPECT_EQ(vexdel_session_get_line(cmp.session, -1, 101), nullptr);
  std::uint32_t head_bytes = 0, tail_bytes = 0;
  EXPECT_EQ(vexdel_session_edge_bytes(cmp.session, 0, &head_bytes, &tail_bytes), 0);
  EXPECT_EQ(head_bytes, numbered(1, 100).size());
  EXPECT_EQ(vexdel_session_edge_bytes(cmp.session, 2, &head_bytes, &tail_bytes), 1);
  EXPECT_EQ(vexdel_session_edge_bytes(nullptr, 0, &head_bytes, &tail_bytes), 1);
}

TEST(VexdelSession, LinesOfOneLineHashAreKeptApart) {
  ScratchDir dir;
  Comparison cmp({dir.write("a", "start 0\nA\xC8\nend\n"), dir.write("b", "start 1\n@I\nend\n")});
  ASSERT_EQ(cmp.compare_result, 0);
  EXPECT_EQ(cmp.regions, (std::vector<Region>{{VEXDEL_CHANGED, 1, 2, 1, 2, 0, 0, 1},
                                              {VEXDEL_UNCHANGED, 3, 3, 3, 3, 0, 0, 1}}));
}

TEST(VexdelSession, WhiteSpaceIgnoredLinksLinesThatDifferOnlyInWhiteSpace) {
  ScratchDir dir;
  Comparison cmp({dir.write("a", "x\na b\nc\n"), dir.write("b", "y\na\tb \r\nc\n")}, "compare", true);
  ASSERT_EQ(cmp.compare_result, 0);
  EXPECT_EQ(cmp.regions, (std::vector<Region>{{VEXDEL_CHANGED, 1, 1, 1, 1, 0, 0, 1},
                                              {VEXDEL_UNCHANGED, 2, 3, 2, 3, 0, 0, 1}}));
}

// A middle of many short lines keeps fewer checkpoints than lines: fetching goes from the nearest
// checkpoint or from the read-ahead cache.
TEST(VexdelSession, LinesAreFetchedFromSparseCheckpoints) {
  std::vector<std::string> lines;
  for (int i = 0; i < 200000; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d\n", i);
    lines.push_back(buf);
  }
  std::vector<std::string> other = lines;
  other[1] = "changed\n";
  other[199998] = "changed too\n";
  ScratchDir dir;
  Comparison cmp({dir.write("a", join(lines)), dir.write("b", join(other))});
  ASSERT_EQ(cmp.compare_result, 0);
  EXPECT_EQ(cmp.head, 1);
  std::mt19937 rng(5);
  for (int k = 0; k < 2000; ++k) {
    // Gives 2 to 199998, all inside the middle. These jumps make fetching start from checkpoints;
    // the loop after them goes line by line and so can use the read-ahead position.
    std::int64_t n = 2 + static_cast<std::int64_t>(rng() % 199997);
    const char* line = vexdel_session_get_line(cmp.session, 0, n);
    ASSERT_NE(line, nullptr) << n;
    ASSERT_EQ(std::string(line), lines[n - 1]) << n;
  }
  for (std::int64_t n = 2; n <= 200000 - cmp.tail; ++n) {
    const char* line = vexdel_session_get_line(cmp.session, 0, n);
    ASSERT_NE(line, nullptr) << n;
    ASSERT_EQ(std::string(line), lines[n - 1]) << n;
  }
  EXPECT_EQ(cmp.rebuilt_middle(1), join(std::vector<std::string>(other.begin() + 1, other.end() - cmp.tail)));
}

// Random bytes, zero bytes, long lines and cut files are compared or refused, never a crash under the
// sanitizers.
TEST(VexdelSession, RandomFilesNeverCrash) {
  std::mt19937 rng(11);
  ScratchDir dir;
  for (int round = 0; round < 120; ++round) {
    // One file alone is possible too; the compare refuses it, which is one of the outcomes allowed
    // here.
    int files = 1 + static_cast<int>(rng() % 4);
    std::vector<std::string> paths;
    for (int f = 0; f < files; ++f) {
      std::string text;
      int pieces = static_cast<int>(rng() % 40);
      for (int p = 0; p < pieces; ++p) {
        switch (rng() % 6) {
          // Runs of up to 9000 bytes lie on both sides of the line limit, so both accepted and
          // refused lines occur.
          case 0: text += std::string(1 + rng() % 9000, 'x'); break;
          case 1: text += '\0'; break;
          case 2: text += "\r\n"; break;
          case 3: text += static_cast<char>(rng() % 256); break;
          default: text += "line " + std::to_string(rng() % 5) + "\n"; break;
        }
      }
      paths.push_back(dir.write("f" + std::to_string(f), text));
    }
    CapturedMessages captured;
    Comparison cmp(paths, rng() % 2 ? "compare" : nullptr, rng() % 2 == 0);
    if (cmp.compare_result != 0) continue;
    for (const Region& r : cmp.regions) {
      // The results are ignored. A region without lines on one side names a neighbouring line
      // there, which may lie in the head and give null; only surviving the call counts.
      for (std::int64_t n = r.base_first; n <= r.base_last; ++n) vexdel_session_get_line(cmp.session, 0, n);
      for (std::int64_t n = r.other_first; n <= r.other_last; ++n)
        vexdel_session_get_line(cmp.session, r.file, n);
    }
  }
}

// Walks cut short and whole, in every order: a walk depends only on whether the walk before it last took an
// insertion of moved lines. A whole walk after a whole walk gives the regions of a fresh comparison's first
// walk; a walk after one cut right after such an insertion takes an insertion of moved lines first. The
// regions of a whole walk are kept and given again, which must not change any of this.
TEST(VexdelSession, AWalkDependsOnlyOnTheInsertionTheLastOneTookLast) {
  ScratchDir dir;
  const std::string base = numbered(1, 30);
  const std::vector<std::string> files = {dir.write("b", base), dir.write("i", "inserted\n" + base),
                                          dir.write("m", "line 20\n" + numbered(1, 19) + numbered(21, 30))};
  Comparison fresh(files);
  ASSERT_EQ(fresh.compare_result, 0);
  ASSERT_GE(fresh.regions.size(), 3u);
  ASSERT_EQ(fresh.regions[0].kind, VEXDEL_INSERTED);
  ASSERT_EQ(fresh.regions[1].kind, VEXDEL_INSERT_MOVED);
  // The same regions, the two insertions at the top the other way round.
  std::vector<Region> after_cut = fresh.regions;
  std::swap(after_cut[0], after_cut[1]);
  struct Order {
    const char* what;
    std::vector<int> cuts;       // regions taken by each walk after its rewind; -1 for a whole walk
    std::vector<int> after_cut;  // which of the whole walks begin after a cut right after the moved insertion
  };
  // A cut of 2 ends on the moved insertion, so the next walk begins with it. In "cut, cut, whole"
  // the second walk therefore takes the moved insertion first and ends on the plain one, which
  // brings the normal order back. A whole walk also restores it, as the last order shows by
  // cutting again after one.
  const Order orders[] = {
      {"whole walks", {-1, -1, -1}, {0, 0, 0}},
      {"cut after the moved insertion", {2, -1, -1, -1}, {1, 0, 0}},
      {"cut before it", {1, -1, -1}, {0, 0}},
      {"cut, cut, whole", {2, 2, -1, -1}, {0, 0}},
      {"cut, cut after the reversed pair", {2, -1, 2, -1, -1}, {1, 1, 0}},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.what);
    Comparison cmp(files);
    // The constructor has already made a whole walk, so the cuts below start from a session that
    // holds a record of its regions. Giving those again must leave the same state behind as
    // working them out.
    ASSERT_EQ(cmp.regions, fresh.regions);
    std::size_t whole = 0;
    for (int cut : order.cuts) {
      if (cut < 0) {
        cmp.walk();
        ASSERT_LT(whole, order.after_cut.size());
        // The increment picks the entry for this whole walk and moves on to the next, so the
        // number printed on failure counts from 1.
        EXPECT_EQ(cmp.regions, order.after_cut[whole++] ? after_cut : fresh.regions)
            << "whole walk " << whole;
        continue;
      }
      std::int64_t head = 0, tail = 0;
      vexdel_session_rewind(cmp.session, &head, &tail);
      for (int k = 0; k < cut; ++k) {
        int done = 0;
        vexdel_region r;
        ASSERT_EQ(vexdel_session_next_region(cmp.session, &done, &r), 0);
        // A cut has to stop short of the end; reaching it would make this a whole walk and test
        // something else.
        ASSERT_EQ(done, 0);
      }
    }
  }
  // Files with many moves: every whole walk after a whole walk gives the fresh comparison's regions.
  std::mt19937 rng(5);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> lines;
    // 60 lines from 40 possible texts, so repeated lines are common and the linking has to choose
    // among them.
    for (int i = 0; i < 60; ++i) lines.push_back("line " + std::to_string(rng() % 40) + "\n");
    const std::string tag = std::to_string(round);
    std::vector<std::string> paths = {dir.write("b" + tag, join(lines))};
    // The bound is drawn anew before each pass. It is at least 2, so there is always one
    // contributor, and at most 4, so there are never more than three.
    for (int f = 1; f < 2 + static_cast<int>(rng() % 3); ++f) {
      std::vector<std::string> side = lines;
      for (int edit = 0; edit < 12; ++edit) {
        // A side starts with 60 lines and loses at most 12, so the remainder is never taken by
        // zero.
        std::size_t at = rng() % side.size();
        switch (rng() % 4) {
          case 0: side[at] = "new " + std::to_string(rng() % 9) + "\n"; break;
          case 1: side.erase(side.begin() + static_cast<long>(at)); break;
          case 2: side.insert(side.begin() + static_cast<long>(at), "added\n"); break;
          default: std::swap(side[at], side[rng() % side.size()]); break;
        }
      }
      paths.push_back(dir.write("s" + tag + "_" + std::to_string(f), join(side)));
    }
    Comparison random(paths);
    ASSERT_EQ(random.compare_result, 0);
    // A copy, because each further walk clears the list it was taken from.
    const std::vector<Region> first = random.regions;
    for (int walk = 0; walk < 3; ++walk) {
      random.walk();
      EXPECT_EQ(random.regions, first) << "walk " << walk;
    }
  }
}

// A run of lines fetched at once is the lines fetched one by one; a run that leaves the middle fails after
// the lines before the first it cannot fetch.
TEST(VexdelSession, ARunOfLinesIsItsLinesOneByOne) {
  ScratchDir dir;
  Comparison cmp({dir.write("0", "head\n" + numbered(1, 40) + "tail\n"),
                  dir.write("1", "head\n" + numbered(1, 40, "other") + "tail\n")});
  ASSERT_EQ(cmp.compare_result, 0);
  struct Case {
    int file;
    std::int64_t first, last;
    int result;
  };
  const Case cases[] = {{0, 2, 2, 0},   {0, 2, 41, 0}, {1, 10, 20, 0}, {1, 30, 25, 0},
                        {0, 35, 45, 1}, {1, 1, 5, 1},  {2, 2, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.file) + ": " + std::to_string(c.first) + "-" + std::to_string(c.last));
    std::string expected;
    for (std::int64_t n = c.first; n <= c.last; ++n) {
      const char* line = vexdel_session_get_line(cmp.session, c.file, n);
      if (line == nullptr) break;
      expected += line;
    }
    // Text already in the string must survive, since the call appends, even when it fails partway.
    std::string text = "kept ";
    EXPECT_EQ(vexdel_session_get_lines(cmp.session, c.file, c.first, c.last, &text), c.result);
    EXPECT_EQ(text, "kept " + expected);
  }
}

TEST(VexdelSession, CodeSetConversionFollowsTheSettings) {
  // "日本" and "語" in EUC-JP and Shift-JIS.
  const std::string euc_changed = "\xC6\xFC\xCB\xDC\n", sjis_changed = "\x93\xFA\x96\x7B\n";
  const std::string base = "common\nold \xB8\xEC\n", other = "common\n" + euc_changed;
  struct Case {
    const char* name;
    const char* native;
    const char* wanted;
    const char* operation;
    // The return value of the state call, kept apart from the two code sets: a check-in knows both
    // of them and still does not convert.
    int converting;  // after compare
    int file_codeset, locale_codeset;
    std::vector<Message> messages;
    std::string fetched;  // line 2 of the contributor
  };
  const Case cases[] = {
      {"not asked", "windows-31j", nullptr, "compare", 0, 0, 0, {}, euc_changed},
      {"native UTF-8", "UTF-8", "EUC", "compare", 0, 0, 0, {expected(4, vexdel_catalogue, 48)}, euc_changed},
      {"native Latin-1",
       "ISO-8859-1",
       "SJIS",
       "compare",
       0,
       0,
       0,
       {expected(4, vexdel_catalogue, 48)},
       euc_changed},
      {"same code set",
       "windows-31j",
       "SJIS",
       "compare",
       0,
       0,
       0,
       {expected(4, vexdel_catalogue, 49, "SJIS")},
       euc_changed},
      {"EUC-JP files, Shift-JIS native", "windows-31j", "EUC", "compare", 1, 1, 2, {}, sjis_changed},
      {"detected from the text", "Shift_JIS", "", "compare", 1, 1, 2, {}, sjis_changed},
      {"check-in keeps the text", "windows-31j", "EUC", "create_version", 0, 1, 2, {}, euc_changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are in place before the session opens and stay until this case is over, so the
    // compare and the fetch see the same values.
    ScopedEnv native("DUVIRAD_NATIVE_CHARSET", c.native);
    ScopedEnv wanted("WQ_LANG_CODESET", c.wanted);
    ScratchDir dir;
    std::string a = dir.write("a", base), b = dir.write("b", other);
    const char* names[] = {a.c_str(), b.c_str()};
    CapturedMessages captured;
    vexdel_session* s = nullptr;
    ASSERT_EQ(vexdel_session_open(2, names, &s), 0);
    vexdel_session_set_operation(s, 1, c.operation);
    int identical = 0;
    EXPECT_EQ(vexdel_session_compare(s, &identical), 0);
    // -1 is not a value any case expects, so a call that failed to fill these in would be noticed.
    int file_codeset = -1, locale_codeset = -1;
    EXPECT_EQ(vexdel_session_codeset_state(s, &file_codeset, &locale_codeset), c.converting);
    EXPECT_EQ(file_codeset, c.file_codeset);
    EXPECT_EQ(locale_codeset, c.locale_codeset);
    const char* line = vexdel_session_get_line(s, 1, 2);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), c.fetched);
    vexdel_session_close(s);
    EXPECT_EQ(captured.messages, c.messages);
  }
}

TEST(VexdelSession, PlainTextSwitchesDetectionOff) {
  ScopedEnv native("DUVIRAD_NATIVE_CHARSET", "windows-31j");
  ScopedEnv wanted("WQ_LANG_CODESET", "");
  ScratchDir dir;
  // Only plain ASCII, so nothing in the text settles a code set: the file's code set stays 0 and
  // conversion is off, although the empty setting asked for detection.
  Comparison cmp({dir.write("a", "x\ny\n"), dir.write("b", "x\nz\n")});
  ASSERT_EQ(cmp.compare_result, 0);
  int file_codeset = -1, locale_codeset = -1;
  EXPECT_EQ(vexdel_session_codeset_state(cmp.session, &file_codeset, &locale_codeset), 0);
  EXPECT_EQ(file_codeset, 0);
}

// Random texts edited in every way the engine must see through.
class EditedTexts {
 public:
  // The seed alone decides the texts, so a failure can be repeated from the seed in its trace.
  explicit EditedTexts(unsigned seed) : rng_(seed) {}

  std::vector<std::string> base(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back(line());
    return lines;
  }

  // Works on its own copy, so one base can be edited for several contributors. With no edits it
  // returns the lines as they were.
  std::vector<std::string> edit(std::vector<std::string> lines, int edits) {
    for (int e = 0; e < edits; ++e) {
      // An empty list has no place to pick, so 0 stands in; of the edits below only the insertion
      // then does anything.
      std::size_t at = lines.empty() ? 0 : pick(lines.size());
      switch (pick(7)) {
        case 0: lines.insert(lines.begin() + static_cast<long>(at), line()); break;
        case 1:
          if (!lines.empty()) lines.erase(lines.begin() + static_cast<long>(at));
          break;
        case 2:
          if (!lines.empty()) lines[at] = line();
          break;
        case 3:
          if (lines.size() > 2) {
            // The run has 1 to 5 lines and never passes the end: at place 8 of 10 lines the pick
            // is from 2, giving a length of 1 or 2.
            std::size_t len = 1 + pick(std::min<std::size_t>(5, lines.size() - at));
            std::vector<std::string> run(lines.begin() + static_cast<long>(at),
                                         lines.begin() + static_cast<long>(at + len));
            lines.erase(lines.begin() + static_cast<long>(at), lines.begin() + static_cast<long>(at + len));
            // Picks from one more than the size, so that the run can also land behind the last
            // line.
            std::size_t to = lines.empty() ? 0 : pick(lines.size() + 1);
            lines.insert(lines.begin() + static_cast<long>(to), run.begin(), run.end());
          }
          break;
        case 4:
          if (!lines.empty()) lines.insert(lines.begin() + static_cast<long>(at), lines[at]);
          break;
        case 5:
          // Turns a line feed into a carriage return and line feed, a change in white space only.
          if (!lines.empty() && lines[at].back() == '\n') lines[at].insert(lines[at].size() - 1, "\r");
          break;
        default:
          // Normally removes the line feed. Away from the end the loop below puts it back, so the
          // edit lasts only on the last line.
          if (!lines.empty()) lines[at] = lines[at].substr(0, lines[at].size() - 1);
          break;
      }
    }
    // Only the last line may lack its line feed.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].empty() || lines[i].back() != '\n') lines[i] += "\n";
    }
    return lines;
  }

  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap for 0.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  std::string line() {
    // Few distinct lines, so duplicates are common.
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "", "{", "}", "return 0;"};
    // 8 words, bare or with one of 40 numbers, make 8 + 320 = 328 possible lines, the empty line
    // among them.
    std::string text = words[pick(8)];
    if (pick(3) != 0) text += " " + std::to_string(pick(40));
    return text + "\n";
  }

  std::mt19937 rng_;
};

// Cuts the common head or tail out of the original text by the byte counts the session reports.
// The check is a non-fatal one because a fatal one cannot stand in a function that returns a
// value.
std::string slurp_edges(vexdel_session* s, int file, const std::string& text, bool head) {
  std::uint32_t head_bytes = 0, tail_bytes = 0;
  EXPECT_EQ(vexdel_session_edge_bytes(s, file, &head_bytes, &tail_bytes), 0);
  return head ? text.substr(0, head_bytes) : text.substr(text.size() - tail_bytes);
}

TEST(VexdelSession, HeadWalkAndTailRebuildEveryFile) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EditedTexts gen(seed);
    int contributors = 1 + static_cast<int>(gen.pick(4));
    std::vector<std::string> base = gen.base(static_cast<int>(gen.pick(300)));
    std::vector<std::string> texts = {join(gen.edit(base, 0))};
    for (int c = 0; c < contributors; ++c)
      texts.push_back(join(gen.edit(base, 1 + static_cast<int>(gen.pick(12)))));
    ScratchDir dir;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < texts.size(); ++i)
      files.push_back(dir.write("f" + std::to_string(i), texts[i]));
    Comparison cmp(files);
    ASSERT_EQ(cmp.compare_result, 0);
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < texts.size(); ++i) {
        // For identical files the head covers everything and there is no middle to add. Otherwise
        // the three parts must join without a gap or an overlap, byte for byte, for the base as
        // well as for each contributor.
        std::string rebuilt = slurp_edges(cmp.session, static_cast<int>(i), texts[i], true) +
                              (cmp.identical ? "" : cmp.rebuilt_middle(static_cast<int>(i))) +
                              slurp_edges(cmp.session, static_cast<int>(i), texts[i], false);
        ASSERT_EQ(rebuilt, texts[i]) << "file " << i << " pass " << pass;
      }
      for (const Region& r : cmp.regions) {
        if (r.kind == VEXDEL_UNCHANGED) {
          // White space is not ignored here, so lines called unchanged have to be the same bytes
          // on both sides.
          ASSERT_EQ(cmp.lines(0, r.base_first, r.base_last), cmp.lines(r.file, r.other_first, r.other_last))
              << r;
        }
      }
      cmp.walk();  // the walk may be rewound and repeated
    }
  }
}

// GNU diff as the outside peer: identity as cmp sees it, and never more unchanged lines than its minimal
// diff finds.
TEST(VexdelSession, AgreesWithGnuDiff) {
  for (unsigned seed = 1000; seed < 1080; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EditedTexts gen(seed);
    std::vector<std::string> base = gen.base(static_cast<int>(gen.pick(400)));
    std::string a = join(gen.edit(base, 0));
    // No edits is a possible draw and gives a pair of identical files, so both answers of cmp can
    // occur.
    std::string b = join(gen.edit(base, static_cast<int>(gen.pick(10))));
    ScratchDir dir;
    std::string fa = dir.write("a", a), fb = dir.write("b", b);
    Comparison cmp({fa, fb});
    ASSERT_EQ(cmp.compare_result, 0);
    EXPECT_EQ(cmp.identical == 1, dir.run({"cmp", "-s", fa, fb}) == 0);
    std::string out;
    // diff exits with 0 for equal files, 1 for different ones and 2 for trouble, so at most 1
    // means that its output can be used.
    ASSERT_LE(dir.run({"diff", "-d", fa, fb}, &out), 1);
    // A last line without a line feed counts as a line for diff, so it is added to the number of
    // line feeds.
    std::int64_t base_lines = static_cast<std::int64_t>(std::count(a.begin(), a.end(), '\n')) +
                              (!a.empty() && a.back() != '\n' ? 1 : 0);
    std::int64_t removed = 0;
    for (std::size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
      if (out.compare(at, 2, "< ") == 0) ++removed;
      // Must come before the loop steps on: with no further line feed, the position plus one would
      // wrap to 0 and the scan would start over.
      if (out.find('\n', at) == std::string::npos) break;
    }
    // The lines a minimal diff does not remove are the most that can stay in order. With 100 base
    // lines and 3 removed, a walk that called 98 unchanged would have paired lines that do not
    // match in order.
    EXPECT_LE(cmp.unchanged_lines(), base_lines - removed);
  }
}

// Normal-format hunks of GNU diff ("5a6,7", "3,4d2", "8c9") from the walk's regions.
std::string as_hunk(const Region& r) {
  auto range = [](std::int64_t first, std::int64_t last) {
    return first == last ? std::to_string(first) : std::to_string(first) + "," + std::to_string(last);
  };
  switch (r.kind) {
    // An insertion names the base line it follows, and a deletion the contributor's line it
    // follows, which are just the single numbers diff writes beside "a" and "d".
    case VEXDEL_INSERTED: return std::to_string(r.base_first) + "a" + range(r.other_first, r.other_last);
    case VEXDEL_DELETED: return range(r.base_first, r.base_last) + "d" + std::to_string(r.other_first);
    default: return range(r.base_first, r.base_last) + "c" + range(r.other_first, r.other_last);
  }
}

TEST(VexdelSession, SingleEditsOfUniqueLinesAreDiffsHunks) {
  for (unsigned seed = 2000; seed < 2040; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int n = 300;
    std::vector<std::string> base;
    // With every line unique there is one way to match the files, so the hunks can be compared as
    // text with those of a plain diff.
    for (int i = 0; i < n; ++i) base.push_back("unique line " + std::to_string(i) + "\n");
    std::vector<std::string> other = base;
    // Edits at least 20 lines apart, applied from the bottom up so earlier positions hold.
    int edits = 1 + static_cast<int>(rng() % 5);
    for (int e = edits - 1; e >= 0; --e) {
      // Five edits are 300 / 5 - 5 = 55 lines apart before the random 0 to 9 is added, so two
      // places differ by at least 46. The highest is 10 + 4 * 55 + 9 = 239, which leaves room for
      // the three lines an edit may touch.
      int at = 10 + e * (n / edits - 5) + static_cast<int>(rng() % 10);
      int len = 1 + static_cast<int>(rng() % 3);
      switch (rng() % 3) {
        case 0:
          for (int k = 0; k < len; ++k)
            other.insert(other.begin() + at, "new " + std::to_string(e * 10 + k) + "\n");
          break;
        case 1: other.erase(other.begin() + at, other.begin() + at + len); break;
        default:
          for (int k = 0; k < len; ++k) other[at + k] = "changed " + std::to_string(e * 10 + k) + "\n";
          break;
      }
    }
    ScratchDir dir;
    std::string fa = dir.write("a", join(base)), fb = dir.write("b", join(other));
    Comparison cmp({fa, fb});
    ASSERT_EQ(cmp.compare_result, 0);
    std::string ours;
    for (const Region& r : cmp.regions) {
      if (r.kind != VEXDEL_UNCHANGED) ours += as_hunk(r) + "\n";
    }
    std::string out;
    // At least one edit is made for each seed, so diff has to find a difference and exit with 1.
    ASSERT_EQ(dir.run({"diff", fa, fb}, &out), 1);
    std::string theirs;
    for (std::size_t at = 0; at < out.size();) {
      std::size_t end = out.find('\n', at);
      // In the normal format only hunk headers begin with a digit; text lines begin with "<" or
      // ">" and the separator with "-".
      if (out[at] >= '0' && out[at] <= '9') theirs += out.substr(at, end - at) + "\n";
      at = end + 1;
    }
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace

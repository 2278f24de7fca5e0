// Runs read in blocks from the stream's buffer decode to what reading them word by word gives, wherever the
// stream ends and however a record stream's fragments and reads cut them.
#include "server/tav/common/xdr_block_reader.h"

#include "server/tav/common/xdr_stream_test_support.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using tavcommon_test::kind_name;
using tavcommon_test::MemoryKind;
using tavcommon_test::MemoryStream;
using tavcommon_test::put_word;
using tavcommon_test::RecordStream;

constexpr uint32_t kMarker = 0xA5A5A5A5u;

std::string utf8(const Kesh::UString& text) { return text.utf8_str().std_str(); }

std::string counted(const std::string& bytes) {
  std::string wire;
  put_word(wire, static_cast<uint32_t>(bytes.size()));
  wire += bytes;
  wire.append((4 - bytes.size() % 4) % 4, '\0');
  return wire;
}

// After the run, the marker word must come next: a reader that read ahead past its run would miss it.
std::string marker_after(XDR* xdrs) {
  unsigned word = 0;
  if (!xdr_u_int(xdrs, &word)) {
    return " no marker";
  }
  return word == kMarker ? " marker" : " wrong word " + std::to_string(word);
}

// ---- CountedTextReader

struct Pair {
  std::string abbreviation;
  std::string name;
};

// Pairs as a property request sends them: repeated and changing abbreviations (one too long to be compared),
// empty, padded, multi-byte, and names on both sides of the in-place limit.
std::vector<Pair> sample_pairs() {
  return {{"FLD:", "Headline"},
          {"FLD:", ""},
          {"CTG:", std::string(1100, 'n')},
          {"CTG:", "caf\xC3\xA9"},
          {std::string(70, 'a') + ":",
           "b\xC3\xA4"
           "d"},
          {"FLD:", "Owner"},
          {"FLD:", std::string(1024, 'm')},
          {"ZR:", "last"}};
}

std::string pairs_wire(const std::vector<Pair>& pairs) {
  std::string wire;
  for (const Pair& p : pairs) {
    wire += counted(p.abbreviation) + counted(p.name);
  }
  put_word(wire, kMarker);
  return wire;
}

// Reads the pairs as the dynamic-name decoder does; what was read up to the first failure, and how many
// abbreviations were reported the same as the one before.
std::string read_pairs(XDR* xdrs, size_t pairs, int* same_count) {
  TavCommon::CountedTextReader in(xdrs);
  Kesh::UString abbreviation(u"before");
  std::string out;
  *same_count = 0;
  for (size_t i = 0; i < pairs; ++i) {
    bool same = false;
    if (!in.read_repeated(&abbreviation, &same)) {
      return out + " failed";
    }
    *same_count += same ? 1 : 0;
    Kesh::UString name(u"before");
    if (!in.read(&name, i + 1 < pairs)) {
      return out + " failed";
    }
    out += " " + utf8(abbreviation) + "=" + utf8(name);
  }
  return out + marker_after(xdrs);
}

std::string expected_pairs(const std::vector<Pair>& pairs) {
  std::string out;
  for (const Pair& p : pairs) {
    out += " " + p.abbreviation + "=" + p.name;
  }
  return out + " marker";
}

TEST(CountedTextReader, BlockReadsDecodeAsWordByWordReadsWhereverTheStreamEnds) {
  const std::vector<Pair> pairs = sample_pairs();
  const std::string whole = pairs_wire(pairs);
  int same = 0;
  {
    MemoryStream stream(whole, MemoryKind::kAligned);
    EXPECT_EQ(read_pairs(stream.xdrs(), pairs.size(), &same), expected_pairs(pairs));
    // The second FLD:, the second CTG:, and the second FLD: after the long abbreviation, which is not kept.
    EXPECT_EQ(same, 3);
  }
  for (size_t size = 0; size <= whole.size(); ++size) {
    const std::string cut = whole.substr(0, size);
    MemoryStream by_words(cut, MemoryKind::kWordByWord);
    const std::string expected = read_pairs(by_words.xdrs(), pairs.size(), &same);
    EXPECT_EQ(same, 0) << size;
    EXPECT_EQ(expected == expected_pairs(pairs), size == whole.size()) << size;
    for (MemoryKind kind : {MemoryKind::kAligned, MemoryKind::kShifted}) {
      MemoryStream stream(cut, kind);
      ASSERT_EQ(read_pairs(stream.xdrs(), pairs.size(), &same), expected) << kind_name(kind) << " " << size;
    }
  }
}

// An abbreviation or a name holding a zero byte or bytes that are not UTF-8 fails its read wherever it lies,
// read in place, word by word, or as the repeat of the abbreviation before; the pairs before it stand.
TEST(CountedTextReader, TextsWithAZeroByteOrBytesThatAreNotUtf8FailTheirRead) {
  const std::string zero_name("Head\0line", 9);
  const std::string long_bad = std::string(1100, 'n') + "\xFF";
  struct Case {
    const char* what;
    std::vector<Pair> pairs;
    const char* read;
  };
  const Case cases[] = {
      {"a name with a zero byte",
       {{"FLD:", "Owner"}, {"FLD:", zero_name}, {"FLD:", "x"}},
       " FLD:=Owner failed"},
      {"a name that is not UTF-8",
       {{"FLD:",
         "a\xFF\xFE"
         "b"},
        {"FLD:", "x"}},
       " failed"},
      {"a long name that is not UTF-8", {{"FLD:", "x"}, {"CTG:", long_bad}}, " FLD:=x failed"},
      {"an abbreviation that is not UTF-8", {{"FLD:", "x"}, {"\xFF:", "y"}}, " FLD:=x failed"},
      {"an abbreviation with a zero byte after the same bytes",
       {{"FLD:", "x"}, {std::string("FLD:\0", 5), "y"}},
       " FLD:=x failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wire = pairs_wire(c.pairs);
    int same = 0;
    for (MemoryKind kind : {MemoryKind::kAligned, MemoryKind::kShifted, MemoryKind::kWordByWord}) {
      MemoryStream stream(wire, kind);
      EXPECT_EQ(read_pairs(stream.xdrs(), c.pairs.size(), &same), c.read) << kind_name(kind);
    }
  }
}

// ---- EnumBlockReader

const std::vector<int32_t> kEnums = {5, -1, 7, 0, -2, 2147483647, -2147483647 - 1, 9};

std::string enums_wire() {
  std::string wire;
  for (int32_t value : kEnums) {
    put_word(wire, static_cast<uint32_t>(value));
  }
  put_word(wire, kMarker);
  return wire;
}

// Reads every enum of kEnums through a reader told of `block` words; what was read up to the first failure.
std::string read_enums(XDR* xdrs, unsigned block) {
  TavCommon::EnumBlockReader in(xdrs, block);
  std::string out;
  for (size_t i = 0; i < kEnums.size(); ++i) {
    enum_t value = 0;
    if (!in.read(&value)) {
      return out + " failed";
    }
    out += " " + std::to_string(value);
  }
  return out + marker_after(xdrs);
}

std::string expected_enums() {
  std::string out;
  for (int32_t value : kEnums) {
    out += " " + std::to_string(value);
  }
  return out + " marker";
}

TEST(EnumBlockReader, BlockReadsDecodeAsWordByWordReadsWhereverTheStreamEnds) {
  const std::string whole = enums_wire();
  struct Case {
    const char* what;
    unsigned block;
  };
  const Case cases[] = {
      {"block of every enum", static_cast<unsigned>(kEnums.size())},
      {"block of the first three", 3},
      {"block past the stream's end", 20},
      {"no block", 0},
  };
  for (const Case& c : cases) {
    for (size_t size = 0; size <= whole.size(); ++size) {
      const std::string cut = whole.substr(0, size);
      MemoryStream by_words(cut, MemoryKind::kWordByWord);
      const std::string expected = read_enums(by_words.xdrs(), c.block);
      EXPECT_EQ(expected == expected_enums(), size == whole.size()) << c.what << " " << size;
      for (MemoryKind kind : {MemoryKind::kAligned, MemoryKind::kShifted}) {
        MemoryStream stream(cut, kind);
        ASSERT_EQ(read_enums(stream.xdrs(), c.block), expected)
            << c.what << " " << kind_name(kind) << " " << size;
      }
    }
  }
}

// ---- Both over a record stream

// Blocks that a fragment's end or a refill of the record stream's buffer cuts are read word by word.
TEST(XdrBlockReader, RecordFragmentsAndRefillsDecodeAsWhole) {
  const std::vector<Pair> pairs = sample_pairs();
  struct Case {
    size_t fragment;
    size_t piece;
    unsigned receive_size;
  };
  const Case cases[] = {{1 << 20, 1 << 20, 1 << 16},
                        {1 << 20, 7, 400},
                        {5, 1 << 20, 1 << 16},
                        {13, 1 << 20, 1 << 16},
                        {600, 1 << 20, 400}};
  for (const Case& c : cases) {
    const std::string how = "fragment " + std::to_string(c.fragment) + " piece " + std::to_string(c.piece);
    {
      RecordStream stream(pairs_wire(pairs), c.fragment, c.piece, c.receive_size);
      ASSERT_TRUE(stream.started()) << how;
      int same = 0;
      EXPECT_EQ(read_pairs(stream.xdrs(), pairs.size(), &same), expected_pairs(pairs)) << how;
    }
    for (unsigned block : {0u, 3u, static_cast<unsigned>(kEnums.size())}) {
      RecordStream stream(enums_wire(), c.fragment, c.piece, c.receive_size);
      ASSERT_TRUE(stream.started()) << how;
      EXPECT_EQ(read_enums(stream.xdrs(), block), expected_enums()) << how << " block " << block;
    }
  }
}

}  // namespace

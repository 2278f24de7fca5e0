// gzip files: our output passes the gzip program's test, its output comes back byte for byte, corrupt input
// is refused, and the limited form stops at its limit; a range of one file inflates into another.
#include "platform/vcstore/base/wqgzip.h"

#include "platform/vcstore/base/test_home.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Gives each test short names for files under the test home, with whole-file reads and writes in
// binary so that comparisons are byte for byte.
class Gzip : public vcstore::TestHome {
 protected:
  std::string path(const char* name) const { return home_ + "/" + name; }
  void write(const char* name, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes have reached the
    // file before the next call opens it.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read(const char* name) {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  bool exists(const char* name) const {
    struct stat info {};
    return stat(path(name).c_str(), &info) == 0;
  }
  // Gives the same 300000 bytes at each call, so a test can call it again for the expected value.
  // Byte 9, for example, is (279 + 1) % 251 = 29. The size is more than four blocks of 65536,
  // which makes compression refill its input several times.
  static std::string sample() {
    std::string s;
    for (int i = 0; i < 300000; ++i) s += static_cast<char>((i * 31 + i / 7) % 251);
    return s;
  }
  int shell(const std::string& command) { return std::system(command.c_str()); }
};

TEST_F(Gzip, OurOutputPassesGzipTestAndComesBack) {
  write("plain", sample());
  ASSERT_EQ(wqgzip_file_compress(path("plain").c_str(), path("plain.gz").c_str()), 0);
  EXPECT_EQ(shell("gzip -t '" + path("plain.gz") + "'"), 0);
  ASSERT_EQ(wqgzip_file_uncompress(path("plain.gz").c_str(), path("back").c_str()), 0);
  EXPECT_EQ(read("back"), sample());
  // An empty input never enters zlib with data, so this checks that the header and trailer are
  // still written.
  write("empty", "");
  ASSERT_EQ(wqgzip_file_compress(path("empty").c_str(), path("empty.gz").c_str()), 0);
  EXPECT_EQ(shell("gzip -t '" + path("empty.gz") + "'"), 0);
}

// Covers the other direction: the input comes from a separate gzip implementation, so an error
// made alike in our compressing and uncompressing cannot hide.
TEST_F(Gzip, AGzipProgramFileUncompressesByteForByte) {
  write("plain", sample());
  ASSERT_EQ(shell("gzip -c '" + path("plain") + "' > '" + path("made.gz") + "'"), 0);
  ASSERT_EQ(wqgzip_file_uncompress(path("made.gz").c_str(), path("back").c_str()), 0);
  EXPECT_EQ(read("back"), sample());
}

TEST_F(Gzip, BadInputIsRefusedAndLeavesNoOutput) {
  write("plain", sample());
  ASSERT_EQ(wqgzip_file_compress(path("plain").c_str(), path("good.gz").c_str()), 0);
  std::string good = read("good.gz");
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"not gzip", "just some text"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"empty", ""},
      {"damaged", good.substr(0, 100) + std::string(50, '\x55') + good.substr(150)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("bad.gz", c.bytes);
    EXPECT_NE(wqgzip_file_uncompress(path("bad.gz").c_str(), path("out").c_str()), 0);
    EXPECT_FALSE(exists("out"));
  }
  // A missing input has its own code, from opening the file, and is not reported as bad gzip data.
  EXPECT_EQ(wqgzip_file_uncompress(path("missing.gz").c_str(), path("out").c_str()), 1002);
}

TEST_F(Gzip, TheLimitedFormStopsAtItsLimit) {
  write("plain", sample());
  ASSERT_EQ(wqgzip_file_compress(path("plain").c_str(), path("plain.gz").c_str()), 0);
  // The limit is inclusive: exactly 300000 bytes pass, while one byte less in the limit refuses
  // the same file.
  EXPECT_EQ(wqgzip_file_uncompress_limited(path("plain.gz").c_str(), path("out").c_str(), 300000), 0);
  EXPECT_EQ(read("out").size(), 300000u);
  EXPECT_EQ(wqgzip_file_uncompress_limited(path("plain.gz").c_str(), path("out").c_str(), 299999), 1077);
  // The earlier successful call left a file of this name, so this also shows that the failed call
  // removes an output that existed before it.
  EXPECT_FALSE(exists("out"));
  // A small file that expands a thousandfold stops early too.
  write("zeros", std::string(10 * 1000 * 1000, '\0'));
  ASSERT_EQ(wqgzip_file_compress(path("zeros").c_str(), path("zeros.gz").c_str()), 0);
  // The full output would be 10000000 bytes against a limit of 1048576.
  EXPECT_EQ(wqgzip_file_uncompress_limited(path("zeros.gz").c_str(), path("out").c_str(), 1 << 20), 1077);
}

// Members lying one after another in one file each inflate from their range through one small buffer; the
// limit and a member cut short each stop with their code, what was written counted.
TEST_F(Gzip, ARangeOfAFileInflatesThroughTheCallersBuffer) {
  write("plain", sample());
  ASSERT_EQ(wqgzip_file_compress(path("plain").c_str(), path("plain.gz").c_str()), 0);
  const std::string member = read("plain.gz");
  // The first member starts at 0, a fragment of 100 bytes at member.size(), and the second whole
  // member at member.size() + 100. The fragment is directly followed by valid gzip bytes, so
  // reading past its range would not simply hit the end of the file.
  write("two", member + member.substr(0, 100) + member);
  const int in = ::open(path("two").c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  struct Case {
    const char* name;
    uint64_t offset;
    uint64_t size;
    uint64_t limit;
    int code;
    uint64_t written;
  } cases[] = {
      {"the first member", 0, member.size(), 300000, 0, 300000},
      {"the second member", member.size() + 100, member.size(), 1 << 20, 0, 300000},
      {"a member over the limit", 0, member.size(), 299999, 1077, 0},
      {"a member cut short", member.size(), 100, 1 << 20, 1072, 0},
  };
  // Split into 32 bytes of input and 32 of output, which forces many refills within each member.
  unsigned char buffer[64];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Truncating gives each case an empty file at position 0, so its size can be compared with the
    // count of that case alone.
    const int out = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    // Starts at a value that is wrong for an empty output, so a count that was never set would
    // show.
    uint64_t written = 1;
    const int code =
        wqgzip_fd_uncompress_range(in, c.offset, c.size, out, c.limit, buffer, sizeof buffer, &written);
    ::close(out);
    EXPECT_EQ(code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(written, c.written);
      EXPECT_EQ(read("out"), sample());
    } else {
      // How much is written before a failure depends on how the blocks fall, so the count is
      // checked against the real file size instead of the table.
      EXPECT_EQ(written, read("out").size());
    }
  }
  ::close(in);
}

}  // namespace

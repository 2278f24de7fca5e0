#include "lib/mgrs/text_file_delta/vexdel_forward_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/mgrs_test_support.h"

namespace {

using mgrs_test::ScratchDir;

// One step of reading, done alike on the reader and on a stdio stream of the same file.
struct Step {
  enum { read, peek, seek } what;
  std::int64_t value;  // the size given to the read, or the place to move to
};

// What a step left: the whole buffer when bytes were copied (what lies past them included), the byte looked
// at, the end indicator and the place.
struct Outcome {
  bool copied;
  std::string bytes;
  int next;
  bool at_end;
  std::int64_t position;
  bool operator==(const Outcome& o) const {
    return copied == o.copied && bytes == o.bytes && next == o.next && at_end == o.at_end &&
           position == o.position;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{copied " << o.copied << " bytes " << o.bytes.size() << " next " << o.next << " end "
             << o.at_end << " at " << o.position << "}";
}

Outcome by_reader(VexdelForwardReader& in, const Step& s) {
  Outcome o{false, "", -2, false, 0};
  std::vector<char> out(static_cast<std::size_t>(s.value > 0 ? s.value : 1), 'x');
  if (s.what == Step::read) {
    o.copied = in.read_line_part(out.data(), out.size()) != nullptr;
    if (o.copied) o.bytes.assign(out.data(), out.size());
  } else if (s.what == Step::peek) {
    o.next = in.peek();
  } else {
    in.seek(s.value);
  }
  o.at_end = in.at_end();
  o.position = in.position();
  return o;
}

Outcome by_stream(FILE* f, const Step& s) {
  Outcome o{false, "", -2, false, 0};
  std::vector<char> out(static_cast<std::size_t>(s.value > 0 ? s.value : 1), 'x');
  if (s.what == Step::read) {
    o.copied = std::fgets(out.data(), static_cast<int>(out.size()), f) != nullptr;
    if (o.copied) o.bytes.assign(out.data(), out.size());
  } else if (s.what == Step::peek) {
    o.next = std::getc(f);
    if (o.next != EOF) std::ungetc(o.next, f);
    o.next = o.next == EOF ? -1 : o.next;
  } else {
    std::fseek(f, static_cast<long>(s.value), SEEK_SET);
  }
  o.at_end = std::feof(f) != 0;
  o.position = std::ftell(f);
  return o;
}

// The reader gives what a stream gives, step by step: lines across the edges of its window, reads cut by the
// size given, moves inside and outside the window and past the end, looks at the next byte, the end of the
// file with and without a last line feed, and zero bytes inside lines.
TEST(VexdelForwardReader, ReadsAsAStreamDoes) {
  ScratchDir dir;
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < 200000) {
    std::string line(rng() % 300, 'a');
    for (char& c : line) c = static_cast<char>('a' + rng() % 26);
    if (rng() % 50 == 0 && !line.empty()) line[rng() % line.size()] = '\0';
    text += line + "\n";
  }
  const std::string files[] = {dir.write("lf", text), dir.write("bare", text + "no line feed at the end")};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::vector<Step> steps;
    for (int i = 0; i < 3000; ++i) steps.push_back({Step::read, 2 + static_cast<std::int64_t>(rng() % 400)});
    for (std::int64_t at : {0L, 65535L, 65536L, 65537L, 131071L, 100L, 199990L, 5000000L, 12L}) {
      steps.push_back({Step::seek, at});
      for (int i = 0; i < 40; ++i) steps.push_back({Step::read, 2 + static_cast<std::int64_t>(rng() % 4000)});
      steps.push_back({Step::peek, 0});
    }
    steps.push_back({Step::seek, static_cast<std::int64_t>(text.size()) - 3});
    for (int i = 0; i < 6; ++i) {
      steps.push_back({Step::read, 64});
      steps.push_back({Step::peek, 0});
    }
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    VexdelForwardReader reader(fd);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      ASSERT_EQ(by_reader(reader, steps[i]), by_stream(stream, steps[i])) << "step " << i;
    }
    std::fclose(stream);
    close(fd);
  }
}

}  // namespace

#include "platform/yonlog/log_line.h"

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

std::string text_of(const Log::LogLine& line) { return std::string(line.data(), line.size()); }

// "<date>T<time>.<ms>Z <severity> <logger> [<pid>:<thread>] " of this thread.
std::string head_pattern(const std::string& severity_and_logger) {
  return "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z " + severity_and_logger + " \\[" +
         std::to_string(getpid()) + ":" + std::to_string(syscall(SYS_gettid)) + "\\] ";
}

TEST(LogLine, PartsStandInTheirPlaces) {
  struct Case {
    const char* severity;
    const char* text;
    const char* label;
    const char* file;
    int line;
    const char* ending;
  };
  const Case cases[] = {
      {"DEBUG", "Entered", "tavrpc.tavrpc_disp()", "tavrpc", 123,
       "Entered \\(tavrpc\\.tavrpc_disp\\(\\) at tavrpc:123\\)"},
      {"ERROR", nullptr, nullptr, nullptr, 0, " \\( at :0\\)"},
      {"INFO ", "neg", "l", "f", -2147483647 - 1, "neg \\(l at f:-2147483648\\)"},
      {"INFO ", "a\nb\\c\x01\x7F", "x\ry", "f\t", 9,
       "a\\\\nb\\\\\\\\c\\\\x01\\\\x7F \\(x\\\\ry at f\\\\x09:9\\)"},
      // Escapes inside, at the end of and after runs of eight plain bytes.
      {"DEBUG",
       "01234567\x1b"
       "89abcdef\\0123456789abcdef\n",
       "l", "f", 1, "01234567\\\\x1B89abcdef\\\\\\\\0123456789abcdef\\\\n \\(l at f:1\\)"},
  };
  for (const Case& c : cases) {
    Log::LogLine line(c.severity, "TavRpc");
    line.add_text(c.text);
    line.add_location(c.label, c.file, c.line);
    line.end();
    const std::string pattern = head_pattern(std::string(c.severity) + " TavRpc") + c.ending + "\n";
    EXPECT_TRUE(std::regex_match(text_of(line), std::regex(pattern))) << text_of(line) << "\n" << pattern;
  }
}

TEST(LogLine, ALongLineIsKeptWhole) {
  const std::string text(3000, 'q');
  Log::LogLine line("WARN ", "Kesh");
  line.add_text(text.c_str());
  line.add_text("\n");
  line.end();
  const std::string got = text_of(line);
  ASSERT_GT(got.size(), text.size());
  EXPECT_EQ(got.substr(got.size() - text.size() - 3), text + "\\n\n");
  EXPECT_TRUE(std::regex_search(got, std::regex("^" + head_pattern("WARN  Kesh") + "q")));
}

// The time a line starts with: the clock's UTC time to the millisecond, between two readings of the clock
// taken around it, line after line as the milliseconds and (now and then) the second move on.
TEST(LogLine, TheTimeIsTheClocksToTheMillisecond) {
  const auto stamp_of = [](const struct timeval& tv) {
    struct tm utc;
    const time_t second = tv.tv_sec;
    gmtime_r(&second, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    return std::string(text);
  };
  for (int i = 0; i < 20000; ++i) {
    struct timeval before;
    struct timeval after;
    char out[Log::LogLine::kTimeRoom];
    gettimeofday(&before, nullptr);
    const std::size_t size = Log::LogLine::write_time(out);
    gettimeofday(&after, nullptr);
    const std::string got(out, size);
    // The stamps of one format order as their times do.
    ASSERT_LE(stamp_of(before), got) << i;
    ASSERT_LE(got, stamp_of(after)) << i;
  }
}

}  // namespace

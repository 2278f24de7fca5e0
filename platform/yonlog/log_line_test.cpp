#include "platform/yonlog/log_line.h"

#include <regex>
#include <string>

#include <sys/syscall.h>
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

}  // namespace

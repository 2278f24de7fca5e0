#include "server/tav/tavrpc/tavrpc_log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/pellutil/log_adaptor.h"
#include "platform/yonlog/line_batch.h"
#include "platform/yonlog/test_support.h"
#include "platform/yonlog/yl_log_manager.h"

namespace {

class TavRpcLog : public yonlog_test::ScratchLogDir {};

// The text of a line as the format makes it: a "%s" text handed on as it is, or cut where formatting cuts
// it (2047 bytes); a null "%s" text as formatting writes it; other formats formatted.
TEST_F(TavRpcLog, TheTextIsWhatTheFormatMakes) {
  Log::LogManager* manager = Log::YlLogManager::initialize("p", dir_, "tavlog", 1, "");
  ASSERT_NE(manager, nullptr);
  Log::LoggerGroup* logger = manager->get_logger("TavRpc");
  const std::size_t start = read("tavlog_1.log").size();
  TavRpc::set_logger_on();
  const std::string longest(2047, 'x');
  const std::string too_long = longest + "yz";
  // Read through a volatile, as a caller's null would come: a null the compiler can see is a warning.
  const char* volatile null_text = nullptr;
  TavRpc::log_line(logger, TavRpc::Severity::info, "f", "l", 1, "%s", "plain");
  TavRpc::log_line(logger, TavRpc::Severity::info, "f", "l", 1, "%s", longest.c_str());
  TavRpc::log_line(logger, TavRpc::Severity::info, "f", "l", 1, "%s", too_long.c_str());
  TavRpc::log_line(logger, TavRpc::Severity::info, "f", "l", 1, "%s", null_text);
  TavRpc::log_line(logger, TavRpc::Severity::info, "f", "l", 1, "Invoking this RPC: %d (%s)", 7, "ping");
  TavRpc::log_line(logger, TavRpc::Severity::info, "f", "l", 1, "%s%s", "a", "b");
  const std::vector<std::string> expected = {
      "plain", longest, longest, "(null)", "Invoking this RPC: 7 (ping)", "ab"};
  const std::vector<std::string> got = lines(read("tavlog_1.log").substr(start));
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::string& line = got[i];
    const std::size_t text_at = line.find("] ") + 2;
    EXPECT_EQ(line.substr(text_at), expected[i] + " (l at f:1)") << i;
  }
}

// The framework's lines of one string: a literal known by its address (as an optimised build passes the
// literals of the framework's call sites), the same text from a buffer, a cut one, a null one and a format of
// its own all come out as the general path makes them, over and over from the same site.
TEST_F(TavRpcLog, AFrameworkLineOfOneStringIsTheLineItsFormatMakes) {
  Log::LogManager* manager = Log::YlLogManager::initialize("p", dir_, "tavone", 1, "");
  ASSERT_NE(manager, nullptr);
  Log::LoggerGroup* const saved = Log::LogAdaptor::logger_tavrpc;
  Log::LogAdaptor::logger_tavrpc = manager->get_logger("TavRpc");
  TavRpc::set_logger_on();
  const std::size_t start = read("tavone_1.log").size();
  static const char kLabel[] = "tavrpc.tavrpc_disp()";
  char buffer[32] = "Entered tavrpc_disp";
  const std::string too_long = std::string(2047, 'x') + "yz";
  // Read through a volatile, as a caller's null would come: a null the compiler can see is a warning.
  const char* volatile null_text = nullptr;
  std::vector<std::string> expected;
  {
    Log::LineBatch batch;
    for (int round = 0; round < 2; ++round) {
      TavRpc::tavrpc_log_text(TavRpc::Severity::debug, kLabel, 139, "Entered tavrpc_disp", true);
      TavRpc::tavrpc_log(TavRpc::Severity::debug, kLabel, 139, "%s", buffer);
      TavRpc::tavrpc_log_text(TavRpc::Severity::debug, kLabel, 139, buffer, false);
      TavRpc::tavrpc_log_text(TavRpc::Severity::error, kLabel, 139, "Entered tavrpc_disp", true);
      TavRpc::tavrpc_log(TavRpc::Severity::info, kLabel, 140, "%s", too_long.c_str());
      TavRpc::tavrpc_log(TavRpc::Severity::info, kLabel, 140, "%s", null_text);
      TavRpc::tavrpc_log(TavRpc::Severity::info, kLabel, 140, "Error: %s", "lost");
      TavRpc::tavrpc_log(TavRpc::Severity::info, kLabel, 140, "%s", "\n\n--");
      const std::string at_139 = " (tavrpc.tavrpc_disp() at tavrpc:139)";
      const std::string at_140 = " (tavrpc.tavrpc_disp() at tavrpc:140)";
      for (const std::string& line :
           {"DEBUG Entered tavrpc_disp" + at_139, "DEBUG Entered tavrpc_disp" + at_139,
            "DEBUG Entered tavrpc_disp" + at_139, "ERROR Entered tavrpc_disp" + at_139,
            "INFO  " + too_long.substr(0, 2047) + at_140, "INFO  (null)" + at_140,
            "INFO  Error: lost" + at_140, "INFO  \\n\\n--" + at_140}) {
        expected.push_back(line);
      }
    }
  }
  Log::LogAdaptor::logger_tavrpc = saved;
  std::vector<std::string> got;
  for (const std::string& line : lines(read("tavone_1.log").substr(start))) {
    // "<time> <severity> TavRpc [<pid>:<thread>] <text> (<location>)": the severity, text and location.
    const std::size_t severity_at = line.find(' ') + 1;
    got.push_back(line.substr(severity_at, 6) + line.substr(line.find("] ") + 2));
  }
  EXPECT_EQ(got, expected);
}

}  // namespace

#include "server/tav/tavrpc/tavrpc_log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  const char* null_text = nullptr;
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

}  // namespace

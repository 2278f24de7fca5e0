// The example client of the README (the first "```python" block there) logs on to a real zrrpc over a copy of
// the sample installation and reads a record, exactly as a new operator would run it: the README stays true.
#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/zrstore/store/test_home.h"

namespace {

using zrrpc_test::ServerProcess;

// The first python block of the README, or an empty text.
std::string readme_example() {
  std::ifstream file(TAV_README);
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = text.str();
  const std::string opening = "\n```python\n";
  const size_t start = readme.find(opening);
  if (start == std::string::npos) {
    return std::string();
  }
  const size_t body = start + opening.size();
  const size_t end = readme.find("\n```\n", body);
  return end == std::string::npos ? std::string() : readme.substr(body, end - body + 1);
}

TEST(ReadmeExample, TheExampleClientLogsOnAndReadsARecord) {
  const std::string example = readme_example();
  ASSERT_FALSE(example.empty()) << "no python block in " << TAV_README;
  wire::TempDir scratch("readme_example");
  const std::string script = scratch.file("read_record.py");
  {
    std::ofstream out(script);
    out << example;
  }
  zrstore::SampleHome home;
  ServerProcess server;
  ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home.path()}));
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  int status = -1;
  const std::string out =
      wire::run_and_capture({"python3", script, "127.0.0.1", std::to_string(server.port())}, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "DEFCT00000001: Server crashes on an empty request\n");
  server.signal(SIGTERM);
  ASSERT_TRUE(server.wait_exit());
  EXPECT_EQ(server.standard_error(), "");
}

}  // namespace

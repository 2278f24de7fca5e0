// The example client of the README (the first "```python" block there) logs on to a real zrrpc over a copy of
// the sample installation and reads a record, exactly as a new operator would run it: the README stays true.
#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lib/tavrpcsvc/testprogs/loopback_socket.h"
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

// Writes the README's client into `scratch` and returns its path.
std::string example_script(const wire::TempDir& scratch) {
  const std::string script = scratch.file("read_record.py");
  std::ofstream(script) << readme_example();
  return script;
}

TEST(ReadmeExample, TheExampleClientLogsOnAndReadsARecord) {
  const std::string example = readme_example();
  ASSERT_FALSE(example.empty()) << "no python block in " << TAV_README;
  wire::TempDir scratch("readme_example");
  const std::string script = example_script(scratch);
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

// A server that closes its connection in the middle of a reply ends the client with an error, never leaves
// it waiting for bytes that cannot come (the watchdog's 60 s only stop a client that loops).
TEST(ReadmeExample, TheExampleClientEndsWithAnErrorWhenTheServerClosesMidReply) {
  ASSERT_FALSE(readme_example().empty()) << "no python block in " << TAV_README;
  wire::TempDir scratch("readme_example");
  const std::string script = example_script(scratch);
  const int listener = loopback::bound_socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Takes the null call, announces a reply of 100 bytes, sends 10 of them and closes.
  std::thread server([listener] {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    char call[256];
    (void)!recv(connection, call, sizeof call, 0);
    const unsigned char part[14] = {0x80, 0, 0, 100, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    (void)!send(connection, part, sizeof part, MSG_NOSIGNAL);
    close(connection);
  });
  int status = -1;
  const std::string out = wire::run_and_capture({"sh", "-c",
                                                 "timeout 60 python3 " + script + " 127.0.0.1 " +
                                                     std::to_string(loopback::port_of(listener)) + " 2>&1"},
                                                status);
  server.join();
  close(listener);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("the server closed the connection in the middle of a reply"), std::string::npos) << out;
}

}  // namespace

// One server for a suite of wire tests: the real program started as its launcher would, over a fresh copy
// of the sample installation. The server stops before the copy is removed.
#ifndef ZRRPC_SAMPLE_SERVER_TEST_SUPPORT_H
#define ZRRPC_SAMPLE_SERVER_TEST_SUPPORT_H

#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/zrstore/store/test_home.h"

namespace zrrpc_test {

class SampleServerProcess {
 public:
  // `prepare` changes the copy before the start; `environment` follows ZRSTORE_HOME.
  explicit SampleServerProcess(const std::vector<std::string>& environment = {},
                               const std::function<void(const std::string&)>& prepare = nullptr) {
    home_.copy_sample();
    if (prepare) prepare(home_.path());
    std::vector<std::string> full{"ZRSTORE_HOME=" + home_.path()};
    full.insert(full.end(), environment.begin(), environment.end());
    started_ = server_.start({}, full) && server_.read_handshake();
  }

  // True when the program started and wrote its handshake line.
  bool started() const { return started_; }
  unsigned short port() const { return server_.port(); }
  std::string standard_error() const { return server_.standard_error(); }
  const std::string& home() const { return home_.path(); }
  // A connection of the test's own to a user database of the copy, in its file or on the tests' cluster.
  std::unique_ptr<zrstore::StoreDb> connect_userdb(const std::string& name) const {
    return home_.connect_userdb(name);
  }
  pid_t pid() const { return server_.pid(); }
  // Ends the server at once, as kill -9 ends it.
  void kill_now() {
    server_.signal(SIGKILL);
    server_.wait_exit();
  }

  // Logs on over a connection of its own and answers the session's 16 handle bytes; a refused login is
  // a failure of the calling test.
  std::string login(const LoginRequest& request) const {
    RpcConnection connection;
    EXPECT_TRUE(connection.connect_to("127.0.0.1", port()));
    const std::string handle = login_handle(connection, 1, request);
    EXPECT_EQ(handle.size(), 16u) << request.user;
    return handle;
  }

 private:
  zrstore::TestHome home_;
  ServerProcess server_;
  bool started_ = false;
};

}  // namespace zrrpc_test

#endif

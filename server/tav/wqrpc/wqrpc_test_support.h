// Test-side tools for wqrpc: the real program started as its launcher does, in a scratch folder of its own
// (its log file goes to its working folder), over the wire kit the runtime's and both servers' tests share.
#ifndef WQRPC_WQRPC_TEST_SUPPORT_H
#define WQRPC_WQRPC_TEST_SUPPORT_H

#include <dirent.h>

#include <string>
#include <vector>

#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace wqrpc_test {

using wire::GARBAGE_ARGS;
using wire::PROC_UNAVAIL;
using wire::program_path;
using wire::RpcConnection;
using wire::RpcReply;
using wire::SUCCESS;
using wire::TempDir;
using wire::XdrReader;
using wire::XdrWriter;

constexpr uint32_t kShutdown = 1;
constexpr uint32_t kDeleteState = 2;
constexpr uint32_t kFreeIdleResources = 13;
constexpr uint32_t kGetWqRegion = 22;

using wire::folder_names;

// The wqrpc program, started with the arguments after its name in a fresh working folder.
class ServerProcess : public wire::Process {
 public:
  ServerProcess() : folder_("wqrpc_run") { set_working_directory(folder_.path()); }

  bool start(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    return wire::Process::start(program_path("wqrpc"), args, environment);
  }
  // True when the process ended within the time.
  bool wait_exit(int timeout_ms = 20000) { return wire::Process::wait_exit(timeout_ms) != -1; }
  std::string standard_error() const { return stderr_text(); }
  const std::string& folder() const { return folder_.path(); }
  std::string handshake_text() const {
    return "port=" + std::to_string(port()) + ";pid=" + std::to_string(pid()) + ";\n";
  }
  // The log file of a started server.
  std::string log_text() const {
    return wire::read_file(folder() + "/tavrpc_" + std::to_string(port()) + ".log");
  }

  // Asks for shutdown over a fresh connection and waits for the end.
  bool shut_down() {
    RpcConnection connection;
    RpcReply reply;
    return connection.connect_to("127.0.0.1", port()) && connection.call(1, kShutdown, "", reply) &&
           reply.accept_stat == SUCCESS && wait_exit();
  }

 private:
  TempDir folder_;
};

}  // namespace wqrpc_test

#endif

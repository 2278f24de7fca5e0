// Test-side tools for zrrpc: the real program started as its launcher does, over the wire kit the runtime's
// and both servers' tests share (a TCP client with record marking and an XDR writer and reader of the
// tests' own, never the server's encoder).
#ifndef ZRRPC_ZRRPC_TEST_SUPPORT_H
#define ZRRPC_ZRRPC_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace zrrpc_test {

using wire::AcceptStat;
using wire::build_dir;
using wire::GARBAGE_ARGS;
using wire::kProgram;
using wire::kVersion;
using wire::PROC_UNAVAIL;
using wire::PROG_MISMATCH;
using wire::PROG_UNAVAIL;
using wire::program_path;
using wire::read_file;
using wire::RpcConnection;
using wire::RpcReply;
using wire::run_and_capture;
using wire::ScratchFolderFor;
using wire::SUCCESS;
using wire::SYSTEM_ERR;
using wire::TempDir;
using wire::TempPath;
using wire::XdrReader;
using wire::XdrWriter;

// The zrrpc program, started with the arguments after its name.
class ServerProcess : public wire::Process {
 public:
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    return wire::Process::start(program_path("zrrpc"), args, environment);
  }
  // True when the process ended within the time.
  bool wait_exit(int timeout_ms = 20000) { return wire::Process::wait_exit(timeout_ms) != -1; }
  std::string standard_error() const { return stderr_text(); }
};

// The names a server left in the temporary folder `tmp`: those in the folders where servers keep their
// temporary files ("zrrpc_tmp_<pid>_...", named with the folder), and any other.
inline std::vector<std::string> temporary_names(const std::string& tmp) {
  std::vector<std::string> names;
  for (const std::string& name : wire::folder_names(tmp)) {
    if (name.rfind("zrrpc_tmp_", 0) != 0) {
      names.push_back(name);
      continue;
    }
    for (const std::string& inner : wire::folder_names(tmp + "/" + name)) names.push_back(name + "/" + inner);
  }
  return names;
}

}  // namespace zrrpc_test

#endif

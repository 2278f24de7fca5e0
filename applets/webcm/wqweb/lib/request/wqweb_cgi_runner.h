// The CGI test program run over one request, for the tests of the request entry and of the facade's
// request methods; no library source includes this file.
#ifndef WQWEB_WQWEB_CGI_RUNNER_H
#define WQWEB_WQWEB_CGI_RUNNER_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/request/cgi_input.h"
#include "lib/pellutil/test_support.h"

extern char** environ;

namespace wqweb_test {

// The test program over a request; its exit status and standard output.
struct CgiRun {
  // Stays -1 when the program cannot be started or is ended by a signal.
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs the program with files as its three standard streams, so the input has a definite end and
// large output cannot block it as a full pipe would. Files of an earlier run in the same folder
// are overwritten.
inline CgiRun run_cgi(const kesh_test::ScratchDir& dir, const WCM_Variables& variables,
                      const std::string& body, const std::string& login_file) {
  static const char* const k_dropped[] = {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE",
                                          "PATH_INFO",      "HTTP_COOKIE",  "WQWEB_CGI_LOGIN"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool dropped = false;
    // The "=" is part of the comparison, so a variable whose name merely starts with a listed one
    // is kept.
    for (const char* name : k_dropped)
      dropped = dropped || entry.compare(0, std::strlen(name) + 1, std::string(name) + "=") == 0;
    if (!dropped) env.push_back(entry);
  }
  env.push_back("GATEWAY_INTERFACE=CGI/1.1");
  for (const auto& v : variables) env.push_back(v.first + "=" + v.second);
  // An empty name leaves the variable out instead of passing it empty.
  if (!login_file.empty()) env.push_back("WQWEB_CGI_LOGIN=" + login_file);
  std::vector<char*> envp;
  // The pointers refer into the strings of `env`, so it must be complete by now; a later push_back
  // could move them.
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  const std::string in_path = dir.path() + "/in", out_path = dir.path() + "/out",
                    err_path = dir.path() + "/err";
  // The temporary stream closes at the end of this statement, so the body is in the file before
  // the program starts.
  std::ofstream(in_path, std::ios::binary) << body;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = WQWEB_CGI_PROGRAM;
  char* argv[] = {&program[0], nullptr};
  CgiRun run;
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid, when the program has finished writing.
  run.out = dir.read("out");
  run.err = dir.read("err");
  return run;
}

}  // namespace wqweb_test

#endif  // WQWEB_WQWEB_CGI_RUNNER_H

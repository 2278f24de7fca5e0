// wqweb_cgi: serves one web request as a CGI program, for tests. With WQWEB_CGI_LOGIN naming an owner-only
// file of "name=value" lines (user, domain, password; optionally primary_group, view_storage_dir and
// upload_limit) it first logs the server on as the version-control server does: a new configuration, then
// the impersonation. Without it no login is done, and the library refuses the request as not logged in.
// The request comes from the environment (the CGI variables) and standard input; the response goes to
// standard output. Exit status: 0 when the response was written, 1 when it could not be, 2 when the login
// file or the login was refused (the reason on standard error).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "applets/webcm/wqweb/lib/request/wq_web_request_handler.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"

extern char** environ;

namespace {

typedef std::map<std::string, std::string> Settings;

// The settings of the login file, or false (with the reason) when it cannot be used.
bool read_login_file(const char* path, Settings& settings, std::string& reason) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "cannot read the login file";
    return false;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    reason = "the login file can be read by others; it must be owner-only (0600)";
    return false;
  }
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (line.empty() || eq == std::string::npos) {
      continue;
    }
    settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (settings.count("user") == 0 || settings.count("password") == 0) {
    reason = "the login file names no user or no password";
    return false;
  }
  return true;
}

const char* setting(const Settings& settings, const char* name) {
  auto it = settings.find(name);
  return it != settings.end() ? it->second.c_str() : "";
}

}  // namespace

int main() {
  // The configuration borrows its texts: they live as long as the program.
  static Settings settings;
  if (const char* login_file = std::getenv("WQWEB_CGI_LOGIN")) {
    std::string reason;
    if (!read_login_file(login_file, settings, reason)) {
      std::fprintf(stderr, "wqweb_cgi: %s\n", reason.c_str());
      return 2;
    }
    const char* storage = setting(settings, "view_storage_dir");
    WQW_Config::newInstance(storage[0] != '\0' ? storage : nullptr, false, nullptr,
                            setting(settings, "primary_group"), std::atol(setting(settings, "upload_limit")),
                            nullptr, nullptr, 0, "LF", nullptr, -1, 0);
    const char* failure =
        WQWebRequestHandler::impersonate(setting(settings, "user"), setting(settings, "password"),
                                         setting(settings, "domain"), nullptr, nullptr);
    if (failure != nullptr) {
      std::fprintf(stderr, "wqweb_cgi: login refused: %s\n", failure);
      return 2;
    }
  }
  WCM_Variables variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) {
      variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  std::ios::sync_with_stdio(false);
  WQWebRequestHandler handler;
  handler.read_request(std::cin, variables);
  handler.generate_response(std::cout);
  std::cout.flush();
  return std::cout.good() ? 0 : 1;
}

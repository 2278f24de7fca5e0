/*
 * Delays the calling procedure by a number of seconds taken from a parameter file. Each call with
 * a file configured rereads it into g_timeouts, picks the entry for its kind and sleeps between
 * two log lines. The table outlives the call, so values from an earlier read still apply when the
 * file has since gone or cannot be opened.
 */
#include "server/tav/wqrpc/test_socket_timeout.h"

#include "lib/pellutil/log_adaptor.h"
#include "platform/vcstore/base/vcs_clock.h"
#include "server/tav/tavrpc/tavrpc_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace WqRpc {

namespace {

constexpr const char* kSourceFile = "wqrpc";
constexpr const char* kLabel = "WqRpc::test_socket_timeout";
constexpr size_t kLineBytes = 256;

// Indexed by TestTimeoutKind; kKeys in apply_line must keep the same order.
int g_timeouts[4] = {0, 0, 0, 0};

void log_info(const char* format, const char* text) {
  TavRpc::log_line(Log::LogAdaptor::logger_wqrpc, TavRpc::Severity::info, kSourceFile, kLabel, 0, format,
                   text);
}

// The setting, read on the first call and kept; empty when unset.
const std::string& parameter_file() {
  static const std::string file = [] {
    const char* value = std::getenv("DUVIRAD_TEST_PARM_FILE");
    return std::string(value != nullptr ? value : "");
  }();
  return file;
}

void apply_line(const std::string& line) {
  const size_t equals = line.find('=');
  const std::string key = line.substr(0, equals);
  const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
  static const char* const kKeys[] = {"TIMEOUT_DEFAULT", "TIMEOUT_MEDIUM", "TIMEOUT_LARGE",
                                      "TIMEOUT_FOREVER"};
  for (int i = 0; i < 4; ++i) {
    if (key == kKeys[i]) {
      // Text that is not a number gives 0, which means no wait; "12x" gives 12.
      g_timeouts[i] = std::atoi(value.c_str());
      return;
    }
  }
  log_info("Unknown test parameter %s", key.c_str());
}

void read_parameters(const std::string& name) {
  FILE* file = std::fopen(name.c_str(), "r");
  if (file == nullptr) {
    log_info("Unable to read file (%s)", name.c_str());
    return;
  }
  char buffer[kLineBytes + 1];
  bool continuing = false;  // the rest of a line longer than the bound
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    const size_t length = std::strlen(buffer);
    const bool whole = length > 0 && buffer[length - 1] == '\n';
    if (!continuing) {
      std::string line(buffer, length);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (!line.empty()) apply_line(line);
    }
    // A 300-character line arrives as 256 characters without a newline, which are applied, then as
    // 44 with one, which are skipped; that newline clears the flag for the next line.
    continuing = !whole;
  }
  std::fclose(file);
}

}  // namespace

void test_socket_timeout(int kind) {
  const std::string& name = parameter_file();
  if (name.empty()) return;
  struct stat info;
  if (::stat(name.c_str(), &info) == 0) read_parameters(name);
  const int index =
      kind == TIMEOUT_KIND_MEDIUM || kind == TIMEOUT_KIND_LARGE || kind == TIMEOUT_KIND_FOREVER ? kind : 0;
  const int seconds = g_timeouts[index];
  if (seconds < 1) return;
  const std::string shown = std::to_string(seconds);
  log_info("start (%s)", shown.c_str());
  vcstore_sleep(static_cast<double>(seconds));
  // log_info takes exactly one text argument, so the format consumes an empty one.
  log_info("end%s", "");
}

}  // namespace WqRpc

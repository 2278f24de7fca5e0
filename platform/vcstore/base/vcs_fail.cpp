#include "platform/vcstore/base/vcs_fail.h"

#include "platform/storecommon/sqlite_db.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vcstore {
namespace {

struct Rule {
  std::string call;
  long nth;
  int code;
};

struct FailState {
  std::mutex mutex;
  std::string setting;  // the value the rules were read from
  std::vector<Rule> rules;
  std::map<std::string, long> calls;  // calls counted per entry point named in a rule
  int holds = 0;                      // open hold_fail_setting scopes
};

FailState& state() {
  static FailState* s = new FailState;
  return *s;
}

// "call[@n][=code]"; a malformed part is ignored.
bool parse_rule(const std::string& part, Rule& rule) {
  size_t at = part.find('@');
  size_t eq = part.find('=');
  rule.call = part.substr(0, std::min(at, eq));
  rule.nth = 1;
  rule.code = 1001;
  if (rule.call.empty()) return false;
  char* end = nullptr;
  if (at != std::string::npos && (eq == std::string::npos || at < eq)) {
    std::string n = part.substr(at + 1, eq == std::string::npos ? std::string::npos : eq - at - 1);
    rule.nth = std::strtol(n.c_str(), &end, 10);
    if (n.empty() || *end || rule.nth < 1) return false;
  }
  if (eq != std::string::npos) {
    std::string c = part.substr(eq + 1);
    long code = std::strtol(c.c_str(), &end, 10);
    if (c.empty() || *end || code == 0 || code < -2147483647L || code > 2147483647L) return false;
    rule.code = static_cast<int>(code);
  }
  return true;
}

void reload(FailState& s, const std::string& setting) {
  s.setting = setting;
  s.rules.clear();
  s.calls.clear();
  size_t pos = 0;
  while (pos <= setting.size()) {
    size_t comma = setting.find(',', pos);
    if (comma == std::string::npos) comma = setting.size();
    Rule rule;
    if (parse_rule(setting.substr(pos, comma - pos), rule)) s.rules.push_back(rule);
    pos = comma + 1;
  }
}

// Reads the setting again; the rules and counts start over when it changed. Under the state's lock.
void refresh(FailState& s) {
  const char* env = std::getenv("VCSTORE_FAIL");
  if (std::strcmp(env ? env : "", s.setting.c_str()) != 0) reload(s, env ? env : "");
}

// The kill aid (VCSTORE_KILL_AT): the entry point that arms it, the change it ends the process before.
struct KillAid {
  std::string call;
  long nth = 0;
  std::atomic<bool> armed{false};
  std::atomic<long> changes{0};
};

void count_change();

KillAid* kill_aid() {
  static KillAid* aid = []() -> KillAid* {
    const char* env = std::getenv("VCSTORE_KILL_AT");
    const char* at = env ? std::strrchr(env, '@') : nullptr;
    if (!at || at == env) return nullptr;
    char* end = nullptr;
    const long nth = std::strtol(at + 1, &end, 10);
    if (*(at + 1) == '\0' || *end || nth < 0) return nullptr;
    auto* made = new KillAid;
    made->call.assign(env, static_cast<size_t>(at - env));
    made->nth = nth;
    storecommon::SqliteDb::set_change_hook(count_change);
    return made;
  }();
  return aid;
}

void count_change() {
  KillAid* a = kill_aid();
  if (!a || !a->armed.load()) return;
  const long count = ++a->changes;
  if (a->nth == 0) {
    const std::string line = "VCSTORE_KILL_AT " + std::to_string(count) + "\n";
    (void)!::write(2, line.data(), line.size());
  } else if (count == a->nth) {
    ::kill(::getpid(), SIGKILL);
  }
}

}  // namespace

void count_file_change() { count_change(); }

void kill_moment(const char* moment) {
  if (KillAid* aid = kill_aid())
    if (!aid->armed.load() && aid->call == moment) aid->armed = true;
}

void hold_fail_setting() {
  FailState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.holds++ == 0) refresh(s);
}

void release_fail_setting() {
  FailState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.holds > 0) --s.holds;
}

int fail_point(const char* call) {
  if (KillAid* aid = kill_aid())
    if (call && !aid->armed.load() && aid->call == call) aid->armed = true;
  FailState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.holds == 0) refresh(s);
  if (s.rules.empty() || !call) return 0;
  long count = 0;
  bool named = false;
  for (const Rule& rule : s.rules) {
    if (rule.call != call) continue;
    if (!named) count = ++s.calls[rule.call];
    named = true;
    if (rule.nth == count) {
      errno = EIO;
      return rule.code;
    }
  }
  return 0;
}

}  // namespace vcstore

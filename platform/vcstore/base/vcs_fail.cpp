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

#include "platform/envsettings/env_setting.h"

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

// "call[@n][=code]"; a malformed part is refused at a server's start and ignored otherwise.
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

// The rules of a value of VCSTORE_FAIL, separated by commas, into `rules`; the first part that is no rule
// (empty parts apart), or nothing.
std::string read_rules(const std::string& setting, std::vector<Rule>& rules) {
  std::string bad;
  size_t pos = 0;
  while (pos <= setting.size()) {
    size_t comma = setting.find(',', pos);
    if (comma == std::string::npos) comma = setting.size();
    Rule rule;
    const std::string part = setting.substr(pos, comma - pos);
    if (parse_rule(part, rule))
      rules.push_back(rule);
    else if (bad.empty() && !part.empty())
      bad = "\"" + part + "\"";
    pos = comma + 1;
  }
  return bad;
}

std::string fail_setting_problem(const char* value) {
  std::vector<Rule> rules;
  const std::string bad = read_rules(value, rules);
  return bad.empty() ? std::string() : "holds " + bad + ", not call[@n][=code] (n from 1, code not 0)";
}

const envsettings::CheckedSetting kFailSetting("VCSTORE_FAIL", fail_setting_problem);

// The entry point and count of VCSTORE_KILL_AT ("call@n", n from 0); false when it is not of that form.
bool parse_kill_at(const char* value, std::string& call, long& nth) {
  const char* at = std::strrchr(value, '@');
  long long count = 0;
  if (at == nullptr || at == value || !envsettings::read_whole_number(at + 1, {0, 1000000000}, count))
    return false;
  call.assign(value, static_cast<size_t>(at - value));
  nth = static_cast<long>(count);
  return true;
}

std::string kill_at_problem(const char* value) {
  std::string call;
  long nth = 0;
  return parse_kill_at(value, call, nth) ? std::string() : "is not call@n (n from 0 to 1000000000)";
}

const envsettings::CheckedSetting kKillAtSetting("VCSTORE_KILL_AT", kill_at_problem);

void reload(FailState& s, const std::string& setting) {
  s.setting = setting;
  s.rules.clear();
  s.calls.clear();
  read_rules(setting, s.rules);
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
    std::string call;
    long nth = 0;
    if (env == nullptr || !parse_kill_at(env, call, nth)) return nullptr;
    auto* made = new KillAid;
    made->call = call;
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

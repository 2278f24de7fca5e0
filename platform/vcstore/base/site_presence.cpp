/*
 * Holds the process-wide switch that demands an existing site, works out in words why the home has
 * none that can be opened, and passes such lines to a replaceable reporter. The switch and the
 * reporter are atomics, so they can be set and read from different threads without a lock. Finding
 * a problem and telling it are separate steps: site_problem only builds the line, and
 * report_site_problem drops repeats.
 */
#include "platform/vcstore/base/site_presence.h"

#include "platform/storecommon/owner_only_folders.h"
#include "platform/vcstore/base/vcstore_config.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace vcstore {
namespace {

std::atomic<bool> g_site_required{false};

void report_to_standard_error(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

std::atomic<void (*)(const std::string&)> g_reporter{report_to_standard_error};

}  // namespace

void require_existing_site() { g_site_required = true; }

bool existing_site_required() { return g_site_required; }

std::string site_problem() {
  const std::string folder = home();
  const char* env = std::getenv("VCSTORE_HOME");
  // The environment is blamed only when it is non-empty and equals the folder in use, and the
  // default only when it is unset or empty. A home that matches neither is called just "the home".
  const std::string setting = env && *env && folder == env ? "VCSTORE_HOME"
                              : !(env && *env) && folder == VCSTORE_DEFAULT_HOME
                                  ? "the default home (VCSTORE_HOME unset)"
                                  : "the home";
  std::string reason = storecommon::unreadable_reason(folder, true);
  if (reason.empty()) {
    const std::string site = folder + "/site.db";
    reason = storecommon::unreadable_reason(site, false);
    // This compares the exact wording unreadable_reason gives, so the two texts have to change
    // together.
    if (reason == "no such file") {
      reason = "holds no site (no site.db); vcstore_build makes one";
    } else if (!reason.empty()) {
      reason = "its site record site.db is " + reason;
    }
  }
  if (reason.empty()) return std::string();
  return setting + " " + folder + ": " + reason;
}

void set_site_problem_reporter(void (*reporter)(const std::string& line)) {
  g_reporter = reporter != nullptr ? reporter : report_to_standard_error;
}

void report_site_problem(const std::string& line) {
  static std::mutex* told_mutex = new std::mutex;
  static std::set<std::string>* told = new std::set<std::string>;
  {
    std::lock_guard<std::mutex> lock(*told_mutex);
    // The whole line is the key: the same folder with a new reason is told again. The lock ends
    // before the reporter runs, so a slow reporter does not hold up other threads here.
    if (!told->insert(line).second) return;
  }
  g_reporter.load()(line);
}

}  // namespace vcstore

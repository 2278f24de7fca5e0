/*
 * Turns environment variables into checked values and collects the refusals of the bad ones. Each
 * Setting enters its own address in a shared list behind a mutex and takes it out when destroyed.
 * A typed value() reads the environment through text(), parses, and on failure calls check(),
 * which throws the sentence problem() builds. refused_settings() works on a copy of the list and
 * asks each entry for that same sentence, so a start-up report and a failed read use one wording.
 */
#include "platform/envsettings/env_setting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace envsettings {

namespace {

// The declared settings. Made on the first declaration and never destroyed, so that a setting of static
// storage destroyed at the end of the process still finds it.
struct Registry {
  std::mutex mutex;
  std::vector<const Setting*> settings;
};

Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

// "12", "0.5", "1e3": a finite decimal number and nothing else.
bool read_decimal(const char* text, double& out) {
  // strchr also matches the terminating null, so the empty text needs its own test. The first
  // character must be checked because strtod would itself skip leading white space and accept
  // "nan" or "inf"; a signed "-inf" gets past this line and is stopped by isfinite below.
  if (*text == '\0' || std::strchr("+-.0123456789", *text) == nullptr) return false;
  char* end = nullptr;
  // strtod sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
  // number.
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return false;
  out = value;
  return true;
}

std::string number_text(double value) {
  std::string text = std::to_string(value);
  // std::to_string writes six decimals. 86400 gives "86400.000000", then "86400.", then "86400":
  // the point stops the erasing before the zeros of the whole part. 0.5 gives "0.500000", then
  // "0.5".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

Setting::Setting(const char* name) : name_(name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  r.settings.push_back(this);
}

Setting::~Setting() {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  // Matches by address, not by name, so another setting declared with the same name stays listed.
  r.settings.erase(std::remove(r.settings.begin(), r.settings.end(), this), r.settings.end());
}

const char* Setting::text() const {
  const char* value = std::getenv(name_);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void Setting::check() const {
  const std::string refusal = problem();
  if (!refusal.empty()) throw SettingError(refusal);
}

NumberSetting::NumberSetting(const char* name, NumberRange range, long long fallback)
    : Setting(name), range_(range), fallback_(fallback) {}

long long NumberSetting::value() const {
  const char* given = text();
  long long number = fallback_;
  if (given != nullptr && !read_whole_number(given, range_, number)) check();
  return number;
}

std::string NumberSetting::problem() const {
  const char* given = text();
  long long number = 0;
  if (given == nullptr || read_whole_number(given, range_, number)) return std::string();
  return std::string("the setting ") + name() + " is not " + describe_range(range_);
}

DecimalSetting::DecimalSetting(const char* name, double low, double high, double fallback, const char* kind)
    : Setting(name), low_(low), high_(high), fallback_(fallback), kind_(kind) {}

bool DecimalSetting::read(const char* given, double& out) const {
  double value = 0;
  // Both bounds are taken. NaN would slip through these comparisons, both being false for it;
  // read_decimal has already refused it.
  if (!read_decimal(given, value) || value < low_ || value > high_) return false;
  out = value;
  return true;
}

double DecimalSetting::value() const {
  const char* given = text();
  double number = fallback_;
  if (given != nullptr && !read(given, number)) check();
  return number;
}

std::string DecimalSetting::problem() const {
  const char* given = text();
  double number = 0;
  if (given == nullptr || read(given, number)) return std::string();
  return std::string("the setting ") + name() + " is not " + kind_ + " from " + number_text(low_) + " to " +
         number_text(high_);
}

FolderSetting::FolderSetting(const char* name) : Setting(name) {}

std::string FolderSetting::problem() const {
  const char* given = text();
  if (given == nullptr) return std::string();
  struct stat info {};
  const char* reason = nullptr;
  // stat follows symbolic links, so a link to a folder counts as one. The order matters: write
  // access is asked only of what is known to be a folder. Making a file in a folder needs search
  // permission as well as write, hence X_OK.
  if (::stat(given, &info) != 0)
    reason = errno == ENOENT || errno == ENOTDIR ? "no such folder" : std::strerror(errno);
  else if (!S_ISDIR(info.st_mode))
    reason = "not a folder";
  else if (::access(given, W_OK | X_OK) != 0)
    reason = "not writable by this user";
  return reason == nullptr ? std::string() : std::string(name()) + " " + given + ": " + reason;
}

CheckedSetting::CheckedSetting(const char* name, std::string (*reason)(const char* value))
    : Setting(name), reason_(reason) {}

std::string CheckedSetting::problem() const {
  const char* given = text();
  if (given == nullptr) return std::string();
  const std::string why = reason_(given);
  return why.empty() ? std::string() : std::string("the setting ") + name() + " " + why;
}

std::vector<std::string> refused_settings() {
  std::vector<const Setting*> settings;
  {
    // The lock covers only the copy. problem() may touch the file system or run a caller's
    // function, and the mutex is not recursive, so declaring a setting from there would otherwise
    // block.
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    settings = r.settings;
  }
  std::sort(settings.begin(), settings.end(),
            [](const Setting* a, const Setting* b) { return std::strcmp(a->name(), b->name()) < 0; });
  std::vector<std::string> refusals;
  const char* told = nullptr;
  for (const Setting* setting : settings) {
    // Equal names are neighbours after the sort, so remembering one name is enough. It is
    // remembered only after a refusal: with the value 5 and two declarations taking 0 to 9 and 0
    // to 3, the second is still told even if the first accepts.
    if (told != nullptr && std::strcmp(told, setting->name()) == 0) continue;
    std::string refusal = setting->problem();
    if (refusal.empty()) continue;
    refusals.push_back(std::move(refusal));
    told = setting->name();
  }
  return refusals;
}

bool report_refused_settings(const char* program) {
  const std::vector<std::string> refusals = refused_settings();
  for (const std::string& refusal : refusals) std::fprintf(stderr, "%s: %s\n", program, refusal.c_str());
  std::fflush(stderr);
  return refusals.empty();
}

}  // namespace envsettings

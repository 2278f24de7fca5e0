// The process's settings (environment variables), each declared once, where it is read, by an object of
// static storage: its name and what its value may be. A value is read at each use: unset or empty gives the
// default; a bad one is refused with SettingError naming the setting and what it takes, never read in part
// nor replaced by the default. A server asks refused_settings() before its handshake, so that a bad value
// ends its start, named, instead of failing the first request that reads it.
//
//   const envsettings::NumberSetting kMaxDepth("KESHXML_MAX_DEPTH", {1, 1000000}, 256);
//   ... kMaxDepth.value() ...
#ifndef ENVSETTINGS_ENV_SETTING_H
#define ENVSETTINGS_ENV_SETTING_H

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/envsettings/whole_number.h"

namespace envsettings {

// A refused value: "the setting NAME is not a whole number from 1 to 100".
class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A declared setting; declaring one lists it for refused_settings() while it lives.
class Setting {
 public:
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

  const char* name() const { return name_; }
  // The refusal of the value in force, or empty when it is good, unset or empty.
  virtual std::string problem() const = 0;

 protected:
  explicit Setting(const char* name);
  virtual ~Setting();
  // The value in force, or null when the setting is unset or empty.
  const char* text() const;
  // Throws the refusal of the value in force when there is one.
  void check() const;

 private:
  const char* name_;
};

// A whole number of a range.
class NumberSetting : public Setting {
 public:
  NumberSetting(const char* name, NumberRange range, long long fallback);
  long long value() const;
  std::string problem() const override;

 private:
  NumberRange range_;
  long long fallback_;
};

// A decimal number, a fraction allowed ("0.5"), from `low` to `high`; `kind` names what it counts in the
// refusal ("a number of seconds").
class DecimalSetting : public Setting {
 public:
  DecimalSetting(const char* name, double low, double high, double fallback,
                 const char* kind = "a number of seconds");
  double value() const;
  std::string problem() const override;

 private:
  bool read(const char* text, double& out) const;
  double low_;
  double high_;
  double fallback_;
  const char* kind_;
};

// A folder this user may write in (TMPDIR), when set: "TMPDIR /x: no such folder".
class FolderSetting : public Setting {
 public:
  explicit FolderSetting(const char* name);
  std::string problem() const override;
};

// Any other form: `reason` answers why a value is refused, or an empty text when it is taken.
class CheckedSetting : public Setting {
 public:
  CheckedSetting(const char* name, std::string (*reason)(const char* value));
  std::string problem() const override;

 private:
  std::string (*reason_)(const char* value);
};

// The refusals of every declared setting whose value is bad, one a setting (a setting declared in several
// places is told once), in the order of their names.
std::vector<std::string> refused_settings();

// Writes "<program>: <refusal>" on standard error, a line each, for every refused setting; true when there
// was none. Servers and tools call it before they read their options.
bool report_refused_settings(const char* program);

}  // namespace envsettings

#endif  // ENVSETTINGS_ENV_SETTING_H

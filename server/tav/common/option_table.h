// The engine of a server's command line: options as a table of rows with member pointers into the server's
// settings, read left to right by one loop.
//
// An argument is an option of the table only when it equals the option's name exactly; an option with a
// value takes the next argument. A number is read whole (envsettings::read_whole_number) within its row's
// range. A missing value, a value that is not such a number or one its row's check refuses writes the row's
// text to standard error (as given, without an added line end), a number's refusal followed by the range
// the option takes (" (-port takes a whole number from 0 to 65535)"), and stops the loop with false before
// anything else is done. A repeated option overwrites the earlier value.
#ifndef TAVCOMMON_OPTION_TABLE_H
#define TAVCOMMON_OPTION_TABLE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/envsettings/whole_number.h"

namespace TavCommon {

// Writes a printf-formatted text to standard error and flushes it; the format is a constant of the code.
void print_to_stderr(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprint_to_stderr(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Reads a signed decimal number: leading white space and a sign allowed, the reading stops at the first
// character that is not a digit. Sets `out` to 0 first and `digits` to whether any digit was read; false
// when the number lies outside the 32-bit signed range. For numbers from the wire; a command line's are
// read whole.
bool read_decimal(const char* text, int32_t& out, bool& digits);

// Any 32-bit signed number, the range of an option that gives no narrower one.
constexpr envsettings::NumberRange kAnyInt32{INT32_MIN, INT32_MAX};

// The ranges of the options both servers take.
constexpr envsettings::NumberRange kPortRange{0, 65535};
// A worker serves one connection at a time, and the service loop watches at most 1024 sockets.
constexpr envsettings::NumberRange kWorkerThreadRange{1, 1024};
constexpr envsettings::NumberRange kArmLevelRange{0, 3};
// The crash-handling bits: -1 (the default) sets every bit; the documents write single bits in hex.
constexpr envsettings::NumberRange kCrashHandlerBitsRange{-1, 0xffffffffLL, true};

// Reads an option's number whole within `range` (with `any_int32`, any 32-bit signed number too, for a check
// of the option's own to refuse in its own words) into `out`; a range above the 32-bit signed one (a mask
// written in hex) keeps the number's 32 bits. False after writing `invalid_text` (with the value for its
// "%s") and the range the option takes.
bool read_option_number(const char* option, const char* value, const char* invalid_text,
                        const envsettings::NumberRange& range, int32_t& out, bool any_int32 = false);
// Writes " (<option> takes <range>)" after a refusal of the option's number.
void print_option_range(const char* option, const envsettings::NumberRange& range);

enum class OptionValue { none, text, number };

template <class Settings>
struct OptionRow {
  const char* name;
  OptionValue value;
  const char* missing_text;
  const char* invalid_text;  // with the value for its "%s"
  int Settings::*number;     // where a number goes
  bool Settings::*flag;      // where an option without value puts flag_value
  bool flag_value;
  // The checks beyond "is a number": writes its own refusal and answers false. Null checks nothing.
  bool (*check)(int value);
  // Where a text value goes (it points into the command line); null keeps no text.
  const char* Settings::*text = nullptr;
  // The numbers the option takes.
  envsettings::NumberRange range = kAnyInt32;
};

// What a server does with an argument its table does not know: it handles it, possibly taking further
// arguments by moving `index`, and answers true, or answers false to have the argument at `index` refused
// with "Unrecognized argument: %s".
using OtherArgument = bool (*)(int argc, char** argv, int& index);

template <class Settings, size_t N>
bool read_option_table(int argc, char** argv, const OptionRow<Settings> (&rows)[N], Settings& settings,
                       OtherArgument other) {
  for (int i = 1; i < argc; ++i) {
    const OptionRow<Settings>* row = nullptr;
    for (const OptionRow<Settings>& candidate : rows) {
      if (strcmp(candidate.name, argv[i]) == 0) {
        row = &candidate;
        break;
      }
    }
    if (row == nullptr) {
      if (!other(argc, argv, i)) {
        print_to_stderr("Unrecognized argument: %s", argv[i]);
        return false;
      }
      continue;
    }
    if (row->value == OptionValue::none) {
      settings.*(row->flag) = row->flag_value;
      continue;
    }
    if (i + 1 >= argc) {
      print_to_stderr("%s", row->missing_text);
      return false;
    }
    const char* value = argv[++i];
    if (row->value == OptionValue::text) {
      if (row->text != nullptr) {
        settings.*(row->text) = value;
      }
      continue;
    }
    int32_t number = 0;
    // The row's check speaks first, in its own words, on any 32-bit number; then the row's range.
    if (!read_option_number(row->name, value, row->invalid_text, row->range, number, true)) {
      return false;
    }
    if (row->check != nullptr && !row->check(number)) {
      print_option_range(row->name, row->range);
      return false;
    }
    if (!read_option_number(row->name, value, row->invalid_text, row->range, number)) {
      return false;
    }
    settings.*(row->number) = number;
  }
  return true;
}

}  // namespace TavCommon

#endif

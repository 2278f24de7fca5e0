// The engine of a server's command line: options as a table of rows with member pointers into the server's
// settings, read left to right by one loop.
//
// An argument is an option of the table only when it equals the option's name exactly; an option with a
// value takes the next argument. A missing value, a value that is not a number or one its row's check
// refuses writes the row's text to standard error (as given, without an added line end) and stops the loop
// with false before anything else is done. A repeated option overwrites the earlier value.
#ifndef TAVCOMMON_OPTION_TABLE_H
#define TAVCOMMON_OPTION_TABLE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TavCommon {

// Writes a printf-formatted text to standard error and flushes it; the format is a constant of the code.
void print_to_stderr(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprint_to_stderr(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Reads a signed decimal number: leading white space and a sign allowed, the reading stops at the first
// character that is not a digit. Sets `out` to 0 first and `digits` to whether any digit was read; false
// when the number lies outside the 32-bit signed range.
bool read_decimal(const char* text, int32_t& out, bool& digits);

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
    bool digits = false;
    // A value outside the 32-bit range is as unusable as one without digits.
    if (!read_decimal(value, number, digits) || !digits) {
      print_to_stderr(row->invalid_text, value);
      return false;
    }
    if (row->check != nullptr && !row->check(number)) {
      return false;
    }
    settings.*(row->number) = number;
  }
  return true;
}

}  // namespace TavCommon

#endif

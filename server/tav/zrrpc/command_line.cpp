/*
 * Fills the server settings from the command line and supplies the integer conversions and error
 * printing that go with it. A table ties each option to its texts, its settings member and its
 * checks, and read_options hands that table to the common reader. Failures take two forms: the
 * checks print to standard error and return false, while parse_int and parse_long raise an
 * exception. Verbose printing looks at the server-wide settings on each call, not at the object
 * passed to read_options.
 */
#include "server/tav/zrrpc/command_line.h"

#include "server/tav/common/option_table.h"
#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

constexpr int kReasonConversion = 33;

[[noreturn]] void raise_conversion_error(const char* text) {
  raise_reason(kReasonConversion, Kesh::UMessage(zrrpc_catalogue, MSG_INTERNAL_ERROR,
                                                 Kesh::UMessage::Arg(text), Kesh::UMessage::Arg::nil));
}

using TavCommon::OptionValue;
using Row = TavCommon::OptionRow<ServerSettings>;

// The table row has texts for a missing value and an invalid integer only, so this check words its
// own refusal. The smallest count it accepts is 1.
bool check_worker_count(int value) {
  if (value <= 0) {
    print_to_stderr("worker thread count must be greater than zero");
    return false;
  }
  return true;
}

// Both ends are allowed: 0 and 3 pass, while -1 and 4 are printed and refused.
bool check_arm_level(int value) {
  if (value < 0 || value > 3) {
    print_to_stderr("ARM level must be from 0 to 3 with -arm option: %d", value);
    return false;
  }
  return true;
}

using TavCommon::kAnyInt32;

// Columns are matched by position, so a new field must keep the order. Number rows name an integer
// member; flag rows name a bool member followed by the value to store, which is why
// -no_sig_handler stores false in signal_handlers while -verbose stores true.
const Row kOptions[] = {
    {"-port", OptionValue::number, "Must specify a number with -port option",
     "Must specify a valid integer with -port option: %s", &ServerSettings::port, nullptr, false, nullptr,
     nullptr, TavCommon::kPortRange},
    {"-team_bin", OptionValue::text, "Must specify full team/bin directory with -team_bin option", nullptr,
     nullptr, nullptr, false, nullptr},
    {"-worker_threads", OptionValue::number, "Must specify a number with -worker_threads option",
     "Must specify a valid integer with -worker_threads option: %s", &ServerSettings::worker_count, nullptr,
     false, check_worker_count, nullptr, TavCommon::kWorkerThreadRange},
    {"-arm", OptionValue::number, "Must specify number with -arm option",
     "Must specify a valid integer with -arm option: %s", &ServerSettings::arm_level, nullptr, false,
     check_arm_level, nullptr, TavCommon::kArmLevelRange},
    {"-no_sig_handler", OptionValue::none, nullptr, nullptr, nullptr, &ServerSettings::signal_handlers, false,
     nullptr},
    {"-just_exit", OptionValue::none, nullptr, nullptr, nullptr, &ServerSettings::just_exit, true, nullptr},
    {"-test_crash", OptionValue::number, "Must specify number with -test_crash option",
     "Must specify a valid integer with -test_crash option: %s", &ServerSettings::test_crash, nullptr, false,
     nullptr, nullptr, kAnyInt32},
    {"-on_error", OptionValue::number, "Must specify number with -on_error option",
     "Must specify a valid integer with -on_error option: %s", &ServerSettings::on_error, nullptr, false,
     nullptr, nullptr, kAnyInt32},
    {"-win_crash_handler", OptionValue::number, "Must specify number with -win_crash_handler option",
     "Must specify a valid integer with -win_crash_handler option: %s", &ServerSettings::win_crash_handler,
     nullptr, false, nullptr, nullptr, TavCommon::kCrashHandlerBitsRange},
    {"-verbose", OptionValue::none, nullptr, nullptr, nullptr, &ServerSettings::verbose, true, nullptr},
    {"-create_crash_dump", OptionValue::number, "Must specify number with -create_crash_dump option",
     "Must specify a valid integer with -create_crash_dump option: %s", &ServerSettings::crash_dump_level,
     nullptr, false, nullptr, nullptr, kAnyInt32},
    {"-max_crash_dump_count", OptionValue::number, "Must specify number with -max_crash_dump_count option",
     "Must specify a valid integer with -max_crash_dump_count option: %s",
     &ServerSettings::max_crash_dump_count, nullptr, false, nullptr, nullptr, kAnyInt32},
};

// The common conversion, with this server's refusals: a null text and a number out of range raise.
bool convert(const char* text, int32_t& out, const char* null_text) {
  // Cleared before the null test, so the caller's variable holds 0 even when a null text raises.
  out = 0;
  if (text == nullptr) {
    raise_conversion_error(null_text);
  }
  bool digits = false;
  // Two separate answers come back: a false return raises reason 33, whereas digits left false
  // merely becomes the false result of this function.
  if (!TavCommon::read_decimal(text, out, digits)) {
    raise_conversion_error("Error converting integer_spelling");
  }
  return digits;
}

}  // namespace

bool parse_int(const char* text, int32_t& out) { return convert(text, out, "Null integer_spelling"); }

// Fills a 32-bit value just as parse_int does, but drops the conversion's result: it returns true
// whenever it returns, and failure shows only as an exception.
bool parse_long(const char* text, int32_t& out) {
  convert(text, out, "Null long_spelling");
  return true;
}

void print_verbose(const char* format, ...) {
  if (!server_settings().verbose) {
    return;
  }
  va_list args;
  va_start(args, format);
  TavCommon::vprint_to_stderr(format, args);
  va_end(args);
}

void print_last_error() {
  // Saved first because printing may itself change errno, and both lines must describe the same
  // error.
  int code = errno;
  print_to_stderr("Error Code: (0x%x)\n", static_cast<unsigned>(code));
  print_to_stderr("Error Message: %s\n", strerror(code));
}

// A new option needs a row in kOptions and, if its value is to be kept, a member in
// ServerSettings; nothing changes here.
bool read_options(int argc, char** argv, ServerSettings& settings, TavCommon::OtherArgument other_argument) {
  return TavCommon::read_option_table(argc, argv, kOptions, settings, other_argument);
}

}  // namespace ZrRpc

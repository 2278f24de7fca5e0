/*
 * Turns the command line into the one process-wide settings object, row by row from a constant
 * table that names the field each option fills. Options missing from the table go through
 * offer_to_program to the program's hook, which read_tavrpc_options stores before the reading
 * starts. The switch for interaction requests is settled in two steps, first from its option and
 * then from the environment, so apply_disable_ireqs_setting has to run after read_tavrpc_options.
 * The small accessors and print_verbose read the same object and take no lock.
 */
#include "server/tav/tavrpc/tavrpc_settings.h"

#include "server/tav/common/option_table.h"

#include <cstdarg>
#include <cstdlib>

#include "platform/envsettings/env_setting.h"

namespace TavRpc {

namespace {

using Row = TavCommon::OptionRow<TavRpcSettings>;
using TavCommon::OptionValue;
using TavCommon::print_to_stderr;

// The levels the check accepts; the message names ARM_VERBOSE as the top.
constexpr int kArmNone = 0;
constexpr int kArmHighest = 3;
constexpr int kArmVerbose = 4;

// Refuses a 0 that is given explicitly, although the field also starts at 0: there it means that
// the option was absent, and "-worker_threads 0" must not pass for that.
bool check_worker_threads(int value) {
  if (value < 1) {
    print_to_stderr("worker thread count must be greater than zero");
    return false;
  }
  return true;
}

bool check_arm_level(int value) {
  if (value < kArmNone || value > kArmHighest) {
    print_to_stderr("ARM level must be between %d (ARM_NONE) and %d (ARM_VERBOSE)", kArmNone, kArmVerbose);
    return false;
  }
  return true;
}

// The fields are positional. A switch row takes no argument and names a bool member with the value
// to store: -no_sig_handler stores false in all_signal_handlers, -just_exit stores true. A number
// row may add a check function and a range; a row that ends early leaves the remaining fields at
// their defaults.
const Row kOptions[] = {
    {"-port", OptionValue::number, "Must specify a number with -port option",
     "Must specify a valid integer with -port option: %s", &TavRpcSettings::port, nullptr, false, nullptr,
     nullptr, TavCommon::kPortRange},
    {"-team_bin", OptionValue::text, "Must specify full team/bin directory with -team_bin option", nullptr,
     nullptr, nullptr, false, nullptr, &TavRpcSettings::team_bin},
    {"-worker_threads", OptionValue::number, "Must specify a number with -worker_threads option",
     "Must specify a valid integer with -worker_threads option: %s", &TavRpcSettings::worker_threads, nullptr,
     false, check_worker_threads, nullptr, TavCommon::kWorkerThreadRange},
    {"-arm", OptionValue::number, "Must specify number with -arm option",
     "Must specify a valid integer with -arm option: %s", &TavRpcSettings::arm_level, nullptr, false,
     check_arm_level, nullptr, TavCommon::kArmLevelRange},
    {"-ireq_enabled", OptionValue::number, "Must specify number with -ireq_enabled option",
     "Must specify a valid integer with -ireq_enabled option: %s", &TavRpcSettings::ireq_enabled_option,
     nullptr, false, nullptr},
    {"-no_sig_handler", OptionValue::none, nullptr, nullptr, nullptr, &TavRpcSettings::all_signal_handlers,
     false, nullptr},
    {"-no_yl_logger", OptionValue::none, nullptr, nullptr, nullptr, &TavRpcSettings::logger_wanted, false,
     nullptr},
    {"-just_exit", OptionValue::none, nullptr, nullptr, nullptr, &TavRpcSettings::just_exit, true, nullptr},
    {"-test_crash", OptionValue::number, "Must specify number with -test_crash option",
     "Must specify a valid integer with -test_crash option: %s", &TavRpcSettings::test_crash, nullptr, false,
     nullptr},
    {"-on_error", OptionValue::number, "Must specify number with -on_error option",
     "Must specify a valid integer with -on_error option: %s", &TavRpcSettings::on_error, nullptr, false,
     nullptr},
    {"-win_crash_handler", OptionValue::number, "Must specify number with -win_crash_handler option",
     "Must specify a valid integer with -win_crash_handler option: %s", &TavRpcSettings::win_crash_handler,
     nullptr, false, nullptr, nullptr, TavCommon::kCrashHandlerBitsRange},
    {"-verbose", OptionValue::none, nullptr, nullptr, nullptr, &TavRpcSettings::verbose, true, nullptr},
    {"-create_crash_dump", OptionValue::number, "Must specify number with -create_crash_dump option",
     "Must specify a valid integer with -create_crash_dump option: %s", &TavRpcSettings::create_crash_dump,
     nullptr, false, nullptr},
    {"-max_crash_dump_count", OptionValue::number, "Must specify number with -max_crash_dump_count option",
     "Must specify a valid integer with -max_crash_dump_count option: %s",
     &TavRpcSettings::max_crash_dump_count, nullptr, false, nullptr},
};

// Set, it decides instead of -ireq_enabled: interaction requests are on when it is 0.
const envsettings::NumberSetting kDisableIreqs("DUVIRAD_DISABLE_IREQS", TavCommon::kAnyInt32, 0);

// Carries the hook to offer_to_program, whose parameters have no room for it.
bool (*g_program_option)(int argc, char** argv, int* index) = nullptr;

// Without a hook the answer is false, so the option counts as not taken.
bool offer_to_program(int argc, char** argv, int& index) {
  return g_program_option != nullptr && g_program_option(argc, argv, &index);
}

}  // namespace

// Built with the default values at the first call, so code that asks before the options are read
// sees the defaults.
TavRpcSettings& tavrpc_settings() {
  static TavRpcSettings settings;
  return settings;
}

// After a refusal the fields already read keep their new values, and ireq_enabled is not derived.
bool read_tavrpc_options(int argc, char** argv, bool (*program_option)(int argc, char** argv, int* index)) {
  g_program_option = program_option;
  TavRpcSettings& settings = tavrpc_settings();
  if (!TavCommon::read_option_table(argc, argv, kOptions, settings, offer_to_program)) {
    return false;
  }
  // Exactly 1 enables: "-ireq_enabled 2" disables requests just as 0 does, and without the option
  // the initial 1 leaves them enabled.
  settings.ireq_enabled = settings.ireq_enabled_option == 1;
  return true;
}

void apply_disable_ireqs_setting() {
  // A bad value has ended the start already (TavCommon::settings_usable).
  if (getenv("DUVIRAD_DISABLE_IREQS") != nullptr) {
    // Replaces the option's result in both directions: with "-ireq_enabled 0" a variable of 0
    // still enables requests, and a variable of 1 disables them under "-ireq_enabled 1". When the
    // variable is absent, the option's result stands.
    tavrpc_settings().ireq_enabled = kDisableIreqs.value() == 0;
  }
}

bool just_exit_requested() { return tavrpc_settings().just_exit; }

int on_error_reaction() { return tavrpc_settings().on_error; }

// Answers the settled value, not the raw number of the option.
bool interaction_requests_enabled() { return tavrpc_settings().ireq_enabled; }

// The early return comes before va_start, so no argument list is left open. Callers evaluate their
// arguments even when nothing is printed.
void print_verbose(const char* format, ...) {
  if (!tavrpc_settings().verbose) {
    return;
  }
  va_list args;
  va_start(args, format);
  TavCommon::vprint_to_stderr(format, args);
  va_end(args);
}

}  // namespace TavRpc

#include "server/tav/zrrpc/command_line.h"

#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/service_command.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"

#include <cctype>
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
  throw Kesh::TAVException(kReasonConversion,
                           Kesh::UMessage(zrrpc_catalogue, MSG_INTERNAL_ERROR, Kesh::UMessage::Arg(text),
                                          Kesh::UMessage::Arg::nil),
                           nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

// Reads the optional white space, sign and digits; `digits` tells whether any digit was seen.
bool convert(const char* text, int32_t& out, bool& digits) {
  out = 0;
  digits = false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (isspace(*p)) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  int64_t value = 0;
  bool overflow = false;
  for (; isdigit(*p); ++p) {
    digits = true;
    if (!overflow) {
      value = value * 10 + (*p - '0');
      overflow = value > static_cast<int64_t>(INT32_MAX) + 1;
    }
  }
  if (negative) {
    value = -value;
  }
  if (overflow || value > INT32_MAX || value < INT32_MIN) {
    return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

enum class ValueKind { none, text, number };

// One option of the command line and the texts that refuse it. Every text is written as given, without an
// added line end.
struct OptionSpec {
  const char* name;
  ValueKind kind;
  const char* missing_text;
  const char* invalid_text;  // with the value for its "%s"
  int ServerSettings::*number;
  bool ServerSettings::*flag;
  bool flag_value;
};

const OptionSpec kOptions[] = {
    {"-port", ValueKind::number, "Must specify a number with -port option",
     "Must specify a valid integer with -port option: %s", &ServerSettings::port, nullptr, false},
    {"-team_bin", ValueKind::text, "Must specify full team/bin directory with -team_bin option", nullptr,
     nullptr, nullptr, false},
    {"-worker_threads", ValueKind::number, "Must specify a number with -worker_threads option",
     "Must specify a valid integer with -worker_threads option: %s", &ServerSettings::worker_count, nullptr,
     false},
    {"-arm", ValueKind::number, "Must specify number with -arm option",
     "Must specify a valid integer with -arm option: %s", &ServerSettings::arm_level, nullptr, false},
    {"-no_sig_handler", ValueKind::none, nullptr, nullptr, nullptr, &ServerSettings::signal_handlers, false},
    {"-just_exit", ValueKind::none, nullptr, nullptr, nullptr, &ServerSettings::just_exit, true},
    {"-test_crash", ValueKind::number, "Must specify number with -test_crash option",
     "Must specify a valid integer with -test_crash option: %s", &ServerSettings::test_crash, nullptr, false},
    {"-on_error", ValueKind::number, "Must specify number with -on_error option",
     "Must specify a valid integer with -on_error option: %s", &ServerSettings::on_error, nullptr, false},
    {"-win_crash_handler", ValueKind::number, "Must specify number with -win_crash_handler option",
     "Must specify a valid integer with -win_crash_handler option: %s", &ServerSettings::win_crash_handler,
     nullptr, false},
    {"-verbose", ValueKind::none, nullptr, nullptr, nullptr, &ServerSettings::verbose, true},
    {"-create_crash_dump", ValueKind::number, "Must specify number with -create_crash_dump option",
     "Must specify a valid integer with -create_crash_dump option: %s", &ServerSettings::crash_dump_level,
     nullptr, false},
    {"-max_crash_dump_count", ValueKind::number, "Must specify number with -max_crash_dump_count option",
     "Must specify a valid integer with -max_crash_dump_count option: %s",
     &ServerSettings::max_crash_dump_count, nullptr, false},
};

const OptionSpec* find_option(const char* argument) {
  for (const OptionSpec& option : kOptions) {
    if (strcmp(option.name, argument) == 0) {
      return &option;
    }
  }
  return nullptr;
}

// The checks beyond "is a number"; false after writing the refusal.
bool check_range(const OptionSpec& option, int value) {
  if (option.number == &ServerSettings::worker_count && value <= 0) {
    print_to_stderr("worker thread count must be greater than zero");
    return false;
  }
  if (option.number == &ServerSettings::arm_level && (value < 0 || value > 3)) {
    print_to_stderr("ARM level must be from 0 to 3 with -arm option: %d", value);
    return false;
  }
  return true;
}

}  // namespace

bool parse_int(const char* text, int32_t& out) {
  out = 0;
  if (text == nullptr) {
    raise_conversion_error("Null integer_spelling");
  }
  bool digits = false;
  if (!convert(text, out, digits)) {
    raise_conversion_error("Error converting integer_spelling");
  }
  return digits;
}

bool parse_long(const char* text, int32_t& out) {
  out = 0;
  if (text == nullptr) {
    raise_conversion_error("Null long_spelling");
  }
  bool digits = false;
  if (!convert(text, out, digits)) {
    raise_conversion_error("Error converting integer_spelling");
  }
  return true;
}

void print_to_stderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fflush(stderr);
}

void print_verbose(const char* format, ...) {
  if (!server_settings().verbose) {
    return;
  }
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fflush(stderr);
}

void print_last_error() {
  int code = errno;
  print_to_stderr("Error Code: (0x%x)\n", static_cast<unsigned>(code));
  print_to_stderr("Error Message: %s\n", strerror(code));
}

bool read_options(int argc, char** argv, ServerSettings& settings) {
  for (int i = 1; i < argc; ++i) {
    const OptionSpec* option = find_option(argv[i]);
    if (option == nullptr) {
      if (!service_command(argc, argv, i)) {
        print_to_stderr("Unrecognized argument: %s", argv[i]);
        return false;
      }
      continue;
    }
    if (option->kind == ValueKind::none) {
      settings.*(option->flag) = option->flag_value;
      continue;
    }
    if (i + 1 >= argc) {
      print_to_stderr("%s", option->missing_text);
      return false;
    }
    const char* value = argv[++i];
    if (option->kind == ValueKind::text) {
      continue;
    }
    int32_t number = 0;
    bool valid = false;
    try {
      valid = parse_int(value, number);
    } catch (const Kesh::TAVException&) {
      // A value outside the 32-bit range is as unusable as one without digits.
      valid = false;
    }
    if (!valid) {
      print_to_stderr(option->invalid_text, value);
      return false;
    }
    if (!check_range(*option, number)) {
      return false;
    }
    settings.*(option->number) = number;
  }
  return true;
}

}  // namespace ZrRpc

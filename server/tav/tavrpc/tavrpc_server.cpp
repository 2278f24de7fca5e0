#include "server/tav/tavrpc/tavrpc_server.h"

#include "server/tav/common/arm_calls.h"
#include "server/tav/common/crash_faults.h"
#include "server/tav/common/handshake.h"
#include "server/tav/common/listener_pair.h"
#include "server/tav/common/process_end.h"
#include "server/tav/common/setting_check.h"
#include "server/tav/common/signal_thread.h"
#include "server/tav/tavrpc/caller_presence.h"
#include "server/tav/tavrpc/dispatcher.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/tavrpc/tavrpc_log.h"
#include "server/tav/tavrpc/tavrpc_settings.h"
#include "server/tav/tavrpc/tavrpc_shutdown.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "lib/pellutil/log_adaptor.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/ustring.h"
#include "lib/tavrpcsvc/svc/svc_run.h"

namespace TavRpc {

namespace {

constexpr const char* kStartLabel = "tavrpc.start_rpc_program()";
constexpr const char* kInterruptLabel = "tavrpc.tvrpc_interrupt()";

// The program's filter answer that chooses the framework's handler.
constexpr int kExecuteHandler = 1;
// The codes the filter is given: a language exception, and the faults as the platform names them.
constexpr unsigned kLanguageException = 0xE06D7363u;
constexpr unsigned kAccessViolation = 0xC0000005u;
constexpr unsigned kIllegalInstruction = 0xC000001Du;
constexpr unsigned kIntegerDivideByZero = 0xC0000094u;

// The steps of the orderly shutdown as the framework logs them.
void log_stop_step(TavCommon::StopStep step) {
  struct StepLine {
    Severity severity;
    const char* text;
  };
  static const StepLine kLines[] = {
      {Severity::info, "Executing shutdown command, before svc_exit"},
      {Severity::info, "Executing shutdown command, after svc_exit"},
      {Severity::debug, "Closing ipv6 socket"},
      {Severity::info, "Closed ipv6 socket"},
      {Severity::debug, "Closing ipv4 socket"},
      {Severity::info, "Closed ipv4 socket"},
      {Severity::debug, "Starting WSACleanup"},
      {Severity::info, "Finished WSACleanup"},
  };
  const StepLine& line = kLines[static_cast<int>(step)];
  tavrpc_log(line.severity, TVRPC_SHUTDOWN_LABEL, __LINE__, "%s", line.text);
}

// Asks the program's filter; the framework's handler aborts under -on_error 1.
void offer_to_filter(unsigned code, void* record) {
  const ProgramHooks& hooks = program_hooks();
  if (hooks.exception_filter != nullptr && hooks.exception_filter(code, record) == kExecuteHandler &&
      on_error_reaction() == 1) {
    TavCommon::abort_process();
  }
}

unsigned fault_code(int signum) {
  switch (signum) {
    case SIGILL: return kIllegalInstruction;
    case SIGFPE: return kIntegerDivideByZero;
    default: return kAccessViolation;
  }
}

void on_fault(int signum, siginfo_t* info, void* context) {
  (void)context;
  offer_to_filter(fault_code(signum), info);
  // Nobody took it: the fault happens again under the default action and ends the process by its signal.
  signal(signum, SIG_DFL);
}

void on_terminate() {
  offer_to_filter(kLanguageException, nullptr);
  TavCommon::abort_process();
}

void register_arm(int level, const ProgramHooks& hooks) {
  Kesh::UString name;
  hooks.arm_application_name(name);
  if (TavCommon::arm_register_application(level, name) < 0) {
    return;
  }
  ProcedureEntry* table = hooks.procedure_table();
  const int count = hooks.procedure_count();
  for (int i = 0; i < count; ++i) {
    if (TavCommon::arm_register_transaction(Kesh::UString(table[i].name), table[i].arm_id) < 0) {
      return;
    }
  }
  if (TavCommon::arm_start_application() < 0) {
    return;
  }
  ProcedureEntry* builtin = builtin_table();
  for (int i = 0; i < BUILTIN_ROW_COUNT; ++i) {
    if (TavCommon::arm_register_transaction(Kesh::UString(builtin[i].name), builtin[i].arm_id) < 0) {
      return;
    }
  }
}

}  // namespace

void install_exception_filter() {
  std::set_terminate(on_terminate);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signum : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
    sigaction(signum, &action, nullptr);
  }
}

void run_crash_test(int mode) {
  print_verbose("Test Crash Exec...\n");
  try {
    switch (mode) {
      case 2:
        print_verbose("Test TAV Error...\n");
        InternalErrorException::raise(Kesh::UString("Internal Error Test", "UTF-8"));
      case 3:
        // A language exception of the platform's own runtime: here one of no server type.
        print_verbose("Test Runtime Error bad...\n");
        throw std::runtime_error("Test Runtime Error bad");
      case 4:
        // An exception code nothing knows: the nearest fault here is an illegal instruction.
        print_verbose("Test Runtime Error good...\n");
        TavCommon::illegal_instruction();
      case 5:
        // A continuable exception has no counterpart here; an integer division by zero is the nearest fault.
        print_verbose("Test Runtime Error cont...\n");
        TavCommon::divide_by_zero();
        break;
      default:
        print_verbose("Test Access Error...\n");
        TavCommon::read_null_pointer();
        break;
    }
  } catch (...) {
    print_verbose("Test Crash Exec caught Error...\n");
    throw;
  }
}

namespace {

// The one line an operator needs when the log file cannot be made: the setting, the folder and why.
void report_log_folder_failure(const char* program, bool named_by_option, const char* folder) {
  const int open_error = errno;
  struct stat info {};
  std::string reason;
  if (::stat(folder, &info) != 0) {
    reason = errno == ENOENT ? "no such folder" : strerror(errno);
  } else if (!S_ISDIR(info.st_mode)) {
    reason = "not a folder";
  } else if (::access(folder, W_OK | X_OK) != 0) {
    reason = std::string("this user may not write there (") + strerror(errno) + ")";
  } else {
    reason = open_error != 0 ? strerror(open_error) : "the log file could not be made";
  }
  const char* name = TavCommon::program_name(program);
  fprintf(stderr, "%s: %s %s: no log file can be made there: %s\n", name,
          named_by_option ? "-team_bin" : "working folder", folder, reason.c_str());
  fflush(stderr);
}

}  // namespace

void tvrpc_interrupt(int signum) {
  (void)signum;
  tavrpc_log(Severity::info, kInterruptLabel, __LINE__, "%s", "Executing signal handler");
  if (!just_exit_requested()) {
    tvrpc_shutdown_nice(0, "");
  }
  TavCommon::exit_process(0);
}

int start_rpc_program(int argc, char** argv, const ProgramHooks& hooks) {
  if (!TavCommon::settings_usable(argv[0]) || !read_tavrpc_options(argc, argv, hooks.parse_program_option)) {
    return -1;
  }
  TavRpcSettings& settings = tavrpc_settings();
  // Set before any signal can be taken: a signal right after the handshake stops in order, logged.
  TavCommon::set_stop_trace(log_stop_step);
  if (!TavCommon::install_signal_thread(argv[0], settings.all_signal_handlers, tvrpc_interrupt)) {
    return -1;
  }
  // A client that goes away while its reply is written must cost only its own connection.
  signal(SIGPIPE, SIG_IGN);
  install_exception_filter();
  const char* locale = setlocale(LC_ALL, nullptr);
  if (locale != nullptr && strcmp(locale, "C") == 0) {
    setlocale(LC_ALL, "");
  }
  if (!hooks.initialize_program()) {
    return -1;
  }
  apply_disable_ireqs_setting();
  int threaded = hooks.threaded_mode();
  ks_rpc_control(KS_RPC_SET_THREADED, &threaded);
  if (threaded != 0 && settings.worker_threads > 0) {
    ks_rpc_control(KS_RPC_SET_WORKERS, &settings.worker_threads);
  }
  int max_record = MAX_CALL_RECORD_BYTES;
  ks_rpc_control(KS_RPC_SET_MAX_RECORD, &max_record);
  use_program(hooks);
  set_exception_locale_hook(hooks.exception_locale);
  // The user's other connections are the user's from their first call: they carry the login's credential.
  ks_svc_vc_set_user_check(carries_user_credential);

  TavCommon::ListenerPair& listeners = TavCommon::process_listeners();
  listeners.bind(settings.port);
  const bool serving = listeners.serve(TAVRPC_PROGRAM, TAVRPC_VERSION, tavrpc_callback);
  if (settings.logger_wanted) {
    const char* log_folder = settings.team_bin != nullptr ? settings.team_bin : ".";
    if (Log::LogAdaptor::initialize(argv[0], log_folder, "tavrpc", listeners.port()) == nullptr) {
      report_log_folder_failure(argv[0], settings.team_bin != nullptr, log_folder);
      return -1;
    }
    Kesh::TAVException::set_logging_enabled(true);
    set_logger_on();
    tavrpc_log(Severity::debug, kStartLabel, __LINE__, "%s", "Initialized YonLogManager");
  }
  if (!serving) {
    tavrpc_log(Severity::info, kStartLabel, __LINE__, "%s", "Exiting with -1, creating socket(s)");
    return -1;
  }
  // A threaded program's workers start before the handshake: a launcher is never told of a server that
  // cannot serve.
  if (!TavCommon::start_serving_threads(argv[0])) {
    return -1;
  }
  TavCommon::write_handshake(listeners.port());
  tavrpc_log(Severity::debug, kStartLabel, __LINE__, "%s", "Wrote Port number to stdout");

  if (settings.arm_level > 0) {
    register_arm(settings.arm_level, hooks);
  }
  tavrpc_log(Severity::debug, kStartLabel, __LINE__, "%s", "Just before calling svc_run");
  if (settings.test_crash > 0) {
    run_crash_test(settings.test_crash);
  }
  ks_svc_run();
  tavrpc_log(Severity::debug, kStartLabel, __LINE__, "%s", "Just after calling svc_run");
  return 0;
}

}  // namespace TavRpc

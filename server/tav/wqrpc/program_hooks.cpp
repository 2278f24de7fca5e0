#include "server/tav/wqrpc/program_hooks.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/ireq/ireq_channel.h"
#include "applets/webcm/wqweb/lib/request/wqw_client_wait.h"
#include "applets/webcm/wqweb/lib/request/wqw_temp_sweep.h"
#include "applets/webcm/wqweb/lib/request/wqw_trash_folder.h"
#include "applets/webcm/wqweb/lib/session/wqw_zr_creds_manager.h"

#include "server/tav/common/option_table.h"
#include "server/tav/tavrpc/caller_presence.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/ireq_handler.h"
#include "server/tav/tavrpc/tavrpc_log.h"
#include "server/tav/wqrpc/idle_sweep.h"
#include "server/tav/wqrpc/marlo_callback_manager.h"
#include "server/tav/wqrpc/procedure_glue.h"
#include "server/tav/wqrpc/procedure_table.h"
#include "server/tav/wqrpc/props/fetch_props_iter.h"
#include "server/tav/wqrpc/resource_encoder.h"
#include "server/tav/wqrpc/wq_ireq_handler.h"

#include <unistd.h>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/pellutil/log_adaptor.h"
#include "lib/tavrpcsvc/svc/svc_resume.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"
#include "platform/envsettings/env_setting.h"
#include "platform/vcstore/base/client_meters.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/ks_system.h"
#include "platform/vcstore/base/nt_sync.h"
#include "platform/vcstore/base/pfm.h"
#include "platform/vcstore/base/site_presence.h"
#include "platform/vcstore/base/vcs_clock.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/site/marlo_ad_session.h"
#include "platform/vcstore/vob/vob_ob.h"

namespace WqRpc {

namespace {

// The resource kind of every program resource.
constexpr int kProgramResourceKind = 3;
// The smallest -ireq_timeout, and the margin the resume time-out adds when the environment gives none.
constexpr int kIreqTimeoutMinimum = 10;
constexpr int kIreqTimeoutDefaultDelta = 15;
// The program's filter answer that leaves the exception to the platform.
constexpr int kContinueSearch = 0;
// The line number the identity lines carry.
constexpr int kIdentityLine = 900;

// COM needs no start on this platform: the first initialisation on a thread answers plain success, a later
// one that it was done already.
constexpr int kComOk = 0;
constexpr int kComAlreadyInitialised = 1;
thread_local bool t_com_started = false;

int com_initialize() {
  if (t_com_started) {
    return kComAlreadyInitialised;
  }
  t_com_started = true;
  return kComOk;
}

void com_uninitialize() { t_com_started = false; }

struct ProcessState {
  bool metering_started = false;
  client_meters_region_t region = nullptr;
  bool com_initialised = false;
  // Made once and kept for the life of the process: its construction installs the libraries' message
  // redirection and prompt handlers; nothing uses the object afterwards.
  WQW_WQase* facade = nullptr;
  IdleSweep idle_sweep;
};

ProcessState& state() {
  static ProcessState instance;
  return instance;
}

// Starts client metering on the first call of the option hook; a failed start ends the process with 1.
void start_metering(int argc, char** argv) {
  ProcessState& process = state();
  if (process.metering_started) {
    return;
  }
  process.metering_started = true;
  if (client_meters_start_program("wqrpc", argc, argv, 0) != 0) {
    pfm_exit(1);
  }
  process.region = client_meters_create_region("main");
  client_meters_enter_region(process.region);
}

// The most -ireq_timeout takes: a year.
constexpr envsettings::NumberRange kIreqTimeoutRange{kIreqTimeoutMinimum, 31536000};
// The margin the resume time-out adds to -ireq_timeout (seconds; as the interaction requests read it).
const envsettings::NumberSetting kIreqTimeoutDelta("IREQ_REQUEST_TIMEOUT_DELTA", {0, 86400},
                                                   kIreqTimeoutDefaultDelta);

// Reads the argument after the option whole into `value`, moving the index onto it; false (index unchanged)
// when there is none, false (index moved) after a refusal naming the option and its range when it is not a
// number of `range`.
bool read_option_value(int argc, char** argv, int* index, const char* option,
                       const envsettings::NumberRange& range, int32_t& value, bool any_int32 = false) {
  if (*index + 1 >= argc) {
    return false;
  }
  ++*index;
  const std::string invalid = std::string("Must specify a valid integer with ") + option + " option: %s";
  if (!TavCommon::read_option_number(option, argv[*index], invalid.c_str(), range, value, any_int32)) {
    TavCommon::print_to_stderr("\n");
    return false;
  }
  return true;
}

bool set_ireq_timeout(const char* value, int32_t seconds) {
  if (seconds < kIreqTimeoutRange.low || seconds > kIreqTimeoutRange.high) {
    if (seconds < kIreqTimeoutRange.low)
      TavCommon::print_to_stderr("Must specify a number equal to 10 or above");
    else
      TavCommon::print_to_stderr("Must specify a valid integer with -ireq_timeout option: %s", value);
    TavCommon::print_option_range("-ireq_timeout", kIreqTimeoutRange);
    TavCommon::print_to_stderr("\n");
    return false;
  }
  setenv("IREQ_REQUEST_TIMEOUT", std::to_string(seconds).c_str(), 1);
  if (getenv("IREQ_REQUEST_TIMEOUT_DELTA") == nullptr) {
    setenv("IREQ_REQUEST_TIMEOUT_DELTA", std::to_string(kIreqTimeoutDefaultDelta).c_str(), 1);
  }
  // Checked with every setting before the options are read.
  ks_svc_resume_set_timeout(seconds + static_cast<int>(kIreqTimeoutDelta.value()));
  return true;
}

// Runtime error messages go to standard error when the program is a console program, which here they do
// already; the question is asked inside the process-wide section as the libraries expect.
void set_error_mode() {
  nt_enter_critical_section();
  char path[1024];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) {
    path[length] = '\0';
    int is_gui = 0;
    (void)nt_is_gui_app(path, &is_gui);
  }
  nt_leave_critical_section();
}

// Site problems told before the logger started, written to the log before the first call.
std::vector<std::string>& unlogged_site_problems() {
  static std::vector<std::string>* lines = new std::vector<std::string>;
  return *lines;
}

// A wrong site setting: one line on standard error, for whoever started the server, and in the log.
void tell_site_problem(const std::string& problem) {
  const std::string line = "wqrpc: " + problem;
  fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
  if (TavRpc::logger_on()) {
    TavRpc::tavrpc_log(TavRpc::Severity::error, "wqrpc.open_site()", __LINE__, "%s", line.c_str());
  } else {
    unlogged_site_problems().push_back(line);
  }
}

}  // namespace

bool parse_program_option(int argc, char** argv, int* index) {
  if (argc <= 0 || argv == nullptr || *index >= argc) {
    return false;
  }
  start_metering(argc, argv);
  const char* option = argv[*index];
  int32_t value = 0;
  if (strcmp(option, "-nologin") == 0) {
    if (!read_option_value(argc, argv, index, option, TavCommon::kAnyInt32, value)) {
      return false;
    }
    program_settings().no_login = value == 1;
    return true;
  }
  if (strcmp(option, "-debug") == 0) {
    program_settings().debug = true;
    return true;
  }
  if (strcmp(option, "-ireq_timeout") == 0) {
    return read_option_value(argc, argv, index, option, kIreqTimeoutRange, value, true) &&
           set_ireq_timeout(argv[*index], value);
  }
  return false;
}

bool initialize_program() {
  // The site is made by vcstore_build; a server opens it and never makes one where a setting points wrong.
  vcstore::require_existing_site();
  vcstore::set_site_problem_reporter(tell_site_problem);
  static WqRpcResourceEncoder resource_encoder;
  TavRpc::register_resource_encoder(kProgramResourceKind, &resource_encoder);
  ks_system_init();
  ks_set_web_gui(1);
  ks_set_web_wqprompt(1);
  // What an earlier server that ended at once left in the temporary folder, its temporary views and the
  // contents it was writing into a repository.
  wqw_sweep_stale_temporary_folders();
  cmd_sweep_temporary_views();
  cmd_sweep_half_stored_contents();
  ProcessState& process = state();
  if (process.facade == nullptr) {
    process.facade = new WQW_WQase();
  }
  imsg_set_app_name("Wiqmar Duvirad");
  setlocale(LC_ALL, "");
  vob_ob_all_cache_action(0, 1, 1);
  set_error_mode();
  if (!process.com_initialised && com_initialize() == kComOk) {
    process.com_initialised = true;
    CMarlo_AdSession::Preload_AutoLogon_WithZRCredential();
  }
  // The integration library's callbacks (change-request logins, automatic state changes, its trace), kept
  // for the life of the process.
  static TavRpc::MarloCallbackManager* callbacks = new TavRpc::MarloCallbackManager();
  (void)callbacks;
  // A suspended call waits for its resume on the libraries' clock, which tests scale.
  ks_svc_resume_set_clock(vcstore_clock_seconds);
  // A question asked inside a post is answered by another post, which must be served while the first waits.
  ireq_set_wait_hook(WqIreqHandler::wait_for_answer);
  // ... and no question of a call served meanwhile waits inside that wait.
  ireq_set_question_gate(WqIreqHandler::question_gate);
  // A web operation's wait on its client's behalf ends when the client leaves.
  set_client_gone_hook(TavRpc::caller_gone);
  // Connections hold no more of a call than its arguments can use.
  ks_svc_vc_set_args_limit(largest_arguments);
  pfm_on_exit(on_process_exit);
  return true;
}

int threaded_mode() { return 0; }

void arm_application_name(Kesh::UString& name) { name = Kesh::UString("wqrpc", "UTF-8"); }

void before_dispatch() {
  if (!unlogged_site_problems().empty() && TavRpc::logger_on()) {
    for (const std::string& line : unlogged_site_problems()) {
      TavRpc::tavrpc_log(TavRpc::Severity::error, "wqrpc.open_site()", __LINE__, "%s", line.c_str());
    }
    unlogged_site_problems().clear();
  }
}

int exception_filter(unsigned code, void* record) {
  (void)code;
  (void)record;
  return kContinueSearch;
}

void log_process_identity(const char* label, const char* text) {
  const char* user = sysutl_usid_to_user(credutl_getusid(5, 0), 0, nullptr);
  TavRpc::log_line(Log::LogAdaptor::logger_tavrpc, TavRpc::Severity::info, "wqrpc", label, kIdentityLine,
                   "%s : Process identity = %s, pid = %d", text != nullptr ? text : "",
                   user != nullptr ? user : "unknown", static_cast<int>(getpid()));
}

void after_dispatch() {
  // The files a call moved out of views go now that its reply is sent, before the next call is read.
  WQW_TrashFolder::empty();
  if (state().idle_sweep.due(static_cast<long>(std::floor(vcstore_clock_seconds())))) {
    close_idle_handles();
  }
}

const char* exception_locale() { return ""; }

void on_process_exit() {
  WQW_TrashFolder::empty();
  ProcessState& process = state();
  client_meters_exit_region(process.region);
  client_meters_finish_program();
  if (process.com_initialised) {
    com_uninitialize();
    process.com_initialised = false;
  }
}

const TavRpc::ProgramHooks& wqrpc_hooks() {
  static const TavRpc::ProgramHooks hooks = {
      parse_program_option, initialize_program, threaded_mode,         procedure_table,      procedure_count,
      arm_application_name, before_dispatch,    exception_filter,      log_process_identity, after_dispatch,
      exception_locale,     raise_bad_cast,     make_fetch_props_iter, make_ireq_handler,
  };
  return hooks;
}

}  // namespace WqRpc

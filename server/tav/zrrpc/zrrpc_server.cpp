#include "server/tav/zrrpc/zrrpc_server.h"

#include "server/tav/common/handshake.h"
#include "server/tav/common/listener_pair.h"
#include "server/tav/common/process_end.h"
#include "server/tav/common/setting_check.h"
#include "server/tav/common/signal_thread.h"
#include "server/tav/zrrpc/arm_instrumentation.h"
#include "server/tav/zrrpc/calls/attachment_messages.h"
#include "server/tav/zrrpc/calls/session_call.h"
#include "server/tav/zrrpc/client_locale.h"
#include "server/tav/zrrpc/command_line.h"
#include "server/tav/zrrpc/crash_handler.h"
#include "server/tav/zrrpc/dispatcher.h"
#include "server/tav/zrrpc/exception_encoder.h"
#include "server/tav/zrrpc/procedure_table.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/process_tmp_folder.h"
#include "server/tav/zrrpc/resource_encoder.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/service_command.h"
#include "server/tav/zrrpc/service_mode.h"
#include "server/tav/zrrpc/sso_password_file.h"

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "lib/pellutil/tav_exception.h"
#include "lib/tavrpcsvc/svc/svc_run.h"
#include "platform/envsettings/env_setting.h"

namespace {

// The steps of the orderly stop as this server traces them.
void trace_stop(TavCommon::StopStep step) {
  using TavCommon::StopStep;
  static const char* const kTexts[] = {
      "Executing shutdown command, svc_exit...",
      "svc_exit  completed",
      "Closing ipv6 socket",
      "Closed ipv6 socket",
      "Closing ipv4 socket",
      "Closed ipv4 socket",
      "WSACleanup....",
      "Finished WSACleanup",
  };
  ZrRpc::server_trace(0, "%s", kTexts[static_cast<int>(step)]);
}

}  // namespace

namespace ZrRpc {

int multithreaded_mode() { return 1; }

namespace {

const envsettings::NumberSetting kUpfrontValidation("DUVIRAD_UPFRONT_REC_REF_VALIDATE", TavCommon::kAnyInt32,
                                                    0);

}  // namespace

void read_upfront_validation_setting() {
  const char* value = getenv("DUVIRAD_UPFRONT_REC_REF_VALIDATE");
  if (value == nullptr) {
    return;
  }
  server_trace(0, "DUVIRAD_UPFRONT_REC_REF_VALIDATE env is set to (%s)", value);
  // A bad value has ended the start already (settings_usable); one set later turns nothing on.
  bool enabled = false;
  try {
    enabled = kUpfrontValidation.value() == 1;
  } catch (const envsettings::SettingError&) {
    enabled = false;
  }
  server_settings().upfront_record_ref_validation = enabled;
  server_trace(0, "do_upfrount_record_ref_validation = %s", enabled ? "T" : "F");
}

bool setup_process() {
  apply_crash_handler_bits(win_crash_handler_bits());
  process_lock();
  // Settings for the object model; putenv keeps the texts themselves, so they live as long as the process.
  static char no_bold[] = "SORVIK_NO_BOLD=1";
  static char web_gui[] = "SORVIK_WEB_GUI=1";
  putenv(no_bold);
  putenv(web_gui);
  read_sso_password_file();
  return true;
}

}  // namespace ZrRpc

void tavrpc_interrupt(int signum) {
  ZrRpc::server_trace(0, "Executing signal handler 'tavrpc_interrupt': signum (%d)", signum);
  if (!ZrRpc::just_exit_requested()) {
    shutdown_nice();
  }
  ZrRpc::remove_process_tmp_folder();
  TavCommon::exit_process(0);
}

int start_rpc_program(int argc, char** argv) {
  using namespace ZrRpc;
  trace_arguments(argc, argv);
  ServerSettings& settings = server_settings();
  // The service mode runs this very function as the service's main.
  set_service_program(start_rpc_program);
  if (!TavCommon::settings_usable("zrrpc") || !read_options(argc, argv, settings, service_command)) {
    return -1;
  }
  // Before anything makes a temporary file: what an earlier server that ended at once left goes.
  enter_process_tmp_folder();
  read_upfront_validation_setting();
  if (!TavCommon::install_signal_thread("zrrpc", settings.signal_handlers, tavrpc_interrupt)) {
    remove_process_tmp_folder();
    return -1;
  }
  // A client that goes away while its reply is written must cost only its own connection.
  signal(SIGPIPE, SIG_IGN);
  const char* locale = setlocale(LC_ALL, nullptr);
  if (locale != nullptr && strcmp(locale, "C") == 0) {
    setlocale(LC_ALL, "");
  }
  if (!setup_process()) {
    remove_process_tmp_folder();
    return -1;
  }
  int threaded = multithreaded_mode();
  ks_rpc_control(KS_RPC_SET_THREADED, &threaded);
  if (threaded != 0 && settings.worker_count > 0) {
    ks_rpc_control(KS_RPC_SET_WORKERS, &settings.worker_count);
  }
  // Every connection accepted from now on is held to the largest legitimate call.
  int max_record = MAX_CALL_RECORD_BYTES;
  ks_rpc_control(KS_RPC_SET_MAX_RECORD, &max_record);
  use_procedure_table(procedure_table(), procedure_table_size());
  // A connection whose call names a login session is that user's from the call's first fragment on.
  ks_svc_vc_set_user_check(names_login_session);

  TavCommon::ListenerPair& listeners = TavCommon::process_listeners();
  listeners.bind(settings.port);
  TavCommon::set_stop_trace(trace_stop);
  if (!listeners.serve(ZRRPC_PROGRAM, ZRRPC_VERSION, dispatch)) {
    server_trace(0, "%s", "Exiting with -1, creating socket(s)");
    remove_process_tmp_folder();
    return -1;
  }
  // The workers start before the handshake: a launcher is never told of a server that cannot serve.
  if (!TavCommon::start_serving_threads("zrrpc")) {
    remove_process_tmp_folder();
    return -1;
  }
  TavCommon::write_handshake(listeners.port());
  server_trace(0, "Wrote Port (%d) number to stdout", listeners.port());

  if (settings.arm_level != 0) {
    register_arm(settings.arm_level);
  }
  init_client_locale_key();
  static ZrRpcResourceEncoder resource_encoder;
  register_resource_encoder(1, &resource_encoder);
  if (settings.test_crash > 0) {
    run_test_crash(settings.test_crash);
  }

  server_trace(0, "%s", "Just before calling svc_run");
  ks_svc_run();
  server_trace(0, "%s", "Just after calling svc_run");
  remove_process_tmp_folder();
  return 0;
}

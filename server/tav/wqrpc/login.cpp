#include "server/tav/wqrpc/login.h"

#include "lib/pellutil/log_adaptor.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/site/nt_logon.h"
#include "server/tav/tavrpc/caller_presence.h"
#include "server/tav/tavrpc/tavrpc_log.h"
#include "server/tav/wqrpc/login_args.h"
#include "server/tav/wqrpc/procedure_glue.h"
#include "server/tav/wqrpc/process_params.h"
#include "server/tav/wqrpc/program_settings.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <unistd.h>

#include <cctype>
#include <ctime>
#include <memory>
#include <string>

namespace WqRpc {

namespace {

// Whether a login with impersonation has succeeded in this process.
bool g_impersonating_login_done = false;

[[noreturn]] void refuse(const SUM_ImsgRedirector& redirector, const Kesh::UMessage& message,
                         const char* extra = nullptr) {
  raise_failure(REASON_LOGIN_FAILED, 0, message, &redirector, extra);
}

// Puts back the identity the process had before this login's impersonation.
void restore_identity() {
  if (g_impersonating_login_done && ProcessParams::has_instance()) {
    std::string ignored;
    ProcessParams::instance().impersonate(ignored);
  } else {
    nt_revert_to_self();
  }
}

}  // namespace

LoginResp::LoginResp(const LoginArgs& args) {
  SUM_ImsgRedirector redirector;
  std::unique_ptr<ProcessParams> params = ProcessParams::prepare(args, !program_settings().no_login);
  const Kesh::UMessage tmpdir_refused(wqrpc_catalogue, MSG_TMPDIR_NOT_WRITABLE,
                                      Kesh::UMessage::Arg(params->tmpdir.c_str()));
  if (!params->tmpdir_usable() || params->tmpdir_in_copy_area()) refuse(redirector, tmpdir_refused);
  if (params->view_storage_in_copy_area()) {
    const std::string why =
        "the view storage folder '" + params->view_storage_dir + "' lies inside a copy area";
    refuse(redirector, Kesh::UMessage(wqrpc_catalogue, MSG_LOGIN_FAILED, Kesh::UMessage::Arg(why.c_str())));
  }
  if (params->impersonate_wanted) {
    if (g_impersonating_login_done && !program_settings().debug) {
      refuse(redirector, Kesh::UMessage(wqrpc_catalogue, MSG_RELOGIN_DISALLOWED));
    }
    std::string failure;
    if (!params->impersonate(failure)) {
      refuse(redirector,
             Kesh::UMessage(wqrpc_catalogue, MSG_LOGIN_FAILED, Kesh::UMessage::Arg(failure.c_str())),
             failure.c_str());
    }
    if (!params->is_tmpdir_writeable_by_me()) {
      restore_identity();
      refuse(redirector, tmpdir_refused);
    }
  }
  ProcessParams& p = ProcessParams::newInstance(std::move(params));
  p.enable_tracing();
  p.enable_tmpdir();
  p.enable_registry_mapping();
  p.set_groups();
  p.set_primary_group();
  if (p.impersonate_wanted) {
    p.gpath_enabled = p.gpath_flag;
    p.upload_limit_enabled = p.upload_limit > 0;
    g_impersonating_login_done = true;
  }
}

bool login(TavCommon::XdrObject* arguments, TavCommon::XdrObject** result) {
  WqStatus status("WqRpc::login");
  LoginArgs* args = checked_args_cast<LoginArgs>(arguments, "LoginArgs");
  std::unique_ptr<LoginResp> reply(new LoginResp(*args));
  // A refused login has thrown. One that checked the password (not under -nologin, whose logins take any)
  // proved this connection's client the user: its connections are spared as the user's.
  if (ProcessParams::instance().impersonate_wanted) TavRpc::note_caller_logged_in();
  tavrpc_abstract_set_trace_filename();
  *result = reply.release();
  return true;
}

void tavrpc_abstract_set_trace_filename() {
  // The logged-on user, whom the login made the process's identity: the stand-in's identity of the process
  // stays its Unix user, which would name every user's trace after the account the server runs as.
  const std::string logged_on = ProcessParams::has_instance() ? ProcessParams::instance().user_name : "";
  const char* user =
      !logged_on.empty() ? logged_on.c_str() : sysutl_usid_to_user(credutl_getusid(5, 0), 0, nullptr);
  char when[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "_d%y%m%d_t%H%M%S", &local);
  // The name becomes a file name: a domain separator or any other character that could leave the folder or
  // hide the file turns into '_'.
  std::string user_part = user != nullptr ? user : "unknown";
  for (char& c : user_part) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
      c = '_';
    }
  }
  const std::string name =
      std::string("wqrpc_") + user_part + when + "_p" + std::to_string(static_cast<int>(getpid()));
  static const char kLabel[] = "tavrpc_abstract_set_trace_filename";
  Log::LoggerGroup* logger = Log::LogAdaptor::logger_wqrpc;
  Log::LogManager* manager = Log::LogAdaptor::get_log_manager();
  const std::string directory = manager != nullptr ? manager->directory() : std::string();
  TavRpc::log_line(logger, TavRpc::Severity::debug, "wqrpc", kLabel, __LINE__,
                   "Setting trace file name to %s", name.c_str());
  TavRpc::log_line(logger, TavRpc::Severity::debug, "wqrpc", kLabel, __LINE__, "Log file location is ");
  TavRpc::log_line(logger, TavRpc::Severity::debug, "wqrpc", kLabel, __LINE__, "%s", directory.c_str());
  // Without a logging manager (-no_yl_logger) there is no logger to move.
  if (logger != nullptr && !directory.empty()) {
    logger->set_trace_file(name.c_str(), ".log", directory.c_str());
  }
}

}  // namespace WqRpc

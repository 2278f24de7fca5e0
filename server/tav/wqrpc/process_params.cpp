/*
 * Carries the settings of a login from the request into the process. The request's texts are
 * converted into a set that nothing else sees yet, the checks run on that set, and newInstance
 * then moves it into a single static pointer and hands its texts to the web configuration. The
 * enable and set steps copy values from the set into the environment and the libraries, most of
 * them noting success in a flag, and do nothing when their setting is empty.
 */
#include "server/tav/wqrpc/process_params.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/request/wq_web_request_handler.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "lib/pellutil/log_adaptor.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/view/sum_view.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/tavrpc/tavrpc_log.h"
#include "server/tav/wqrpc/login_args.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/wq_status.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace WqRpc {

namespace {

constexpr const char* kSourceFile = "processparams";
constexpr size_t kBufferSize = 1024;

// Null until the first newInstance. As a function-local static it is also destroyed at normal
// process exit, which runs the destructor and wipes the password.
std::unique_ptr<ProcessParams>& current() {
  static std::unique_ptr<ProcessParams> params;
  return params;
}

// A null conversion becomes an empty string, so from here on a missing text and an empty one look
// the same.
std::string native(const Kesh::UString& text) {
  NativeString converted(text);
  return converted.get() != nullptr ? converted.get() : "";
}

// The pointer belongs to the string passed in and is good only while that string lives unchanged.
const char* or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

const char* shown(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0' ? value : "<not set>";
}

void debug_line(const char* label, const char* text) {
  TavRpc::log_line(Log::LogAdaptor::logger_wqrpc, TavRpc::Severity::debug, kSourceFile, label, 0, "%s", text);
}

// The web library's trace lines, as information lines of the program's logger.
void legacy_trace_fn(const char* line) {
  TavRpc::log_line(Log::LogAdaptor::logger_wqrpc, TavRpc::Severity::info, kSourceFile, "legacy_trace_fn", 0,
                   "%s", line != nullptr ? line : "");
}

bool ends_with_separator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Whether a folder (which need not exist yet) lies inside a copy area, its links followed as far as they
// exist; a folder whose place cannot be told counts as inside.
bool in_copy_area(const std::string& folder) {
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and appends the rest, so a folder
  // still to be created is judged by where its links lead. Only TBS_ST_NOT_FOUND counts as
  // outside; any other status, errors included, counts as inside.
  const std::string real = std::filesystem::weakly_canonical(folder, ec).string();
  if (ec) return true;
  return cmd_utl_get_view_info(real.c_str(), 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr) != TBS_ST_NOT_FOUND;
}

}  // namespace

// Touches only the new set, so an exception from any conversion just destroys it and leaves the
// process-wide one in place.
std::unique_ptr<ProcessParams> ProcessParams::prepare(const LoginArgs& args, bool impersonate_wanted) {
  std::unique_ptr<ProcessParams> params(new ProcessParams());
  params->impersonate_wanted = impersonate_wanted;
  split_login_name(native(args.login_name()), params->domain, params->user_name);
  try {
    params->password = native(args.password());
  } catch (const TavRpc::CharacterEncodingErrorException&) {
    // The refusal quotes the text it could not convert: never the password.
    throw TavRpc::CharacterEncodingErrorException(Kesh::UString("********", "UTF-8"));
  }
  params->primary_group = native(args.primary_group());
  params->user_region_mapfile = native(args.user_region_mapfile());
  params->groups = native(args.groups());
  params->trace_subsys = native(args.trace_subsys());
  params->trace_level = args.trace_level();
  params->view_storage_dir = native(args.view_storage_dir());
  params->gpath_flag = args.gpath_flag();
  params->upload_limit = args.upload_limit();
  params->tmpdir = native(args.tmpdir());
  params->unix_zr_home = native(args.unix_zr_home());
  params->vob_line_term = native(args.vob_line_term());
  params->keepalive_interval = args.keepalive_interval();
  params->reserved = native(args.reserved());
  params->download_compression_threshold = args.download_compression_threshold();
  return params;
}

// Needs a non-null set. The previous set is destroyed here, so references obtained earlier from
// instance() are no longer valid.
ProcessParams& ProcessParams::newInstance(std::unique_ptr<ProcessParams> params) {
  // The configuration borrows the texts of the new set: both are replaced together.
  current() = std::move(params);
  ProcessParams& p = *current();
  WQW_Config::newInstance(
      or_null(p.view_storage_dir), p.gpath_flag, or_null(p.unix_zr_home), or_null(p.primary_group),
      p.upload_limit, or_null(p.tmpdir), or_null(p.trace_subsys), p.trace_level,
      p.vob_line_term.empty() ? "unknown" : p.vob_line_term.c_str(), or_null(p.user_region_mapfile),
      p.keepalive_interval, p.download_compression_threshold);
  return p;
}

ProcessParams& ProcessParams::instance() {
  if (!current()) TavRpc::InternalErrorException::raise(L"newInstance must be called first");
  return *current();
}

bool ProcessParams::has_instance() { return current() != nullptr; }

void ProcessParams::split_login_name(const std::string& login_name, std::string& domain,
                                     std::string& user_name) {
  // "corp\ann" gives domain "corp" and user "ann"; "corp/a\b" splits at the backslash into
  // "corp/a" and "b". Only the first separator found counts, so "a\b\c" leaves "b\c" as the user.
  size_t at = login_name.find('\\');
  if (at == std::string::npos) at = login_name.find('/');
  if (at == std::string::npos) {
    domain.clear();
    user_name = login_name;
    return;
  }
  domain = login_name.substr(0, at);
  user_name = login_name.substr(at + 1);
}

ProcessParams::~ProcessParams() {
  // The password never outlives the set in readable form.
  volatile char* bytes = &password[0];
  // The writes go through a volatile pointer because a compiler could otherwise drop them as
  // useless just before the string is freed.
  for (size_t i = 0; i < password.size(); ++i) bytes[i] = 0;
}

bool ProcessParams::tmpdir_usable() const {
  if (tmpdir.empty()) return true;
  struct stat st;
  // stat follows links, so a link to a folder passes. A relative path is refused before the file
  // system is asked.
  return tmpdir[0] == '/' && ::stat(tmpdir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ProcessParams::is_tmpdir_writeable_by_me() const {
  WqStatus status("ProcessParams::is_tmpdir_writeable_by_me");
  if (tmpdir.empty()) return true;
  const char* separator = ends_with_separator(tmpdir) ? "" : "/";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint32_t random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random) return false;
    char probe[kBufferSize];
    // The remainder has at most nine digits and is padded to ten: 42 in "/tmp" gives
    // "/tmp/WQRPC_TMPFILE_0000000042". Name and separator take 25 characters, so a folder without
    // a trailing separator may have up to 998.
    const int length = std::snprintf(probe, sizeof probe, "%s%sWQRPC_TMPFILE_%010u", tmpdir.c_str(),
                                     separator, static_cast<unsigned>(random % 1000000000u));
    if (length < 0 || static_cast<size_t>(length) >= sizeof probe) return false;
    const int fd = ::open(probe, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe);
      return true;
    }
    // Only a name already taken is worth another try with a new number; other errors, such as a
    // denied permission, would come back each time.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool ProcessParams::tmpdir_in_copy_area() const { return !tmpdir.empty() && in_copy_area(tmpdir); }

bool ProcessParams::view_storage_in_copy_area() const {
  if (view_storage_dir.empty()) return false;
  // The user's folder is tested separately because it may be a link into a copy area, or be one
  // itself, while its parent is not.
  return in_copy_area(view_storage_dir) || in_copy_area(view_storage_dir + "/" + user_name);
}

bool ProcessParams::impersonate(std::string& failure) {
  // This set's own primary group stands for the configured one: the set may not be in force yet (a later
  // login with -debug is checked before it replaces the one in force).
  const char* refused =
      WQWebRequestHandler::impersonate(user_name.c_str(), password.c_str(), domain.c_str(),
                                       primary_group.c_str(), groups.c_str(), or_null(primary_group));
  // A null return means success; the failure text is written only on refusal.
  impersonated = refused == nullptr;
  if (!impersonated) failure = refused;
  return impersonated;
}

void ProcessParams::enable_tracing() {
  if (trace_subsys.empty() || trace_level == WQW_Trace::TRACE_LEVEL_0) return;
  WQW_Trace::set_trace(trace_subsys.c_str(), trace_level);
  WQW_Trace::setup_trace_file(user_name.c_str(), 0, static_cast<int>(getpid()));
  debug_line("ProcessParams:enable_tracing", "Setting legacy trace callback");
  WQW_Trace::set_trace_callback(legacy_trace_fn);
  tracing_enabled = true;
}

void ProcessParams::enable_tmpdir() {
  WqStatus status("ProcessParams::enable_tmpdir");
  if (tmpdir.empty()) return;
  for (const char* variable : {"TMP", "TMPDIR", "TEMP"}) setenv(variable, tmpdir.c_str(), 1);
  char line[3 * kBufferSize + 32];
  // The values are read back from the environment, so the line shows what is really set.
  std::snprintf(line, sizeof line, "TMP=%s TMPDIR=%s TEMP=%s", shown("TMP"), shown("TMPDIR"), shown("TEMP"));
  status.log_text(line);
  tmpdir_enabled = true;
}

void ProcessParams::enable_registry_mapping() {
  WqStatus status("ProcessParams::enable_registry_mapping");
  // sizeof counts the closing zero, which here makes up for the "=": 26 for this name. The longest
  // value set is thus 997 characters, as 26 + 997 = 1023.
  static const char kVariable[] = "WQWEB_USER_REGION_MAPFILE";
  if (user_region_mapfile.empty()) return;
  // The assignment must fit the 1024-byte buffer it has always been formatted into; a longer one is not set.
  if (sizeof kVariable + user_region_mapfile.size() > kBufferSize - 1) return;
  setenv(kVariable, user_region_mapfile.c_str(), 1);
  char line[2 * kBufferSize];
  std::snprintf(line, sizeof line, "Region mapping file EV %s = %s", kVariable, shown(kVariable));
  status.log_text(line);
  region_mapping_enabled = true;
}

void ProcessParams::set_groups() {
  if (groups.empty()) return;
  WQW_WQase::set_groups_ev(SUM_String(groups.c_str()));
  groups_enabled = true;
}

// An empty group leaves any inherited value of the variable as it is. setenv copies the text, so
// the environment does not depend on the set's lifetime.
void ProcessParams::set_primary_group() {
  if (primary_group.empty()) return;
  setenv("WIQMAR_PRIMARY_GROUP", primary_group.c_str(), 1);
}

}  // namespace WqRpc

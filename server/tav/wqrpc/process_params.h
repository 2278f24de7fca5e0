// ProcessParams: the process-wide login settings of the one user a wqrpc process serves.
//
// A login prepares a new set aside (its texts converted to the server code page, so a character the code
// page cannot hold refuses the login before anything changes), runs its checks, and only when it succeeds
// installs the set together with the web library's configuration (which borrows the set's texts) and applies
// the environment and trace steps. A refused login leaves the process as it was.
//
// The password stays in memory only, and is wiped when the set goes.
#ifndef WQRPC_PROCESS_PARAMS_H
#define WQRPC_PROCESS_PARAMS_H

#include <memory>
#include <string>

namespace WqRpc {

class LoginArgs;

class ProcessParams {
 public:
  // A new set from the request, not yet in force. Throws the character-encoding exception.
  static std::unique_ptr<ProcessParams> prepare(const LoginArgs& args, bool impersonate_wanted);
  // Makes `params` the process-wide set (the previous one goes) and replaces the web configuration.
  static ProcessParams& newInstance(std::unique_ptr<ProcessParams> params);
  // The process-wide set; before the first login the internal-error exception "newInstance must be called
  // first".
  static ProcessParams& instance();
  static bool has_instance();

  // A login name "domain\user" or "domain/user" (the first "\" wins over any "/"); the whole name is the
  // user when it holds neither.
  static void split_login_name(const std::string& login_name, std::string& domain, std::string& user_name);

  ~ProcessParams();
  ProcessParams(const ProcessParams&) = delete;
  ProcessParams& operator=(const ProcessParams&) = delete;

  // Checks that need no change to the process.
  // True when tmpdir is empty, or an existing absolute folder.
  bool tmpdir_usable() const;
  // True when tmpdir is empty, or a probe file can be made in it: created exclusively, owner-only, under a
  // kernel-random name, and removed at once. A folder path too long for the probe name fails.
  bool is_tmpdir_writeable_by_me() const;
  // True when the temporary folder lies inside a copy area, its metadata folder included, whoever's view it
  // is, once its links are followed: what the process makes there would change that copy area.
  bool tmpdir_in_copy_area() const;
  // The same for the view storage folder or the user's folder below it, where the web library makes the
  // user's copy areas.
  bool view_storage_in_copy_area() const;
  // Logs the user on and makes it the identity of the process, with this set's primary group (whether or not
  // the set is in force): true, or false with the failure text.
  bool impersonate(std::string& failure);

  // The steps a successful login applies, in order.
  void enable_tracing();
  void enable_tmpdir();
  void enable_registry_mapping();
  void set_groups();
  void set_primary_group();

  bool impersonate_wanted = true;
  bool impersonated = false;
  std::string user_name;
  std::string password;
  std::string primary_group;
  std::string domain;
  bool tracing_enabled = false;
  std::string trace_subsys;
  int trace_level = 0;
  std::string tmpdir;
  bool tmpdir_enabled = false;
  std::string user_region_mapfile;
  bool region_mapping_enabled = false;
  std::string groups;
  bool groups_enabled = false;
  std::string view_storage_dir;
  bool gpath_flag = false;
  int upload_limit = 0;
  int download_compression_threshold = 0;
  std::string unix_zr_home;
  std::string vob_line_term;
  int keepalive_interval = 0;
  std::string reserved;
  bool gpath_enabled = false;
  bool upload_limit_enabled = false;

 private:
  ProcessParams() = default;
};

}  // namespace WqRpc

#endif

// The request and reply of login (procedure 5).
//
// Request, in wire order after the ARM correlator: login name (optionally a domain and "\" or "/" before the
// user), password, primary group, user region mapping file, group list (the text form of WIQMAR_GROUPS),
// trace subsystems (texts), trace level (int), view storage folder (text), global-path flag (bool), upload
// limit (int), temporary folder, change-request home, repository line terminator, (texts), keep-alive
// interval (int), a reserved text, download compression threshold (int).
//
// Reply: after the leading FALSE, one empty handle (length 4 and four zero bytes). All the work of a login
// happens while the reply is constructed (login.h).
#ifndef WQRPC_LOGIN_ARGS_H
#define WQRPC_LOGIN_ARGS_H

#include "server/tav/common/arm_correlator_arg.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

// The longest text a login request may carry, in UTF-8 bytes. A longer one is refused (reason 47, message 3
// naming the field) before its bytes are read: no name, path or password comes near it, and a huge one would
// only cost time and memory.
constexpr unsigned MAX_LOGIN_TEXT_BYTES = 1024;

class LoginArgs : public TavCommon::ArmCorrelatorArg {
 public:
  // Decodes only; encoding is refused with the internal-error exception.
  bool_t xdr(XDR* xdrs) override;
  Kesh::UString arm_user() override { return login_name_; }

  const Kesh::UString& login_name() const { return login_name_; }
  const Kesh::UString& password() const { return password_; }
  const Kesh::UString& primary_group() const { return primary_group_; }
  const Kesh::UString& user_region_mapfile() const { return user_region_mapfile_; }
  const Kesh::UString& groups() const { return groups_; }
  const Kesh::UString& trace_subsys() const { return trace_subsys_; }
  int trace_level() const { return trace_level_; }
  const Kesh::UString& view_storage_dir() const { return view_storage_dir_; }
  bool gpath_flag() const { return gpath_flag_; }
  int upload_limit() const { return upload_limit_; }
  const Kesh::UString& tmpdir() const { return tmpdir_; }
  const Kesh::UString& unix_zr_home() const { return unix_zr_home_; }
  const Kesh::UString& vob_line_term() const { return vob_line_term_; }
  int keepalive_interval() const { return keepalive_interval_; }
  const Kesh::UString& reserved() const { return reserved_; }
  int download_compression_threshold() const { return download_compression_threshold_; }

 private:
  Kesh::UString login_name_;
  Kesh::UString password_;
  Kesh::UString primary_group_;
  Kesh::UString user_region_mapfile_;
  Kesh::UString groups_;
  Kesh::UString trace_subsys_;
  int trace_level_ = 0;
  Kesh::UString view_storage_dir_;
  bool gpath_flag_ = false;
  int upload_limit_ = 0;
  Kesh::UString tmpdir_;
  Kesh::UString unix_zr_home_;
  Kesh::UString vob_line_term_;
  int keepalive_interval_ = 0;
  Kesh::UString reserved_;
  int download_compression_threshold_ = 0;
};

class LoginResp : public TavCommon::XdrObject {
 public:
  // Runs the login sequence; a refusal throws and no reply exists.
  explicit LoginResp(const LoginArgs& args);
  // Encoding writes the empty handle; decoding is refused with the internal-error exception.
  bool_t xdr(XDR* xdrs) override;
};

}  // namespace WqRpc

#endif

// The library's configuration. The version-control server makes a new one at every login (newInstance, twelve
// values); everything else reads it through getInstance and never keeps the reference across a login. Texts
// are borrowed: the caller keeps each alive and unchanged until the next newInstance. Four settings are fixed
// in this system and ignore what the login passes.
//
// Before the first login getInstance answers a default object that is not valid (the request entry refuses
// requests while it is not) and traces an error line on every such call.
#ifndef WQWEB_WQW_CONFIG_H
#define WQWEB_WQW_CONFIG_H

#include <cstddef>

class WQW_Config {
 public:
  static const size_t k_config_dir_size = 1024;

  static WQW_Config& newInstance(const char* view_storage_dir, bool gpath_flag, const char* unix_zr_home,
                                 const char* primary_group, long upload_limit, const char* tmpdir,
                                 const char* trace_subsys, int trace_level, const char* vob_line_term,
                                 const char* user_region_mapfile, int keepalive_interval,
                                 int download_compression_threshold);
  static WQW_Config& getInstance();
  // The product configuration folder of "wqweb" into buf of k_config_dir_size bytes ("" when there is none).
  static void get_config_dir(char* buf);

  bool is_valid() const { return valid_; }
  const char* view_storage_dir() const { return view_storage_dir_; }
  bool gpath_flag() const { return gpath_flag_; }
  const char* unix_zr_home() const { return unix_zr_home_; }
  long upload_limit() const { return upload_limit_; }
  int download_compression_threshold() const { return download_compression_threshold_; }
  const char* primary_group() const { return primary_group_; }
  const char* tmpdir() const { return tmpdir_; }
  const char* trace_subsys() const { return trace_subsys_; }
  int trace_level() const { return trace_level_; }
  const char* vob_line_term() const { return vob_line_term_; }
  const char* user_region_mapfile() const { return user_region_mapfile_; }
  int keepalive_interval() const { return keepalive_interval_; }

  unsigned long session_timeout() const { return 0; }
  bool zrweb_autologin() const { return true; }
  const char* access_log() const { return nullptr; }
  bool optional_authentication() const { return false; }

 private:
  WQW_Config();
  ~WQW_Config() = default;
  WQW_Config(const WQW_Config&) = delete;
  WQW_Config& operator=(const WQW_Config&) = delete;
  friend struct WQW_ConfigDefault;

  bool valid_;
  const char* view_storage_dir_;
  bool gpath_flag_;
  const char* unix_zr_home_;
  const char* primary_group_;
  long upload_limit_;
  int download_compression_threshold_;
  const char* tmpdir_;
  const char* trace_subsys_;
  int trace_level_;
  const char* vob_line_term_;
  const char* user_region_mapfile_;
  int keepalive_interval_;
};

#endif  // WQWEB_WQW_CONFIG_H

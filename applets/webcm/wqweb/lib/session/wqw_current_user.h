// The process user and the folders derived from it. The identity is taken from the version-control libraries
// at the first the_instance() call and never refreshed; the folders are computed on first use.
#ifndef WQWEB_WQW_CURRENT_USER_H
#define WQWEB_WQW_CURRENT_USER_H

class WQW_CurrentUser {
 public:
  static WQW_CurrentUser& the_instance();

  const char* username() const { return username_; }
  const char* domain() const { return domain_; }  // "" when the name has no domain
  // <host data folder of "wqweb">/<user>[.<domain>]
  const char* user_data_dir();
  // <configured view storage folder>/<user>, or user_data_dir() when none is configured. A folder holding a
  // blank is used as it is.
  const char* view_storage_dir();
  // The configuration's gpath flag, stored and returned.
  bool gpath_flag();
  const char* session_id() const { return nullptr; }

  WQW_CurrentUser& operator=(const WQW_CurrentUser&) = default;

 private:
  WQW_CurrentUser();
  ~WQW_CurrentUser() = default;
  WQW_CurrentUser(const WQW_CurrentUser&) = delete;
  friend struct WQW_CurrentUserHolder;

  char username_[256];
  char domain_[256];
  char user_data_dir_[1024];
  char view_storage_dir_[1024];
  bool gpath_flag_;
  char session_id_[1024];
};

#endif  // WQWEB_WQW_CURRENT_USER_H

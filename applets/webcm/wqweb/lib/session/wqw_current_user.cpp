/*
 * Works out who the process runs as and which folders belong to that user. The constructor fills
 * in the names once, and the folder methods build their paths from them on demand and keep the
 * result in fixed buffers. An empty buffer means not yet known, so a failed attempt is made again
 * at the next call.
 */
#include "applets/webcm/wqweb/lib/session/wqw_current_user.h"

#include "applets/webcm/wqweb/lib/wqw_bounded_text.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "platform/vcstore/base/tbs_product.h"
#include "platform/vcstore/site/credutl.h"

namespace {

// The process's own identity, as opposed to a current one.
constexpr int k_process_identity = 6;

}  // namespace

// Owns the one object, destroyed at process exit.
struct WQW_CurrentUserHolder {
  // The constructor and destructor are private; this struct is a friend and can hold the object.
  WQW_CurrentUser user;
};

WQW_CurrentUser::WQW_CurrentUser() : gpath_flag_(false) {
  username_[0] = '\0';
  domain_[0] = '\0';
  const credutl_sid_t* usid = credutl_getusid(k_process_identity, 0);
  // If either lookup gives null, both names stay "".
  const char* fq_name = usid != nullptr ? sysutl_usid_to_user(usid, 0, nullptr) : nullptr;
  if (fq_name != nullptr) {
    credutl_crack_fq_name(fq_name, domain_, sizeof domain_, username_, sizeof username_);
  }
  user_data_dir_[0] = '\0';
  view_storage_dir_[0] = '\0';
  session_id_[0] = '\0';
}

WQW_CurrentUser& WQW_CurrentUser::the_instance() {
  static WQW_CurrentUserHolder holder;
  return holder.user;
}

const char* WQW_CurrentUser::user_data_dir() {
  if (user_data_dir_[0] != '\0') {
    return user_data_dir_;
  }
  // A local buffer, so that a failure leaves the member empty.
  char dir[sizeof user_data_dir_];
  if (ks_hostdata_dir("wqweb", nullptr, dir, sizeof dir) != 0) {
    return user_data_dir_;
  }
  // User "alice" in domain "TEST" gets the folder "alice.TEST".
  if (domain_[0] != '\0') {
    wqw_format_bounded(user_data_dir_, sizeof user_data_dir_, "%s/%s.%s", dir, username_, domain_);
  } else {
    wqw_format_bounded(user_data_dir_, sizeof user_data_dir_, "%s/%s", dir, username_);
  }
  return user_data_dir_;
}

const char* WQW_CurrentUser::view_storage_dir() {
  if (view_storage_dir_[0] != '\0') {
    return view_storage_dir_;
  }
  // A folder holding a blank is kept as it is: nothing on this platform needs it moved.
  const char* configured = WQW_Config::getInstance().view_storage_dir();
  if (configured != nullptr && configured[0] != '\0') {
    wqw_format_bounded(view_storage_dir_, sizeof view_storage_dir_, "%s/%s", configured, username_);
  } else {
    wqw_copy_bounded(view_storage_dir_, sizeof view_storage_dir_, user_data_dir());
  }
  return view_storage_dir_;
}

bool WQW_CurrentUser::gpath_flag() {
  // Read from the configuration at each call, unlike the folders.
  gpath_flag_ = WQW_Config::getInstance().gpath_flag();
  return gpath_flag_;
}

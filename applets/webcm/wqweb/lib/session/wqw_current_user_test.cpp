/*
 * Checks that the current-user singleton derives its names and folders from the process's
 * effective user, the host name and the configured view storage. Each case sets up a scratch home
 * and perhaps a configuration, then asks for the singleton and compares its values with ones
 * worked out here. The cases run as exit tests, so a child's exit status carries the verdict.
 */
#include "applets/webcm/wqweb/lib/session/wqw_current_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

std::string login_name() {
  const struct passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "";
}

// The stand-in qualifies a user by this host's name without its domain part.
std::string short_host_name() {
  // The zeroed buffer and the size less one keep the name terminated even when it is cut.
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  // For "web1.lan" this gives "web1"; without a dot, find() returns npos and the whole name is
  // kept.
  return std::string(name).substr(0, std::string(name).find('.'));
}

bool check(bool ok, const std::string& what, const std::string& got) {
  if (!ok) {
    std::cerr << what << ": " << got << "\n";
  }
  return ok;
}

// The folders are computed once per process, so each case runs in a fresh one.
int folders_with(const char* configured_view_storage) {
  wqweb_test::ScratchHome home;
  if (configured_view_storage != nullptr) {
    WQW_Config::newInstance(configured_view_storage, true, nullptr, nullptr, 0, nullptr, nullptr, 0, "LF",
                            nullptr, -1, 0);
  }
  // The home and the configuration must be in place before this call, because the folders are not
  // computed again.
  WQW_CurrentUser& user = WQW_CurrentUser::the_instance();
  const std::string expected_data = home.path() + "/hostdata/wqweb/" + login_name() + "." + short_host_name();
  bool ok = check(user.username() == login_name(), "user", user.username());
  // check() stands before "&& ok" so that a failed comparison does not stop later ones from being
  // reported.
  ok = check(user.domain() == short_host_name(), "domain", user.domain()) && ok;
  ok = check(user.user_data_dir() == expected_data, "user data folder", user.user_data_dir()) && ok;
  const std::string expected_views = configured_view_storage != nullptr
                                         ? std::string(configured_view_storage) + "/" + login_name()
                                         : expected_data;
  ok = check(user.view_storage_dir() == expected_views, "view storage folder", user.view_storage_dir()) && ok;
  ok = check(user.gpath_flag() == (configured_view_storage != nullptr), "gpath flag", "") && ok;
  ok = check(user.session_id() == nullptr, "session id", "") && ok;
  return ok ? 0 : 1;
}

TEST(WqwCurrentUser, FoldersDeriveFromTheProcessUser) {
  // In this style the child starts the test program anew instead of going on from a forked copy of
  // the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(folders_with(nullptr)), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(folders_with("/srv/views")), ::testing::ExitedWithCode(0), "");
  // A folder holding a blank is kept as it is.
  EXPECT_EXIT(std::exit(folders_with("/srv/my views")), ::testing::ExitedWithCode(0), "");
}

}  // namespace

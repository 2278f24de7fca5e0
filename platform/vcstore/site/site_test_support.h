// A small site for one test: realm "TEST", region "main" (the default), groups "dev" and "ops", users
// admin (administrator), alice and bob (group dev) and carol (inactive); each password is "pw-" + login.
#ifndef VCSTORE_SITE_TEST_SUPPORT_H
#define VCSTORE_SITE_TEST_SUPPORT_H

#include "platform/storecommon/password_hash.h"
#include "platform/vcstore/base/test_home.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace vcstore {

class SiteTest : public TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    close_site_connections();
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    set_site_setting("realm", "TEST");
    add_region("main", "");
    add_region("other", "");
    set_site_setting("default_region", "main");
    add_group("dev");
    add_group("ops");
    struct User {
      const char* login;
      const char* group;
      bool active;
      bool admin;
    } users[] = {{"admin", "ops", true, true},
                 {"alice", "dev", true, false},
                 {"bob", "dev", true, false},
                 {"carol", "dev", false, false}};
    for (const User& u : users)
      add_user(u.login, u.login, hash(std::string("pw-") + u.login), u.group, u.active, u.admin);
  }
  void TearDown() override {
    nt_revert_to_self();
    close_site_connections();
    TestHome::TearDown();
  }

  // One hash for every test user's password, so that each test hashes once per user at most.
  static std::string hash(const std::string& password) { return storecommon::hash_password(password); }

  // Makes a view with a copy area at `root` as the identity in force: the command's code.
  static int make_view(const char* tag, const std::string& root, bool web = true,
                       const char* stream = nullptr) {
    cmd_mkview_args_t view{};
    view.kind = CMD_MKVIEW_KIND;
    view.tag = tag;
    view.web_view = web ? 1 : 0;
    view.path = root.c_str();
    view.stream = stream;
    return stream ? sumcmd_mkview(&view) : cmd_mkview(&view);
  }

  // Makes an Oxa view of the stream with its copy area at `root`, its config spec set from the stream, and
  // loads the scope: 0 or the first failing command's code.
  static int make_loaded_oxa_view(const char* tag, const std::string& root, const char* stream,
                                  const char* scope) {
    if (int code = make_view(tag, root, true, stream)) return code;
    cmd_setcs_args_t cs{};
    cs.kind = CMD_SETCS_KIND;
    cs.tag = tag;
    cs.mode = 3;
    if (int code = cmd_setcs(&cs)) return code;
    ws_handle_t area = nullptr;
    if (int code = ws_get_handle(root.c_str(), 0, &area)) return code;
    const char* scopes[] = {scope};
    int code = ws_replace_scopes(area, scopes, 1, 1);
    ws_free_handle(area);
    if (code) return code;
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    load_copy_area(root);
    return 0;
  }

  // Acts as `login` for the rest of the test.
  static void act_as(const char* login) { set_process_identity(login); }

  // Runs `body` in a child process with connections of its own; its answer is the child's exit status.
  static int in_other_process(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
      close_site_connections();
      _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  }
};

}  // namespace vcstore

#endif  // VCSTORE_SITE_TEST_SUPPORT_H

// Test-side tools for the wqrpc calls that need a site: a copy of the sample site (users admin, alice and
// bob, passwords "sample-" + name) and the login request and error body as a client writes and reads them.
#ifndef WQRPC_WQRPC_SITE_TEST_SUPPORT_H
#define WQRPC_WQRPC_SITE_TEST_SUPPORT_H

#include "server/tav/wqrpc/wqrpc_test_support.h"

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace wqrpc_test {

constexpr uint32_t kLogin = 5;
constexpr uint32_t kPost = 6;

// A copy of the sample site in a folder of its own, removed with the object.
class SampleSite {
 public:
  SampleSite() {
    char pattern[] = "/tmp/wqrpc_site_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    home_ = pattern;
    // Links stay links: the copy areas hold symbolic links of their own.
    std::filesystem::copy(
        VCSTORE_SAMPLE_HOME, home_,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  }
  ~SampleSite() {
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
  }
  SampleSite(const SampleSite&) = delete;
  SampleSite& operator=(const SampleSite&) = delete;

  const std::string& home() const { return home_; }
  // The environment a server over this site starts with (the stand-in's clock scaled down).
  std::vector<std::string> environment(std::vector<std::string> extra = {}) const {
    extra.push_back("VCSTORE_HOME=" + home_);
    extra.push_back("VCSTORE_TIME_SCALE=0.01");
    return extra;
  }

 private:
  std::string home_;
};

// A site built once from a fixture text and copied into each test's own home. Every test case is a process
// of its own under ctest, so the built home is kept for the other processes of the same test program: under
// TAV_BUILD_DIR, in a folder named after the program's file stamp and the fixture text, made whole by a
// rename (whoever renames first wins; a program rebuilt leaves the older folders to be removed). Without
// TAV_BUILD_DIR the site is built in a folder of this process and removed with the object.
class BuiltSite {
 public:
  explicit BuiltSite(const std::string& fixture) {
    const std::string shared = shared_folder(fixture);
    if (!shared.empty() && std::filesystem::exists(shared + "/home/site.db")) {
      home_ = shared + "/home";
      return;
    }
    std::string parent = "/tmp";
    if (!shared.empty()) {
      std::error_code ignored;
      std::filesystem::create_directories(std::filesystem::path(shared).parent_path(), ignored);
      parent = std::filesystem::path(shared).parent_path().string();
    }
    std::string pattern = parent + "/wqrpc_built_site_XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return;
    folder_ = pattern;
    vcstore::build_site(vcstore::read_site_fixture_text(fixture), folder_ + "/home", false);
    vcstore::close_site_connections();
    home_ = folder_ + "/home";
    if (shared.empty()) return;
    remove_stale(shared);
    if (std::rename(folder_.c_str(), shared.c_str()) == 0 ||
        std::filesystem::exists(shared + "/home/site.db")) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
      folder_.clear();
      home_ = shared + "/home";
    }
  }
  ~BuiltSite() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  BuiltSite(const BuiltSite&) = delete;
  BuiltSite& operator=(const BuiltSite&) = delete;

  // Only read or copied: other processes share it.
  std::string home() const { return home_; }

 private:
  // "<build>/var/test-sites/<program>/<stamp>-<fixture hash>", or "" without TAV_BUILD_DIR.
  static std::string shared_folder(const std::string& fixture) {
    const char* build = getenv("TAV_BUILD_DIR");
    if (build == nullptr || *build == '\0') return std::string();
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string();
    struct stat status;
    if (stat(program.c_str(), &status) != 0) return std::string();
    // Modification time and size: a program rebuilt names new folders.
    const std::string stamp = std::to_string(status.st_mtim.tv_sec) + "." +
                              std::to_string(status.st_mtim.tv_nsec) + "." + std::to_string(status.st_size);
    return std::string(build) + "/var/test-sites/" + program.filename().string() + "/" + stamp + "-" +
           std::to_string(std::hash<std::string>()(fixture));
  }
  // Removes the finished folders of earlier builds of the program (another stamp).
  static void remove_stale(const std::string& shared) {
    const std::filesystem::path mine(shared);
    const std::string stamp = mine.filename().string().substr(0, mine.filename().string().find('-') + 1);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(mine.parent_path(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("wqrpc_built_site_", 0) == 0 || name.rfind(stamp, 0) == 0) continue;
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }

  std::string folder_;
  std::string home_;
};

// A test's own copy of a built site's home, in a fresh folder that has room for the test's other files too;
// the stand-in's home in this process while the object lives. The destructor closes what the test left open
// and removes the folder.
class SiteHomeCopy {
 public:
  explicit SiteHomeCopy(const std::string& from) {
    char pattern[] = "/tmp/wqrpc_test_home_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    std::filesystem::copy(
        from, home(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    vcstore::set_home(home());
  }
  ~SiteHomeCopy() {
    vob_ob_close_idle();
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  SiteHomeCopy(const SiteHomeCopy&) = delete;
  SiteHomeCopy& operator=(const SiteHomeCopy&) = delete;

  const std::string& folder() const { return folder_; }
  std::string home() const { return folder_ + "/home"; }

 private:
  std::string folder_;
};

// An object id as the wire carries it: four words, as they lie in memory.
inline std::string oid_words(const tbs_oid_t& oid) {
  uint32_t words[4];
  std::memcpy(words, &oid, 16);
  XdrWriter out;
  for (uint32_t w : words) out.u32(w);
  return out.bytes();
}

#ifdef ZRSTORE_SAMPLE_HOME
// A copy of the change-request sample's databases in `folder` (made when missing), for ZRSTORE_HOME.
inline void copy_zr_sample(const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (const auto& entry : std::filesystem::directory_iterator(ZRSTORE_SAMPLE_HOME)) {
    if (entry.path().extension() == ".zrdb") {
      std::filesystem::copy_file(entry.path(), folder + "/" + entry.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}
#endif

// The fields of a login request a test varies; the others go as empty texts and zeros.
struct LoginRequest {
  std::string login_name;
  std::string password;
  std::string tmpdir;
  std::string primary_group;
  int32_t download_compression_threshold = 0;  // KiB
  std::string line_terminator = "";            // as the server's own login configures it
  std::string view_storage = "";               // none: the web library keeps views in its own folder
};

inline std::string login_arguments(const LoginRequest& request) {
  XdrWriter out;
  out.u32(0)  // no ARM correlator
      .string(request.login_name)
      .string(request.password)
      .string(request.primary_group)
      .string("")  // region mapping file
      .string("")  // groups
      .string("")  // trace subsystems
      .i32(0)      // trace level
      .string(request.view_storage)
      .boolean(false)
      .i32(0)  // upload limit
      .string(request.tmpdir)
      .string("")  // change-request home
      .string(request.line_terminator)
      .i32(0)      // keep-alive
      .string("")  // reserved
      .i32(request.download_compression_threshold);
  return out.bytes();
}

// An error reply without resource or causes: TRUE, reason, message, -1, 0, 0.
struct ErrorReply {
  bool is_error = false;
  int32_t reason = 0;
  std::string message;
  bool well_formed = false;
};

inline ErrorReply read_error_reply(const std::string& results) {
  XdrReader in(results);
  ErrorReply reply;
  reply.is_error = in.u32() == 1;
  if (!reply.is_error) return reply;
  reply.reason = in.i32();
  reply.message = in.string();
  reply.well_formed = in.i32() == -1 && in.i32() == 0 && in.i32() == 0 && in.at_end() && !in.failed();
  return reply;
}

// Starts `server` with `args` and `environment`, connects `connection` to it and logs `login` on with the
// sample's password ("sample-" + login). Empty when all went well, else what failed, with the server's
// standard error.
inline std::string start_logged_on(ServerProcess& server, RpcConnection& connection, uint32_t& xid,
                                   const std::string& login, const std::vector<std::string>& args,
                                   const std::vector<std::string>& environment) {
  if (!server.start(args, environment)) return "the server did not start";
  if (!server.read_handshake()) return "no handshake: " + server.standard_error();
  if (!connection.connect_to("127.0.0.1", server.port())) return "no connection";
  RpcReply reply;
  if (!connection.call(++xid, kLogin, login_arguments({login, "sample-" + login, "", ""}), reply) ||
      reply.accept_stat != SUCCESS)
    return "the login call failed: " + server.standard_error();
  if (XdrReader(reply.results).u32() != 0) return "the login was refused";
  return std::string();
}

}  // namespace wqrpc_test

#endif

// A kill -9 loop through the real program: a client drives an operation, its server ends by SIGKILL at a
// moment of the operation, the server is started again as its launcher starts it over the same site, and
// the site is checked after each restart. Most moments are counted: the stand-in's test aid
// VCSTORE_KILL_AT=<entry point>@<n> ends the server just before the n-th change of a store (or block of a
// file copy) made once that entry point started (platform/vcstore/base/vcs_fail.h). A first round with n 0
// counts the changes the operation makes; each later round draws n among them from a seeded generator. Work
// between two changes (files written after a repository changed) is reached by the rounds killed at a random
// moment instead: a SIGKILL after a delay drawn, from the same generator, within the time the counting
// round's call took. The seed is printed, and taken from KILL_LOOP_SEED when that is set, so that a failing
// loop can be replayed (the counted moments exactly, the random ones as near as the machine's timing allows).
//
// The checks every loop shares are here: every database of the site passes SQLite's integrity check, every
// copy area agrees with the repositories (names, versions, checkouts) once opened, and nothing staged or
// temporary is left. A loop adds the checks of its own operation.
#ifndef WQRPC_KILL_LOOP_TEST_SUPPORT_H
#define WQRPC_KILL_LOOP_TEST_SUPPORT_H

#include "server/tav/wqrpc/wqrpc_post_wire.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace wqrpc_test {

// One server of a loop over the site, started as its launcher starts it, with a client logged in.
class KillLoopServer {
 public:
  KillLoopServer(const std::vector<std::string>& environment, const std::string& login) {
    failure_ = start_logged_on(server_, connection_, xid_, login, {}, environment);
  }
  ~KillLoopServer() {
    if (killer_.joinable()) killer_.join();
  }
  KillLoopServer(const KillLoopServer&) = delete;
  KillLoopServer& operator=(const KillLoopServer&) = delete;
  // Empty when the server started and the login went through; else what failed.
  const std::string& failure() const { return failure_; }

  // A post call; false when the server went away before its whole reply came.
  bool post(const Variables& variables, const std::vector<std::string>& body, std::string& response) {
    if (kill_delay_ && !killer_.joinable()) {
      const std::chrono::microseconds delay = *kill_delay_;
      const pid_t pid = server_.pid();
      killer_ = std::thread([delay, pid] {
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
      });
    }
    RpcReply reply;
    const auto started = std::chrono::steady_clock::now();
    const bool answered = connection_.call(++xid_, kPost, post_arguments(4096, variables, body), reply);
    call_us_ +=
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
            .count();
    if (!answered) return false;
    const PostResponse read = read_post_reply(reply, 4096);
    response = read.text;
    return reply.accept_stat == SUCCESS && read.ok;
  }
  // How long a call may go without its reply before the server counts as hung (wire_client.h).
  void set_reply_guard_ms(int timeout_ms) { connection_.set_reply_guard_ms(timeout_ms); }
  // A call of another procedure with its arguments: false when the server went away before the reply.
  bool call(uint32_t procedure, const std::string& arguments, RpcReply& reply) {
    return connection_.call(++xid_, procedure, arguments, reply);
  }
  // A web operation with its arguments, asked by GET.
  bool ask(const std::string& rpc, const std::string& rpcargs, std::string& response) {
    return post(get("rpc=" + url_encoded(rpc) + "&rpcargs=" + url_encoded(rpcargs)), {}, response);
  }
  // A web operation as a web client sends it: a multipart form of the request, its arguments and, when given,
  // the uploaded file.
  bool post_form(const std::string& rpc, const std::string& rpcargs, const std::string* upload,
                 std::string& response) {
    auto part = [](const std::string& name, const std::string& value) {
      return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    std::string body = part("rpc", rpc) + part("rpcargs", rpcargs);
    if (upload != nullptr)
      body +=
          "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"upload\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n" +
          *upload + "\r\n";
    body += "--B--\r\n";
    const Variables variables{{"REQUEST_METHOD", "POST"},
                              {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                              {"CONTENT_LENGTH", std::to_string(body.size())}};
    return post(variables, pieces(body, 4096), response);
  }
  // Waits for the server to end (it ends itself at the counted moment), or ends it by SIGKILL when it still
  // runs after `grace_ms`; the status it ended with (128 + the signal for one a signal ended).
  int end(int grace_ms) {
    if (killer_.joinable()) killer_.join();
    int status = server_.wire::Process::wait_exit(grace_ms);
    if (status != -1) return status;
    server_.signal(SIGKILL);
    return server_.wire::Process::wait_exit(20000);
  }
  std::string standard_error() const { return server_.standard_error(); }
  // Ends the server as its launcher does, by a shutdown request, and waits for its end: true when it ended.
  bool shut_down() {
    if (killer_.joinable()) killer_.join();
    return server_.shut_down();
  }
  // Ends the server by SIGKILL once `delay` has passed from the start of the next call (the server is not
  // reaped before then, so the signal reaches no other process).
  void kill_during_next_call(std::chrono::microseconds delay) { kill_delay_.reset(new auto(delay)); }
  // The time the calls so far took, from the request's sending to its whole answer.
  long long call_microseconds() const { return call_us_; }

 private:
  std::unique_ptr<std::chrono::microseconds> kill_delay_;
  std::thread killer_;
  long long call_us_ = 0;
  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
  std::string failure_;
};

struct KillLoopOptions {
  std::string entry_point;               // the stand-in entry point that starts the count
  int kills = 20;                        // rounds that end in a kill at a counted change
  std::string login = "admin";           // the client's login (password "sample-" + login)
  std::vector<std::string> environment;  // the servers' environment (the site's)
  // A loop may run in parts, each a test over a site of its own, so that no one test runs long: each part
  // draws its own moments from the one seed.
  int part = 0;
  int random_kills = 0;  // rounds after the counted ones that end in a kill at a random moment
};

// The races of several users' processes (two_users_*_test.cpp) are drawn from a seed: TWO_USERS_SEED (default
// 100) replays a run, TWO_USERS_ROUNDS (default 8) bounds its rounds.
inline uint64_t two_users_seed() {
  const char* given = std::getenv("TWO_USERS_SEED");
  return given != nullptr && *given != '\0' ? std::strtoull(given, nullptr, 10) : 100;
}
inline int two_users_rounds() {
  const char* given = std::getenv("TWO_USERS_ROUNDS");
  return given != nullptr && *given != '\0' ? std::atoi(given) : 8;
}

// The seed of the loops of this process: KILL_LOOP_SEED when set, else drawn once.
inline uint64_t kill_loop_seed() {
  static const uint64_t seed = [] {
    const char* given = std::getenv("KILL_LOOP_SEED");
    if (given != nullptr && *given != '\0') return static_cast<uint64_t>(std::strtoull(given, nullptr, 10));
    return (static_cast<uint64_t>(std::random_device()()) << 32) | std::random_device()();
  }();
  return seed;
}

// The changes a server started with VCSTORE_KILL_AT=<entry point>@0 counted, from its standard error.
inline int counted_kill_moments(const std::string& standard_error) {
  int count = 0;
  for (size_t at = standard_error.find("VCSTORE_KILL_AT "); at != std::string::npos;
       at = standard_error.find("VCSTORE_KILL_AT ", at + 1))
    count = std::max(count, std::atoi(standard_error.c_str() + at + 16));
  return count;
}

class KillLoop {
 public:
  // `operation` drives round `round` through the client: false when the server went away before it ended.
  // `check` runs after each start of a server but the first, before that server's own round, with the site
  // as the restarted server finds it; it reports through gtest.
  using Operation = std::function<bool(KillLoopServer& client, int round)>;
  using Check = std::function<void(KillLoopServer& client, int round)>;

  explicit KillLoop(KillLoopOptions options) : options_(std::move(options)) {}

  void run(const Operation& operation, const Check& check) {
    const uint64_t seed = kill_loop_seed() ^ std::hash<std::string>()(options_.entry_point) ^
                          (0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(options_.part + 1));
    const std::string loop = options_.entry_point + " part " + std::to_string(options_.part);
    std::cout << "kill loop " << loop << ": KILL_LOOP_SEED=" << kill_loop_seed() << " replays it"
              << std::endl;
    std::mt19937_64 draw(seed);
    // Round 0 counts the changes of an operation that nothing ends, and times it; every later round ends
    // in a kill.
    int changes = 0;
    long long took_us = 0;
    const int rounds = options_.kills + options_.random_kills;
    for (int round = 0; round <= rounds; ++round) {
      const bool at_random = round > options_.kills;
      const int moment =
          round == 0 || at_random ? 0 : 1 + static_cast<int>(draw() % static_cast<uint64_t>(changes));
      const long long delay_us =
          at_random ? static_cast<long long>(draw() % static_cast<uint64_t>(took_us + 1)) : 0;
      SCOPED_TRACE(
          "KILL_LOOP_SEED=" + std::to_string(kill_loop_seed()) + ", " + loop + " round " +
          std::to_string(round) +
          (at_random
               ? ", killed " + std::to_string(delay_us) + " us into the call of " + std::to_string(took_us)
               : ", killed before change " + std::to_string(moment) + " of " + std::to_string(changes)));
      std::vector<std::string> environment = options_.environment;
      if (!at_random)
        environment.push_back("VCSTORE_KILL_AT=" + options_.entry_point + "@" + std::to_string(moment));
      KillLoopServer client(environment, options_.login);
      ASSERT_EQ(client.failure(), "");
      if (round > 0) {
        check(client, round);
        if (::testing::Test::HasFatalFailure()) return;
      }
      if (at_random) client.kill_during_next_call(std::chrono::microseconds(delay_us));
      const bool ended = operation(client, round);
      if (round == 0) {
        ASSERT_TRUE(ended) << "the counting round must end: " << client.standard_error();
        took_us = client.call_microseconds();
        changes = counted_kill_moments(client.standard_error());
        ASSERT_GT(changes, 0) << "the operation made no change after " << options_.entry_point;
        client.end(0);
      } else {
        // The server ends itself at the moment, or our SIGKILL ends it: a round whose moment its operation
        // never reached ends by our own SIGKILL after it.
        EXPECT_EQ(client.end(ended && !at_random ? 0 : 20000), 128 + SIGKILL) << client.standard_error();
      }
    }
    KillLoopServer last(options_.environment, options_.login);
    ASSERT_EQ(last.failure(), "");
    check(last, rounds + 1);
  }

 private:
  KillLoopOptions options_;
};

// Runs the bodies at one moment, each but the first on a thread of its own (the users' requests of a race).
inline void together(const std::vector<std::function<void()>>& bodies) {
  std::atomic<size_t> ready{0};
  auto run = [&](const std::function<void()>& body) {
    ++ready;
    while (ready.load() < bodies.size()) std::this_thread::yield();
    body();
  };
  std::vector<std::thread> others;
  for (size_t i = 1; i < bodies.size(); ++i) others.emplace_back([&, i] { run(bodies[i]); });
  if (!bodies.empty()) run(bodies[0]);
  for (std::thread& other : others) other.join();
}
inline void together(const std::function<void()>& first, const std::function<void()>& second) {
  together(std::vector<std::function<void()>>{first, second});
}

// The head of a site fixture of the two-users races: its region, its group, an administrator and the two
// users alice and bob; the repositories follow.
inline std::string two_users_site_head() {
  return R"(<site realm="TWO" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="admin" full-name="Admin" password="sample-admin" group="dev" administrator="true"/>
  <user login="alice" full-name="Alice" password="sample-alice" group="dev"/>
  <user login="bob" full-name="Bob" password="sample-bob" group="dev"/>
)";
}

// ---- The checks every loop shares

// Runs `body` with the stand-in over the site home as `login`, its connections closed afterwards. The
// server may run meanwhile: the stand-in keeps its data across processes.
inline void on_site_home(const std::string& home, const std::function<void()>& body,
                         const char* login = "admin") {
  setenv("VCSTORE_HOME", home.c_str(), 1);
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::set_process_identity(login);
    body();
  }
  vob_ob_close_idle();
  vcstore::close_site_connections();
  vcstore::clear_process_identity();
  unsetenv("VCSTORE_HOME");
}

// The repository of that tag ("\\sample"), its model ready. Inside on_site_home.
inline vcstore::VobRecord site_vob(const char* tag) {
  vcstore::VobRecord vob;
  EXPECT_TRUE(vcstore::find_vob_by_tag(tag, vob)) << tag;
  if (!vob.storage.empty()) vcstore::ensure_model(vob);
  return vob;
}

// The uuid of the view of that tag. Inside on_site_home.
inline std::string site_view_uuid(const char* tag) {
  vcstore::ViewRecord view;
  EXPECT_TRUE(vcstore::find_view_by_tag(tag, view)) << tag;
  return view.uuid;
}

// The files below `folder` whose names end so (links are not followed).
inline std::vector<std::string> files_named(const std::string& folder,
                                            const std::vector<std::string>& endings) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (const std::string& ending : endings)
      if (name.size() >= ending.size() &&
          name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
        out.push_back(it->path().string());
  }
  return out;
}

// The rows of a table of the database; 0 for a table it does not have.
inline long long table_rows(sqlite3* db, const std::string& table) {
  storecommon::SqliteStmt known(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  known.bind_utf8(1, table);
  if (!known.step()) return 0;
  storecommon::SqliteStmt q(db, ("SELECT count(*) FROM " + table).c_str());
  return q.step() ? q.int64(0) : 0;
}

// SQLite's integrity check of every database below the folders (the site, repositories, copy areas and
// change-request databases): one line for each that does not answer "ok".
inline std::vector<std::string> database_problems(const std::vector<std::string>& folders) {
  std::vector<std::string> problems;
  for (const std::string& folder : folders) {
    for (const std::string& path : files_named(folder, {".db", ".zrdb"})) {
      try {
        auto db = storecommon::SqliteDb::open(path, false);
        storecommon::SqliteStmt q(db->handle(), "PRAGMA integrity_check");
        std::string answer;
        while (q.step()) answer += q.utf8(0);
        if (answer != "ok") problems.push_back(path + ": " + answer);
      } catch (const storecommon::StoreError& e) {
        problems.push_back(path + ": " + e.what());
      }
    }
  }
  return problems;
}

// Every copy area of the site, opened as a client's next request opens it (which settles what a process
// that ended left), agrees with the repositories: each loaded element and version is one the repository
// has, the version one of that element; in the copy areas of `views` (those the operation changed: the
// others may lag behind the repository's names until their next update) each loaded name is also the
// repository's name of that element; each checkout names a view that exists, whose copy area has the
// element loaded; no note of an operation is left. Call inside on_site_home.
inline std::vector<std::string> copy_area_problems(const std::vector<std::string>& views_changed) {
  using namespace vcstore;
  std::vector<std::string> problems;
  struct View {
    std::string uuid, tag, root;
  };
  std::vector<View> views;
  {
    SqliteStmt q(site_db().handle(), "SELECT uuid, tag, storage, kind_words FROM view ORDER BY tag");
    while (q.step())
      if (q.utf8(3).find("snapshot") != std::string::npos)
        views.push_back({q.utf8(0), q.utf8(1), absolute_path(q.utf8(2))});
  }
  std::vector<std::pair<std::string, std::string>> loaded_elements;  // view uuid, element oid
  for (const View& view : views) {
    ws_handle_t area = nullptr;
    if (ws_get_handle(view.root.c_str(), 0, &area) != 0) {
      problems.push_back(view.tag + ": its copy area does not open at " + view.root);
      continue;
    }
    std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> held(area, ws_free_handle);
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    storecommon::SqliteDb& db = ws_area_db(area);
    for (const char* table : {"pending_rename", "pending_make", "pending_write", "pending_name"})
      if (table_rows(db.handle(), table) != 0) problems.push_back(view.tag + ": notes left in " + table);
    SqliteStmt q(db.handle(), "SELECT path, element_oid, version_oid FROM loaded ORDER BY path");
    while (q.step()) {
      const std::string path = q.utf8(0), element_oid = q.utf8(1), version_oid = q.utf8(2);
      loaded_elements.push_back({view.uuid, element_oid});
      VobRecord vob;
      long long element = 0;
      const bool named = resolve_area_path(path, vob, element);
      if (std::find(views_changed.begin(), views_changed.end(), view.tag) != views_changed.end()) {
        if (!named) {
          problems.push_back(view.tag + ": " + path + " is recorded but the repository has no such name");
          continue;
        }
        if (object_row(vob, element).oid != element_oid) {
          problems.push_back(view.tag + ": " + path +
                             " is recorded as another element than the repository's");
          continue;
        }
      } else {
        element = vob.storage.empty() ? 0 : dbid_of_oid(vob, element_oid);
        if (!element) {
          problems.push_back(view.tag + ": " + path + " is recorded as an element the repository lacks");
          continue;
        }
      }
      if (version_oid.empty()) continue;
      VersionRow v;
      const long long version = dbid_of_oid(vob, version_oid);
      if (!version || !find_version_row(vob, version, v) || v.element != element)
        problems.push_back(view.tag + ": " + path + " is recorded at a version its element does not have");
    }
  }
  SqliteStmt vobs(site_db().handle(), "SELECT tag FROM vob ORDER BY tag");
  while (vobs.step()) {
    VobRecord vob;
    if (!find_vob_by_tag(vobs.utf8(0), vob)) continue;
    ensure_model(vob);
    SqliteStmt q(vob_meta_db(vob.storage).handle(), "SELECT element, view_uuid FROM checkout");
    while (q.step()) {
      const std::string element_oid = object_row(vob, q.int64(0)).oid, view_uuid = q.utf8(1);
      ViewRecord view;
      if (!find_view_by_uuid(view_uuid, view)) {
        problems.push_back(vob.tag + ": an element is checked out in a view that does not exist");
      } else if (std::find(loaded_elements.begin(), loaded_elements.end(),
                           std::make_pair(view_uuid, element_oid)) == loaded_elements.end() &&
                 view.kind_words.find("snapshot") != std::string::npos) {
        problems.push_back(view.tag + ": " + element_path(vob, q.int64(0)) +
                           " is checked out but not loaded in its copy area");
      }
    }
  }
  return problems;
}

// What a server leaves only while it runs, left by one that no longer does: its temporary folders (the
// request uploads, the trash, the interaction channel) and a request's temporary files in `tmp`, staged
// files of a check-in or of a copy area's file in the home's copy areas, contents half stored in a
// repository, notes of temporary views. Call inside on_site_home, with no call running in the server.
inline std::vector<std::string> leftover_problems(const std::string& home, const std::string& tmp) {
  std::vector<std::string> problems;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("WQW_", 0) == 0)
      problems.push_back("a request's file left in the temporary folder: " + name);
    for (const char* prefix : {"wqweb_upload_", "wqweb_trash_", "wqrc_ireq_"}) {
      const size_t n = std::strlen(prefix);
      if (name.compare(0, n, prefix) != 0) continue;
      const long pid = std::strtol(name.c_str() + n, nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        problems.push_back("left in the temporary folder: " + name);
    }
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home, ec)) {
    const std::string name = entry.path().filename().string();
    // Staged files lie in their process's staging folder of the metadata folder (in the metadata folder
    // itself before staging folders); a staging folder goes with the process's last staged file.
    const std::filesystem::path folder = entry.path().parent_path();
    const bool in_area = folder.filename() == vcstore::kAreaFolder ||
                         (folder.filename().string().rfind("staging_", 0) == 0 &&
                          folder.parent_path().filename() == vcstore::kAreaFolder);
    const bool staged_in_area = (name.rfind("staged_", 0) == 0 || name.rfind("staging_", 0) == 0) && in_area;
    if (name.rfind(".wqw_bundle_", 0) == 0 || name.rfind(".incoming-", 0) == 0 || staged_in_area)
      problems.push_back("staged and left: " + entry.path().string());
  }
  if (table_rows(vcstore::site_db().handle(), "temporary_view") != 0)
    problems.push_back("temporary views noted after the sweep");
  return problems;
}

}  // namespace wqrpc_test

#endif  // WQRPC_KILL_LOOP_TEST_SUPPORT_H

// Two users at once: alice and bob, each with a wqrpc process of their own over one site, check out lists
// of 2,000 files each (1,000 in each of two repositories, \ba and \bb; alice's files and bob's are disjoint)
// as a web client sends them, alice's list \ba first and bob's \bb first. Each round times alice's checkout
// alone, bob's alone and both sent at one moment (the time until both are answered), each list given back
// by an uncheckout, untimed, before the next measure; the sides take turns in their order round by round.
// Printed: each side's time as a median with its spread, round by round the together time over the sum of
// the two alone times (the goal: at most 1.1, as two users sharing the machine's work would take), the load
// average before and after, and, over all rounds of both users together, the files whose checkout failed
// and the requests that took a lock time-out's length (5 s) or more beyond their time alone: a wait on the
// other user that ended in a time-out. Options: --rounds=N (5), --items=N (2000 per user, a multiple of
// 200).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/view/ws_lookup.h"
#include "server/tav/wqrpc/wqrpc_post_wire.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_files_per_folder = 100;
constexpr int32_t k_chunk = 1 << 20;
// SQLite's busy time-out of the stand-in's databases.
constexpr double k_lock_timeout_seconds = 5.0;
const char* const k_users[] = {"alice", "bob"};
const char* const k_repositories[] = {"ba", "bb"};

bool fail(const std::string& step) {
  std::fprintf(stderr, "wqrpc_two_users_checkout_bench: %s failed\n", step.c_str());
  return false;
}

// One user's view, its wqrpc and one connection to it.
class User {
 public:
  User(std::string login, std::string home) : login_(std::move(login)), home_(std::move(home)) {}
  ~User() {
    if (server_) server_->shut_down();
  }

  // The view's record names every file it loads as the client's, the client's versions are read, the
  // server starts and the user logs on.
  bool set_up(int items);
  // Checks the list out: its seconds, -1 when the request failed as a whole. Files not checked out after it
  // are counted in failed().
  double checkout();
  bool uncheckout();
  int failed() const { return failed_; }

 private:
  bool post(const char* rpc, const std::string& rpcargs, std::string& response);
  int checked_out_count() const;

  std::string login_, home_, area_, uuid_;
  std::vector<std::string> scopes_, versions_;
  std::unique_ptr<wqrpc_test::ServerProcess> server_;
  wire::RpcConnection connection_;
  uint32_t xid_ = 0;
  int failed_ = 0;
};

std::string file_name(int i) {
  return "d" + std::to_string(i / k_files_per_folder) + "/f" + std::to_string(i % k_files_per_folder) +
         ".txt";
}

// Two repositories, each with a folder of each user's files, and a web view of each user loading both.
bool build_site(const std::string& home, int items) {
  const std::string fixture = home + "/fixture";
  fs::create_directories(fixture);
  std::string xml =
      "<site realm=\"TWO\" default-region=\"bench\">\n<region name=\"bench\"/>\n<group name=\"dev\"/>\n"
      "<user login=\"admin\" full-name=\"Admin\" password=\"bench-admin\" group=\"dev\" "
      "administrator=\"true\"/>\n";
  for (const char* user : k_users)
    xml += "<user login=\"" + std::string(user) + "\" full-name=\"" + user + "\" password=\"bench-" + user +
           "\" group=\"dev\"/>\n";
  for (const char* repository : k_repositories) {
    xml += "<vob tag=\"\\" + std::string(repository) +
           "\" kind=\"plain\" owner=\"admin\" group=\"dev\" mode=\"0775\" public=\"true\">\n";
    for (const char* user : k_users) {
      xml += "<element path=\"" + std::string(user) + "\" kind=\"directory\"/>\n";
      for (int d = 0; d < items / 2 / k_files_per_folder; ++d)
        xml +=
            "<element path=\"" + std::string(user) + "/d" + std::to_string(d) + "\" kind=\"directory\"/>\n";
      for (int i = 0; i < items / 2; ++i)
        xml += "<element path=\"" + std::string(user) + "/" + file_name(i) +
               "\" kind=\"file\"><version><contents>line one of " + std::to_string(i) +
               "\nline two of the file\n</contents></version></element>\n";
    }
    xml += "</vob>\n";
  }
  for (const char* user : k_users)
    xml += "<view tag=\"" + std::string(user) + "_view\" owner=\"" + user +
           "\" kind=\"web\">\n<config-spec>select * checkedout\nselect * latest /trunk\nload ba\nload bb\n"
           "</config-spec>\n<load scope=\"ba\"/>\n<load scope=\"bb\"/>\n</view>\n";
  xml += "</site>\n";
  std::ofstream(fixture + "/site.xml") << xml;
  const std::string command = wire::program_path("vcstore_build") + " --home '" + home + "/home' '" +
                              fixture + "/site.xml' > /dev/null";
  if (std::system(command.c_str()) != 0) return false;
  fs::remove_all(fixture);
  return true;
}

bool User::set_up(int items) {
  area_ = home_ + "/home/views/" + login_ + "_view";
  // alice's list takes \ba first, bob's \bb first.
  const bool first_ba = login_ == "alice";
  for (int pass = 0; pass < 2; ++pass) {
    const char* repository = (pass == 0) == first_ba ? "ba" : "bb";
    for (int i = 0; i < items / 2; ++i)
      scopes_.push_back(std::string(repository) + "/" + login_ + "/" + file_name(i));
  }
  try {
    std::unique_ptr<storecommon::SqliteDb> db =
        storecommon::SqliteDb::open(area_ + "/" + vcstore::kAreaFolder + "/area.db", false);
    db->exec_script(
        "INSERT OR REPLACE INTO synced (path, kind, element_oid, version_oid) "
        "SELECT path, kind, element_oid, version_oid FROM loaded;");
  } catch (const storecommon::StoreError&) {
    return fail("recording the client's files");
  }
  vcstore::set_home(home_ + "/home");
  vcstore::set_process_identity(login_.c_str());
  {
    SUM_View view;
    SUM_Uuid uuid;
    SUM_String text;
    if (SUM_View::construct_from_tag((login_ + "_view").c_str(), view) != 0 || view.uuid(uuid) != 0 ||
        uuid.string(text) != 0)
      return fail("reading the view's uuid");
    uuid_ = text.string();
  }
  ws_handle_t area = nullptr;
  if (ws_get_handle(area_.c_str(), 0, &area) != 0) return fail("opening the copy area");
  for (const std::string& scope : scopes_) {
    ws_lookup_info_t info{};
    char text[TBS_UUID_STR_SIZE];
    if (ws_lookup_pn(area, scope.c_str(), 0, 0, &info) != 0) {
      ws_free_handle(area);
      return fail("reading the version of " + scope);
    }
    versions_.push_back(tbs_oid_to_str(&info.oid, text));
  }
  ws_free_handle(area);
  vcstore::close_site_connections();
  const std::string tmp = home_ + "/tmp_" + login_;
  fs::create_directories(tmp);
  server_.reset(new wqrpc_test::ServerProcess());
  if (!server_->start({}, {"VCSTORE_HOME=" + home_ + "/home", "TMPDIR=" + tmp}) ||
      !server_->read_handshake()) {
    std::fprintf(stderr, "%s", server_->standard_error().c_str());
    return fail("starting wqrpc");
  }
  if (!connection_.connect_to("127.0.0.1", server_->port())) return fail("connecting");
  connection_.set_reply_guard_ms(30 * 60 * 1000);
  wire::RpcReply reply;
  if (!connection_.call(++xid_, wqrpc_test::kLogin,
                        wqrpc_test::login_arguments({login_, "bench-" + login_, "", ""}), reply) ||
      wire::XdrReader(reply.results).u32() != 0)
    return fail("logging " + login_ + " on");
  return true;
}

// One post of `rpc`; false when it got no answer. The response's text is kept.
bool User::post(const char* rpc, const std::string& rpcargs, std::string& response) {
  const std::string b = "benchBoundary2u";
  const std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\n" + rpc +
                           "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"rpcargs\"\r\n\r\n" +
                           rpcargs + "\r\n--" + b + "--\r\n";
  const wqrpc_test::Variables variables = {{"REQUEST_METHOD", "POST"},
                                           {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
                                           {"CONTENT_LENGTH", std::to_string(body.size())}};
  wire::RpcReply reply;
  if (!connection_.call(++xid_, wqrpc_test::kPost,
                        wqrpc_test::post_arguments(k_chunk, variables, wqrpc_test::pieces(body, k_chunk)),
                        reply) ||
      reply.accept_stat != wire::SUCCESS)
    return false;
  const wqrpc_test::PostResponse read = wqrpc_test::read_post_reply(reply, k_chunk);
  response = read.text;
  return read.ok;
}

// The files of the list the view holds checked out, read from the repositories' records.
int User::checked_out_count() const {
  int count = 0;
  for (const char* repository : k_repositories) {
    try {
      std::unique_ptr<storecommon::SqliteDb> db =
          storecommon::SqliteDb::open(home_ + "/home/vobs/" + repository + "/meta.db", false);
      storecommon::SqliteStmt q(db->handle(), "SELECT count(*) FROM checkout WHERE view_uuid = ?1");
      q.bind_utf8(1, uuid_);
      if (q.step()) count += static_cast<int>(q.int64(0));
    } catch (const storecommon::StoreError&) {
      return -1;
    }
  }
  return count;
}

double User::checkout() {
  std::string args = "ViewUuid=" + uuid_ +
                     "\nNonlatestOption=0\nUseHijack=0\nUnreserved=0\nFallbackToUnreserved=0\nNotMasterOk=0\n"
                     "CheckReplicationOnServer=0\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
                     std::to_string(scopes_.size()) + "\n";
  for (size_t i = 0; i < scopes_.size(); ++i)
    args += "BeginItem=\nScope=" + scopes_[i] + "\nCurVerId=" + versions_[i] +
            "\nIsHijacked=0\nComment=bench\nActivity=\nEndItem=\n";
  std::string response;
  const double seconds = bench::seconds_of([&] { return post("WQW_WQase::checkout_rpc", args, response); });
  if (seconds < 0) return -1;
  if (wqrpc_test::status_code(response) != 0)
    std::fprintf(stderr, "%s's checkout: %s\n", login_.c_str(),
                 response.substr(response.rfind("Content-ID")).substr(0, 400).c_str());
  const int held = checked_out_count();
  if (held < 0) return -1;
  failed_ += static_cast<int>(scopes_.size()) - held;
  return seconds;
}

// Gives back the list; files a failed checkout left alone are refused and the others go on.
bool User::uncheckout() {
  std::string args = "ViewUuid=" + uuid_ + "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
                     std::to_string(scopes_.size()) + "\n";
  for (size_t i = 0; i < scopes_.size(); ++i)
    args += "BeginItem=\nScope=" + scopes_[i] + "\nCurVerId=" + versions_[i] + "\nEndItem=\n";
  std::string response;
  if (post("WQW_WQase::uncheckout_rpc", args, response) && checked_out_count() == 0) return true;
  return fail(login_ + "'s uncheckout");
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "wqrpc_two_users_checkout_bench",
                   "two users' list checkouts through two wqrpc at once, beside each alone");
  const int items =
      static_cast<int>(args.number("items", 2000, 2 * k_files_per_folder, 1000000, "files a user"));
  const int rounds = static_cast<int>(args.number("rounds", 5, 1, 1000, "rounds"));
  args.done();
  if (items % (2 * k_files_per_folder) != 0) {
    std::fprintf(stderr, "wqrpc_two_users_checkout_bench: --items takes a multiple of %d\n",
                 2 * k_files_per_folder);
    return 2;
  }
  const std::string home = bench::make_scratch_dir("wqrpc_two_users_checkout_bench.");
  if (home.empty()) {
    fail("making the scratch folder");
    return 1;
  }
  int status = 1;
  {
    if (!build_site(home, items)) {
      fail("building the site");
    } else {
      User alice("alice", home), bob("bob", home);
      if (alice.set_up(items) && bob.set_up(items)) status = 0;
      std::vector<double> alone[2], together, together_each[2];
      int timeouts = 0;
      std::printf("before: %s\n", bench::machine_load().c_str());
      for (int r = 0; r < rounds && status == 0; ++r) {
        // The sides take turns: alice alone, bob alone, together, then the same rotated by one.
        for (int k = 0; k < 3 && status == 0; ++k) {
          const int side = (r + k) % 3;
          if (side < 2) {
            User& user = side == 0 ? alice : bob;
            const double seconds = user.checkout();
            if (seconds < 0 || !user.uncheckout()) status = 1;
            alone[side].push_back(seconds);
            continue;
          }
          double each[2] = {-1, -1};
          const auto start = std::chrono::steady_clock::now();
          std::thread other([&] { each[1] = bob.checkout(); });
          each[0] = alice.checkout();
          other.join();
          together.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
          for (int u = 0; u < 2; ++u) together_each[u].push_back(each[u]);
          if (each[0] < 0 || each[1] < 0 || !alice.uncheckout() || !bob.uncheckout()) status = 1;
        }
      }
      std::printf("after: %s\n", bench::machine_load().c_str());
      if (status != 0) {
        fail("a request");
      } else {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
          ratios.push_back(together[r] / (alone[0][r] + alone[1][r]));
          for (int u = 0; u < 2; ++u)
            if (together_each[u][r] - bench::spread_of(alone[u]).median >= k_lock_timeout_seconds) ++timeouts;
        }
        std::printf("%d files each, in two repositories, each list in the other's order\n", items);
        std::printf("alice alone               %s s\n",
                    bench::describe(bench::spread_of(alone[0]), "%.3f").c_str());
        std::printf("bob alone                 %s s\n",
                    bench::describe(bench::spread_of(alone[1]), "%.3f").c_str());
        std::printf("together (both answered)  %s s\n",
                    bench::describe(bench::spread_of(together), "%.3f").c_str());
        std::printf("alice's, together         %s s\n",
                    bench::describe(bench::spread_of(together_each[0]), "%.3f").c_str());
        std::printf("bob's, together           %s s\n",
                    bench::describe(bench::spread_of(together_each[1]), "%.3f").c_str());
        std::printf("together over the sum alone  %s (goal: at most 1.10)\n",
                    bench::describe(bench::spread_of(ratios)).c_str());
        std::printf("files whose checkout failed: %d of alice's, %d of bob's\n", alice.failed(),
                    bob.failed());
        std::printf("requests together that took a lock time-out (%.0f s) beyond their time alone: %d\n",
                    k_lock_timeout_seconds, timeouts);
      }
    }
  }
  if (!bench::remove_scratch_dir(home)) std::fprintf(stderr, "could not remove %s\n", home.c_str());
  return status;
}

// Speed of long item lists: one checkout of 8,000 files of a generated web view (80 folders of 100 files, a
// small text each) through the real wqrpc over loopback TCP, as a web client sends it (each item with the
// version the client holds, so that no contents travel back), then the uncheckout of the same list and an
// atomic check-in of the list (Identical, no upload). Beside them, `ls -lR` and `tar -cf - | cat` of the
// same files. Each side starts from the state it needs (the checkout from none, the others from every file
// checked out), made before its clock starts; rounds are interleaved. The figures are each operation's time,
// its time per item and, round by round, its time over tar's and over ls's, printed as medians with their
// spread and the load average before and after, and each operation's processor time in the server per item
// (which the machine's load does not inflate).
//
// An item's cost must not grow with the view: with --more=N a second site, with its own server, holds the
// same items in a view that loads N more files nobody touches (folders of 100 beside the items' folders),
// and each operation runs on both sites every round; the bench prints, round by round, the grown view's
// processor time over the plain one's; the plain view holds --plain_more=N files beside the items (100). A
// request's cost must not grow with the view either: with few items (--items=1) the figure per request shows
// what a request pays once. The view is a base view (its own rules: checkouts, then the latest on the main
// branch), or with --stream a development stream's view, whose rules select each version of the stream's
// foundation baseline by its path (one rule a file). The client holds every file of the view, as after its
// first load: its record in the copy area names them all. Options: --rounds=N (5), --items=N (8000, at least
// 1), --no_checkin (leaves the check-in out), --more=N (0, a multiple of 100), --plain_more=N (100 with
// --more, else 0; a multiple of 100), --stream.
//
// With --one_file the rounds also hold each request a web client sends about one file, on the first item
// (and its folder) of each site: get of a version's contents (the item's first version, by its repository's
// replica and database id), the single check-in (its unchanged contents uploaded, Identical), the
// uncheckout of that file alone, fetch_props of the file's properties in the view (by the handle
// resolve_pathname answers) and fetch_props of CTG:child-list on its folder. Each starts from the state it
// needs and leaves the file as the list operations expect it; the bench prints each one's server processor
// time per request and the grown view's over the plain one's, round by round.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/view/ws_lookup.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/wqrpc/wqrpc_post_wire.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_files_per_folder = 100;
constexpr int32_t k_chunk = 1 << 20;
constexpr uint32_t k_fetch_props = 3;
constexpr uint32_t k_resolve_pathname = 10;
constexpr uint32_t k_get = 19;
// The properties a client asks of a file in its view: its version and element, the rule that selects it,
// whether and how it is checked out, its version's oid and the latest version on its branch.
constexpr int32_t k_file_props[] = {195, 68, 171, 486, 658, 731, 123};
constexpr int32_t k_child_list = 352;

int g_items = 8000;
bool g_stream = false;

bool fail(const char* step) {
  std::fprintf(stderr, "wqrpc_checkout_list_bench: %s failed\n", step);
  return false;
}

// The i-th item ("d<folder>/f<n>.txt") or, with `folder` "x", the i-th file nobody touches.
std::string name_of(int i, const char* folder = "d") {
  return folder + std::to_string(i / k_files_per_folder) + "/f" + std::to_string(i % k_files_per_folder) +
         ".txt";
}

// The i-th file's contents as the site is built with them.
std::string contents_of(int i) { return "line one of " + std::to_string(i) + "\nline two of the file\n"; }

// One site with its view, its own wqrpc and one connection to it.
class Site {
 public:
  explicit Site(int more) : more_(more) {}
  ~Site() {
    if (server_ != nullptr) {
      server_->shut_down();
      delete server_;
    }
    if (!home_.empty() && !bench::remove_scratch_dir(home_))
      std::fprintf(stderr, "could not remove %s\n", home_.c_str());
  }

  bool set_up();
  const std::string& area() const { return area_; }
  // The elapsed seconds of one operation, its server processor seconds kept under its name; -1 when the
  // operation or the state it starts from failed.
  double checkout() {
    return make_state(false) ? timed("checkout", [this] { return check_out(); }) : -1.0;
  }
  double uncheckout() {
    return make_state(true) ? timed("uncheckout", [this] { return uncheck_out(); }) : -1.0;
  }
  double checkin() {
    if (!make_state(true)) return -1.0;
    const double seconds = timed("checkin", [this] { return check_in(); });
    // The next checkout names the versions the check-in made.
    return seconds >= 0 && read_client_versions(scopes_.size()) ? seconds : -1.0;
  }
  // The one-file requests on the first item; the item is checked out again afterwards when the list
  // operations left every item checked out.
  double get_one() {
    return timed("get one", [this] { return get_first(); });
  }
  double props_one() {
    return timed("props one", [this] { return fetch_props(file_target_, false); });
  }
  double listing_one() {
    return timed("listing one", [this] { return fetch_props(folder_target_, true); });
  }
  double uncheckout_one() {
    if (!checked_out_ && !post_checkout(1)) return -1.0;
    const double seconds = timed("uncheckout one", [this] { return post_uncheckout(1); });
    return seconds >= 0 && (!checked_out_ || post_checkout(1)) ? seconds : -1.0;
  }
  double checkin_one() {
    if (!checked_out_ && !post_checkout(1)) return -1.0;
    const double seconds = timed("checkin one", [this] { return check_in_first(); });
    return seconds >= 0 && read_client_versions(1) && (!checked_out_ || post_checkout(1)) ? seconds : -1.0;
  }
  // Each operation's server processor seconds, round by round.
  const std::vector<double>& cpu(const std::string& operation) { return cpu_[operation]; }
  size_t checkout_args() const { return checkout_args_; }

 private:
  bool build_site();
  bool record_client_holds_all();
  bool read_client_versions(size_t count);
  bool resolve_targets();
  bool post(const char* rpc, const std::string& rpcargs, const std::string* upload = nullptr);
  bool post_checkout(size_t count);
  bool post_uncheckout(size_t count);
  bool check_out() { return post_checkout(scopes_.size()) && (checked_out_ = true); }
  bool uncheck_out() { return post_uncheckout(scopes_.size()) && !(checked_out_ = false); }
  bool check_in();
  bool check_in_first();
  bool get_first();
  bool fetch_props(const std::string& target, bool child_list);
  bool make_state(bool checked_out) {
    if (checked_out_ == checked_out) return true;
    return checked_out ? check_out() : uncheck_out();
  }
  double server_cpu_seconds() const;
  bool server_running() const;
  template <class Body>
  double timed(const char* name, Body&& body) {
    const double cpu = server_cpu_seconds();
    const double seconds = bench::seconds_of(body);
    cpu_[name].push_back(server_cpu_seconds() - cpu);
    return seconds;
  }

  int more_;
  std::string home_;
  std::string area_;
  std::string uuid_;
  // Every item's scope below the view root, and the version id the client holds of it.
  std::vector<std::string> scopes_;
  std::vector<std::string> versions_;
  // The targets of the one-file requests: the first item's first version, the item and its folder in the
  // view.
  std::string version_target_;
  std::string file_target_;
  std::string folder_target_;
  bool checked_out_ = false;
  wqrpc_test::ServerProcess* server_ = nullptr;
  wire::RpcConnection connection_;
  uint32_t xid_ = 0;
  size_t checkout_args_ = 0;
  std::map<std::string, std::vector<double>> cpu_;
};

// The server's processor seconds (user and system, all its threads) so far, from its process clock: a figure
// of the work done that a loaded machine does not inflate as it does the elapsed time, and fine enough for a
// request of one item (the tick counts of /proc are 10 ms). The clock of another process leaves out what a
// thread still running has run since it last came on a processor (up to a tick, more than a one-file request
// costs), so it is read once no thread of the server is running: after its reply, the server still finishes
// the call.
double Site::server_cpu_seconds() const {
  for (int i = 0; i < 1000 && server_running(); ++i) ::usleep(50);
  clockid_t clock = 0;
  timespec now{};
  if (::clock_getcpuclockid(server_->pid(), &clock) != 0 || ::clock_gettime(clock, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Whether a thread of the server is running (or waits for a processor) now.
bool Site::server_running() const {
  const std::string tasks = "/proc/" + std::to_string(server_->pid()) + "/task";
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The state follows the command name's closing parenthesis.
    const size_t end = stat.rfind(')');
    if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'R') return true;
  }
  return false;
}

std::string file_element(const std::string& path, int i) {
  return "<element path=\"" + path + "\" kind=\"file\"><version><contents>" + contents_of(i) +
         "</contents></version></element>\n";
}

bool Site::build_site() {
  const std::string fixture = home_ + "/fixture";
  fs::create_directories(fixture);
  std::string xml =
      "<site realm=\"BENCH\" default-region=\"bench\">\n<region name=\"bench\"/>\n<group "
      "name=\"benchers\"/>\n"
      "<user login=\"bench\" full-name=\"Bench\" password=\"bench-password\" group=\"benchers\"/>\n"
      "<vob tag=\"\\bench\" kind=\"plain\" owner=\"bench\" group=\"benchers\" mode=\"0775\" "
      "public=\"true\">\n";
  for (int d = 0; d < (g_items + k_files_per_folder - 1) / k_files_per_folder; ++d)
    xml += "<element path=\"d" + std::to_string(d) + "\" kind=\"directory\"/>\n";
  for (int d = 0; d < more_ / k_files_per_folder; ++d)
    xml += "<element path=\"x" + std::to_string(d) + "\" kind=\"directory\"/>\n";
  for (int i = 0; i < g_items; ++i) xml += file_element(name_of(i), i);
  for (int i = 0; i < more_; ++i) xml += file_element(name_of(i, "x"), i);
  xml += "</vob>\n";
  if (g_stream) {
    // A project on the component of \bench, its integration stream's baseline of every file, and a
    // development stream on that baseline with an activity the view works in.
    xml +=
        "<vob tag=\"\\benchpvob\" kind=\"project\" owner=\"bench\" group=\"benchers\" mode=\"0775\" "
        "public=\"true\">\n"
        "<component name=\"bench\" root=\"\\bench\" owner=\"bench\"/>\n"
        "<folder name=\"Products\" owner=\"bench\"/>\n"
        "<project name=\"Bench\" folder=\"Products\" owner=\"bench\" components=\"bench\" "
        "rec-level=\"full\"/>\n"
        "<stream name=\"Bench_Integration\" project=\"Bench\" owner=\"bench\" integration=\"true\" "
        "foundation=\"bench_INITIAL\"/>\n"
        "<baseline name=\"Bench_BL1\" stream=\"Bench_Integration\" owner=\"bench\" components=\"bench\"/>\n"
        "<stream name=\"bench_dev\" project=\"Bench\" owner=\"bench\" foundation=\"Bench_BL1\"/>\n"
        "<activity name=\"work\" stream=\"bench_dev\" owner=\"bench\" title=\"Bench work\"/>\n"
        "</vob>\n"
        "<view tag=\"bench_view\" owner=\"bench\" kind=\"web\" stream=\"stream:bench_dev@\\benchpvob\" "
        "activity=\"activity:work@\\benchpvob\">\n<load scope=\"bench\"/>\n</view>\n</site>\n";
  } else {
    xml +=
        "<view tag=\"bench_view\" owner=\"bench\" kind=\"web\">\n<config-spec>select * checkedout\n"
        "select * latest /trunk\nload bench\n</config-spec>\n<load scope=\"bench\"/>\n</view>\n</site>\n";
  }
  std::ofstream(fixture + "/site.xml") << xml;
  const std::string command = wire::program_path("vcstore_build") + " --home '" + home_ + "/home' '" +
                              fixture + "/site.xml' > /dev/null";
  if (std::system(command.c_str()) != 0) return false;
  fs::remove_all(fixture);
  area_ = home_ + "/home/views/bench_view";
  return true;
}

// The copy area's record of what the client holds names every file the view loads, with the version loaded,
// as the client's commit of its first load would leave it.
bool Site::record_client_holds_all() {
  try {
    std::unique_ptr<storecommon::SqliteDb> db =
        storecommon::SqliteDb::open(area_ + "/" + vcstore::kAreaFolder + "/area.db", false);
    db->exec_script(
        "INSERT OR REPLACE INTO synced (path, kind, element_oid, version_oid) "
        "SELECT path, kind, element_oid, version_oid FROM loaded;");
  } catch (const storecommon::StoreError&) {
    return false;
  }
  return true;
}

// The version the copies of the first `count` files hold now, as the client would name it.
bool Site::read_client_versions(size_t count) {
  vcstore::set_home(home_ + "/home");
  ws_handle_t area = nullptr;
  if (ws_get_handle(area_.c_str(), 0, &area) != 0) return false;
  versions_.resize(scopes_.size());
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    ws_lookup_info_t info{};
    char text[TBS_UUID_STR_SIZE];
    ok = ws_lookup_pn(area, scopes_[i].c_str(), 0, 0, &info) == 0;
    if (ok) versions_[i] = tbs_oid_to_str(&info.oid, text);
  }
  ws_free_handle(area);
  vcstore::close_site_connections();
  return ok;
}

// The targets of the one-file requests, found as a client finds them; the first version's through the
// stand-in in process, as the client would have it from an earlier answer.
bool Site::resolve_targets() {
  vcstore::set_home(home_ + "/home");
  {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    int type = 0;
    tbs_oid_t replica = TBS_OID_NULL;
    const std::string version = "\\bench\\" + name_of(0) + "^^/trunk/1";
    if (vob_resolve_general(version.c_str(), 0, nullptr, 0, &vob, &dbid, 0, &type, nullptr, 0, nullptr) !=
            0 ||
        vob_ob_get_replica_oid(vob, &replica) != 0)
      return false;
    version_target_ = wire::XdrWriter()
                          .i32(22)
                          .i32(7)
                          .raw(wqrpc_test::oid_words(replica))
                          .u32(static_cast<uint32_t>(dbid))
                          .u32(0)
                          .bytes();
  }
  vob_ob_close_idle();
  vcstore::close_site_connections();
  // A view-resident object by the view uuid and handle resolve_pathname answers for its path.
  auto resolved = [this](const std::string& path, int32_t kind, int32_t type, std::string& target) {
    wire::RpcReply reply;
    const std::string args =
        wire::XdrWriter().u32(0).u32(0).string("bench_view").string(path).boolean(false).bytes();
    if (!connection_.call(++xid_, k_resolve_pathname, args, reply) || reply.accept_stat != wire::SUCCESS)
      return false;
    wire::XdrReader in(reply.results);
    if (in.u32() != 0 || in.i32() != kind) return false;
    wire::XdrWriter out;
    out.i32(9);
    for (int i = 0; i < 14; ++i) out.u32(in.u32());
    target = wire::XdrWriter().i32(type).raw(out.bytes()).bytes();
    return !in.failed();
  };
  const std::string file = "bench/" + name_of(0);
  return resolved(file, 1, 11, file_target_) &&
         resolved(file.substr(0, file.rfind('/')), 2, 10, folder_target_);
}

// One post of `rpc` with the arguments (and the upload, when there is one); true when it ends with status
// 0.
bool Site::post(const char* rpc, const std::string& rpcargs, const std::string* upload) {
  const std::string b = "benchBoundary5c1e";
  std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\n" + rpc + "\r\n--" +
                     b + "\r\nContent-Disposition: form-data; name=\"rpcargs\"\r\n\r\n" + rpcargs + "\r\n";
  if (upload != nullptr) {
    body += "--" + b +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"upload\"\r\nContent-Type: "
            "application/octet-stream\r\n\r\n" +
            *upload + "\r\n";
  }
  body += "--" + b + "--\r\n";
  const wqrpc_test::Variables variables = {{"REQUEST_METHOD", "POST"},
                                           {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
                                           {"CONTENT_LENGTH", std::to_string(body.size())}};
  wire::RpcReply reply;
  if (!connection_.call(++xid_, wqrpc_test::kPost,
                        wqrpc_test::post_arguments(k_chunk, variables, wqrpc_test::pieces(body, k_chunk)),
                        reply) ||
      reply.accept_stat != wire::SUCCESS)
    return false;
  const wqrpc_test::PostResponse response = wqrpc_test::read_post_reply(reply, k_chunk);
  if (!response.ok || wqrpc_test::status_code(response.text) != 0) {
    std::fprintf(stderr, "%s: %s\n", rpc, response.text.substr(response.text.rfind("Content-ID")).c_str());
    return false;
  }
  return true;
}

std::string series_args() { return "SeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\n"; }

// The checkout of the first `count` items.
bool Site::post_checkout(size_t count) {
  std::string args = "ViewUuid=" + uuid_ +
                     "\nNonlatestOption=0\nUseHijack=0\nUnreserved=0\nFallbackToUnreserved=0\nNotMasterOk=0\n"
                     "CheckReplicationOnServer=0\n" +
                     series_args() + "NumItems=" + std::to_string(count) + "\n";
  for (size_t i = 0; i < count; ++i) {
    args += "BeginItem=\nScope=" + scopes_[i] + "\nCurVerId=" + versions_[i] +
            "\nIsHijacked=0\nComment=bench\nActivity=\nEndItem=\n";
  }
  if (count == scopes_.size()) checkout_args_ = args.size();
  return post("WQW_WQase::checkout_rpc", args);
}

// The uncheckout of the first `count` items.
bool Site::post_uncheckout(size_t count) {
  std::string args = "ViewUuid=" + uuid_ + "\n" + series_args() + "NumItems=" + std::to_string(count) + "\n";
  for (size_t i = 0; i < count; ++i) {
    args += "BeginItem=\nScope=" + scopes_[i] + "\nCurVerId=" + versions_[i] + "\nEndItem=\n";
  }
  return post("WQW_WQase::uncheckout_rpc", args);
}

bool Site::check_in() {
  std::string args =
      "ViewUuid=" + uuid_ + "\nComment=bench\nIdentical=1\nNumItems=" + std::to_string(scopes_.size()) + "\n";
  for (const std::string& scope : scopes_) args += "Scope=" + scope + "\n";
  if (!post("WQW_WQase::checkin_atomic_rpc", args)) return false;
  checked_out_ = false;
  return true;
}

// The single check-in of the first item, its contents unchanged.
bool Site::check_in_first() {
  const std::string args = "ViewUuid=" + uuid_ +
                           "\nUseCoComment=0\nComment=bench\nActivity=\nIdentical=1\nScope=" + scopes_[0] +
                           "\n" + series_args();
  const std::string upload = contents_of(0);
  return post("WQW_WQase::checkin_rpc", args, &upload);
}

// get of the first item's first version in one chunk: FALSE, then its contents as a chunk that is not a
// failure.
bool Site::get_first() {
  wire::RpcReply reply;
  if (!connection_.call(++xid_, k_get, wire::XdrWriter().u32(0).raw(version_target_).i32(k_chunk).bytes(),
                        reply) ||
      reply.accept_stat != wire::SUCCESS)
    return false;
  wire::XdrReader in(reply.results);
  const bool leading_false = in.u32() == 0;
  const bool chunk = in.u32() == 0;
  return leading_false && chunk && in.string() == contents_of(0) && !in.failed();
}

// fetch_props of the target: the file's properties, or its folder's child list; true when every property
// came back without an error.
bool Site::fetch_props(const std::string& target, bool child_list) {
  wire::XdrWriter out;
  out.u32(0).boolean(true).raw(target);
  if (child_list) {
    out.i32(1).i32(k_child_list);
  } else {
    out.i32(static_cast<int32_t>(sizeof k_file_props / sizeof k_file_props[0]));
    for (int32_t id : k_file_props) out.i32(id);
  }
  out.i32(0).i32(0).boolean(false).boolean(false);
  wire::RpcReply reply;
  if (!connection_.call(++xid_, k_fetch_props, out.bytes(), reply) || reply.accept_stat != wire::SUCCESS)
    return false;
  return wire::XdrReader(reply.results).u32() == 0;
}

bool Site::set_up() {
  home_ = bench::make_scratch_dir("wqrpc_checkout_list_bench.");
  if (home_.empty()) return fail("making the scratch folder");
  if (!build_site()) return fail("building the site");
  if (!record_client_holds_all()) return fail("recording the client's files");
  for (int i = 0; i < g_items; ++i) scopes_.push_back("bench/" + name_of(i));
  vcstore::set_home(home_ + "/home");
  vcstore::set_process_identity("bench");
  {
    SUM_View view;
    SUM_Uuid uuid;
    SUM_String text;
    if (SUM_View::construct_from_tag("bench_view", view) != 0 || view.uuid(uuid) != 0 ||
        uuid.string(text) != 0)
      return fail("reading the view's uuid");
    uuid_ = text.string();
  }
  if (!read_client_versions(scopes_.size())) return fail("reading the loaded versions");
  const std::string tmp = home_ + "/tmp";
  fs::create_directories(tmp);
  server_ = new wqrpc_test::ServerProcess();
  if (!server_->start({}, {"VCSTORE_HOME=" + home_ + "/home", "TMPDIR=" + tmp}) ||
      !server_->read_handshake()) {
    std::fprintf(stderr, "%s", server_->standard_error().c_str());
    return fail("starting wqrpc");
  }
  if (!connection_.connect_to("127.0.0.1", server_->port())) return fail("connecting");
  // The calls of the code before the change take minutes.
  connection_.set_reply_guard_ms(30 * 60 * 1000);
  wqrpc_test::LoginRequest login{"bench", "bench-password", "", ""};
  wire::RpcReply reply;
  if (!connection_.call(++xid_, wqrpc_test::kLogin, wqrpc_test::login_arguments(login), reply) ||
      wire::XdrReader(reply.results).u32() != 0)
    return fail("logging in");
  return resolve_targets() || fail("finding the one-file targets");
}

void print_side(const bench::Rounds& r, const std::string& side, const std::string& label,
                const std::vector<double>* cpu) {
  const bench::Spread s = r.spread(side);
  std::printf("%-30s %s s, %.0f us per item", label.c_str(), bench::describe(s, "%.4f").c_str(),
              s.median * 1e6 / g_items);
  if (cpu != nullptr) {
    const double median = bench::spread_of(*cpu).median;
    std::printf(", server processor %.0f us per item, %.2f ms per request", median * 1e6 / g_items,
                median * 1e3);
  }
  std::printf("\n");
}

// A one-file request: its elapsed time and its server processor time per request.
void print_request(const bench::Rounds& r, const std::string& side, const std::string& label,
                   const std::vector<double>& cpu) {
  std::printf("%-40s %s s, server processor %.2f ms per request\n", label.c_str(),
              bench::describe(r.spread(side), "%.4f").c_str(), bench::spread_of(cpu).median * 1e3);
}

// Round by round, the grown view's processor time over the plain one's: their spread, then each round's.
std::string cpu_ratio(const std::vector<double>& grown, const std::vector<double>& plain) {
  std::vector<double> ratios;
  std::string rounds;
  for (size_t i = 0; i < grown.size() && i < plain.size(); ++i) {
    if (plain[i] <= 0) continue;
    ratios.push_back(grown[i] / plain[i]);
    char text[32];
    std::snprintf(text, sizeof text, " %.2f", ratios.back());
    rounds += text;
  }
  return bench::describe(bench::spread_of(ratios)) + "; rounds" + rounds;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(
      argc, argv, "wqrpc_checkout_list_bench",
      "checkout, uncheckout and check-in of the files of a web view through wqrpc against ls -lR "
      "and tar");
  g_items = static_cast<int>(args.number("items", 8000, 1, 1000000, "files checked out in one call"));
  const int more = static_cast<int>(args.number("more", 0, 0, 10000000, "files of a second, grown view"));
  const int plain_more = static_cast<int>(
      args.number("plain_more", more > 0 ? 100 : 0, 0, 10000000, "files of the plain view beside the items"));
  g_stream = args.flag("stream", "a development stream's view instead of a base view");
  const bool with_checkin = !args.flag("no_checkin", "no atomic check-in");
  const bool one_file = args.flag("one_file", "also the requests a client sends about one file");
  const long rounds = args.number("rounds", 5, 1, 1000, "rounds");
  args.done();
  if (more % k_files_per_folder != 0 || plain_more % k_files_per_folder != 0) {
    std::fprintf(stderr, "wqrpc_checkout_list_bench: --more and --plain_more take multiples of %d\n",
                 k_files_per_folder);
    return 2;
  }
  std::vector<const char*> operations = {"checkout", "uncheckout"};
  if (with_checkin) operations.push_back("checkin");
  Site plain(plain_more);
  std::unique_ptr<Site> grown(more > 0 ? new Site(more) : nullptr);
  if (!plain.set_up() || (grown && !grown->set_up())) return 1;
  const std::string ls = "ls -lR '" + plain.area() + "/bench' > /dev/null";
  // tar's output goes through a pipe: written straight to /dev/null, tar would not read the files.
  const std::string tar = "tar -C '" + plain.area() + "' -cf - bench | cat > /dev/null";
  const std::string grown_suffix = " +" + std::to_string(more);
  bench::Rounds r;
  for (Site* site : {&plain, grown.get()}) {
    if (site == nullptr) continue;
    const std::string suffix = site == &plain ? "" : grown_suffix;
    r.add("checkout" + suffix, [site] { return site->checkout(); });
    r.add("uncheckout" + suffix, [site] { return site->uncheckout(); });
    if (with_checkin) r.add("checkin" + suffix, [site] { return site->checkin(); });
    if (!one_file) continue;
    r.add("get one" + suffix, [site] { return site->get_one(); });
    r.add("checkin one" + suffix, [site] { return site->checkin_one(); });
    r.add("uncheckout one" + suffix, [site] { return site->uncheckout_one(); });
    r.add("props one" + suffix, [site] { return site->props_one(); });
    r.add("listing one" + suffix, [site] { return site->listing_one(); });
  }
  r.add("ls", [&] { return bench::seconds_of([&] { return std::system(ls.c_str()) == 0; }); });
  r.add("tar", [&] { return bench::seconds_of([&] { return std::system(tar.c_str()) == 0; }); });
  std::printf("before: %s\n", bench::machine_load().c_str());
  const bool ok = r.run(static_cast<int>(rounds));
  std::printf("after: %s\n", bench::machine_load().c_str());
  if (!ok) return 1;
  std::printf("%d items in a %s view of %d more files, checkout arguments %.1f kB\n", g_items,
              g_stream ? "stream" : "base", plain_more, static_cast<double>(plain.checkout_args()) / 1000);
  const std::map<std::string, std::string> labels = {
      {"checkout", "checkout"}, {"uncheckout", "uncheckout"}, {"checkin", "atomic check-in"}};
  for (const char* operation : operations)
    print_side(r, operation, labels.at(operation), &plain.cpu(operation));
  if (grown) {
    for (const char* operation : operations)
      print_side(r, operation + grown_suffix, labels.at(operation) + " (view" + grown_suffix + " files)",
                 &grown->cpu(operation));
  }
  print_side(r, "ls", "ls -lR", nullptr);
  print_side(r, "tar", "tar -cf - | cat", nullptr);
  std::printf("checkout over tar     %s\n", bench::describe(r.ratio("checkout", "tar")).c_str());
  std::printf("checkout over ls      %s\n", bench::describe(r.ratio("checkout", "ls")).c_str());
  std::printf("uncheckout over tar   %s\n", bench::describe(r.ratio("uncheckout", "tar")).c_str());
  if (with_checkin)
    std::printf("check-in over tar     %s\n", bench::describe(r.ratio("checkin", "tar")).c_str());
  if (grown) {
    for (const char* operation : operations) {
      std::printf("%s processor, view%s over plain   %s\n", labels.at(operation).c_str(),
                  grown_suffix.c_str(), cpu_ratio(grown->cpu(operation), plain.cpu(operation)).c_str());
    }
  }
  if (one_file) {
    const std::map<std::string, std::string> one_labels = {{"get one", "get of one version"},
                                                           {"checkin one", "check-in of one file"},
                                                           {"uncheckout one", "uncheckout of one file"},
                                                           {"props one", "properties of one file"},
                                                           {"listing one", "listing of one folder"}};
    for (const char* operation : {"get one", "checkin one", "uncheckout one", "props one", "listing one"}) {
      print_request(r, operation, one_labels.at(operation), plain.cpu(operation));
      if (!grown) continue;
      print_request(r, operation + grown_suffix,
                    one_labels.at(operation) + " (view" + grown_suffix + " files)", grown->cpu(operation));
      std::printf("%s processor, view%s over plain   %s\n", one_labels.at(operation).c_str(),
                  grown_suffix.c_str(), cpu_ratio(grown->cpu(operation), plain.cpu(operation)).c_str());
    }
  }
  return 0;
}

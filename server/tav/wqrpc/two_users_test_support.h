// What the races of several users' and clients' processes on one site (two_users_*_test.cpp) share beyond
// the kill loops' checks: a fixture of clients' servers, a whole-view update as a web client makes it, and
// the invariants every race keeps:
//   - every version holds the text of the request told 0 (version_text reads what a version holds);
//   - after an update the copy area's record names what the view's folders hold (record_problems).
#ifndef WQRPC_TWO_USERS_TEST_SUPPORT_H
#define WQRPC_TWO_USERS_TEST_SUPPORT_H

#include "server/tav/wqrpc/kill_loop_test_support.h"

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area_record.h"
#include "platform/vcstore/vob/content/content_store.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wqrpc_test {

// A repository of a race's site (tag `\<tag>`, admin's, public), each of its `files` (names in its root)
// holding its name and a newline.
inline std::string two_users_vob(const std::string& tag, const std::vector<std::string>& files) {
  std::string xml = "  <vob tag=\"\\" + tag +
                    "\" kind=\"plain\" owner=\"admin\" group=\"dev\" mode=\"0775\" public=\"true\">\n";
  for (const std::string& name : files)
    xml += "    <element path=\"" + name + "\" kind=\"file\" mode=\"0664\"><version><contents>" + name +
           "\n</contents></version></element>\n";
  return xml + "  </vob>\n";
}

// A web view of a race's site that selects the latest versions and loads the repositories `loads`; `inside`
// adds its checkouts.
inline std::string two_users_web_view(const std::string& tag, const std::string& owner,
                                      const std::vector<std::string>& loads, const std::string& inside) {
  std::string rules, scopes;
  for (const std::string& load : loads) {
    rules += "load " + load + "\n";
    scopes += "    <load scope=\"" + load + "\"/>\n";
  }
  return "  <view tag=\"" + tag + "\" owner=\"" + owner +
         "\" kind=\"web\">\n    <config-spec>select * checkedout\nselect * latest /trunk\n" + rules +
         "</config-spec>\n" + scopes + inside + "  </view>\n";
}

// One request as its client saw it.
struct ClientAnswer {
  std::string what;
  bool answered = false;
  long status = -1;
  std::string text;  // the Status part on
};

inline std::string described(const ClientAnswer& a) {
  return a.what + (a.answered ? " answered " + std::to_string(a.status) + ": " + a.text.substr(0, 800)
                              : " got no answer");
}

// A fixture of several clients, each a wqrpc process of its own, over the test's copy of a site that its
// suite built once.
class ClientsOfOneSite : public ::testing::Test {
 protected:
  struct Client {
    std::string login;
    std::unique_ptr<KillLoopServer> server;
  };

  explicit ClientsOfOneSite(const BuiltSite& site) : home_(site.home()) {}
  void SetUp() override { std::filesystem::create_directories(tmp()); }
  void TearDown() override {
    for (const auto& client : clients_)
      if (client->server) client->server->shut_down();
  }

  std::string tmp() const { return home_.folder() + "/tmp"; }
  // A change waits at most 10 s for another's: a wait for each other ends there, refused as busy, where the
  // requests of these tests each take well under a second alone.
  std::vector<std::string> environment() const {
    return {"VCSTORE_HOME=" + home_.home(), "VCSTORE_TIME_SCALE=0.01", "VCSTORE_LOCK_WAIT=10",
            "TMPDIR=" + tmp()};
  }
  // A client of its own server, logged in as `login`; the test ends its server.
  Client& start(const std::string& login, std::vector<std::string> more = {}) {
    std::vector<std::string> env = environment();
    env.insert(env.end(), more.begin(), more.end());
    clients_.push_back(std::make_unique<Client>(Client{login, nullptr}));
    Client& client = *clients_.back();
    client.server.reset(new KillLoopServer(env, login));
    client.server->set_reply_guard_ms(120000);
    return client;
  }
  // Whether every client's server started and logged in.
  bool started() {
    for (const auto& client : clients_) EXPECT_EQ(client->server->failure(), "") << client->login;
    return !HasFailure();
  }
  std::string uuid_of(const std::string& tag) {
    std::string uuid;
    on_site_home(home_.home(), [&] { uuid = site_view_uuid(tag.c_str()); });
    return uuid;
  }

  ClientAnswer send(Client& client, const std::string& what, const char* rpc, const std::string& rpcargs,
                    const std::string* upload = nullptr) {
    ClientAnswer answer;
    answer.what = client.login + ": " + what;
    answer.answered = client.server->post_form(rpc, rpcargs, upload, answer.text);
    if (answer.answered) {
      answer.status = status_code(answer.text);
      const size_t status = answer.text.find("Content-ID: Status");
      if (status != std::string::npos) answer.text = answer.text.substr(status);
    }
    return answer;
  }

  // Every database whole, every copy area in agreement with the repositories (by name too in those of
  // `views_changed`, the views the test changed), no checkout of a view that does not exist.
  std::vector<std::string> site_problems(const std::vector<std::string>& views_changed) {
    std::vector<std::string> problems = database_problems({home_.home()});
    on_site_home(home_.home(), [&] {
      for (const std::string& p : copy_area_problems(views_changed)) problems.push_back(p);
    });
    return problems;
  }

  SiteHomeCopy home_;
  std::vector<std::unique_ptr<Client>> clients_;
};

// One whole-view update as its client saw it.
struct UpdateAnswer {
  bool answered = false;  // false when the server went away before a whole answer
  long fetch_status = -1, commit_status = -1;
  int items = 0;     // the items the fetch offered (loads and unloads)
  std::string text;  // the Status parts, for a report
};

// A whole-view update as a web client makes it: a fetch of the whole view from the repositories, then a
// commit, in the fetch's session, of every item it offered (a record to load, or a short record to unload),
// completed.
inline UpdateAnswer update_whole_view(KillLoopServer& client, const std::string& view_uuid) {
  UpdateAnswer answer;
  std::string response;
  if (!client.ask("WQW_WQase::ws_sync_fetch_rpc",
                  "SyncReqBegin\nViewUuid=" + view_uuid +
                      "\nMode=SyncFromVob\nPreview=0\nAutoLoadRuleGen=0\nDeferLoad=0\nAbortInprogressSync=0\n"
                      "ScopeCnt=0\nScopeVerIdsCnt=0\nSyncReqEnd\n",
                  response))
    return answer;
  const std::vector<wqweb_test::ResponsePart> parts = wqweb_test::response_parts(response);
  answer.fetch_status = status_code(response);
  answer.text = parts.empty() ? response : parts.back().body;
  if (answer.fetch_status != 0 || parts.empty()) {
    answer.answered = true;
    return answer;
  }
  std::string args = "CommitReqBegin\nViewUuid=" + view_uuid +
                     "\nSessionTimestamp=0\nSessionId=" + parts.front().header("SessionId") + "\n";
  for (const wqweb_test::ResponsePart& part : parts) {
    const std::string id = part.header("Content-ID");
    if (id == "SyncDirContext") args += "Dir\nPname=" + part.header("Pname") + "\nDirEnd\n";
    if (id != "SyncElemInfo") continue;
    ++answer.items;
    args += wqweb_test::sync_commit_item(
        part, part.header("ShortRec") != "1" && part.header("NextVerOid") != std::string(32, '0'));
  }
  args += "SyncCompletedBegin\nWasFullSync=1\nCompletedOK=1\nSyncCompletedEnd\nCommitReqEnd\n";
  if (!client.ask("WQW_WQase::ws_sync_commit_rpc", args, response)) return answer;
  answer.answered = true;
  answer.commit_status = status_code(response);
  const std::vector<wqweb_test::ResponsePart> committed = wqweb_test::response_parts(response);
  answer.text += committed.empty() ? response : committed.back().body;
  return answer;
}

// The text a version holds (a file's; "" for a folder's). Inside on_site_home.
inline std::string version_text(const vcstore::VobRecord& vob, long long version) {
  const vcstore::VersionRow row = vcstore::version_row(vob, version);
  return row.content.empty() ? std::string() : vcstore::read_content(vob.storage, row.content);
}

// After an update the copy area's record of the view names what the view's folders hold: every name the
// record holds under the load scopes is the repository's name of its element, every element the view selects
// there is recorded at its name, and the file of every element checked out in the view is on the disk at its
// recorded name (a web view keeps no other file). Inside on_site_home, with no update of the view running.
inline std::vector<std::string> record_problems(const std::string& view_tag) {
  using namespace vcstore;
  std::vector<std::string> problems;
  ViewRecord view;
  if (!find_view_by_tag(view_tag, view)) return {view_tag + ": no such view"};
  const std::string root = absolute_path(view.storage);
  ws_handle_t area = nullptr;
  if (ws_get_handle(root.c_str(), 0, &area) != 0) return {view_tag + ": its copy area does not open"};
  std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> held(area, ws_free_handle);
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const ConfigSpec spec = view_config_spec(view);
  const std::vector<std::string> scopes = config_spec_load_scopes(view.config_spec);
  auto within_scopes = [&](const std::string& path) {
    for (const std::string& scope : scopes)
      if (path == scope || path.compare(0, scope.size() + 1, scope + "/") == 0) return true;
    return false;
  };
  std::map<std::string, std::string> recorded;  // path, element oid
  {
    SqliteStmt q(ws_area_db(area).handle(), "SELECT path, element_oid FROM loaded ORDER BY path");
    while (q.step())
      if (within_scopes(q.utf8(0))) recorded[q.utf8(0)] = q.utf8(1);
  }
  std::map<std::string, std::string> shown;  // what the view's folders hold: path, element oid
  std::function<void(const VobRecord&, long long, const std::string&)> walk =
      [&](const VobRecord& vob, long long element, const std::string& rel) {
        const ObjectRow e = object_row(vob, element);
        if (e.mtype != kMtypeSymlink && select_version(vob, spec, rel, element, view.uuid).version == 0)
          return;
        shown[rel] = e.oid;
        if (e.mtype == kMtypeDirElement)
          for (long long child : visible_children(vob, element))
            walk(vob, child, rel + "/" + object_row(vob, child).name);
      };
  for (const std::string& scope : scopes) {
    VobRecord vob;
    long long element = 0;
    if (resolve_area_path(scope, vob, element)) walk(vob, element, scope);
  }
  for (const auto& row : recorded) {
    auto it = shown.find(row.first);
    if (it == shown.end() || it->second != row.second)
      problems.push_back(view_tag + ": " + row.first + " is recorded, but the view's folder holds " +
                         (it == shown.end() ? "no such name" : "another element there"));
  }
  for (const auto& name : shown)
    if (!recorded.count(name.first))
      problems.push_back(view_tag + ": " + name.first + " is in the view's folder but not in its record");
  for (const auto& row : recorded) {
    VobRecord vob;
    long long element = 0;
    if (!resolve_area_path(row.first, vob, element) || object_row(vob, element).mtype != kMtypeFileElement)
      continue;
    for (const CheckoutRow& c : checkouts_of(vob, element)) {
      struct stat st;
      if (c.view_uuid == view.uuid && ::lstat((root + "/" + row.first).c_str(), &st) != 0)
        problems.push_back(view_tag + ": " + row.first + " is checked out, but its file is not on the disk");
    }
  }
  return problems;
}

}  // namespace wqrpc_test

#endif  // WQRPC_TWO_USERS_TEST_SUPPORT_H

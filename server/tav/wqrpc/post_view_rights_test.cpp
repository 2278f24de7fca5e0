// Who may change a view, and which paths a client may name in one, through the real program over a copy of
// the sample site. bob sends every operation that changes a view for alice's views: each is refused with
// 1006 and nothing changes (her copy areas, their metadata, every repository and the registry, byte for
// byte); the same operations from an administrator go through, bob's reads of her views answer and change
// nothing, and alice's own reads do not pile up in her copy area. alice names the copy area's metadata folder
// through every kind of client path of her own view: each is refused and nothing changes. A copy area whose
// metadata names another view is refused, so a check-in never reaches that view's checkouts. A login naming
// a folder inside a copy area for the server's files or views is refused. The integration objects follow the
// same rule: alice may change none of admin's stream, project or baselines, bob none of alice's stream and
// activities (1006, each with its message, and nothing changes), while each changes what is their own.
#include "server/tav/wqrpc/post_checkouts_test_support.h"

#include "platform/vcstore/base/wqgzip.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/ws.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using wqrpc_test::CheckoutsOverTheWire;
using wqweb_test::ResponsePart;

namespace fs = std::filesystem;

const char k_checkout[] = "WQW_WQase::checkout_rpc";
const char k_checkin[] = "WQW_WQase::checkin_rpc";
const char k_atomic[] = "WQW_WQase::checkin_atomic_rpc";
const char k_uncheckout[] = "WQW_WQase::uncheckout_rpc";
const char k_mkelem[] = "WQW_WQase::mkelem_rpc";
const char k_mkelem_fast[] = "WQW_WQase::mkelemfast_rpc";
const char k_mv[] = "WQW_WQase::mv_rpc";
const char k_ln[] = "WQW_WQase::ln_rpc";
const char k_rmname[] = "WQW_WQase::rmname_rpc";
const char k_setcs[] = "WQW_WQase::setcs_rpc";
const char k_fetch[] = "WQW_WQase::ws_sync_fetch_rpc";
const char k_commit[] = "WQW_WQase::ws_sync_commit_rpc";
const char k_merge[] = "WQW_WQase::merge_rpc";
const char k_save_dir_merge[] = "WQW_WQase::new_save_dir_merge_rpc";
const char k_current[] = "WQW_WQase::set_current_activity_rpc";
const char k_create[] = "WQW_WQase::create_activity_rpc";
const char k_cleanup[] = "WQW_WQase::cleanup_invisible_activity_cos_rpc";
const char k_rebase[] = "WQW_WQase::rebase_start_rpc";
const char k_rmview[] = "WQW_WQase::rmview_rpc";
const char k_tool[] = "WQW_WqtoolRpc";
const char k_recommend[] = "WQW_WQase::recommend_baseline_rpc";
const char k_stream_props[] = "WQW_WQase::set_stream_properties_rpc";
const char k_baseline_props[] = "WQW_WQase::set_baseline_properties_rpc";
const char k_activity_props[] = "WQW_WQase::set_activity_properties_rpc";

// alice's plain snapshot view and her Oxa development view.
const char k_plain[] = "alice_snapshot";
const char k_dev[] = "alice_Sample_dev";
const char k_unsaved[] = "alice's unsaved work\n";
const char k_foreign[] = "not alice's text\n";
// The end of the refusal of a change of one of alice's views.
const char k_not_bobs[] = "\" belongs to alice: only its owner or an administrator may change it.\n";
const char k_foreign_2[] = "not alice's text either\n";
const char k_foreign_3[] = "nor this one\n";

// Reads every table of each database given, as Python's sqlite3 reads it (not the stand-in), rows sorted;
// an argument "--" starts the next group, ended by a line "####". The counters of writes that key what
// processes keep are left out: a change made and taken back in one request moves them, and nothing stored
// differs.
const char k_dump_script[] =
    "import sqlite3, sys\n"
    "for path in sys.argv[1:] + ['--']:\n"
    "    if path == '--':\n"
    "        print('####')\n"
    "        continue\n"
    "    db = sqlite3.connect('file:' + path + '?mode=ro', uri=True)\n"
    "    print('==', path)\n"
    "    counters = ('view_generation', 'rules_generation')\n"
    "    names = db.execute(\"SELECT name FROM sqlite_master WHERE type='table' ORDER BY name\")\n"
    "    tables = [r[0] for r in names if r[0] not in counters]\n"
    "    for t in tables:\n"
    "        rows = sorted(repr(r) for r in db.execute('SELECT * FROM \"%s\"' % t))\n"
    "        print('--', t, len(rows))\n"
    "        for r in rows: print(r)\n"
    "    db.close()\n";

std::string command_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(no pipe)";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return pclose(pipe) == 0 ? out : out + "(failed)";
}

// What a change could touch, each part compared on its own so that a difference shows where it is.
struct SiteState {
  std::string views;         // every name below alice's copy-area roots: kind, mode, bytes (metadata aside)
  std::string areas;         // the rows of her copy areas' metadata
  std::string repositories;  // the rows of every repository's metadata and the names of its stored contents
  std::string registry;      // the rows of the registry
};

// One request of the tables below; `upload` is sent as the request's file when not empty.
struct Request {
  const char* what;
  const char* rpc;
  std::string args;
  std::string upload;
};

class ViewRights : public CheckoutsOverTheWire {
 protected:
  // alice has src/hello.c checked out in her plain view, with work she has not checked in; in her Oxa view
  // README is checked out for her current activity and its copy area has forgotten it (so that a cleanup has
  // a checkout to cancel).
  void SetUp() override {
    CheckoutsOverTheWire::SetUp();
    vcstore::set_process_identity("alice");
    const std::string hello = file(k_plain, "src/hello.c");
    ASSERT_EQ(vcstore::checkout_path(hello), 0);
    ::chmod(hello.c_str(), 0644);
    std::ofstream(hello, std::ios::binary | std::ios::trunc) << k_unsaved;
    ASSERT_EQ(vcstore::checkout_path(file(k_dev, "README")), 0);
    {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(root(k_dev).c_str(), 0, &area), 0);
      {
        // The statement ends before the area's connection closes.
        storecommon::SqliteStmt q(vcstore::ws_area_db(area).handle(), "DELETE FROM loaded WHERE path = ?1");
        q.bind_utf8(1, "sample/README").run();
      }
      ws_free_handle(area);
    }
    vcstore::close_site_connections();
    std::ofstream(home_ + "/dump.py") << k_dump_script;
  }

  SiteState state() {
    // A call answered first makes sure the server finished what it does after its last reply.
    post("WQW_WQase::get_version_separator_rpc", "");
    SiteState s;
    std::string dbs;
    for (const char* view : {k_plain, k_dev}) {
      s.views += tree(root(view));
      dbs += " '" + root(view) + "/.vcsarea/area.db'";
    }
    dbs += " --";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home_ + "/vobs", ec);
         it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (name == "meta.db") dbs += " '" + it->path().string() + "'";
      if (name.find("meta.db") == std::string::npos) s.repositories += it->path().string() + "\n";
    }
    dbs += " -- '" + home_ + "/site.db'";
    std::istringstream dump(
        command_output(std::string(kesh_test::python3()) + " '" + home_ + "/dump.py'" + dbs + " 2>&1"));
    std::string* parts[] = {&s.areas, &s.repositories, &s.registry};
    size_t part = 0;
    for (std::string line; std::getline(dump, line);) {
      if (line == "####") {
        ++part;
      } else {
        *parts[part < 3 ? part : 2] += line + "\n";
      }
    }
    return s;
  }
  static void expect_same(const SiteState& before, const SiteState& after, const std::string& what) {
    EXPECT_EQ(after.views, before.views) << what;
    EXPECT_EQ(after.areas, before.areas) << what;
    EXPECT_EQ(after.repositories, before.repositories) << what;
    EXPECT_EQ(after.registry, before.registry) << what;
  }
  // Every name below `root` but the copy-area metadata, with its kind, mode and what it holds.
  static std::string tree(const std::string& root) {
    std::string out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         ++it) {
      const std::string rel = it->path().lexically_relative(root).generic_string();
      if (rel == vcstore::kAreaFolder) {
        it.disable_recursion_pending();
        continue;
      }
      struct stat st;
      ::lstat(it->path().c_str(), &st);
      out += rel + " " + std::to_string(st.st_mode) + " ";
      if (it->is_symlink()) {
        out += "-> " + fs::read_symlink(it->path()).generic_string();
      } else if (!it->is_directory()) {
        out += read(it->path().string());
      }
      out += "\n";
    }
    return out;
  }

  // A request of the tables: sent as post sends it, its answer read without the mail parser's check (the
  // parser is started once per request and dominated these tests' time; post checks the other tests' answers
  // of these same operations).
  std::vector<ResponsePart> send(const Request& r) {
    const std::string b = "wqrpcViewRightsBoundary";
    auto field = [&](const std::string& name, const std::string& value) {
      return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    std::string body = field("rpc", r.rpc) + field("rpcargs", r.args);
    if (!r.upload.empty()) {
      body += "--" + b +
              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"upload\"\r\nContent-Type: "
              "application/octet-stream\r\n\r\n" +
              r.upload + "\r\n";
    }
    body += "--" + b + "--\r\n";
    const wqrpc_test::Variables variables = {{"REQUEST_METHOD", "POST"},
                                             {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
                                             {"CONTENT_LENGTH", std::to_string(body.size())}};
    wqrpc_test::RpcReply reply;
    EXPECT_TRUE(connection_.call(
        ++xid_, wqrpc_test::kPost,
        wqrpc_test::post_arguments(65536, variables, wqrpc_test::pieces(body, 65536)), reply))
        << server_->standard_error();
    const wqrpc_test::PostResponse response = wqrpc_test::read_post_reply(reply, 65536);
    EXPECT_TRUE(response.ok) << response.text;
    std::vector<ResponsePart> parts = wqweb_test::response_parts(response.text);
    if (parts.empty() || parts.back().header("Content-ID") != "Status") {
      ADD_FAILURE() << "no Status part last: " << response.text;
      parts.push_back(ResponsePart{{{"Content-ID", "Status"}, {"Status", "-1"}}, ""});
    }
    return parts;
  }

  std::string gzip_of(const std::string& text) {
    const std::string plain = home_ + "/bundle_plain";
    const std::string packed = plain + ".gz";
    std::ofstream(plain, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(wqgzip_file_compress(plain.c_str(), packed.c_str()), 0);
    const std::string bytes = read(packed);
    fs::remove(plain);
    fs::remove(packed);
    return bytes;
  }
  // An upload bundle of (path, bytes) entries.
  std::string bundle(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    for (const auto& e : entries) {
      const std::string data = gzip_of(e.second);
      out += std::to_string(data.size()) + "|" + e.first + std::string(1, '\0') + data;
    }
    return out;
  }

  static std::string checkout_args(const std::string& uuid, const std::string& scope) {
    return "ViewUuid=" + uuid +
           "\nNonlatestOption=0\nUseHijack=0\nUnreserved=0\nFallbackToUnreserved=0\nNotMasterOk=0\n"
           "CheckReplicationOnServer=0\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=1\nBeginItem=\n"
           "Scope=" +
           scope + "\nCurVerId=\nIsHijacked=0\nComment=web checkout\nActivity=\nEndItem=\n";
  }
  static std::string checkin_args(const std::string& uuid, const std::string& scope) {
    return "ViewUuid=" + uuid +
           "\nUseCoComment=0\nComment=from the web\nActivity=\nIdentical=0\nScope=" + scope +
           "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\n";
  }
  static std::string atomic_args(const std::string& uuid, const std::vector<std::string>& scopes) {
    std::string text = "ViewUuid=" + uuid +
                       "\nComment=together\nIdentical=0\nNumItems=" + std::to_string(scopes.size()) + "\n";
    for (const std::string& s : scopes) text += "Scope=" + s + "\n";
    return text;
  }
  static std::string mkelem_args(const std::string& uuid, const std::string& scope, bool fast) {
    return "ViewUuid=" + uuid + "\nComment=made\nActivity=\n" + (fast ? "" : "NoCheckout=0\nCiParent=0\n") +
           "FileEltype=\nScope=" + scope + "\nIsDir=0\n";
  }
  static std::string fetch_args(const std::string& uuid, const std::string& scopes) {
    return "SyncReqBegin\nViewUuid=" + uuid +
           "\nMode=SyncFromVob\nPreview=0\nAutoLoadRuleGen=0\nDeferLoad=0\nAbortInprogressSync=0\n" + scopes +
           "SyncReqEnd\n";
  }
  static std::string commit_args(const std::string& uuid, const std::string& items) {
    return "CommitReqBegin\nViewUuid=" + uuid + "\nSessionTimestamp=0\nSessionId=1\n" + items +
           "SyncCompletedBegin\nWasFullSync=1\nCompletedOK=1\nSyncCompletedEnd\nCommitReqEnd\n";
  }

  // Every operation that reads a view's copy area, for alice's plain view: each answers.
  void send_reads() {
    const std::string view = "ViewUuid=" + uuid_of(k_plain) + "\n";
    const Request reads[] = {
        {"the load scopes", "WQW_WQase::ws_get_scopes_rpc", view, ""},
        {"the config spec", "WQW_WQase::get_config_spec_rpc", view, ""},
        {"a describe in her view", k_tool,
         "viewtag=alice_snapshot\ncmd=describe\narg=-short\narg=sample/src/hello.c\n", ""},
        {"the frozen state", "WQW_WQase::fetch_frozen_state_rpc", view, ""},
        {"the frozen state of a folder", "WQW_WQase::fetch_frozen_state_rpc",
         view + "ViewRelPname=sample/src\n", ""},
        {"a validation of the copy area's state", "WQW_WQase::validate_copy_area_state_rpc",
         view + "ViewStateDigest=0\n", ""},
        {"the repositories loaded", "WQW_WQase::fetch_vobs_at_least_partially_loaded_rpc", view, ""},
        {"whether an update runs", "WQW_WQase::ws_sync_check_in_progress_rpc", view, ""},
        {"the view's properties", "WQW_WQase::get_view_properties_rpc", view + "WhichCategories=127\n", ""},
        {"the folders below the root", "WQW_WQase::enumerate_view_root_sub_directories_rpc", view, ""},
        {"a folder's contents", "WQW_WQase::enumerate_directory_contents_rpc", view + "Pname=sample/src\n",
         ""},
        {"a folder's subfolders", "WQW_WQase::enumerate_sub_directories_rpc", view + "Pname=sample\n", ""},
        {"an object's properties", "WQW_WQase::get_wq_properties_rpc",
         "Scope=sample/src/hello.c\n" + view + "WhichCategories=1\n", ""},
        {"an element's properties", "WQW_WQase::get_element_properties_rpc",
         "Scope=sample/src/hello.c\n" + view + "WhichCategories=16\n", ""},
    };
    for (const Request& r : reads) {
      SCOPED_TRACE(r.what);
      const std::vector<ResponsePart> parts = send(r);
      EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
      EXPECT_GT(parts.size(), 1u) << "an answer besides the status";
    }
  }

  // Every operation that changes a view, each for one of alice's views, in an order in which an
  // administrator's go through one after the other.
  std::vector<Request> changes() {
    const std::string plain = uuid_of(k_plain);
    const std::string dev = uuid_of(k_dev);
    std::string hello_oid;
    {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      const vcstore::VobRecord& r = vcstore::vob_handle_record(sample());
      hello_oid = vcstore::object_row(r, vcstore::element_by_path(r, "src/hello.c")).oid;
    }
    vob_ob_close_idle();
    vcstore::close_site_connections();
    return {
        {"check out", k_checkout, checkout_args(plain, "sample/README"), ""},
        {"merge into her checkout", k_merge,
         "ViewUuid=" + plain +
             "\nToVersion=sample/src/hello.c\nFromVersion=sample/src/hello.c^^/trunk/dev/1\nBaseVersion=\n"
             "NoData=0\nNoArrow=1\nComment=merged\nTrivialMerge=0\n",
         k_foreign},
        {"check in her checkout as it is", k_checkin, checkin_args(plain, "sample/src/hello.c"), ""},
        {"check out again", k_checkout, checkout_args(plain, "sample/src/hello.c"), ""},
        {"cancel a checkout", k_uncheckout,
         "ViewUuid=" + plain +
             "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=1\nBeginItem\nScope=sample/src/hello.c\n"
             "CurVerId=\nEndItem\n",
         ""},
        {"check out once more", k_checkout, checkout_args(plain, "sample/src/hello.c"), ""},
        {"check in with an upload", k_checkin, checkin_args(plain, "sample/src/hello.c"), k_foreign_2},
        {"check out for an atomic check-in", k_checkout, checkout_args(plain, "sample/src/hello.c"), ""},
        {"check in atomically", k_atomic, atomic_args(plain, {"sample/src/hello.c"}),
         bundle({{"sample/src/hello.c", k_foreign_3}})},
        {"make an element", k_mkelem, mkelem_args(plain, "sample/src/made.c", false), k_foreign},
        {"make an element fast", k_mkelem_fast, mkelem_args(plain, "sample/src/fast.c", true), k_foreign},
        {"move a name", k_mv,
         "ViewUuid=" + plain + "\nComment=\nSrcScope=sample/README\nDstScope=sample/READ.ME\n", ""},
        {"make a link", k_ln,
         "ViewUuid=" + plain + "\nComment=\nIsSlink=1\nSrcScope=README\nLinkScope=sample/docs/readme\n", ""},
        {"remove a name", k_rmname,
         "ViewUuid=" + plain + "\nComment=\nNumScopes=1\nScope=sample/docs/guide.txt\n", ""},
        {"check out a folder", k_checkout, checkout_args(plain, "sample/src"), ""},
        {"save a folder's merge", k_save_dir_merge,
         "ViewUuid=" + plain +
             "\nToVersion=sample/"
             "src\nBeginDirItem=\nName=greeting.c\nKind=file\nTime=100\nUser=bob\nSlink=\nOid=" +
             hello_oid + "\nEndDirItem=\n",
         ""},
        {"set the config spec", k_setcs,
         "ViewUuid=" + plain +
             "\nMode=Cspec\nNumLines=3\nL=select * checkedout\nL=select * label REL1\nL=load sample\n",
         ""},
        {"fetch into the copy area", k_fetch, fetch_args(plain, "ScopeCnt=0\nScopeVerIdsCnt=0\n"), ""},
        {"commit a fetch", k_commit, commit_args(plain, ""), ""},
        {"set the current activity", k_current,
         "Selector=activity:tidy_docs@\\samplepvob\nViewUuid=" + dev + "\n", ""},
        {"make an activity for the view", k_create,
         "ViewUuid=" + dev + "\nHeadline=Polish the docs\nName=polish_docs\nComment=\n", ""},
        {"clean up invisible checkouts", k_cleanup,
         "ViewUuid=" + dev + "\nActivity=activity:fix_greeting@\\samplepvob\n", ""},
        {"rebase", k_rebase, "ViewUuid=" + dev + "\nBaselineCount=0\n", ""},
        {"remove the view", k_rmview, "ViewUuid=" + plain + "\n", ""},
    };
  }
};

// bob may change nothing of alice's views: each operation is refused with 1006 and a message that says why,
// and since nothing at all may change, the site after them all is the site before, byte for byte. His reads
// of her views answer and leave it as it was too.
TEST_F(ViewRights, AnotherUsersViewIsReadOnly) {
  std::vector<Request> changes = this->changes();
  // Besides: the steps of a deliver or rebase in her view and her view's load rules, which the
  // administrator's table leaves out (no deliver or rebase is in progress for them to go through).
  const std::string dev = "ViewUuid=" + uuid_of(k_dev) + "\n";
  const std::string stream = "DevStream=stream:alice_Sample_dev@\\samplepvob\n";
  const Request steps[] = {
      {"start a deliver", "WQW_WQase::deliver_start_rpc", dev + stream + "ActivityCount=0\n", ""},
      {"resume a deliver", "WQW_WQase::deliver_resume_rpc", dev + stream + "DeliverReset=0\n", ""},
      {"complete a deliver", "WQW_WQase::deliver_complete_rpc", dev + stream + "DeliverReset=0\n", ""},
      {"cancel a deliver", "WQW_WQase::deliver_cancel_rpc", dev + stream + "DeliverReset=1\n", ""},
      {"resume a rebase", "WQW_WQase::rebase_resume_rpc", dev, ""},
      {"complete a rebase", "WQW_WQase::rebase_complete_rpc", dev, ""},
      {"cancel a rebase", "WQW_WQase::rebase_cancel_rpc", dev, ""},
      {"set the load rules", k_setcs,
       "ViewUuid=" + uuid_of(k_plain) +
           "\nMode=Sections\nNumElemLines=-1\nNumScopes=1\nS=sample/src\nPartialSync=0\n",
       ""},
  };
  changes.insert(changes.end(), std::begin(steps), std::end(steps));
  start("bob");
  const SiteState before = state();
  for (const Request& r : changes) {
    SCOPED_TRACE(r.what);
    const std::vector<ResponsePart> parts = send(r);
    EXPECT_EQ(status_of(parts).header("Status"), "1006") << status_of(parts).body;
    // The refusal says why, naming the view and its owner.
    EXPECT_NE(status_of(parts).body.find(k_not_bobs), std::string::npos) << status_of(parts).body;
  }
  expect_same(before, state(), "the changes");
  send_reads();
  expect_same(before, state(), "reads");
  EXPECT_EQ(read(file(k_plain, "src/hello.c")), k_unsaved);
}

// alice's own reads of her view leave its copy area as it was: none of them is kept there, however often
// she asks.
TEST_F(ViewRights, ReadsOfTheOwnViewDoNotPileUp) {
  start("alice");
  const SiteState before = state();
  for (int round = 0; round < 3; ++round) send_reads();
  expect_same(before, state(), "reads");
}

// Streams, baselines and activities belong to their owners as views do: each change of another user's is
// refused with 1006, the operation's own message (where it has one) and the libraries' reason, before
// anything changes (a recommendation's temporary view is gone again too); the site after them all is the
// site before, byte for byte.
TEST_F(ViewRights, AnotherUsersIntegrationObjectsAreReadOnly) {
  struct Case {
    Request request;
    std::string message;  // the operation's own, before the libraries' reason
    std::string object;   // the object the reason names, as "<kind> \"<name>\" belongs to <owner>"
  };
  const std::string integration = "StreamSelector=stream:Sample_Integration@\\samplepvob\n";
  const std::string bl1 = "BaselineSelector=baseline:Sample_BL1@\\samplepvob\n";
  const std::string her_stream = "StreamSelector=stream:alice_Sample_dev@\\samplepvob\n";
  const std::string her_activity = "Scope=activity:fix_greeting@\\samplepvob\n";
  const std::string not_recommended = "Unable to recommend baselines in stream \"Sample_Integration\".\n";
  const std::string admins_stream = "stream \"Sample_Integration\" belongs to admin";
  const std::string admins_baseline = "baseline \"Sample_BL1\" belongs to admin";
  const std::string alices_stream = "stream \"alice_Sample_dev\" belongs to alice";
  const std::string alices_activity = "activity \"fix_greeting\" belongs to alice";
  // alice's requests for admin's objects.
  const Case alices[] = {
      {{"recommend another baseline", k_recommend,
        integration + "BaselineSelector=baseline:sample_INITIAL@\\samplepvob\n", ""},
       not_recommended,
       admins_stream},
      {{"recommend the baseline recommended already", k_recommend, integration + bl1, ""},
       not_recommended,
       admins_stream},
      {{"rename the stream", k_stream_props, integration + "GeneralMask=1\nLockMask=0\nGeneralName=mine\n",
        ""},
       "",
       admins_stream},
      {{"describe the stream", k_stream_props,
        integration + "GeneralMask=2\nLockMask=0\nGeneralDescription=mine\n", ""},
       "",
       admins_stream},
      {{"lock the stream", k_stream_props, integration + "GeneralMask=0\nLockMask=1\nLockState=1\n", ""},
       "",
       admins_stream},
      {{"promote a baseline", k_baseline_props, bl1 + "GeneralMask=1\nLockMask=0\nPromotionLevel=C\n", ""},
       "",
       admins_baseline},
      {{"lock a baseline", k_baseline_props, bl1 + "GeneralMask=0\nLockMask=1\nLockState=1\n", ""},
       "",
       admins_baseline},
  };
  // bob's requests for alice's.
  const Case bobs[] = {
      {{"retitle her activity", k_activity_props,
        her_activity + "GeneralMask=3\nLockMask=0\nGeneralHeadline=bob's\nGeneralID=bobs\n", ""},
       "",
       alices_activity},
      {{"lock her activity", k_activity_props, her_activity + "GeneralMask=0\nLockMask=1\nLockState=1\n", ""},
       "The internal operation \"cmd_lock\" failed.\n",
       alices_activity},
      {{"describe her stream", k_stream_props,
        her_stream + "GeneralMask=2\nLockMask=0\nGeneralDescription=bob's\n", ""},
       "",
       alices_stream},
      {{"lock her stream", k_stream_props, her_stream + "GeneralMask=0\nLockMask=1\nLockState=1\n", ""},
       "",
       alices_stream},
  };
  auto expect_refused = [&](const Case& c) {
    SCOPED_TRACE(c.request.what);
    const std::vector<ResponsePart> parts = send(c.request);
    EXPECT_EQ(status_of(parts).header("Status"), "1006") << status_of(parts).body;
    EXPECT_EQ(status_of(parts).body,
              c.message + "\n\nThe " + c.object + ": only its owner or an administrator may change it.\n");
  };
  start("alice");
  const SiteState before = state();
  for (const Case& c : alices) expect_refused(c);
  start("bob");
  for (const Case& c : bobs) expect_refused(c);
  expect_same(before, state(), "the changes");
}

// Each still changes what is their own: alice her activity and her stream, admin anyone's.
TEST_F(ViewRights, OwnersChangeTheirIntegrationObjects) {
  const Request alices[] = {
      {"retitle her activity", k_activity_props,
       "Scope=activity:tidy_docs@\\samplepvob\nGeneralMask=1\nLockMask=0\nGeneralHeadline=Tidy it all\n", ""},
      {"describe her stream", k_stream_props,
       "StreamSelector=stream:alice_Sample_dev@\\samplepvob\nGeneralMask=2\nLockMask=0\nGeneralDescription="
       "Mine\n",
       ""},
      {"lock her activity", k_activity_props,
       "Scope=activity:tidy_docs@\\samplepvob\nGeneralMask=0\nLockMask=1\nLockState=1\n", ""},
  };
  start("alice");
  for (const Request& r : alices) {
    SCOPED_TRACE(r.what);
    const std::vector<ResponsePart> parts = send(r);
    EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  }
  start("admin");
  const std::vector<ResponsePart> parts =
      send({"recommend another baseline", k_recommend,
            "StreamSelector=stream:Sample_Integration@\\samplepvob\nBaselineSelector=baseline:sample_INITIAL@"
            "\\samplepvob\n",
            ""});
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
}

// An administrator changes any view: the same operations go through, one after the other.
TEST_F(ViewRights, AnAdministratorChangesAnyView) {
  const std::vector<Request> changes = this->changes();
  start("admin");
  for (const Request& r : changes) {
    SCOPED_TRACE(r.what);
    const std::vector<ResponsePart> parts = send(r);
    EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  }
  EXPECT_FALSE(fs::exists(root(k_plain))) << "the view went last";
}

// The copy area's metadata folder is no client path: named through a bundle entry, a scope, an element
// path, a load rule, a tool argument or a synchronisation's scope or folder, in alice's own view, it is
// refused before anything is written.
TEST_F(ViewRights, TheMetadataFolderIsNoClientPath) {
  const std::string plain = uuid_of(k_plain);
  const std::string junk = "not a database\n";
  const Request requests[] = {
      {"a bundle entry", k_atomic, atomic_args(plain, {}), bundle({{".vcsarea/area.db", junk}})},
      {"a bundle entry after a '.' name", k_atomic, atomic_args(plain, {}),
       bundle({{"./.vcsarea/area.db", junk}})},
      {"a bundle entry after a '..' name", k_atomic, atomic_args(plain, {}),
       bundle({{"sample/../.vcsarea/area.db", junk}})},
      {"a bundle entry in a folder of the view", k_atomic, atomic_args(plain, {}),
       bundle({{"sample/src/.vcsarea/area.db", junk}})},
      {"a bundle entry beside a file", k_atomic, atomic_args(plain, {"sample/src/hello.c"}),
       bundle({{"sample/src/hello.c", k_foreign}, {".vcsarea/area.db", junk}})},
      {"a check-in scope", k_checkin, checkin_args(plain, ".vcsarea/area.db"), junk},
      {"an atomic check-in scope", k_atomic, atomic_args(plain, {".vcsarea/area.db"}), ""},
      {"a checkout scope", k_checkout, checkout_args(plain, ".vcsarea/area.db"), ""},
      {"an element path", k_mkelem, mkelem_args(plain, ".vcsarea/made.c", false), junk},
      {"an element path below a folder", k_mkelem, mkelem_args(plain, "sample/.vcsarea", false), junk},
      {"a move's destination", k_mv,
       "ViewUuid=" + plain + "\nComment=\nSrcScope=sample/README\nDstScope=.vcsarea/x\n", ""},
      {"a link's target", k_ln,
       "ViewUuid=" + plain + "\nComment=\nIsSlink=1\nSrcScope=.vcsarea/area.db\nLinkScope=sample/db\n", ""},
      {"a load rule", k_setcs,
       "ViewUuid=" + plain + "\nMode=Sections\nNumElemLines=-1\nNumScopes=1\nS=.vcsarea\nPartialSync=0\n",
       ""},
      {"a tool argument", k_tool, "viewtag=alice_snapshot\ncmd=describe\narg=.vcsarea/area.db\n", ""},
      {"a tool argument after a '.' name", k_tool, "viewtag=alice_snapshot\ncmd=lsvtree\narg=./.vcsarea\n",
       ""},
      {"a synchronisation scope", k_fetch,
       fetch_args(plain, "ScopeCnt=1\nScope=.vcsarea\nScopeVerIdsCnt=0\n"), ""},
      {"a committed folder", k_commit,
       commit_args(plain, "Dir\nPname=.vcsarea\nDirEnd\nItem\nLeaf=area.db\nNextVerOid=" +
                              std::string(32, '0') + "\nItemEnd\n"),
       ""},
  };
  start("alice");
  const SiteState before = state();
  for (const Request& r : requests) {
    SCOPED_TRACE(r.what);
    const std::vector<ResponsePart> parts = send(r);
    const std::string status = status_of(parts).header("Status");
    EXPECT_TRUE(status == "1001" || status == "1072") << status << " " << status_of(parts).body;
  }
  expect_same(before, state(), "the requests");
  EXPECT_EQ(read(file(k_plain, "src/hello.c")), k_unsaved);
}

// Every name below a folder, the copy-area metadata included, with its kind.
std::string names_below(const std::string& folder) {
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it)
    out += it->path().string() + (it->is_directory() ? "/\n" : "\n");
  return out;
}

// The folders a login names that the server makes things in, the temporary folder and the view storage
// folder: inside a copy area (alice's or bob's own, its metadata folder, through a link or a climb back) each
// is refused with the login's refusal and nothing is made there. With folders of his own bob logs in, and a
// view he may not make leaves no folder behind.
TEST_F(ViewRights, FoldersInsideACopyAreaAreRefusedAtLogin) {
  const std::string mine = tmp_ + "/bobs";
  const std::string his_tmp = tmp_ + "/bobs_tmp";
  fs::create_directory(mine);
  fs::create_directory(his_tmp);
  fs::create_directory_symlink(root(k_plain) + "/sample", tmp_ + "/into_alice");
  const struct {
    const char* what;
    std::string folder;
  } inside[] = {
      {"her copy-area root", root(k_plain)},
      {"a folder of her view", root(k_plain) + "/sample/src"},
      {"her metadata folder", root(k_plain) + "/.vcsarea"},
      {"a folder of her view not made yet", root(k_plain) + "/sample/new"},
      {"a link into her view", tmp_ + "/into_alice"},
      {"a climb back into her view", mine + "/../into_alice/src"},
      {"his own copy area", root("bob_base") + "/sample"},
  };
  const std::string alices = names_below(root(k_plain));
  const std::string his = names_below(root("bob_base"));
  launch();
  for (const auto& c : inside) {
    SCOPED_TRACE(c.what);
    for (bool storage : {false, true}) {
      wqrpc_test::LoginRequest request{"bob", "sample-bob", storage ? his_tmp : c.folder, ""};
      if (storage) request.view_storage = c.folder;
      wqrpc_test::RpcReply reply;
      ASSERT_TRUE(connection_.call(++xid_, wqrpc_test::kLogin, wqrpc_test::login_arguments(request), reply));
      const wqrpc_test::ErrorReply refused = wqrpc_test::read_error_reply(reply.results);
      EXPECT_TRUE(refused.is_error && refused.well_formed) << storage;
      EXPECT_EQ(refused.reason, 47) << storage;
      const std::string start =
          storage ? "TXLSV0841E 'TXLSV0585E Attempted login failed: the view storage folder '" + c.folder +
                        "' lies inside a copy area"
                  : "TXLSV0841E 'TXLSV0958E TMPDIR '" + c.folder + "' does not exist or is not writeable";
      EXPECT_EQ(refused.message.substr(0, start.size()), start) << refused.message;
    }
  }
  EXPECT_EQ(names_below(root(k_plain)), alices);
  EXPECT_EQ(names_below(root("bob_base")), his);

  // None of the refusals was a login: bob logs in with folders of his own.
  wqrpc_test::LoginRequest request{"bob", "sample-bob", his_tmp, ""};
  request.view_storage = mine;
  wqrpc_test::RpcReply reply;
  ASSERT_TRUE(connection_.call(++xid_, wqrpc_test::kLogin, wqrpc_test::login_arguments(request), reply));
  ASSERT_EQ(wqrpc_test::XdrReader(reply.results).u32(), 0u);
  const std::vector<ResponsePart> parts = send(
      {"make a view of a taken tag", "WQW_WQase::mkview_rpc",
       "ViewTag=alice_snapshot\nConfigTag=\nStream=\nTextMode=\nStgloc=\nColocate=0\nCopyAreaRoot=/w/v\n",
       ""});
  EXPECT_NE(status_of(parts).header("Status"), "0");
  EXPECT_EQ(names_below(mine), "") << "the refused view left no folder";
}

// The tool's path operands go through the same join: a path that climbs out of alice's view into bob's is
// refused and shows nothing of his checkout.
TEST_F(ViewRights, AToolOperandStaysInItsView) {
  start("alice");
  for (const char* operand :
       {"../bob_base/sample/src/Makefile", "sample/../../bob_base/sample/src/Makefile"}) {
    SCOPED_TRACE(operand);
    const std::vector<ResponsePart> parts =
        post(k_tool, std::string("viewtag=alice_snapshot\ncmd=describe\narg=") + operand + "\n");
    EXPECT_EQ(status_of(parts).header("Status"), "1001") << status_of(parts).body;
    for (const ResponsePart& p : parts)
      EXPECT_EQ(p.body.find("Add a clean target"), std::string::npos) << p.body;
  }
}

// A copy area's metadata that names another view, as a crafted upload would have made it: the upload itself
// is refused, and a copy area holding such metadata is refused too, so alice's check-in cannot reach bob's
// checkout of Makefile.
TEST_F(ViewRights, ACopyAreaNamingAnotherViewIsRefused) {
  const std::string crafted = home_ + "/crafted.db";
  fs::copy_file(root(k_plain) + "/.vcsarea/area.db", crafted);
  const std::string sql = "UPDATE area SET value = '" + uuid_of("bob_base") + "' WHERE name = 'view_uuid'";
  ASSERT_EQ(command_output(std::string(kesh_test::python3()) + " -c \"import sqlite3; d = sqlite3.connect('" +
                           crafted + "'); d.execute(\\\"" + sql + "\\\"); d.commit()\""),
            "");
  const std::string makefile = file("bob_base", "src/Makefile");
  const std::string bobs_makefile = read(makefile);
  ASSERT_EQ(version_at(makefile), "/trunk/CHECKEDOUT");
  start("alice");
  const SiteState before = state();
  const std::string both = bundle({{".vcsarea/area.db", read(crafted)}, {"sample/src/Makefile", k_foreign}});
  std::vector<ResponsePart> parts =
      post(k_atomic, atomic_args(uuid_of(k_plain), {"sample/src/Makefile"}), &both);
  EXPECT_EQ(status_of(parts).header("Status"), "1001") << status_of(parts).body;
  expect_same(before, state(), "the crafted upload");

  // The same metadata put in place behind the server's back.
  fs::copy_file(crafted, root(k_plain) + "/.vcsarea/area.db", fs::copy_options::overwrite_existing);
  for (const char* leftover : {"-wal", "-shm"}) fs::remove(root(k_plain) + "/.vcsarea/area.db" + leftover);
  const std::string upload = k_foreign;
  parts = post(k_checkin, checkin_args(uuid_of(k_plain), "sample/src/Makefile"), &upload);
  EXPECT_NE(status_of(parts).header("Status"), "0") << status_of(parts).body;
  const std::string one = bundle({{"sample/src/Makefile", k_foreign}});
  parts = post(k_atomic, atomic_args(uuid_of(k_plain), {"sample/src/Makefile"}), &one);
  EXPECT_NE(status_of(parts).header("Status"), "0") << status_of(parts).body;
  EXPECT_EQ(version_at(makefile), "/trunk/CHECKEDOUT") << "bob's checkout stays";
  EXPECT_EQ(read(makefile), bobs_makefile);
  EXPECT_EQ(state().repositories, before.repositories);
}

}  // namespace

// Copy-area synchronisation through the real program: a client fetches a web view's elements, applies them to
// a copy of its own (gzip bodies inflated by Python), commits what it applied and fetches again; another
// client's check-in comes as one record; a second server cancels a running fetch; a namespace change sends
// the copy area's updates. Every response is also handed to Python's mail parser.
#include "server/tav/wqrpc/post_test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/view/ws_load.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

namespace {

using wqrpc_test::get;
using wqrpc_test::LoginRequest;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::ServerProcess;
using wqrpc_test::url_encoded;
using wqrpc_test::Variables;
using wqweb_test::mail_parser_problems;
using wqweb_test::response_parts;
using wqweb_test::ResponsePart;

namespace fs = std::filesystem;

// The tag serves twice: SetUp looks up the view's uuid by it, and view_root uses it as the folder
// name below views.
const char k_view[] = "Sample_Integration";

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file when the
// function returns. A failed open or write goes unreported.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The output of a shell command, or "(failed)" when it exits non-zero.
std::string run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(failed)";
  std::string out;
  char buffer[4096];
  // Appending by count keeps zero bytes, which matters because the inflated contents of files come
  // through here.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // Output written before a failure is dropped, so callers compare with one mark only. Standard
  // error is not captured.
  return pclose(pipe) == 0 ? out : "(failed)";
}

// Every name below `root` (but the copy-area metadata) with what it holds: a file's bytes, a link's text, a
// folder's mark.
std::map<std::string, std::string> tree_of(const std::string& root) {
  std::map<std::string, std::string> out;
  // With the error code a missing root gives the end iterator, and so an empty map instead of an
  // exception.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    // The test is for a prefix of the path relative to the root: a .vcsarea at the top is left out
    // together with what it holds, while one further down, as below the site's home, is compared
    // like other folders.
    if (rel.rfind(".vcsarea", 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be listed as a folder and its text lost.
    if (it->is_symlink()) {
      out[rel] = "link -> " + fs::read_symlink(it->path()).generic_string();
    } else if (it->is_directory()) {
      out[rel] = "folder";
    } else {
      out[rel] = read_file(it->path().string());
    }
  }
  return out;
}

// What a client commits of one element it applied.
struct Applied {
  // For a removed element only dir, leaf and oid are filled. dir is relative to the copy's root
  // and empty for the root itself; the two target fields are set for links alone.
  std::string dir, leaf, oid, dfh, target_dfh, target_leaf;
  bool slink = false;
};

// The client's side: applies the synchronisation parts to a folder of its own, the way a web client does,
// and remembers what it applied for the commit.
class ClientCopy {
 public:
  // The root is given without a trailing slash: the lists of contents cut root_.size() + 1
  // characters off a path to make it relative.
  explicit ClientCopy(const std::string& root) : root_(root) { fs::create_directories(root); }

  // Parts must come in the order they were sent, since two of them act on later ones:
  // SyncDirContext sets the folder for the records after it, and a file's SyncElemInfo sets the
  // path its SyncElemData is written to. Parts with other ids are passed over. It returns void
  // because ASSERT_FALSE needs that.
  void apply(const std::vector<ResponsePart>& parts) {
    std::string dir;
    std::string pending;  // the file the next SyncElemData is for
    for (const ResponsePart& part : parts) {
      const std::string id = part.header("Content-ID");
      if (id == "SyncDirContext") {
        dir = part.header("Pname");
      } else if (id == "SyncElemInfo") {
        const std::string leaf = part.header("Leaf");
        const std::string path = root_ + "/" + (dir.empty() ? "" : dir + "/") + leaf;
        // Clearing here keeps contents from landing in the wrong file: if a file's record came
        // without contents, the next SyncElemData would otherwise still find that file's path.
        pending.clear();
        Applied a;
        a.dir = dir;
        a.leaf = leaf;
        a.oid = part.header("NextVerOid");
        // A short record takes the element away. remove_all handles a file, a link or a whole
        // folder and accepts a path that is not there; the removal is still remembered, so that
        // the commit names it.
        if (part.header("ShortRec") == "1") {
          fs::remove_all(path);
          applied_.push_back(a);
          continue;
        }
        a.dfh = part.header("NextVerDfh");
        const std::string ftype = part.header("NextVerFtype");
        if (ftype == "Dir") {
          fs::create_directories(path);
        } else if (ftype == "Slink") {
          a.slink = true;
          a.target_dfh = part.header("NextVerSlinkTgtDfh");
          a.target_leaf = part.header("NextVerSlinkTgtLeaf");
          // create_symlink throws when the name exists, so an older link or file goes first.
          // remove takes the link itself, not what it points to.
          fs::remove(path);
          fs::create_symlink(a.target_leaf, path);
        } else {
          pending = path;
        }
        applied_.push_back(a);
      } else if (id == "SyncElemData") {
        // A failure here leaves apply at once but not the calling test, which goes on with a
        // partly filled copy.
        ASSERT_FALSE(pending.empty()) << "contents without their record";
        // The compressed body passes through a file in the copy's root, which is removed again
        // before tree() could list it.
        if (part.header("Content-Type") == "application/x-gzip") {
          write_file(root_ + "/.body.gz", part.body);
          // gzip -t checks the whole stream with its checksum and length, and the exit status
          // decides the outcome.
          EXPECT_NE(run("gzip -t '" + root_ + "/.body.gz' && echo ok"), "(failed)") << pending;
          // Python writes through sys.stdout.buffer, so the bytes arrive without any text encoding
          // or newline handling.
          const std::string plain = run(std::string(kesh_test::python3()) +
                                        " -c \"import gzip,sys; sys.stdout.buffer.write(gzip.decompress("
                                        "open(sys.argv[1],'rb').read()))\" '" +
                                        root_ + "/.body.gz'");
          fs::remove(root_ + "/.body.gz");
          write_file(pending, plain);
          gzipped_.push_back(pending.substr(root_.size() + 1));
        } else {
          EXPECT_EQ(part.header("Content-Type"), "application/octet-stream");
          write_file(pending, part.body);
          plain_.push_back(pending.substr(root_.size() + 1));
        }
        // Each record allows one body: a second SyncElemData without a new file record fails the
        // assertion above.
        pending.clear();
      }
    }
  }

  // The commit of everything applied so far, in the session of the fetch.
  std::string commit_args(const std::string& uuid, const std::string& session, bool completed) const {
    // The session is the SessionId from the fetch's SyncFetchBegin, so that the commit completes
    // that very session. Items follow in the order they were applied.
    std::string args =
        "CommitReqBegin\nViewUuid=" + uuid + "\nSessionTimestamp=0\nSessionId=" + session + "\n";
    // The start value is one no folder has. Starting with an empty string would leave out the Dir
    // block for a first item in the root, whose dir is empty.
    std::string dir = "(none)";
    for (const Applied& a : applied_) {
      // A Dir block holds for the items after it until the next one, so it is written on a change
      // only. Items in sample, sample, sample/docs and sample give three blocks: sample,
      // sample/docs, sample.
      if (a.dir != dir) {
        args += "Dir\nPname=" + a.dir + "\nDirEnd\n";
        dir = a.dir;
      }
      args += "Item\nLeaf=" + a.leaf + "\nNextVerOid=" + a.oid + "\n";
      if (a.oid != std::string(32, '0')) {
        args += "Dfh=" + a.dfh + "\nNextVerIsSlink=" + (a.slink ? "1" : "0") + "\n";
        if (a.slink) args += "SlinkTgtDfh=" + a.target_dfh + "\nSlinkTgtLeaf=" + a.target_leaf + "\n";
      }
      args += "ItemEnd\n";
    }
    // completed only chooses CompletedOK; the commit is marked as one of a full synchronisation
    // either way.
    args += std::string("SyncCompletedBegin\nWasFullSync=1\nCompletedOK=") + (completed ? "1" : "0") +
            "\nSyncCompletedEnd\nCommitReqEnd\n";
    return args;
  }

  std::map<std::string, std::string> tree() const {
    auto out = tree_of(root_);
    return out;
  }
  void forget_applied() { applied_.clear(); }
  const std::vector<std::string>& gzipped() const { return gzipped_; }
  const std::vector<std::string>& plain() const { return plain_; }

 private:
  std::string root_;
  std::vector<Applied> applied_;
  // Relative paths in the order the contents arrived, so a comparison with them checks the order
  // of the walk as well as which files were compressed.
  std::vector<std::string> gzipped_, plain_;
};

std::vector<std::string> ids_of(const std::vector<ResponsePart>& parts) {
  std::vector<std::string> ids;
  for (const ResponsePart& p : parts) ids.push_back(p.header("Content-ID"));
  return ids;
}

size_t count_of(const std::vector<ResponsePart>& parts, const std::string& id) {
  size_t n = 0;
  for (const ResponsePart& p : parts) n += p.header("Content-ID") == id ? 1 : 0;
  return n;
}

// The result points into the caller's vector, so that vector must outlive it. It is null when no
// part has the id.
const ResponsePart* first_of(const std::vector<ResponsePart>& parts, const std::string& id) {
  for (const ResponsePart& p : parts)
    if (p.header("Content-ID") == id) return &p;
  return nullptr;
}

// The site prepared in this process before the servers start (the stand-in's own calls, as the user named).
class SiteSetUp {
 public:
  // The home and the identity belong to the whole process. Connections are closed first so that
  // none opened for another home stays in use. Two of these must not overlap: the end of the inner
  // one would unset the home under the outer one.
  SiteSetUp(const std::string& home, const char* user) {
    setenv("VCSTORE_HOME", home.c_str(), 1);
    vcstore::close_site_connections();
    vcstore::set_process_identity(user);
  }
  // Connections close while the variable still names their home. The identity stays as it was set;
  // the next object sets its own.
  ~SiteSetUp() {
    vcstore::close_site_connections();
    unsetenv("VCSTORE_HOME");
  }
};

// Checks a new version of a file of bob's view in, as bob (the file checked out first unless it is).
int check_in_as_bob(const std::string& home, const std::string& rel, const std::string& bytes) {
  // The guard lives to the end of the function, so the checkout, the write and the check-in all
  // run as bob on the given home.
  SiteSetUp as(home, "bob");
  const std::string path = home + "/views/bob_base/" + rel;
  cmd_checkout_args_t co{};
  co.kind = CMD_CHECKOUT_KIND;
  co.path = path.c_str();
  co.reserved = 1;
  co.no_callback = 1;
  const int checked_out = cmd_checkout(&co);
  // An answer of 1072 lets the check-in go on; another non-zero code is returned as the result,
  // before the file is touched.
  if (checked_out != 0 && checked_out != 1072) return checked_out;
  ::chmod(path.c_str(), 0644);
  // The mode set just before lets the owner write. write_file reports no failed open, so without
  // that permission the old bytes could be checked in unnoticed.
  write_file(path, bytes);
  cmd_checkin_args_t ci{};
  ci.kind = CMD_CHECKIN_KIND;
  ci.path = path.c_str();
  return cmd_checkin(&ci);
}

// Each test gets its own site and a running server, logged in as admin. Derived fixtures vary two
// things: the site, through prepare_site, and the server's environment, through failures or
// environment. SetUp calls these hooks, not the constructor, so the overrides take effect.
class Synchronisation : public PostOverTheWire {
 protected:
  void SetUp() override {
    // The order matters: changes to the site come before the base class starts the server, and the
    // login needs the running server. A failed assertion inside prepare_site ends only that
    // method, and SetUp carries on.
    prepare_site();
    PostOverTheWire::SetUp();
    login_as("admin");
    uuid_ = wqrpc_test::view_uuid(site_, k_view);
  }
  // What the site needs before the server starts.
  virtual void prepare_site() {}
  std::vector<std::string> environment() const override {
    // TMPDIR points the server at a folder the test owns, which is what lets temporary_files list
    // what a call left behind.
    return site_.environment({"TMPDIR=" + tmp_.path(), "VCSTORE_FAIL=" + failures()});
  }
  virtual std::string failures() const { return ""; }

  // The threshold belongs to the login. At the default of 1 the test after bob's check-ins expects
  // 1024 bytes to come compressed and 1023 bytes as they are.
  void login_as(const char* user, int32_t threshold_kib = 1) {
    LoginRequest request{user, std::string("sample-") + user, "", ""};
    request.download_compression_threshold = threshold_kib;
    wqrpc_test::XdrReader in(call(wqrpc_test::kLogin, wqrpc_test::login_arguments(request)).results);
    ASSERT_EQ(in.u32(), 0u);
  }

  // Posts a request and reads its parts, after the mail parser has read the response.
  std::vector<ResponsePart> request(const char* rpc, const std::string& rpcargs) {
    // The two arguments are treated differently: rpc must arrive already encoded, with %3A%3A for
    // the two colons, while rpcargs is plain text and is encoded here.
    Variables variables = get(std::string("rpc=") + rpc + "&rpcargs=" + url_encoded(rpcargs));
    // The request offers gzip, as a browser does; which contents then come compressed is left to
    // the threshold of the login.
    variables.push_back({"HTTP_ACCEPT_ENCODING", "gzip, deflate"});
    const std::string text = post(variables, {}, 4096).text;
    EXPECT_EQ(mail_parser_problems(text), "") << text;
    std::vector<ResponsePart> parts = response_parts(text);
    EXPECT_FALSE(parts.empty()) << text;
    // EXPECT_FALSE above does not stop the method, and back() on an empty vector is undefined,
    // hence the test.
    if (!parts.empty()) {
      EXPECT_EQ(parts.back().header("Content-ID"), "Status") << text;
    }
    return parts;
  }
  // The defaults ask for the whole view with contents. Both strings are pasted between fixed
  // lines, so each must end with a newline, and a count in scopes must match the lines that follow
  // it.
  std::vector<ResponsePart> fetch(const std::string& switches = "Preview=0\nAutoLoadRuleGen=0\nDeferLoad=0\n",
                                  const std::string& scopes = "ScopeCnt=0\nScopeVerIdsCnt=0\n") {
    return request("WQW_WQase%3A%3Aws_sync_fetch_rpc",
                   "SyncReqBegin\nViewUuid=" + uuid_ + "\nMode=SyncFromVob\n" + switches +
                       "AbortInprogressSync=0\n" + scopes + "SyncReqEnd\n");
  }
  std::vector<ResponsePart> commit(const std::string& rpcargs) {
    return request("WQW_WQase%3A%3Aws_sync_commit_rpc", rpcargs);
  }
  // The state of a load session of the view's copy area.
  int session_state(const std::string& session) {
    // This process opens the copy area beside the running server and reads the state from there.
    // The guard is declared first and so goes last: the handle is freed before the connections
    // close.
    SiteSetUp as(site_.home(), "admin");
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(view_root().c_str(), 0, &area), 0);
    // -1 remains when the call fails to set a state, so a failed lookup does not pass for a state
    // by chance of an uninitialised value.
    int state = -1;
    EXPECT_EQ(ws_get_load_session_state(area, static_cast<uint32_t>(std::stoul(session)), &state), 0);
    ws_free_handle(area);
    return state;
  }
  std::string view_root() const { return site_.home() + "/views/" + k_view; }
  // The server removes a call's temporary files once its reply is sent, before it reads the next call: a null
  // call answered first shows the folder as the last call left it.
  std::vector<std::string> temporary_files() {
    EXPECT_EQ(call(0, "").accept_stat, 0u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) {
      // The interaction channel of the server's own process stays while it runs.
      const std::string name = entry.path().filename();
      if (name.rfind("wqrc_ireq_", 0) != 0) names.push_back(name);
    }
    return names;
  }

  // The server's side is torn down before the client's folder goes. The form with an error code
  // does not throw, so a failed removal cannot spoil a test.
  void TearDown() override {
    PostOverTheWire::TearDown();
    std::error_code ignored;
    fs::remove_all(scratch_.path() + "/client", ignored);
  }

  // The server's temporary folder, and one of the test's own (the client's copy, the walk's hold file).
  wqrpc_test::TempDir tmp_{"sync_tmp"};
  wqrpc_test::TempDir scratch_{"sync_scratch"};
  std::string uuid_;
};

class SynchronisationAfterChanges : public Synchronisation {
 protected:
  // Bob checks in a README of exactly one KiB and a hello.c one byte short of it.
  void prepare_site() override {
    // 1023 letters and a newline make 1024 bytes, just reaching the 1 KiB that login_as asks for;
    // 1022 and a newline make 1023. The pair fixes on which side of the comparison the equal size
    // falls.
    ASSERT_EQ(check_in_as_bob(site_.home(), "sample/README", std::string(1023, 'r') + "\n"), 0);
    ASSERT_EQ(check_in_as_bob(site_.home(), "sample/src/hello.c", std::string(1022, 'h') + "\n"), 0);
  }
};

TEST_F(SynchronisationAfterChanges, AFetchRebuildsTheViewACommitCompletesItAndOnlyChangesFollow) {
  const std::vector<ResponsePart> first = fetch();
  // The shortest full answer is SyncFetchBegin, SyncFetchEnd and Status. The check also keeps the
  // index size() - 2 below in range.
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first.back().header("Status"), "0") << first.back().body;
  ASSERT_EQ(first.front().header("Content-ID"), "SyncFetchBegin");
  const std::string session = first.front().header("SessionId");
  EXPECT_EQ(first.front().header("LoadedElemCnt"), "8");
  const ResponsePart* end = &first[first.size() - 2];
  EXPECT_EQ(end->header("Content-ID"), "SyncFetchEnd");
  EXPECT_EQ(end->header("FetchCompletedOK"), "1");
  // Two elements of one folder share one context; going back to a folder names it again.
  std::vector<std::string> contexts;
  // The client depends on the repeated context: it keeps the last folder named, so without the
  // second "sample" the next element of that folder would be put in sample/docs.
  for (const ResponsePart& p : first)
    if (p.header("Content-ID") == "SyncDirContext") contexts.push_back(p.header("Pname"));
  EXPECT_EQ(contexts, (std::vector<std::string>{"sample", "sample/docs", "sample", "sample/src"}));
  EXPECT_EQ(first_of(first, "SyncDirContext")->header("VobRoot"), "\\sample");

  ClientCopy client(scratch_.path() + "/client");
  client.apply(first);
  EXPECT_EQ(client.gzipped(), std::vector<std::string>{"sample/README"})
      << "exactly the threshold: compressed";
  EXPECT_EQ(client.plain(),
            (std::vector<std::string>{"sample/docs/guide.txt", "sample/src/Makefile", "sample/src/hello.c"}))
      << "one byte less: as it is";

  // The commit is the client's report of what it applied, under the session of the first fetch.
  // Both the completed state and the empty second fetch below follow from it.
  const std::vector<ResponsePart> committed = commit(client.commit_args(uuid_, session, true));
  ASSERT_EQ(committed.size(), 1u);
  EXPECT_EQ(committed[0].header("Status"), "0") << committed[0].body;
  EXPECT_EQ(session_state(session), WS_SESSION_COMPLETED);
  const auto client_tree = client.tree();
  // The server's copy area is compared with a copy built from the response alone, so lost
  // contents, a wrong folder or a badly inflated body would all show.
  EXPECT_EQ(client_tree, tree_of(view_root())) << "every loaded file, byte for byte";
  EXPECT_EQ(client_tree.at("sample/README"), std::string(1023, 'r') + "\n");
  EXPECT_EQ(client_tree.at("sample/src/current"), "link -> hello.c");

  // With the commit recorded, an unchanged view sends no element at all, yet the fetch still
  // counts as completed.
  const std::vector<ResponsePart> again = fetch();
  EXPECT_EQ(count_of(again, "SyncElemInfo"), 0u);
  EXPECT_EQ(count_of(again, "SyncElemData"), 0u);
  EXPECT_EQ(again[again.size() - 2].header("FetchCompletedOK"), "1");

  // One check-in after the commit must give one record and one body. Makefile was not among the
  // files changed before the server started, so its versions go from /trunk/1 to /trunk/2.
  ASSERT_EQ(check_in_as_bob(site_.home(), "sample/src/Makefile", "all:\n\techo changed\n"), 0);
  const std::vector<ResponsePart> changed = fetch();
  ASSERT_EQ(count_of(changed, "SyncElemInfo"), 1u);
  ASSERT_EQ(count_of(changed, "SyncElemData"), 1u);
  EXPECT_EQ(first_of(changed, "SyncElemInfo")->header("Leaf"), "Makefile");
  EXPECT_EQ(first_of(changed, "SyncElemInfo")->header("PrevVerId"), "/trunk/1");
  EXPECT_EQ(first_of(changed, "SyncElemInfo")->header("NextVerId"), "/trunk/2");
  EXPECT_EQ(first_of(changed, "SyncElemData")->body, "all:\n\techo changed\n");
  EXPECT_EQ(temporary_files(), std::vector<std::string>{}) << "nothing left in the temporary folder";
}

// Three fetches in a row without a commit: the preview and the deferred one each send 8 records
// and no contents. The full one comes last, because only its 8 records and 4 contents show that
// the earlier two left the recorded state alone.
TEST_F(Synchronisation, APreviewSendsRecordsWithoutContentsAndChangesNothing) {
  const std::vector<ResponsePart> preview = fetch("Preview=1\nAutoLoadRuleGen=0\nDeferLoad=0\n");
  EXPECT_EQ(preview.back().header("Status"), "0");
  EXPECT_EQ(count_of(preview, "SyncElemInfo"), 8u);
  EXPECT_EQ(count_of(preview, "SyncElemData"), 0u);
  const std::vector<ResponsePart> deferred = fetch("Preview=0\nAutoLoadRuleGen=0\nDeferLoad=1\n");
  EXPECT_EQ(count_of(deferred, "SyncElemInfo"), 8u);
  EXPECT_EQ(count_of(deferred, "SyncElemData"), 0u);
  const std::vector<ResponsePart> full = fetch();
  EXPECT_EQ(count_of(full, "SyncElemInfo"), 8u) << "nothing was recorded as the client's";
  EXPECT_EQ(count_of(full, "SyncElemData"), 4u);
}

// Paths that leave the copy area are refused before anything is read or written.
TEST_F(Synchronisation, TraversalsInScopesAndLeavesChangeNothing) {
  // The snapshot covers the site's whole home, not just the view, since these paths aim outside
  // the copy area. It holds the bytes of each file, so a changed database would show too.
  const auto before = tree_of(site_.home());
  struct Case {
    const char* what;
    bool is_fetch;
    std::string args;
  } cases[] = {
      {"a scope climbing out", true, "ScopeCnt=1\nScope=../../vobs\nScopeVerIdsCnt=0\n"},
      {"a scope through the root", true, "ScopeCnt=1\nScope=sample/../../x\nScopeVerIdsCnt=0\n"},
      {"a folder climbing out", false,
       "Dir\nPname=../..\nDirEnd\nItem\nLeaf=site.db\nNextVerOid=0\nItemEnd\n"},
      {"a leaf climbing out", false,
       "Dir\nPname=sample\nDirEnd\nItem\nLeaf=../../site.db\nNextVerOid=0\nItemEnd\n"},
      {"a leaf of two names", false,
       "Dir\nPname=sample\nDirEnd\nItem\nLeaf=src/hello.c\nNextVerOid=0\nItemEnd\n"},
      {"a leaf ..", false, "Item\nLeaf=..\nNextVerOid=0\nItemEnd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fetch case supplies the scope lines, a commit case the folder and item lines; the rest of
    // the request is well formed, so the path is what the refusal is about.
    const std::vector<ResponsePart> parts =
        c.is_fetch ? fetch("Preview=0\nAutoLoadRuleGen=1\nDeferLoad=0\n", c.args)
                   : commit("CommitReqBegin\nViewUuid=" + uuid_ + "\nSessionTimestamp=0\nSessionId=5\n" +
                            c.args + "CommitReqEnd\n");
    ASSERT_EQ(parts.size(), 1u) << "no part but Status";
    EXPECT_EQ(parts[0].header("Status"), "1072");
    EXPECT_NE(parts[0].body.find("An invalid argument was used"), std::string::npos) << parts[0].body;
  }
  // One comparison after all the cases is enough: a change made by any of them would still be
  // there.
  EXPECT_EQ(tree_of(site_.home()), before);
}

// The stream moved on: its view's config spec is out of sync.
class SynchronisationOutOfSync : public Synchronisation {
 protected:
  void prepare_site() override {
    // This runs in the test's process before the server starts, so the server finds the stream
    // already ahead of the view on its first request. The components array has to stay alive until
    // sumcmd_mkbl returns.
    SiteSetUp as(site_.home(), "admin");
    const char* components[] = {"component:sample@\\samplepvob"};
    sumcmd_mkbl_args_t bl{};
    bl.kind = SUMCMD_MKBL_KIND;
    bl.target = "stream:Sample_Integration@\\samplepvob";
    bl.components = components;
    bl.component_count = 1;
    bl.level_code = 2;
    bl.name = "Sample_BL2";
    ASSERT_EQ(sumcmd_mkbl(&bl), 0);
  }
};

TEST_F(SynchronisationOutOfSync, APreviewRefusesAScopedFetchGoesOnAFullOneDerivesTheConfigSpec) {
  const std::string preview = "Preview=1\nAutoLoadRuleGen=0\nDeferLoad=0\n";
  const std::string scoped = "ScopeCnt=1\nScope=sample/README\nScopeVerIdsCnt=0\n";
  // The steps build on one another and cannot be reordered: the refusal shows that the config spec
  // is behind, the scoped fetch works in spite of it, and the full fetch is the one that removes
  // the condition.
  std::vector<ResponsePart> parts = fetch(preview);
  ASSERT_EQ(parts.size(), 1u) << "no part";
  EXPECT_EQ(parts[0].header("Status"), "100003");
  EXPECT_NE(
      parts[0].body.find("Config spec for view, \"Sample_Integration\", needs to be synchronized with the "
                         "stream.\n"),
      std::string::npos)
      << parts[0].body;
  EXPECT_NE(parts[0].body.find("Problems were encountered while retrieving view synchronization information"),
            std::string::npos);
  parts = fetch("Preview=0\nAutoLoadRuleGen=0\nDeferLoad=0\n", scoped);
  EXPECT_EQ(parts.back().header("Status"), "0");
  EXPECT_EQ(count_of(parts, "SyncElemInfo"), 1u) << "the scoped fetch goes on";
  // The same refusal as at the start proves that the scoped fetch did not derive the config spec;
  // it also shows that a scope does not exempt a preview.
  EXPECT_EQ(fetch(preview, scoped).back().header("Status"), "100003") << "and leaves the config spec";
  parts = fetch();
  EXPECT_EQ(parts.back().header("Status"), "0");
  EXPECT_EQ(fetch(preview).back().header("Status"), "0") << "derived from the stream again";
}

// A link of the repository whose text climbs above the copy-area root ("docs/aaa" -> "../../../x").
class SynchronisationPastAClimbingLink : public Synchronisation {
 protected:
  void prepare_site() override {
    SiteSetUp as(site_.home(), "admin");
    // The lock is taken after the guard and so released before it: the site's mutex is free again
    // when the connections close.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vob_vob_h_t vob = nullptr;
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
    const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
    // The element is made directly in the store, which allows a link text of any shape. Seen from
    // sample/docs, the first .. is sample, the second the copy-area root and the third lies above
    // it.
    vcstore::make_element(r, vcstore::element_by_path(r, "docs"), "aaa", vcstore::kMtypeSymlink, "admin",
                          "vcsadmins", 0777, "../../../x");
  }
};

// The link is sent as a link whose target is no element, as a link out of the repository is, and the walk
// goes on: every element after it comes, the fetch ends well, and so does the next one.
TEST_F(SynchronisationPastAClimbingLink, TheLinkIsSentAndTheWalkGoesOn) {
  // Nothing is committed between the rounds, so the second must send the same 9 records; it would
  // also show if the first had left the session or the copy area unusable.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::vector<ResponsePart> parts = fetch();
    ASSERT_GE(parts.size(), 3u);
    EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
    EXPECT_EQ(count_of(parts, "SyncElemInfo"), 9u) << "the link and the eight elements";
    EXPECT_EQ(parts[parts.size() - 2].header("FetchCompletedOK"), "1");
    // The loop checks only a record it finds, so without this flag a missing link would go
    // unnoticed.
    bool link_sent = false;
    for (const ResponsePart& p : parts) {
      if (p.header("Content-ID") != "SyncElemInfo" || p.header("Leaf") != "aaa") continue;
      link_sent = true;
      EXPECT_EQ(p.header("NextVerFtype"), "Slink");
      EXPECT_EQ(p.header("NextVerSlinkTgtLeaf"), "../../../x");
    }
    EXPECT_TRUE(link_sent);
  }
}

// A namespace change in a web view answers with the copy area's update.
TEST_F(Synchronisation, AMoveOfALoadedFileSendsItsRename) {
  const std::vector<ResponsePart> parts =
      request("WQW_WQase%3A%3Amv_rpc", "ViewUuid=" + uuid_ +
                                           "\nComment=\nSrcScope=sample/src/hello.c\n"
                                           "DstScope=sample/src/hi.c\n");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  // The exact list matters: the client is told of one rename, with no record or contents for
  // hello.c or hi.c, so it can keep the bytes it has.
  EXPECT_EQ(ids_of(parts),
            (std::vector<std::string>{"SyncFetchBegin", "SyncRenameElem", "SyncFetchEnd", "Status"}));
  const ResponsePart* rename = first_of(parts, "SyncRenameElem");
  // A stop here keeps the loop below from reading through a null pointer.
  ASSERT_NE(rename, nullptr);
  const std::vector<std::pair<std::string, std::string>> headers = {{"SrcDirPname", "sample/src"},
                                                                    {"SrcName", "hello.c"},
                                                                    {"DstDirPname", "sample/src"},
                                                                    {"DstName", "hi.c"}};
  for (const auto& h : headers) EXPECT_EQ(rename->header(h.first), h.second) << h.first;
  EXPECT_EQ(first_of(parts, "SyncFetchEnd")->header("FetchCompletedOK"), "1");
  // The move also took place in the server's own copy area, not just in the answer.
  EXPECT_TRUE(fs::exists(view_root() + "/sample/src/hi.c"));
}

// Contents the libraries cannot hand over, or not compress, end the element's handling or go uncompressed;
// no temporary file is left either way.
class SynchronisationWithFailures : public Synchronisation {
 protected:
  // Each entry names a function and, by what the test below expects, the call of it that is to
  // fail: the first compression, and the second transfer, reported as an I/O error.
  std::string failures() const override { return "wqgzip_file_compress@1,ws_xfer_recvfile@2=5"; }
};

// The two failures end differently. A failed compression costs nothing but the compression: the
// contents go out as they are. A failed transfer loses that element's contents, leaving 3 of 4,
// while its record stays among the 8 and the status is still 0 with the error in its text.
TEST_F(SynchronisationWithFailures, NoTemporaryFileOutlivesAFailedElement) {
  const std::vector<ResponsePart> parts = fetch();
  EXPECT_EQ(parts.back().header("Status"), "0");
  EXPECT_EQ(count_of(parts, "SyncElemInfo"), 8u);
  EXPECT_EQ(count_of(parts, "SyncElemData"), 3u) << "the second transfer failed";
  EXPECT_EQ(first_of(parts, "SyncElemData")->header("Content-Type"), "application/octet-stream")
      << "its compression failed";
  EXPECT_NE(parts.back().body.find("Error in ws_xfer_recvfile: I/O error"), std::string::npos)
      << parts.back().body;
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

// A second server cancels the running fetch of the first one through the session's cancel marker.
class SynchronisationHeld : public Synchronisation {
 protected:
  std::vector<std::string> environment() const override {
    // The base class's list is extended, not replaced, so the site and the temporary folder stay
    // the same. The second server of the test is started with this list too.
    std::vector<std::string> env = Synchronisation::environment();
    env.push_back("VCSTORE_WALK_HOLD=" + hold_file());
    return env;
  }
  // The file lies in the test's own folder, not in the server's, where temporary_files would count
  // it as left behind.
  std::string hold_file() const { return scratch_.path() + "/hold"; }
  // The session holding the view's copy area, or "".
  std::string held_session() {
    // The test calls this again and again while the server works, so each call opens the copy area
    // afresh and closes it again. An area that cannot be opened counts as not held yet.
    SiteSetUp as(site_.home(), "admin");
    ws_handle_t area = nullptr;
    if (ws_get_handle(view_root().c_str(), 0, &area) != 0) return "";
    std::string session;
    {
      // The inner block ends the statement and releases the mutex before the handle, whose
      // database the statement reads, is freed.
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::SqliteStmt q(vcstore::ws_area_db(area).handle(), "SELECT session FROM update_in_progress");
      if (q.step()) session = std::to_string(q.int64(0));
    }
    ws_free_handle(area);
    return session;
  }
};

TEST_F(SynchronisationHeld, ACommitWithSyncCancelFromAnotherServerStopsTheFetch) {
  const std::string rpcargs = "SyncReqBegin\nViewUuid=" + uuid_ +
                              "\nMode=SyncFromVob\nPreview=0\nAutoLoadRuleGen=0\nDeferLoad=0\n"
                              "AbortInprogressSync=0\nScopeCnt=0\nScopeVerIdsCnt=0\nSyncReqEnd\n";
  const Variables variables = get("rpc=WQW_WQase%3A%3Aws_sync_fetch_rpc&rpcargs=" + url_encoded(rpcargs));
  // Only the call is sent here. Its reply comes after the walk is released, so waiting for it now
  // would block the test; until then this connection can serve no other call.
  ASSERT_TRUE(
      connection_.send_call(++xid_, wqrpc_test::kPost, wqrpc_test::post_arguments(4096, variables, {})));
  // The walk holds after its first element, its session holding the copy area.
  std::string session;
  // Up to 3000 tries with 10 ms between them give the walk at least 30 seconds to begin.
  for (int tries = 0; tries < 3000 && session.empty(); ++tries) {
    session = held_session();
    if (session.empty()) ::usleep(10000);
  }
  ASSERT_FALSE(session.empty()) << "the walk did not begin";

  ServerProcess other;
  // The same environment gives both servers one site and one temporary folder; that folder is
  // where the marker passes from one to the other.
  ASSERT_TRUE(other.start({}, environment()));
  ASSERT_TRUE(other.read_handshake()) << other.standard_error();
  wire::RpcConnection second;
  ASSERT_TRUE(second.connect_to("127.0.0.1", other.port()));
  wire::RpcReply reply;
  ASSERT_TRUE(second.call(1, wqrpc_test::kLogin,
                          wqrpc_test::login_arguments({"admin", "sample-admin", "", ""}), reply));
  // The commit names the running session and carries no items, only the SyncCancel line.
  const std::string cancel = "CommitReqBegin\nViewUuid=" + uuid_ +
                             "\nSessionTimestamp=0\nSessionId=" + session + "\nSyncCancel=0\nCommitReqEnd\n";
  ASSERT_TRUE(
      second.call(2, wqrpc_test::kPost,
                  wqrpc_test::post_arguments(
                      4096, get("rpc=WQW_WQase%3A%3Aws_sync_commit_rpc&rpcargs=" + url_encoded(cancel)), {}),
                  reply));
  const wqrpc_test::PostResponse cancelled = wqrpc_test::read_post_reply(reply, 4096);
  EXPECT_NE(cancelled.text.find("Status: 0\r\n"), std::string::npos) << cancelled.text;
  // The marker's name ends in the session's number. It must be seen before the walk is released,
  // since the fetch removes it when it stops.
  EXPECT_TRUE(fs::exists(tmp_.path() + "/wqrc_cancel_" + session)) << "the marker is there for the fetch";
  ASSERT_TRUE(other.shut_down());

  // The file's appearance lets the walk go on; its contents do not matter. Written before the
  // cancel, it could let the fetch run to its end first.
  write_file(hold_file(), "");
  wire::RpcReply fetched;
  ASSERT_TRUE(connection_.read_reply(fetched, 30000)) << "the fetch did not end";
  fs::remove(hold_file());
  const std::string whole = wqrpc_test::read_post_reply(fetched, 4096).text;
  EXPECT_NE(whole.find("SessionId: " + session + "\r\n"), std::string::npos) << whole;
  EXPECT_EQ(mail_parser_problems(whole), "") << whole;
  // A cancelled fetch still closes its answer properly: SyncFetchEnd is sent, with
  // FetchCompletedOK 0 in place of 1.
  EXPECT_NE(
      whole.find("Content-ID: SyncFetchEnd\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: "
                 "0\r\nFetchCompletedOK: 0\r\n"),
      std::string::npos)
      << whole;
  // README's record is the first to match and also holds the last Leaf header of the answer, so no
  // element came after it.
  EXPECT_EQ(whole.find("Leaf: README"), whole.rfind("Leaf: "))
      << "the fetch stopped at the callback after the cancel";
  EXPECT_EQ(temporary_files(), std::vector<std::string>{}) << "the marker went with the stop";
}

}  // namespace

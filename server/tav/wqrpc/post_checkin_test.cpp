// Check-ins through the real program as a web client sends them: one element with its upload, and several
// at once with an upload bundle.
#include "server/tav/wqrpc/post_checkouts_test_support.h"

#include "platform/vcstore/base/wqgzip.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/view_cltxt.h"
#include "platform/vcstore/vob/types/vob_trigger.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using wqrpc_test::CheckoutsOverTheWire;
using wqweb_test::ResponsePart;

namespace fs = std::filesystem;

const char k_checkin[] = "WQW_WQase::checkin_rpc";
const char k_atomic[] = "WQW_WQase::checkin_atomic_rpc";

class CheckinOverTheWire : public CheckoutsOverTheWire {
 protected:
  // The stored contents of a version of \sample ("src/hello.c", "/trunk/4"), "(none)" without one.
  std::string stored(const std::string& element, const std::string& id) {
    const std::string path = file("bob_base", element) + "^^" + id;
    view_cltxt_handle_t handle = nullptr;
    const char* pname = nullptr;
    if (view_cltxt_get_handle(path.c_str(), &handle) != 0) return "(none)";
    std::string text = view_cltxt_get_pname(handle, nullptr, &pname) == 0 ? read(pname) : "(none)";
    view_cltxt_free_handle(&handle);
    return text;
  }
  std::string checkin_args(const char* view, const std::string& scope, const std::string& extra = "",
                           bool identical = false, const std::string& activity = "") {
    return "ViewUuid=" + uuid_of(view) + "\nUseCoComment=0\nComment=from the web\nActivity=" + activity +
           "\nIdentical=" + (identical ? "1" : "0") + "\nScope=" + scope +
           "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\n" + extra;
  }
  // Names left in the server's temporary folder (its interaction-request folder aside), and staged files of
  // bundles left in bob's view. A call answered first makes sure the server finished what it does after
  // the reply before (it serves one call at a time).
  std::vector<std::string> leftovers() {
    post("WQW_WQase::get_version_separator_rpc", "");
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(tmp_, ignored)) {
      const std::string name = fs::relative(entry.path(), tmp_).string();
      if (name.rfind("wqrc_ireq_", 0) != 0) names.push_back(name);
    }
    for (const auto& entry : fs::recursive_directory_iterator(root("bob_base"), ignored)) {
      if (entry.path().filename().string().rfind(".wqw_bundle_", 0) == 0)
        names.push_back(entry.path().string());
    }
    return names;
  }
  // A version of the element on /trunk made through alice's snapshot view, after bob's view loaded.
  void newer_version(const std::string& element, const std::string& text) {
    vcstore::set_process_identity("alice");
    const std::string path = file("alice_snapshot", element);
    ASSERT_EQ(vcstore::checkout_path(path), 0);
    std::ofstream(path, std::ios::trunc) << text;
    ASSERT_EQ(checkin_in_process(path), 0);
    vcstore::set_process_identity("bob");
  }
};

// bob's checkout of hello.c goes in with the uploaded contents; the client gets the element's new state (not
// its contents: no trigger changed them). The server keeps no copy, neither of the upload nor of the file.
// Unchanged contents need Identical.
TEST_F(CheckinOverTheWire, AnUploadIsCheckedInAndTheNewStateSent) {
  vcstore::set_process_identity("bob");
  const std::string hello = file("bob_base", "src/hello.c");
  ASSERT_EQ(vcstore::checkout_path(hello), 0);
  start("bob");
  const std::string upload = "int main(void) { return 7; }\n";
  std::vector<ResponsePart> parts = post(k_checkin, checkin_args("bob_base", "sample/src/hello.c"), &upload);
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  EXPECT_EQ(ids_of(parts), (std::vector<std::string>{"SyncDirContext", "SyncElemInfo"}));
  const ResponsePart* info = part_named(parts, "SyncElemInfo");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->header("NextVerId"), "/trunk/4");
  EXPECT_EQ(info->header("NextVerCheckedOut"), "0");
  EXPECT_EQ(stored("src/hello.c", "/trunk/4"), upload);
  EXPECT_FALSE(fs::exists(hello)) << "the server's copy of a checked-in file goes";
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  struct Case {
    bool identical;
    const char* status;
    const char* version;
  } cases[] = {{false, "1001", "/trunk/CHECKEDOUT"}, {true, "0", "/trunk/5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identical ? "identical" : "not identical");
    if (version_at(hello) != "/trunk/CHECKEDOUT") {
      ASSERT_EQ(vcstore::checkout_path(hello), 0);
    }
    parts = post(k_checkin, checkin_args("bob_base", "sample/src/hello.c", "", c.identical), &upload);
    EXPECT_EQ(status_of(parts).header("Status"), c.status) << status_of(parts).body;
    EXPECT_EQ(version_at(hello), c.version);
    if (!c.identical) {
      EXPECT_NE(status_of(parts).body.find("Unable to checkin \"" + hello + "\""), std::string::npos)
          << status_of(parts).body;
    }
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Someone checked in /trunk/4 after bob checked out /trunk/3 (unreserved): the check-in is refused with what
// the client needs to merge; the view's file keeps the checkout's text, nothing of the upload.
TEST_F(CheckinOverTheWire, AMissingMergeIsDescribedAndNothingIsCheckedIn) {
  vcstore::set_process_identity("bob");
  const std::string hello = file("bob_base", "src/hello.c");
  ASSERT_EQ(vcstore::checkout_path(hello, false), 0);
  const std::string checked_out = read(hello);
  newer_version("src/hello.c", "alice's version\n");
  start("bob");
  const std::string upload = "bob's version\n";
  const std::vector<ResponsePart> parts =
      post(k_checkin, checkin_args("bob_base", "sample/src/hello.c"), &upload);
  const ResponsePart& status = status_of(parts);
  EXPECT_EQ(status.header("Status"), "100006") << status.body;
  EXPECT_NE(
      status.body.find("Cannot checkin \"sample/src/hello.c\" because it is not checked out from the latest"),
      std::string::npos)
      << status.body;
  ASSERT_EQ(ids_of(parts), std::vector<std::string>{"CheckinMergeInputRecord"});
  const ResponsePart& record = parts[0];
  std::vector<std::string> names;
  for (size_t h = 3; h < record.headers.size(); ++h) names.push_back(record.headers[h].first);
  EXPECT_EQ(names, (std::vector<std::string>{"CheckinMergeBaseVersion", "CheckinMergeFromVersion",
                                             "CheckinCreatorOfLatest", "ElementMergeType"}));
  EXPECT_EQ(record.header("CheckinMergeBaseVersion"), "/sample/src/hello.c^^/trunk/3");
  EXPECT_EQ(record.header("CheckinMergeFromVersion"), "/sample/src/hello.c^^/trunk/4");
  EXPECT_EQ(record.header("CheckinCreatorOfLatest"), "alice");
  EXPECT_EQ(record.header("ElementMergeType"), "Auto");
  EXPECT_EQ(version_at(hello), "/trunk/CHECKEDOUT");
  EXPECT_EQ(read(hello), checked_out);
}

// The file takes the time the client gives and keeps it through the check-in; a time beyond 32 bits is
// refused before anything changes.
TEST_F(CheckinOverTheWire, TheModifiedTimeIsKept) {
  vcstore::set_process_identity("bob");
  const std::string readme = file("bob_base", "README");
  ASSERT_EQ(vcstore::checkout_path(readme), 0);
  start("bob");
  const std::string upload = "README, edited\n";
  std::vector<ResponsePart> parts =
      post(k_checkin, checkin_args("bob_base", "sample/README", "ModifiedTime=99999999999\n"), &upload);
  EXPECT_EQ(status_of(parts).header("Status"), "1001");
  EXPECT_NE(status_of(parts).body.find("An invalid argument was used for \"ModifiedTime\""),
            std::string::npos);
  EXPECT_EQ(version_at(readme), "/trunk/CHECKEDOUT");

  parts = post(k_checkin, checkin_args("bob_base", "sample/README", "ModifiedTime=1234567890\n"), &upload);
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  vob_vob_h_t vob = nullptr;
  vob_dbid_t version = 0;
  ASSERT_EQ(vob_resolve_l_vob_obj((readme + "^^/trunk/2").c_str(), 0, &vob, &version), 0);
  vob_fstat_t fstat;
  ASSERT_EQ(vob_obj_get_fstat_db(vob, version, 0, &fstat), 0);
  EXPECT_EQ(fstat.mtime, 1234567890);
  EXPECT_EQ(stored("README", "/trunk/2"), upload);
}

// alice's checkout was made for her view's current activity; the check-in asks for her other one, and the new
// version lands there.
TEST_F(CheckinOverTheWire, TheCheckoutMovesToTheActivityAsked) {
  vcstore::set_process_identity("alice");
  const std::string readme = file("alice_Sample_dev", "README");
  ASSERT_EQ(vcstore::checkout_path(readme), 0);
  start("alice");
  const std::string upload = "tidied\n";
  const std::vector<ResponsePart> parts =
      post(k_checkin,
           checkin_args("alice_Sample_dev", "sample/README", "", false, "activity:tidy_docs@/samplepvob"),
           &upload);
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  for (const auto& activity : {std::make_pair("fix_greeting", 0), std::make_pair("tidy_docs", 1)}) {
    SUM_Activity a;
    ASSERT_EQ(SUM_Activity::construct_from_selector(
                  (std::string("activity:") + activity.first + "@\\samplepvob").c_str(), SUM_Vob(), 0, a),
              0);
    SUM_VersionList set;
    ASSERT_EQ(a.change_set(set), 0);
    EXPECT_EQ(set.count(), activity.second) << activity.first;
  }
}

// A check-in refused after the checkout moved takes the move back: the checkout stays in its activity.
TEST_F(CheckinOverTheWire, ARefusedCheckinLeavesTheCheckoutInItsActivity) {
  vcstore::set_process_identity("alice");
  const std::string readme = file("alice_Sample_dev", "README");
  ASSERT_EQ(vcstore::checkout_path(readme), 0);
  start("alice", {"VCSTORE_FAIL=cmd_checkin"});
  const std::string upload = "tidied\n";
  const std::vector<ResponsePart> parts =
      post(k_checkin,
           checkin_args("alice_Sample_dev", "sample/README", "", false, "activity:tidy_docs@/samplepvob"),
           &upload);
  EXPECT_EQ(status_of(parts).header("Status"), "1001") << status_of(parts).body;
  EXPECT_EQ(version_at(readme), "/trunk/alice_Sample_dev/CHECKEDOUT");
  for (const auto& activity : {std::make_pair("fix_greeting", 1), std::make_pair("tidy_docs", 0)}) {
    SUM_Activity a;
    ASSERT_EQ(SUM_Activity::construct_from_selector(
                  (std::string("activity:") + activity.first + "@\\samplepvob").c_str(), SUM_Vob(), 0, a),
              0);
    SUM_VersionList set;
    ASSERT_EQ(a.change_set(set), 0);
    EXPECT_EQ(set.count(), activity.second) << activity.first;
  }
}

// A folder goes in without an upload, and nothing but records comes back.
TEST_F(CheckinOverTheWire, AFolderIsCheckedInWithoutContents) {
  vcstore::set_process_identity("bob");
  const std::string src = file("bob_base", "src");
  ASSERT_EQ(vcstore::checkout_path(src), 0);
  start("bob");
  const std::vector<ResponsePart> parts = post(k_checkin, checkin_args("bob_base", "sample/src"));
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  EXPECT_EQ(part_named(parts, "SyncElemData"), nullptr);
  EXPECT_NE(version_at(src), "/trunk/CHECKEDOUT");
  EXPECT_TRUE(fs::is_directory(src));
}

// A scope that leaves the view, is absolute or passes a link is refused before the upload is written
// anywhere.
TEST_F(CheckinOverTheWire, ScopesOutsideTheViewAreRefusedBeforeAnythingIsWritten) {
  vcstore::set_process_identity("bob");
  ASSERT_EQ(vcstore::checkout_path(file("bob_base", "src/hello.c")), 0);
  const std::string before = read(file("bob_base", "src/hello.c"));
  start("bob");
  const std::string upload = "written where it must not be\n";
  for (const std::string scope : {"../escaped.txt", "sample/../../escaped.txt", "/tmp/escaped.txt",
                                  "sample/src/current", "C:/escaped.txt"}) {
    SCOPED_TRACE(scope);
    const std::vector<ResponsePart> parts = post(k_checkin, checkin_args("bob_base", scope), &upload);
    EXPECT_EQ(status_of(parts).header("Status"), "1001");
    EXPECT_NE(status_of(parts).body.find("An invalid argument was used for \"Scope\""), std::string::npos)
        << status_of(parts).body;
  }
  EXPECT_FALSE(fs::exists(root("bob_base") + "/../escaped.txt"));
  EXPECT_FALSE(fs::exists(home_ + "/escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
  EXPECT_EQ(read(file("bob_base", "src/hello.c")), before) << "the link's target";
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// hello.c's branch /trunk/dev belongs to the replica "remote"; bob checked it out unreserved. Its check-in is
// refused as not mastered here (100019, 186).
TEST_F(CheckinOverTheWire, ACheckinOfABranchMasteredElsewhereSaysSo) {
  vcstore::set_process_identity("admin");
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord r = vcstore::vob_handle_record(sample());
    vcstore::set_master(
        r, vcstore::branch_by_path(r, vcstore::element_by_path(r, "src/hello.c"), "/trunk/dev"), "remote");
  }
  SUM_View bob;
  ASSERT_EQ(SUM_View::construct_from_tag("bob_base", bob), 0);
  ASSERT_EQ(
      bob.set_config_spec(SUM_String("select * checkedout\nselect sample/src/hello.c latest /trunk/dev\n"
                                     "select * latest /trunk\nload sample\n")),
      0);
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::load_copy_area(root("bob_base"));
  }
  vcstore::set_process_identity("bob");
  const std::string hello = file("bob_base", "src/hello.c");
  cmd_checkout_args_t co{};
  co.kind = CMD_CHECKOUT_KIND;
  co.path = hello.c_str();
  co.nmaster_ok = 1;
  co.no_callback = 1;
  ASSERT_EQ(cmd_checkout(&co), 0);
  start("bob");
  const std::string upload = "dev work\n";
  const std::vector<ResponsePart> parts =
      post(k_checkin, checkin_args("bob_base", "sample/src/hello.c"), &upload);
  EXPECT_EQ(status_of(parts).header("Status"), "100019") << status_of(parts).body;
  EXPECT_NE(status_of(parts).body.find("Cannot checkin \"" + hello + "\" - not mastered locally."),
            std::string::npos)
      << status_of(parts).body;
  EXPECT_EQ(version_at(hello), "/trunk/dev/CHECKEDOUT");
}

// ---- Several elements at once, with an upload bundle.

struct Entry {
  std::string path;
  std::string text;
  long size_change = 0;  // added to the header's size
};

class AtomicCheckinOverTheWire : public CheckinOverTheWire {
 protected:
  void SetUp() override {
    CheckinOverTheWire::SetUp();
    vcstore::set_process_identity("bob");
    for (const char* path : {"src/hello.c", "README"}) {
      ASSERT_EQ(vcstore::checkout_path(file("bob_base", path)), 0) << path;
    }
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
  std::string bundle(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
      const std::string data = gzip_of(e.text);
      out += std::to_string(static_cast<long>(data.size()) + e.size_change) + "|" + e.path +
             std::string(1, '\0') + data;
    }
    return out;
  }
  std::string atomic_args(const std::vector<std::string>& scopes, bool identical = false) {
    std::string text = "ViewUuid=" + uuid_of("bob_base") +
                       "\nComment=together\nIdentical=" + (identical ? "1" : "0") +
                       "\nNumItems=" + std::to_string(scopes.size()) + "\n";
    for (const std::string& s : scopes) text += "Scope=" + s + "\n";
    return text;
  }
  // bob's three checkouts: what each file holds and which version the view has.
  std::vector<std::string> state() {
    std::vector<std::string> out;
    for (const char* path : {"src/hello.c", "README", "src/Makefile"}) {
      const std::string full = file("bob_base", path);
      out.push_back(std::string(path) + " " + version_at(full) + " " +
                    (fs::exists(full) ? read(full) : "(gone)"));
    }
    return out;
  }

  const std::vector<std::string> scopes_ = {"sample/src/hello.c", "sample/README", "sample/src/Makefile"};
};

// Bundles that cannot be unpacked whole change nothing in the view and check nothing in: a short entry, a
// header without a path, a path out of the view or through a link, a damaged entry, a scope out of the
// view. Then three files go in together. A file of the view named like an entry's compressed copy is never
// touched, and the server keeps no upload and no compressed copy.
TEST_F(AtomicCheckinOverTheWire, ABundleThatCannotBeUnpackedWholeChangesNothing) {
  const std::string keeper = file("bob_base", "src/hello.c.gz");
  std::ofstream(keeper) << "a file of the view\n";
  start("bob");
  const std::vector<std::string> before = state();
  const Entry hello{"sample/src/hello.c", "int main(void) { return 9; }\n"};
  const std::string damaged = "10|sample/README" + std::string(1, '\0') + "0123456789";
  struct Case {
    const char* name;
    std::string bundle;
    std::vector<std::string> scopes;
    const char* status;
    const char* text;
  } cases[] = {
      {"a short entry", bundle({hello, {"sample/README", "readme\n", 1}}), scopes_, "1001",
       "Premature EOF occurred while uploading files.\n"},
      {"a header cut short", bundle({hello}) + "12|sample/REA", scopes_, "1001",
       "Premature EOF occurred while uploading files.\n"},
      {"a header without a path", bundle({hello}) + "12|" + std::string(1, '\0') + "0123456789ab", scopes_,
       "1001", "No upload file was specified in the request\n"},
      {"a header without a size", "|sample/README" + std::string(1, '\0'), scopes_, "1001",
       "No upload file was specified in the request\n"},
      {"a path out of the view", bundle({hello, {"../escaped.txt", "out\n"}}), scopes_, "1001",
       "No upload file was specified in the request\n"},
      {"an absolute path", bundle({hello, {"/tmp/escaped.txt", "out\n"}}), scopes_, "1001",
       "No upload file was specified in the request\n"},
      {"a path through a link", bundle({hello, {"sample/src/current", "through\n"}}), scopes_, "1001",
       "No upload file was specified in the request\n"},
      {"a damaged entry", bundle({hello}) + damaged, scopes_, "1072",
       "No upload file was specified in the request\n"},
      {"a header longer than a header may be", std::string(300, '7') + std::string(1, '\0'), scopes_, "1001",
       "No upload file was specified in the request\n"},
      {"a scope out of the view",
       bundle({hello}),
       {"sample/src/hello.c", "../escaped.txt"},
       "1001",
       "An invalid argument was used for \"Scope\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ResponsePart> parts = post(k_atomic, atomic_args(c.scopes), &c.bundle);
    EXPECT_EQ(status_of(parts).header("Status"), c.status) << status_of(parts).body;
    EXPECT_NE(status_of(parts).body.find(c.text), std::string::npos) << status_of(parts).body;
    EXPECT_EQ(ids_of(parts), std::vector<std::string>{});
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(fs::exists(root("bob_base") + "/../escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }

  const std::string good =
      bundle({hello, {"sample/README", "README of the bundle\n"}, {"sample/src/Makefile", "all: hello\n"}});
  const std::vector<ResponsePart> parts = post(k_atomic, atomic_args(scopes_), &good);
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  std::vector<std::string> leaves;
  for (const ResponsePart& part : parts) {
    if (part.header("Content-ID") == "SyncElemInfo") leaves.push_back(part.header("Leaf"));
  }
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ(leaves, (std::vector<std::string>{"Makefile", "README", "hello.c"}));
  EXPECT_EQ(stored("src/hello.c", "/trunk/4"), hello.text);
  EXPECT_EQ(stored("README", "/trunk/2"), "README of the bundle\n");
  EXPECT_EQ(stored("src/Makefile", "/trunk/2"), "all: hello\n");
  EXPECT_EQ(read(keeper), "a file of the view\n");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // An empty bundle unpacks nothing; unchanged files go in with Identical.
  for (const char* path : {"src/hello.c", "README"}) {
    ASSERT_EQ(vcstore::checkout_path(file("bob_base", path)), 0) << path;
  }
  const std::string empty;
  const std::vector<ResponsePart> again =
      post(k_atomic, atomic_args({"sample/src/hello.c", "sample/README"}, true), &empty);
  EXPECT_EQ(status_of(again).header("Status"), "0") << status_of(again).body;
  EXPECT_EQ(version_at(file("bob_base", "src/hello.c")), "/trunk/5");
  EXPECT_EQ(version_at(file("bob_base", "README")), "/trunk/3");
}

// The inflated bytes of a whole bundle count against the upload limit (1 MiB here): entries each below it but
// together above it, or one that inflates without end, refuse the request as an upload that cannot be taken,
// and neither a staged file nor a changed file stays. A bundle within the limit goes in.
TEST_F(AtomicCheckinOverTheWire, TheInflatedBundleIsBoundedByTheUploadLimit) {
  const int limit = 1 << 20;
  start("bob", {"WQWEB_DEFAULT_UPLOAD_LIMIT=" + std::to_string(limit)});
  const std::vector<std::string> before = state();
  const std::string big(limit / 2 + 4096, 'b');
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  } refused[] = {
      {"three entries of more than half the limit each",
       {{"sample/src/hello.c", big}, {"sample/README", big}, {"sample/src/Makefile", big}}},
      {"one entry of twice the limit",
       {{"sample/src/hello.c", "int x;\n"}, {"sample/README", big + big + big}}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string packed = bundle(c.entries);
    ASSERT_LT(packed.size(), static_cast<size_t>(limit / 8)) << "the upload itself is well within the limit";
    const std::vector<ResponsePart> parts = post(k_atomic, atomic_args(scopes_), &packed);
    EXPECT_EQ(status_of(parts).header("Status"), "1001") << status_of(parts).body;
    EXPECT_NE(status_of(parts).body.find("No upload file was specified in the request\n"), std::string::npos)
        << status_of(parts).body;
    EXPECT_EQ(ids_of(parts), std::vector<std::string>{});
    EXPECT_EQ(state(), before);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  const std::string within =
      bundle({{"sample/src/hello.c", big}, {"sample/README", "README, in the limit\n"}});
  const std::vector<ResponsePart> parts =
      post(k_atomic, atomic_args({"sample/src/hello.c", "sample/README"}), &within);
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  EXPECT_EQ(stored("src/hello.c", "/trunk/4"), big);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// With the server's temporary folder on another file system than the view (a memory file system), the files'
// texts are inflated there and checked in from there; nothing staged stays anywhere.
TEST_F(AtomicCheckinOverTheWire, AnUploadFolderOnAnotherFileSystemIsCheckedInFromWhereItIs) {
  char pattern[] = "/dev/shm/wqrpc_checkin_tmp_XXXXXX";
  struct stat shm, view;
  if (mkdtemp(pattern) == nullptr || ::stat(pattern, &shm) != 0 ||
      ::stat(root("bob_base").c_str(), &view) != 0 || shm.st_dev == view.st_dev) {
    GTEST_SKIP() << "no other file system for the temporary folder";
  }
  fs::remove_all(tmp_);
  tmp_ = pattern;
  start("bob");
  const std::string good = bundle(
      {{"sample/src/hello.c", "int main(void) { return 4; }\n"}, {"sample/README", "README, staged\n"}});
  const std::vector<ResponsePart> parts =
      post(k_atomic, atomic_args({"sample/src/hello.c", "sample/README"}), &good);
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  EXPECT_EQ(stored("src/hello.c", "/trunk/4"), "int main(void) { return 4; }\n");
  EXPECT_EQ(stored("README", "/trunk/2"), "README, staged\n");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The server's copies of the checked-in files are out of the view when the reply comes, and once the server
// has finished with the call nothing of them is left in its temporary folder either.
TEST_F(AtomicCheckinOverTheWire, TheCheckedInCopiesAreGoneFromTheViewAndNothingIsLeftAfterTheReply) {
  start("bob");
  const std::vector<Entry> entries = {{"sample/src/hello.c", "int main(void) { return 3; }\n"},
                                      {"sample/README", "README, checked in\n"},
                                      {"sample/src/Makefile", "all: hello.o\n"}};
  const std::string good = bundle(entries);
  const std::vector<ResponsePart> parts = post(k_atomic, atomic_args(scopes_), &good);
  ASSERT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  for (const char* path : {"src/hello.c", "README", "src/Makefile"}) {
    EXPECT_FALSE(fs::exists(file("bob_base", path))) << path;
  }
  EXPECT_EQ(stored("src/hello.c", "/trunk/4"), entries[0].text);
  EXPECT_EQ(stored("README", "/trunk/2"), entries[1].text);
  EXPECT_EQ(stored("src/Makefile", "/trunk/2"), entries[2].text);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  // A second check-in in the same server takes its copies out of the view the same way.
  for (const char* path : {"src/hello.c", "README"}) {
    ASSERT_EQ(vcstore::checkout_path(file("bob_base", path)), 0) << path;
  }
  const std::string again = bundle({entries[0], {"sample/README", "README, again\n"}});
  const std::vector<ResponsePart> second =
      post(k_atomic, atomic_args({"sample/src/hello.c", "sample/README"}, true), &again);
  ASSERT_EQ(status_of(second).header("Status"), "0") << status_of(second).body;
  EXPECT_FALSE(fs::exists(file("bob_base", "src/hello.c")));
  EXPECT_FALSE(fs::exists(file("bob_base", "README")));
  EXPECT_EQ(stored("README", "/trunk/3"), "README, again\n");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Two of three elements miss a merge: each gets its record, the first is named, none is checked in.
TEST_F(AtomicCheckinOverTheWire, ElementsMissingAMergeAreEachDescribedAndNoneIsCheckedIn) {
  // bob's checkouts of README and Makefile are made unreserved, so that alice can check in newer versions.
  for (const char* path : {"README", "src/Makefile"}) {
    ASSERT_EQ(uncheckout_in_process(file("bob_base", path)), 0) << path;
    ASSERT_EQ(vcstore::checkout_path(file("bob_base", path), false), 0) << path;
  }
  newer_version("README", "alice's README\n");
  newer_version("src/Makefile", "alice's Makefile\n");
  start("bob");
  const std::vector<std::string> scopes = {"sample/src/hello.c", "sample/README", "sample/src/Makefile"};
  const std::vector<ResponsePart> parts = post(k_atomic, atomic_args(scopes), nullptr);
  const ResponsePart& status = status_of(parts);
  EXPECT_EQ(status.header("Status"), "100006") << status.body;
  EXPECT_NE(status.body.find("Cannot checkin \"sample/README\""), std::string::npos) << status.body;
  ASSERT_EQ(ids_of(parts), (std::vector<std::string>{"CheckinMergeInputRecord", "CheckinMergeInputRecord"}));
  EXPECT_EQ(parts[0].header("CheckinMergeItemScope"), "sample/README");
  EXPECT_EQ(parts[0].header("CheckinMergeFromVersion"), "/sample/README^^/trunk/2");
  EXPECT_EQ(parts[1].header("CheckinMergeItemScope"), "sample/src/Makefile");
  EXPECT_EQ(parts[1].headers.back().first, "ElementMergeType");
  for (const char* path : {"src/hello.c", "README", "src/Makefile"}) {
    EXPECT_EQ(version_at(file("bob_base", path)), "/trunk/CHECKEDOUT") << path;
  }
}

// One element named twice (in any spelling of its path) would be checked in twice from its one checkout: the
// request is refused before the bundle is unpacked or anything is checked in.
TEST_F(AtomicCheckinOverTheWire, TheSameElementTwiceIsRefusedBeforeAnythingChanges) {
  start("bob");
  const std::vector<std::string> before = state();
  const std::string readme = bundle({{"sample/README", "README twice\n"}});
  for (const std::vector<std::string>& scopes :
       {std::vector<std::string>{"sample/README", "sample/README"},
        std::vector<std::string>{"sample/README", "sample/src/hello.c", "sample/./README"},
        std::vector<std::string>{"sample//README", "sample\\README"}}) {
    SCOPED_TRACE(scopes.back());
    const std::vector<ResponsePart> parts = post(k_atomic, atomic_args(scopes, true), &readme);
    EXPECT_EQ(status_of(parts).header("Status"), "1001") << status_of(parts).body;
    EXPECT_NE(status_of(parts).body.find("An invalid argument was used for \"Scope\""), std::string::npos)
        << status_of(parts).body;
    EXPECT_EQ(state(), before);
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The check-in command itself fails: nothing is checked in, and nothing of the bundle is in the view.
TEST_F(AtomicCheckinOverTheWire, AFailedCommandChecksInNothing) {
  const std::string readme = read(file("bob_base", "README"));
  start("bob", {"VCSTORE_FAIL=cmd_checkin"});
  const std::string good = bundle({{"sample/src/hello.c", "int main(void) { return 5; }\n"},
                                   {"sample/README", "README of the bundle\n"}});
  const std::vector<ResponsePart> parts =
      post(k_atomic, atomic_args({"sample/src/hello.c", "sample/README"}), &good);
  EXPECT_EQ(status_of(parts).header("Status"), "1001") << status_of(parts).body;
  EXPECT_NE(status_of(parts).body.find("Unable to perform atomic checkin\n"), std::string::npos)
      << status_of(parts).body;
  EXPECT_EQ(version_at(file("bob_base", "src/hello.c")), "/trunk/CHECKEDOUT");
  EXPECT_EQ(version_at(file("bob_base", "README")), "/trunk/CHECKEDOUT");
  EXPECT_EQ(read(file("bob_base", "README")), readme);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Whether or not a trigger type watches check-ins (its program could change a file, which is then written and
// compared with what the client sent), one element or a list: the server's copies leave the web view, the
// view's record names the new versions, which hold what the client sent, and the client gets the same parts,
// the elements' new states without their contents.
TEST_F(AtomicCheckinOverTheWire, TheCopiesGoAndTheSamePartsAreSentWhetherOrNotATriggerTypeWatchesCheckins) {
  start("bob");
  struct Case {
    const char* name;
    bool watched;  // the watching trigger type is made before the first such case
    std::vector<std::string> elements;
  } cases[] = {
      {"one element", false, {"src/hello.c"}},
      {"a list", false, {"src/hello.c", "README"}},
      {"one element, check-ins watched", true, {"src/hello.c"}},
      {"a list, check-ins watched", true, {"src/hello.c", "README"}},
  };
  std::map<std::string, int> newest = {{"src/hello.c", 3}, {"README", 1}};
  std::map<size_t, std::vector<std::string>> unwatched_ids;  // by the number of elements
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.watched) {
      vob_vob_h_t vob = nullptr;
      ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      if (!vcstore::triggers_watch(vcstore::vob_handle_record(vob), VOB_TRTYPE_ON_CHECKIN))
        vcstore::make_trigger_type(vcstore::vob_handle_record(vob), "after_checkin", VOB_TRTYPE_ON_CHECKIN,
                                   VOB_TRTYPE_POST, VOB_TRTYPE_REFUSE, "");
    }
    std::vector<Entry> entries;
    for (const std::string& element : c.elements) {
      if (version_at(file("bob_base", element)) != "/trunk/CHECKEDOUT") {
        ASSERT_EQ(vcstore::checkout_path(file("bob_base", element)), 0) << element;
      }
      entries.push_back({"sample/" + element, "round " + std::to_string(++round) + " of " + element + "\n"});
    }
    std::vector<ResponsePart> parts;
    if (entries.size() == 1) {
      parts = post(k_checkin, checkin_args("bob_base", entries[0].path), &entries[0].text);
    } else {
      std::vector<std::string> scopes;
      for (const Entry& e : entries) scopes.push_back(e.path);
      const std::string upload = bundle(entries);
      parts = post(k_atomic, atomic_args(scopes), &upload);
    }
    ASSERT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
    const std::vector<std::string> ids = ids_of(parts);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "SyncElemInfo"), static_cast<long>(entries.size()));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "SyncElemData"), 0) << "no contents changed";
    if (!c.watched)
      unwatched_ids[entries.size()] = ids;
    else
      EXPECT_EQ(ids, unwatched_ids[entries.size()]);
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string& element = c.elements[i];
      const std::string version = "/trunk/" + std::to_string(++newest[element]);
      EXPECT_FALSE(fs::exists(file("bob_base", element))) << element;
      EXPECT_EQ(version_at(file("bob_base", element)), version) << element;
      EXPECT_EQ(stored(element, version), entries[i].text) << element;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

}  // namespace

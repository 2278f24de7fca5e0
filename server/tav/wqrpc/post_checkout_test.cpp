// Checkouts through the real program, as a web client asks for them, and the cleanup of an activity's
// checkouts its view cannot see.
#include "server/tav/wqrpc/post_checkouts_test_support.h"

#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/types/vob_trigger.h"

#include "platform/vcstore/site/site_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using wqrpc_test::CheckoutsOverTheWire;
using wqweb_test::ResponsePart;

const char k_checkout[] = "WQW_WQase::checkout_rpc";

// One element of a checkout request.
struct CoItem {
  std::string scope;
  std::string cur_ver_id;
  bool hijacked = false;
  std::string activity;
  std::string comment = "web checkout";
};

// The request's arguments: NonlatestOption, UseHijack, Unreserved, FallbackToUnreserved, NotMasterOk,
// CheckReplicationOnServer, the series, the items.
struct CoRequest {
  int nonlatest = 0;
  bool use_hijack = false;
  bool not_master_ok = false;
  bool check_replication = false;
  std::string series_id;
  bool series_first = false;
  bool series_last = false;
  std::vector<CoItem> items;
};

std::string checkout_args(const std::string& view_uuid, const CoRequest& r) {
  std::string text =
      "ViewUuid=" + view_uuid + "\nNonlatestOption=" + std::to_string(r.nonlatest) +
      "\nUseHijack=" + (r.use_hijack ? "1" : "0") + "\nUnreserved=0\nFallbackToUnreserved=0\n" +
      "NotMasterOk=" + (r.not_master_ok ? "1" : "0") +
      "\nCheckReplicationOnServer=" + (r.check_replication ? "1" : "0") + "\nSeriesId=" + r.series_id +
      "\nSeriesIsFirst=" + (r.series_first ? "1" : "0") + "\nSeriesIsLast=" + (r.series_last ? "1" : "0") +
      "\nNumItems=" + std::to_string(r.items.size()) + "\n";
  for (const CoItem& item : r.items) {
    text += "BeginItem=\nScope=" + item.scope + "\nCurVerId=" + item.cur_ver_id +
            "\nIsHijacked=" + (item.hijacked ? "1" : "0") + "\nComment=" + item.comment +
            "\nActivity=" + item.activity + "\nEndItem=\n";
  }
  return text;
}

class CheckoutOverTheWire : public CheckoutsOverTheWire {
 protected:
  // The site as the sample builds it again, no server running.
  void fresh_site() {
    if (server_ && server_->pid() > 0) server_->shut_down();
    vob_ob_close_idle();
    vcstore::close_site_connections();
    for (const auto& entry : std::filesystem::directory_iterator(home_))
      std::filesystem::remove_all(entry.path());
    std::filesystem::copy(
        VCSTORE_SAMPLE_HOME, home_,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  }
  std::vector<ResponsePart> checkout(const char* view, const CoRequest& request) {
    return post(k_checkout, checkout_args(uuid_of(view), request));
  }
};

// One element named twice (in any spelling of its path) would be checked out, and sent, twice: the request is
// refused before anything changes.
TEST_F(CheckoutOverTheWire, TheSameElementTwiceIsRefusedBeforeAnythingChanges) {
  vcstore::set_process_identity("bob");
  start("bob");
  const std::string readme = file("bob_base", "README");
  const std::string before = version_at(readme);
  CoRequest request;
  request.items.resize(2);
  request.items[0].scope = "sample/README";
  request.items[1].scope = "sample/./README";
  const std::vector<ResponsePart> parts = checkout("bob_base", request);
  ASSERT_EQ(parts.size(), 1u) << status_of(parts).body;
  EXPECT_EQ(status_of(parts).header("Status"), "1001");
  EXPECT_NE(status_of(parts).body.find("An invalid argument was used for \"Scope\""), std::string::npos)
      << status_of(parts).body;
  EXPECT_EQ(version_at(readme), before);
}

// bob's view loaded src/hello.c at /trunk/3; /trunk/4 came later. alice's view loaded README at
// /trunk/alice_Sample_dev/1 (her stream's branch); /trunk/alice_Sample_dev/2 came later. For each
// NonlatestOption and each version the client may claim (none, the loaded one, an older one): the options 1
// and 4 refuse the checkout from the loaded version (only 1 describes both versions), option 3 and a client
// without a version check out the latest and send it whole, an older claim is a discordance.
TEST_F(CheckoutOverTheWire, TheLoadedVersionIsCheckedOutOnlyWhereTheOptionAllowsIt) {
  vcstore::set_process_identity("alice");
  const std::string readme = file("alice_Sample_dev", "README");
  ASSERT_EQ(vcstore::checkout_path(readme), 0);
  std::ofstream(readme, std::ios::trunc) << "alice's first\n";
  ASSERT_EQ(checkin_in_process(readme), 0);
  add_version("README", "/trunk/alice_Sample_dev", "someone's second\n");
  add_version("src/hello.c", "/trunk", "int main(void) { return 4; }\n");

  struct View {
    const char* tag;
    const char* user;
    std::string element;
    const char* loaded;
    const char* latest;
    const char* older;
    std::string latest_text;
  } views[] = {
      {"bob_base", "bob", "src/hello.c", "/trunk/3", "/trunk/4", "/trunk/2",
       "int main(void) { return 4; }\n"},
      {"alice_Sample_dev", "alice", "README", "/trunk/alice_Sample_dev/1", "/trunk/alice_Sample_dev/2",
       "/trunk/1", "someone's second\n"},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.tag);
    vcstore::set_process_identity(v.user);
    start(v.user);
    const std::string path = file(v.tag, v.element);
    struct Case {
      int option;
      const char* claim;  // "none", "loaded", "older"
      const char* status;
    } cases[] = {
        {1, "loaded", "100009"}, {4, "loaded", "100009"}, {3, "loaded", "0"},     {1, "none", "0"},
        {4, "none", "0"},        {3, "none", "0"},        {1, "older", "100010"}, {3, "older", "100010"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.option) + " " + c.claim);
      CoRequest request;
      request.nonlatest = c.option;
      CoItem item;
      item.scope = "sample/" + v.element;
      const std::string claim = c.claim;
      item.cur_ver_id = claim == "loaded"  ? oid_of(v.element, v.loaded)
                        : claim == "older" ? oid_of(v.element, v.older)
                                           : "";
      request.items.push_back(item);
      const std::vector<ResponsePart> parts = checkout(v.tag, request);
      const ResponsePart& status = status_of(parts);
      EXPECT_EQ(status.header("Status"), c.status) << status.body;
      const std::string code = c.status;
      if (code == "0") {
        EXPECT_EQ(ids_of(parts),
                  (std::vector<std::string>{"SyncDirContext", "SyncElemInfo", "SyncElemData"}));
        const ResponsePart* info = part_named(parts, "SyncElemInfo");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->header("NextVerId"), v.latest) << "checked out from the latest";
        EXPECT_EQ(info->header("NextVerCheckedOut"), "1");
        EXPECT_EQ(part_named(parts, "SyncElemData")->body, v.latest_text);
        EXPECT_NE(status.body.find("LATEST"), std::string::npos) << "the warning that the latest was taken";
        EXPECT_EQ(version_at(path),
                  "/trunk" + std::string(v.tag == std::string("bob_base") ? "" : "/alice_Sample_dev") +
                      "/CHECKEDOUT");
        ASSERT_EQ(uncheckout_in_process(path), 0);
      } else if (code == "100009") {
        EXPECT_NE(status.body.find("Checkout version \"" + std::string(v.loaded) +
                                   "\" is  not LATEST on the branch.\n"),
                  std::string::npos)
            << status.body;
        const ResponsePart* described = part_named(parts, "CheckoutLoadedNotLatest");
        if (c.option == 1) {
          ASSERT_NE(described, nullptr);
          const std::vector<std::string> names = {"RequestVersionName",        "RequestVersionCreatedBy",
                                                  "RequestedVersionCreatedOn", "LatestVersionName",
                                                  "LatestVersionCreatedBy",    "LatestVersionCreatedOn"};
          std::vector<std::string> seen;
          for (size_t h = 3; h < described->headers.size(); ++h) seen.push_back(described->headers[h].first);
          EXPECT_EQ(seen, names);
          EXPECT_EQ(described->header("RequestVersionName"), v.loaded);
          EXPECT_EQ(described->header("LatestVersionName"), v.latest);
          EXPECT_NE(std::stoll(described->header("LatestVersionCreatedOn")), 0);
        } else {
          EXPECT_EQ(described, nullptr);
        }
        EXPECT_EQ(version_at(path), v.loaded) << "not checked out";
      } else {
        EXPECT_NE(status.body.find("Version discordance detected for \"" + path + "\""), std::string::npos)
            << status.body;
        EXPECT_EQ(ids_of(parts), std::vector<std::string>{});
        EXPECT_EQ(version_at(path), v.loaded);
      }
    }
  }
}

// An item without the client's version takes the latest, and every item after it does too: with option 1,
// hello.c claimed at its loaded /trunk/3 (not the latest) is checked out from /trunk/4 when it follows such
// an item, and refused (100009, nothing checked out) when it comes first.
TEST_F(CheckoutOverTheWire, AnItemWithoutAVersionTakesTheLatestForTheItemsAfterIt) {
  vcstore::set_process_identity("bob");
  add_version("src/hello.c", "/trunk", "int main(void) { return 4; }\n");
  start("bob");
  CoItem unversioned;
  unversioned.scope = "sample/README";
  CoItem claimed;
  claimed.scope = "sample/src/hello.c";
  claimed.cur_ver_id = oid_of("src/hello.c", "/trunk/3");
  const std::string readme = file("bob_base", "README");
  const std::string hello = file("bob_base", "src/hello.c");
  {
    SCOPED_TRACE("the item without a version first");
    CoRequest request;
    request.nonlatest = 1;
    request.items = {unversioned, claimed};
    const std::vector<ResponsePart> parts = checkout("bob_base", request);
    EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
    EXPECT_EQ(part_named(parts, "CheckoutLoadedNotLatest"), nullptr);
    EXPECT_EQ(version_at(readme), "/trunk/CHECKEDOUT");
    EXPECT_EQ(version_at(hello), "/trunk/CHECKEDOUT");
    std::vector<std::string> next;
    for (const ResponsePart& part : parts) {
      if (part.header("Content-ID") == "SyncElemInfo") next.push_back(part.header("NextVerId"));
    }
    EXPECT_EQ(next, (std::vector<std::string>{"/trunk/1", "/trunk/4"}));
    ASSERT_EQ(uncheckout_in_process(readme), 0);
    ASSERT_EQ(uncheckout_in_process(hello), 0);
  }
  {
    SCOPED_TRACE("the claimed item first");
    CoRequest request;
    request.nonlatest = 1;
    request.items = {claimed, unversioned};
    const std::vector<ResponsePart> parts = checkout("bob_base", request);
    EXPECT_EQ(status_of(parts).header("Status"), "100009") << status_of(parts).body;
    EXPECT_NE(part_named(parts, "CheckoutLoadedNotLatest"), nullptr);
    EXPECT_EQ(version_at(hello), "/trunk/3");
    EXPECT_EQ(version_at(readme), "/trunk/1");
  }
}

// The client's copy serves when the client holds the version checked out and nothing changed it: only the
// element's new state goes. Otherwise its contents go too: a client without a version, a hijacked file the
// client does not keep, a file a trigger rewrote after the checkout. A hijacked file kept under UseHijack
// that a trigger rewrote is checked out, but the request says the contents must be merged by hand (1001,
// 179).
TEST_F(CheckoutOverTheWire, ContentsGoOnlyWhereTheClientsCopyCannotServe) {
  vcstore::set_process_identity("bob");
  start("bob");
  const std::string readme = file("bob_base", "README");
  struct Case {
    const char* name;
    bool trigger;
    const char* claim;  // "loaded" or "none"
    bool hijacked, use_hijack;
    const char* status;
    bool contents;
    const char* text;  // the contents sent
  } cases[] = {
      {"the client holds the version", false, "loaded", false, false, "0", false, ""},
      {"the client holds none", false, "none", false, false, "0", true, "The sample source tree.\n"},
      {"a hijacked file the client gives up", false, "loaded", true, false, "0", true,
       "The sample source tree.\n"},
      {"a hijacked file the client keeps", false, "loaded", true, true, "0", false, ""},
      {"a trigger rewrote the file", true, "loaded", false, false, "0", true, "rewritten by a trigger\n"},
      {"a trigger rewrote a hijacked file the client keeps", true, "loaded", true, true, "1001", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.trigger) {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::VobRecord r = vcstore::vob_handle_record(sample());
      if (vcstore::find_type(r, vcstore::kMtypeTriggerType, "rewrite") == 0) {
        vcstore::make_trigger_type(r, "rewrite", VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_POST, VOB_TRTYPE_REWRITE,
                                   "rewritten by a trigger\n");
      }
    }
    CoRequest request;
    request.nonlatest = 1;
    request.use_hijack = c.use_hijack;
    CoItem item;
    item.scope = "sample/README";
    item.cur_ver_id = std::string(c.claim) == "loaded" ? oid_of("README", "/trunk/1") : "";
    item.hijacked = c.hijacked;
    request.items.push_back(item);
    const std::vector<ResponsePart> parts = checkout("bob_base", request);
    EXPECT_EQ(status_of(parts).header("Status"), c.status) << status_of(parts).body;
    EXPECT_EQ(version_at(readme), "/trunk/CHECKEDOUT");
    std::vector<std::string> ids = {"SyncDirContext", "SyncElemInfo"};
    if (c.contents) ids.push_back("SyncElemData");
    EXPECT_EQ(ids_of(parts), ids);
    if (c.contents) {
      EXPECT_EQ(part_named(parts, "SyncElemData")->body, c.text);
    }
    EXPECT_EQ(status_of(parts).body.find("Unable to merge hijacked file contents") != std::string::npos,
              std::string(c.status) == "1001")
        << status_of(parts).body;
    ASSERT_EQ(uncheckout_in_process(readme), 0);
  }
}

// What the server's copy of a file holds as a request checks it out.
enum class ServerCopy { equal, missing, same_size_edit, other_size_edit };

// The server's copy of README checked out in a batch (no trigger), the client holding its loaded version:
// where the copy is missing (a web view's copy handed to its client) the checkout writes the version's text
// and only the element's new state goes, as for a copy equal to it; a copy edited on the server (of the same
// size or another) is sent, unless it is a hijacked file the client keeps under UseHijack, whose edit is left
// for the client to merge (1001, 179). src/Makefile, missing too, goes in the same request and is answered
// alone.
TEST_F(CheckoutOverTheWire, TheServersCopyGoesWhereItDiffersFromTheClientsVersion) {
  vcstore::set_process_identity("bob");
  start("bob");
  const std::string readme = file("bob_base", "README");
  const std::string makefile = file("bob_base", "src/Makefile");
  // bob's view holds src/Makefile checked out: the request checks it out afresh.
  ASSERT_EQ(uncheckout_in_process(makefile), 0);
  const std::string loaded_text = read(readme);
  const std::string makefile_text = read(makefile);
  const std::string makefile_id = version_at(makefile);
  struct Case {
    const char* name;
    ServerCopy copy;
    bool hijacked, use_hijack;
    const char* status;
    const char* sent;  // README's contents sent, or NULL for none
  } cases[] = {
      {"equal", ServerCopy::equal, false, false, "0", nullptr},
      {"missing", ServerCopy::missing, false, false, "0", nullptr},
      {"edited, same size", ServerCopy::same_size_edit, false, false, "0", "The sample source TREE.\n"},
      {"edited, other size", ServerCopy::other_size_edit, false, false, "0", "edited on the server\n"},
      {"missing, hijacked, kept", ServerCopy::missing, true, true, "0", nullptr},
      {"edited, hijacked, kept", ServerCopy::same_size_edit, true, true, "1001", nullptr},
      {"missing, hijacked, given up", ServerCopy::missing, true, false, "0", "The sample source tree.\n"},
  };
  ASSERT_EQ(loaded_text, "The sample source tree.\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected_copy = loaded_text;
    if (c.copy == ServerCopy::missing) {
      ASSERT_EQ(::unlink(readme.c_str()), 0);
    } else if (c.copy != ServerCopy::equal) {
      expected_copy =
          c.copy == ServerCopy::same_size_edit ? "The sample source TREE.\n" : "edited on the server\n";
      ASSERT_EQ(::chmod(readme.c_str(), 0644), 0);
      std::ofstream(readme, std::ios::trunc | std::ios::binary) << expected_copy;
    }
    ASSERT_EQ(::unlink(makefile.c_str()), 0);
    CoRequest request;
    request.nonlatest = 1;
    request.use_hijack = c.use_hijack;
    CoItem item;
    item.scope = "sample/README";
    item.cur_ver_id = oid_of("README", "/trunk/1");
    item.hijacked = c.hijacked;
    request.items.push_back(item);
    CoItem companion;
    companion.scope = "sample/src/Makefile";
    companion.cur_ver_id = oid_of("src/Makefile", makefile_id);
    request.items.push_back(companion);
    const std::vector<ResponsePart> parts = checkout("bob_base", request);
    EXPECT_EQ(status_of(parts).header("Status"), c.status) << status_of(parts).body;
    EXPECT_EQ(version_at(readme), "/trunk/CHECKEDOUT");
    EXPECT_EQ(version_at(makefile), "/trunk/CHECKEDOUT");
    std::vector<std::string> ids = {"SyncDirContext", "SyncElemInfo"};
    if (c.sent != nullptr) ids.push_back("SyncElemData");
    ids.insert(ids.end(), {"SyncDirContext", "SyncElemInfo"});
    EXPECT_EQ(ids_of(parts), ids);
    if (c.sent != nullptr && part_named(parts, "SyncElemData") != nullptr) {
      EXPECT_EQ(part_named(parts, "SyncElemData")->body, c.sent);
    }
    EXPECT_EQ(status_of(parts).body.find("Unable to merge hijacked file contents") != std::string::npos,
              std::string(c.status) == "1001")
        << status_of(parts).body;
    EXPECT_EQ(read(readme), expected_copy);
    EXPECT_EQ(read(makefile), makefile_text);
    ASSERT_EQ(uncheckout_in_process(readme), 0);
    ASSERT_EQ(uncheckout_in_process(makefile), 0);
  }
}

// Under UseHijack a hijacked file whose version the client does not hold is not checked out (9); the other
// items are, but for one the repository refuses (a lock); the request ends with 1001 and 10.
TEST_F(CheckoutOverTheWire, AHijackedFileIsLeftAloneAndTheOtherItemsGoOn) {
  vcstore::set_process_identity("bob");
  start("bob");
  CoRequest request;
  request.use_hijack = true;
  CoItem hijacked;
  hijacked.scope = "sample/README";
  hijacked.hijacked = true;
  CoItem locked;
  locked.scope = "sample/docs/guide.txt";
  locked.cur_ver_id = oid_of("docs/guide.txt", "/trunk/1");
  CoItem plain;
  plain.scope = "sample/src/hello.c";
  plain.cur_ver_id = oid_of("src/hello.c", "/trunk/3");
  request.items = {hijacked, locked, plain};
  const std::vector<ResponsePart> parts = checkout("bob_base", request);
  const ResponsePart& status = status_of(parts);
  EXPECT_EQ(status.header("Status"), "1001");
  EXPECT_NE(status.body.find("Unable to checkout hijacked element \"sample/README\""), std::string::npos)
      << status.body;
  EXPECT_NE(status.body.find("Problems performing checkout.\n"), std::string::npos) << status.body;
  EXPECT_EQ(ids_of(parts), (std::vector<std::string>{"SyncDirContext", "SyncElemInfo"}));
  EXPECT_EQ(part_named(parts, "SyncElemInfo")->header("Leaf"), "hello.c");
  EXPECT_EQ(version_at(file("bob_base", "README")), "/trunk/1");
  EXPECT_EQ(version_at(file("bob_base", "docs/guide.txt")), "/trunk/1");
  EXPECT_EQ(version_at(file("bob_base", "src/hello.c")), "/trunk/CHECKEDOUT");
}

// A request that starts a series and does not end it sends the series' id (the client's, cut to 50
// characters, or a new one); the later requests send it back and the last one ends the series.
TEST_F(CheckoutOverTheWire, ASeriesSendsItsIdFromItsFirstRequestOnly) {
  vcstore::set_process_identity("bob");
  start("bob");
  const std::string sixty(60, 's');
  struct Case {
    const char* element;
    std::string id;
    bool first, last;
    const char* sent;  // the SeriesId part's value, "" for none, "new" for a new id
  } cases[] = {
      {"README", sixty, true, false, "50"},
      {"src/hello.c", sixty.substr(0, 50), false, false, ""},
      {"README", sixty.substr(0, 50), false, true, ""},
      {"src/hello.c", "", true, false, "new"},
      {"README", "", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.sent);
    CoRequest request;
    request.series_id = c.id;
    request.series_first = c.first;
    request.series_last = c.last;
    CoItem item;
    item.scope = std::string("sample/") + c.element;
    request.items.push_back(item);
    const std::vector<ResponsePart> parts = checkout("bob_base", request);
    EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
    const ResponsePart* series = part_named(parts, "SeriesId");
    const std::string sent = c.sent;
    if (sent.empty()) {
      EXPECT_EQ(series, nullptr);
    } else {
      ASSERT_NE(series, nullptr);
      EXPECT_EQ(ids_of(parts).front(), "SeriesId");
      if (sent == "new") {
        EXPECT_EQ(series->header("SeriesId").size(), 32u) << series->header("SeriesId");
      } else {
        EXPECT_EQ(series->header("SeriesId"), std::string(50, 's'));
      }
    }
    ASSERT_EQ(uncheckout_in_process(file("bob_base", c.element)), 0);
  }
}

// The branch type "dev" belongs to the replica "remote", and bob's view selects hello.c on /trunk/dev: the
// checkout is refused naming the branch type (100020, 189), unless a branch mastered elsewhere is allowed.
// With CheckReplicationOnServer a repository the registry does not call replicated takes that allowance
// back (the checkout fails). alice's view would have to make her stream's branch, whose type "remote" masters
// too: 100019.
TEST_F(CheckoutOverTheWire, ABranchMasteredElsewhereIsNamedOrAllowed) {
  vcstore::set_process_identity("admin");
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord r = vcstore::vob_handle_record(sample());
    vcstore::set_master(r, vcstore::find_type(r, vcstore::kMtypeBranchType, "dev"), "remote");
    vcstore::set_master(r, vcstore::find_type(r, vcstore::kMtypeBranchType, "alice_Sample_dev"), "remote");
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
  const std::string hello = file("bob_base", "src/hello.c");
  struct Case {
    const char* name;
    bool not_master_ok, check_replication, unreplicated;
    const char* status;
    const char* text;
  } cases[] = {
      {"refused", false, false, false, "100020",
       "branch type is not mastered locally: <brtype:dev@\\sample>\n"},
      {"allowed", true, false, false, "0", ""},
      {"allowed, the repository replicated", true, true, false, "0", ""},
      // A repository the registry does not call replicated masters everything here, so the refusal no
      // longer names a branch type.
      {"allowance taken back", true, true, true, "1001", "Unable to checkout \""},
  };
  vcstore::set_process_identity("bob");
  start("bob");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unreplicated) {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::VobRecord record;
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", record));
      vcstore::update_vob_kind_words(record.id, "");
    }
    CoRequest request;
    request.not_master_ok = c.not_master_ok;
    request.check_replication = c.check_replication;
    CoItem item;
    item.scope = "sample/src/hello.c";
    item.cur_ver_id = oid_of("src/hello.c", "/trunk/dev/1");
    request.items.push_back(item);
    const std::vector<ResponsePart> parts = checkout("bob_base", request);
    const ResponsePart& status = status_of(parts);
    EXPECT_EQ(status.header("Status"), c.status) << status.body;
    EXPECT_NE(status.body.find(c.text), std::string::npos) << status.body;
    if (std::string(c.status) == "0") {
      EXPECT_EQ(version_at(hello), "/trunk/dev/CHECKEDOUT");
      ASSERT_EQ(uncheckout_in_process(hello), 0);
    } else {
      EXPECT_EQ(version_at(hello), "/trunk/dev/1");
      EXPECT_EQ(status.body.find("Cannot checkout element \"" + hello + "\"") != std::string::npos,
                std::string(c.status) == "100020");
      EXPECT_NE(status.body.find("Problems performing checkout.\n"), std::string::npos);
    }
  }
  vcstore::set_process_identity("alice");
  start("alice");
  CoRequest request;
  CoItem item;
  item.scope = "sample/README";
  item.cur_ver_id = oid_of("README", "/trunk/1");
  request.items.push_back(item);
  const std::vector<ResponsePart> parts = checkout("alice_Sample_dev", request);
  EXPECT_EQ(status_of(parts).header("Status"), "100019") << status_of(parts).body;
  EXPECT_EQ(version_at(file("alice_Sample_dev", "README")), "/trunk/1");
}

// A replica the registry does not know stops the request with a failure, not with success.
TEST_F(CheckoutOverTheWire, AReplicaTheRegistryDoesNotKnowStopsTheRequest) {
  vcstore::set_process_identity("bob");
  start("bob", {"VCSTORE_FAIL=rgy_findbyuuid_entry.none"});
  CoRequest request;
  request.check_replication = true;
  CoItem readme;
  readme.scope = "sample/README";
  CoItem hello;
  hello.scope = "sample/src/hello.c";
  request.items = {readme, hello};
  const std::vector<ResponsePart> parts = checkout("bob_base", request);
  EXPECT_EQ(status_of(parts).header("Status"), "1001") << status_of(parts).body;
  EXPECT_NE(status_of(parts).body.find("Problems performing checkout.\n"), std::string::npos);
  EXPECT_EQ(ids_of(parts), std::vector<std::string>{});
  EXPECT_EQ(version_at(file("bob_base", "README")), "/trunk/1");
  EXPECT_EQ(version_at(file("bob_base", "src/hello.c")), "/trunk/3");
}

// The load sessions bob's copy area holds: how many, and how many of them are still open.
struct AreaSessions {
  long long all = 0, open = 0, marked = 0;
};

AreaSessions area_sessions(const std::string& root) {
  std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
  AreaSessions out;
  ws_handle_t area = nullptr;
  EXPECT_EQ(ws_get_handle(root.c_str(), 0, &area), 0);
  if (area == nullptr) return out;
  {
    storecommon::SqliteStmt q(vcstore::ws_area_db(area).handle(),
                              "SELECT count(*), count(*) FILTER (WHERE ended IS NULL), "
                              "(SELECT count(*) FROM update_in_progress) FROM load_session");
    if (q.step()) out = AreaSessions{q.int64(0), q.int64(1), q.int64(2)};
  }
  ws_free_handle(area);
  vcstore::close_site_connections();
  return out;
}

// The items' follow-up downloads share one load session of the copy area, each still answered by a walk of
// its own: every item announces its folder, and a download that fails in the middle of the list (its walk
// refused, or its record failing) leaves the items before and after it answered as they would be alone. The
// session the walks shared stays open, its mark lifted, as a single walk that got through leaves its own.
TEST_F(CheckoutOverTheWire, AListsDownloadsShareOneSessionAndEachItemIsAnsweredAlone) {
  vcstore::set_process_identity("bob");
  const std::vector<std::string> item = {"SyncDirContext", "SyncElemInfo", "SyncElemData"};
  const std::vector<std::string> folder_only = {"SyncDirContext"};
  auto joined = [](std::initializer_list<std::vector<std::string>> pieces) {
    std::vector<std::string> out;
    for (const std::vector<std::string>& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
  };
  struct Case {
    const char* name;
    const char* fail;  // the stand-in's failure setting for the server, "" for none
    std::vector<std::string> ids;
    const char* status;
    const char* problem;  // a text of the status part, "" for none
  } cases[] = {
      {"every download goes through", "", joined({item, item, item}), "0", ""},
      {"the middle item's walk is refused", "VCSTORE_FAIL=ws_load_scopes@2", joined({item, item}), "1001",
       "Problem downloading checkout of \"sample/src/hello.c\": "},
      {"the middle item's record fails", "VCSTORE_FAIL=view_ws_is_frozen_object@2",
       joined({item, folder_only, item}), "0", "Error in view_ws_is_frozen_object: "},
  };
  // The site has bob's Makefile checked out: undone first, so that it goes beside hello.c in the list.
  ASSERT_EQ(uncheckout_in_process(file("bob_base", "src/Makefile")), 0);
  const std::vector<std::string> paths = {"README", "src/hello.c", "src/Makefile"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start("bob", c.fail[0] != '\0' ? std::vector<std::string>{c.fail} : std::vector<std::string>{});
    const AreaSessions before = area_sessions(root("bob_base"));
    CoRequest request;
    for (const std::string& path : paths) {
      CoItem co;
      co.scope = "sample/" + path;
      request.items.push_back(co);
    }
    const std::vector<ResponsePart> parts = checkout("bob_base", request);
    EXPECT_EQ(status_of(parts).header("Status"), c.status) << status_of(parts).body;
    EXPECT_EQ(ids_of(parts), c.ids);
    EXPECT_NE(status_of(parts).body.find(c.problem), std::string::npos) << status_of(parts).body;
    const AreaSessions after = area_sessions(root("bob_base"));
    EXPECT_EQ(after.all - before.all, 1) << "one session for the list's downloads";
    EXPECT_EQ(after.open - before.open, 1) << "left open for the client's commit";
    EXPECT_EQ(after.marked, 0) << "the area is free again";
    for (const std::string& path : paths) {
      EXPECT_EQ(version_at(file("bob_base", path)), "/trunk/CHECKEDOUT") << path;
      ASSERT_EQ(uncheckout_in_process(file("bob_base", path)), 0) << path;
    }
  }
}

// The answer a client reads: each part's Content-ID with its headers but those naming a new object or a
// time (they differ from one copy of the site to the next), and its body.
std::string answer_of(const std::vector<ResponsePart>& parts) {
  std::string text;
  for (const ResponsePart& part : parts) {
    for (const auto& header : part.headers) {
      const std::string& name = header.first;
      if (name.find("Oid") == std::string::npos && name.find("Time") == std::string::npos &&
          name.find("CreatedOn") == std::string::npos) {
        text += name + ": " + header.second + "\n";
      }
    }
    text += part.body + "\n--\n";
  }
  return text;
}

// Whether a checkout's item is a folder is told by the object its path resolved to where that is the version
// the copy area loaded there, and asked of the path's listing otherwise. Each kind of path is checked out on
// a fresh copy of the site twice: as it is, and with the listing failing once (VCSTORE_FAIL). The first
// answer is the one the listing gives (the status, and a text of the answer); an item told without the
// listing gets the same answer the second time, one that lists its path sees the listing fail.
TEST_F(CheckoutOverTheWire, AnItemIsToldToBeAFolderByItsLoadedVersionOrElseByItsListing) {
  vcstore::set_process_identity("bob");
  const std::string bob = root("bob_base");
  // Changes of the site before its server starts: a link "doclink" to the folder docs, loaded in bob's view;
  // a file element bob's view has not loaded; README's version recorded at the path of docs.
  auto link_docs = [&]() {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord r = vcstore::vob_handle_record(sample());
    vcstore::make_element(r, vcstore::root_element(r), "doclink", vcstore::kMtypeSymlink, r.owner, r.group,
                          0777, "docs");
    vcstore::load_copy_area(bob);
  };
  auto add_unloaded = [&]() {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord r = vcstore::vob_handle_record(sample());
    vcstore::make_element(r, vcstore::root_element(r), "late.txt", vcstore::kMtypeFileElement, r.owner,
                          r.group, 0664);
  };
  auto record_readme_at_docs = [&]() {
    const std::string readme = oid_of("README", "/trunk/1");
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(bob.c_str(), 0, &area), 0);
    {
      storecommon::SqliteStmt q(vcstore::ws_area_db(area).handle(),
                                "UPDATE loaded SET version_oid = ?1 WHERE path = 'sample/docs'");
      q.bind_utf8(1, readme).run();
    }
    ws_free_handle(area);
  };
  const char* const file_checked_out = "NextVerFtype: File";
  const char* const folder_checked_out = "NextVerFtype: Dir";
  const char* const discordance = "Version discordance detected for";
  const char* const no_version_data = "Unable to access the version data for";
  const char* const refused = "Unable to checkout";
  struct Case {
    const char* name;
    const char* scope;
    std::function<void()> prepare;
    const char* status;
    const char* text;
    bool listed;  // the listing is asked
  } cases[] = {
      {"a file", "sample/README", nullptr, "0", file_checked_out, false},
      {"a folder", "sample/docs", nullptr, "0", folder_checked_out, false},
      {"a file whose copy is gone", "sample/src/hello.c",
       [&]() { std::filesystem::remove(file("bob_base", "src/hello.c")); }, "0", file_checked_out, false},
      {"a folder gone from the disk", "sample/docs",
       [&]() { std::filesystem::remove_all(file("bob_base", "docs")); }, "0", folder_checked_out, false},
      {"a link to a file", "sample/src/current", nullptr, "1072", no_version_data, true},
      {"a link to a folder", "sample/doclink", link_docs, "1001", refused, true},
      {"a path under a linked folder", "sample/doclink/guide.txt", link_docs, "1002", discordance, false},
      {"a checked-out file", "sample/src/Makefile", nullptr, "1001", refused, true},
      {"a view-private file", "sample/src/private.txt",
       [&]() { std::ofstream(file("bob_base", "src/private.txt")) << "mine\n"; }, "1002", discordance, false},
      {"an element the view has not loaded", "sample/late.txt", add_unloaded, "1072", no_version_data, true},
      {"another element's version in the copy area's record", "sample/docs", record_readme_at_docs, "0",
       folder_checked_out, true},
      {"a version's extended name", "sample/README^^/trunk/1", nullptr, "1002",
       "Unable to get contents of directory", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ResponsePart> parts[2];
    for (int failing = 0; failing < 2; ++failing) {
      fresh_site();
      if (c.prepare) c.prepare();
      start("bob",
            failing ? std::vector<std::string>{"VCSTORE_FAIL=cmd_ls_get_list"} : std::vector<std::string>{});
      CoRequest request;
      CoItem item;
      item.scope = c.scope;
      request.items.push_back(item);
      parts[failing] = checkout("bob_base", request);
    }
    EXPECT_EQ(status_of(parts[0]).header("Status"), c.status) << status_of(parts[0]).body;
    EXPECT_NE(answer_of(parts[0]).find(c.text), std::string::npos) << answer_of(parts[0]);
    if (c.listed) {
      EXPECT_EQ(answer_of(parts[1]), answer_of({status_of(parts[1])})) << "the status alone";
      EXPECT_EQ(status_of(parts[1]).header("Status"), "1001");
      EXPECT_NE(status_of(parts[1]).body.find("Unable to get contents of directory \"" + bob + "/" + c.scope +
                                              "\": General failure"),
                std::string::npos)
          << status_of(parts[1]).body;
    } else {
      EXPECT_EQ(answer_of(parts[1]), answer_of(parts[0]));
    }
  }
}

// The record of a checked-out file says whether the file may be written (NextVerIsUnfrozenCheckOut) and its
// mode from one look at the file while its item is answered; the look goes with the answer: after another
// process makes the file read-only, the next answer about it in the same server says so.
TEST_F(CheckoutOverTheWire, AFilesRecordFollowsAChangeAnotherProcessMadeAfterTheLastAnswer) {
  vcstore::set_process_identity("bob");
  start("bob");
  CoRequest request;
  CoItem co;
  co.scope = "sample/src/hello.c";
  request.items.push_back(co);
  const std::vector<ResponsePart> checked_out = checkout("bob_base", request);
  ASSERT_EQ(status_of(checked_out).header("Status"), "0") << status_of(checked_out).body;
  const ResponsePart* before = part_named(checked_out, "SyncElemInfo");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->header("NextVerIsUnfrozenCheckOut"), "1");
  EXPECT_EQ(before->header("NextVerFmode"), std::to_string(0644));

  ASSERT_EQ(::chmod(file("bob_base", "src/hello.c").c_str(), 0444), 0);
  const std::string fetch = "SyncReqBegin\nViewUuid=" + uuid_of("bob_base") +
                            "\nMode=SyncFromView\nPreview=0\nAutoLoadRuleGen=0\nDeferLoad=1\n"
                            "AbortInprogressSync=0\nScopeCnt=1\nScope=sample/src/hello.c\nScopeVerIdsCnt=0\n"
                            "SyncReqEnd\n";
  const std::vector<ResponsePart> fetched = post("WQW_WQase::ws_sync_fetch_rpc", fetch);
  ASSERT_EQ(status_of(fetched).header("Status"), "0") << status_of(fetched).body;
  const ResponsePart* after = part_named(fetched, "SyncElemInfo");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->header("NextVerCheckedOut"), "1");
  EXPECT_EQ(after->header("NextVerIsUnfrozenCheckOut"), "(none)") << "read-only now";
  EXPECT_EQ(after->header("NextVerFmode"), std::to_string(0444));
}

const char k_cleanup[] = "WQW_WQase::cleanup_invisible_activity_cos_rpc";

// alice's view holds README and src/hello.c checked out for her activity fix_greeting; its copy area is made
// to forget README, so that the view can no longer see that checkout.
class CleanupOverTheWire : public CheckoutsOverTheWire {
 protected:
  void SetUp() override {
    CheckoutsOverTheWire::SetUp();
    vcstore::set_process_identity("alice");
    for (const char* path : {"README", "src/hello.c"}) {
      ASSERT_EQ(vcstore::checkout_path(file("alice_Sample_dev", path)), 0) << path;
    }
    forget("sample/README");
  }
  void forget(const char* rel) {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root("alice_Sample_dev").c_str(), 0, &area), 0);
    {
      storecommon::SqliteStmt q(vcstore::ws_area_db(area).handle(), "DELETE FROM loaded WHERE path = ?1");
      q.bind_utf8(1, rel).run();
    }
    ws_free_handle(area);
  }
  std::vector<ResponsePart> cleanup(const char* activity, const std::vector<std::string>& elements) {
    std::string args = "ViewUuid=" + uuid_of("alice_Sample_dev") + "\nActivity=" + activity + "\n";
    for (const std::string& e : elements) args += "PerElementList=" + e + "\n";
    return post(k_cleanup, args);
  }
  bool checked_out(const char* path) {
    return cmd_resolve_checkout(file("alice_Sample_dev", path).c_str(), 1, 0, nullptr, nullptr) == 0;
  }
};

TEST_F(CleanupOverTheWire, TheElementsWithoutACheckoutAreNamedAndTheInvisibleCheckoutsCancelled) {
  start("alice");
  const char* const fix = "activity:fix_greeting@\\samplepvob";
  // An activity is needed before anything is looked at.
  std::vector<ResponsePart> parts = cleanup("", {"sample/docs/guide.txt"});
  EXPECT_EQ(status_of(parts).header("Status"), "1072");
  EXPECT_EQ(ids_of(parts), std::vector<std::string>{});
  EXPECT_TRUE(checked_out("README"));

  parts = cleanup(fix, {"sample/README", "sample/docs/guide.txt", "sample/src/hello.c", "sample/../x"});
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  ASSERT_EQ(ids_of(parts), std::vector<std::string>{"RpcResult"});
  std::vector<std::string> named;
  for (const auto& h : parts[0].headers) {
    if (h.first == "ElementPname") named.push_back(h.second);
  }
  EXPECT_EQ(named, (std::vector<std::string>{"sample/docs/guide.txt", "sample/../x"}));
  EXPECT_FALSE(checked_out("README")) << "the checkout the view could not see";
  EXPECT_TRUE(checked_out("src/hello.c")) << "a checkout the view sees stays";

  // Nothing listed, nothing left to cancel: no part.
  parts = cleanup(fix, {});
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  EXPECT_EQ(ids_of(parts), std::vector<std::string>{});
  EXPECT_TRUE(checked_out("src/hello.c"));
}

// bob may not cancel alice's checkout: the first refusal stops the request, which says which checkout.
TEST_F(CleanupOverTheWire, ACheckoutTheUserMayNotCancelStopsTheRequest) {
  forget("sample/src/hello.c");
  start("bob");
  const std::vector<ResponsePart> parts = cleanup("activity:fix_greeting@\\samplepvob", {});
  EXPECT_EQ(status_of(parts).header("Status"), "1006") << status_of(parts).body;
  EXPECT_NE(status_of(parts).body.find("Unable to undo checkout of \""), std::string::npos)
      << status_of(parts).body;
  EXPECT_TRUE(checked_out("src/hello.c"));
  EXPECT_TRUE(checked_out("README"));
}

}  // namespace

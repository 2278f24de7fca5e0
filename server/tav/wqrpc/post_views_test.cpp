// Web views, the current activity and change-request credentials through the real program: alice makes,
// lists and removes web views, sets the current activity of her view and keeps change-request logins.
#include "server/tav/wqrpc/post_test_support.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/checkout_test_support.h"

namespace {

using wqrpc_test::OperationsOverTheWire;
using wqweb_test::ResponsePart;

const char k_mkview[] = "WQW_WQase::mkview_rpc";
const char k_rmview[] = "WQW_WQase::rmview_rpc";
const char k_owned[] = "WQW_WQase::owned_views_on_stream_rpc";
const char k_current[] = "WQW_WQase::set_current_activity_rpc";
const char k_creds[] = "WQW_WQase::set_zr_credentials_rpc";
const char k_dev_stream[] = "stream:alice_Sample_dev@\\samplepvob";

std::string invalid(const std::string& name) { return "An invalid argument was used for \"" + name + "\"\n"; }

std::string mkview_args(const std::string& tag, const std::string& root, const std::string& text_mode = "",
                        const std::string& stream = "") {
  return "ViewTag=" + tag + "\nConfigTag=\nStream=" + stream + "\nTextMode=" + text_mode +
         "\nStgloc=\nColocate=0\nCopyAreaRoot=" + root + "\n";
}

const char k_wrong[] = "wrong-secret-4711";

std::string creds(const char* password, const char* validate) {
  return std::string("userDb=DEFCT\ndbSet=SAMPL\nuserName=alice\npassword=") + password +
         "\nvalidate=" + validate + "\n";
}

class WebViews : public OperationsOverTheWire {
 protected:
  // What the stand-in says of a view of that tag: its uuid text and copy-area root, "" when there is none.
  struct Seen {
    std::string uuid, root;
    bool web = false, mine = false;
  };
  Seen seen(const std::string& tag) {
    Seen out;
    on_site([&] {
      SUM_View view;
      if (SUM_View::construct_from_tag(tag.c_str(), view) != 0) return;
      SUM_Uuid uuid;
      SUM_String text, root;
      EXPECT_EQ(view.uuid(uuid), 0);
      EXPECT_EQ(uuid.string(text), 0);
      EXPECT_EQ(view.view_root(root), 0);
      EXPECT_EQ(view.is_web_view_by_rgy(&out.web), 0);
      EXPECT_EQ(view.owned_by_me(&out.mine), 0);
      out.uuid = text.string();
      out.root = root.string();
    });
    return out;
  }
  // The user's folder of the web library's host data: "<login>.<host>" for the process user "<host>\<login>".
  std::string storage_folder() const {
    return site_.home() + "/hostdata/wqweb/" + login_of_process() + "." + sysutl_myhostname();
  }
  static std::string login_of_process() {
    const struct passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "";
  }
};

// Tags made from the client's copy-area root: the user, "_", the root's last name, then "_2" while taken,
// whichever separator the root was written with. The copy areas lie in the user's view storage folder.
TEST_F(WebViews, GeneratedTagsFollowTheCopyAreaRoot) {
  std::vector<ResponsePart> parts = ask(k_mkview, mkview_args("", "/home/alice/work/proj"));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"RpcResult", "Status"})) << last_response_;
  EXPECT_EQ(parts[1].header("Status"), "0") << parts[1].body;
  const std::string first = parts[0].header("ViewTag");
  // The process user's name is "<host>\<login>": its separator becomes "_".
  EXPECT_EQ(first, std::string(sysutl_myhostname()) + "_" + login_of_process() + "_proj");
  const Seen made = seen(first);
  EXPECT_EQ(fields(parts[0]),
            (std::vector<std::pair<std::string, std::string>>{{"Uuid", made.uuid}, {"ViewTag", first}}));
  EXPECT_TRUE(made.web && made.mine);
  EXPECT_EQ(made.root, storage_folder() + "/" + first);

  parts = ask(k_mkview, mkview_args("", "C:\\Users\\alice\\proj"));
  ASSERT_EQ(parts.size(), 2u) << last_response_;
  EXPECT_EQ(parts[0].header("ViewTag"), first + "_2");
  parts = ask(k_mkview, mkview_args("", "/elsewhere/proj", "InsertCR"));
  ASSERT_EQ(parts.size(), 2u) << last_response_;
  EXPECT_EQ(parts[0].header("ViewTag"), first + "_3");
  EXPECT_EQ(seen(first + "_3").root, storage_folder() + "/" + first + "_3");
}

// Refused arguments make no view and no folder.
TEST_F(WebViews, MkviewRefusesBadArgumentsBeforeMakingAnything) {
  struct Case {
    const char* what;
    std::string rpcargs;
    const char* status;
    std::string text;
  } cases[] = {
      {"a text mode in another case", mkview_args("v1", "/w/v1", "nl2cr"), "1001", invalid("TextMode")},
      {"an unknown text mode", mkview_args("v1", "/w/v1", "Unix"), "1001", invalid("TextMode")},
      {"no copy-area root, a tag given", mkview_args("v1", ""), "1001", invalid("CopyAreaRoot")},
      {"a tag with a separator", mkview_args("a/b", "/w/v1"), "1001", invalid("ViewTag")},
      {"a tag with a backslash", mkview_args("a\\b", "/w/v1"), "1001", invalid("ViewTag")},
      {"a tag that climbs", mkview_args("..", "/w/v1"), "1001", invalid("ViewTag")},
      {"a tag holding a control character", mkview_args("a\tb", "/w/v1"), "1001", invalid("ViewTag")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ResponsePart> parts = ask(k_mkview, c.rpcargs);
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
    EXPECT_EQ(parts[0].body, c.text);
  }
  EXPECT_EQ(seen("v1").uuid, "");
  EXPECT_FALSE(std::filesystem::exists(storage_folder() + "/a"));
  EXPECT_FALSE(std::filesystem::exists(site_.home() + "/hostdata/a"));
}

// A user without a view storage folder is told so before the arguments are looked at.
class WebViewsWithoutStorage : public WebViews {
 protected:
  void prepare_site() override {
    const std::string folder = site_.home() + "/hostdata/wqweb";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(site_.home() + "/hostdata");
    std::ofstream(folder) << "not a folder\n";
  }
};

TEST_F(WebViewsWithoutStorage, MkviewNamesTheMissingUser) {
  for (const char* rpcargs : {static_cast<const char*>(nullptr), "ViewTag=v1\n"}) {
    const std::vector<ResponsePart> parts = ask(k_mkview, rpcargs);
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), "1001");
    EXPECT_EQ(parts[0].body, "A user name must be specified\n");
  }
}

// The user's web views on a stream whose copy areas are here, in the library's order; a view whose copy
// area is gone is left out, and so are other users' views.
TEST_F(WebViews, OwnedViewsOnAStreamAreTheUsersWebViewsWithCopyAreasHere) {
  const std::string select = std::string("StreamSelector=") + k_dev_stream + "\n";
  std::vector<ResponsePart> parts = ask(k_owned, select);
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"ViewFound", "Status"})) << last_response_;
  EXPECT_EQ(fields(parts[0]),
            (std::vector<std::pair<std::string, std::string>>{{"ViewTag", "alice_Sample_dev"},
                                                              {"ViewUuid", seen("alice_Sample_dev").uuid}}));

  // A second view of the stream, the stream named with "/".
  parts = ask(k_mkview, mkview_args("alice_second", "/w/second", "", "stream:alice_Sample_dev@/samplepvob"));
  ASSERT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  parts = ask(k_owned, select);
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"ViewFound", "ViewFound", "Status"})) << last_response_;
  EXPECT_EQ(parts[1].header("ViewTag"), "alice_second");
  EXPECT_EQ(parts[1].header("ViewUuid"), seen("alice_second").uuid);

  std::filesystem::remove_all(seen("alice_second").root);
  parts = ask(k_owned, select);
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"ViewFound", "Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("ViewTag"), "alice_Sample_dev");

  // admin's integration view is not alice's.
  parts = ask(k_owned, "StreamSelector=stream:Sample_Integration@\\samplepvob\n");
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");
  parts = ask(k_owned, "StreamSelector=stream:nosuch@\\samplepvob\n");
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1002");
}

// A view goes with its copy area; another user's view stays (the libraries refuse it).
TEST_F(WebViews, RmviewRemovesOnlyTheUsersOwnViews) {
  std::vector<ResponsePart> parts = ask(k_mkview, mkview_args("alice_gone", "/w/gone"));
  ASSERT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  const Seen made = seen("alice_gone");
  ASSERT_TRUE(std::filesystem::exists(made.root));
  parts = ask(k_rmview, "ViewUuid=" + made.uuid + "\n");
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0") << parts[0].body;
  EXPECT_EQ(seen("alice_gone").uuid, "");
  EXPECT_FALSE(std::filesystem::exists(made.root));

  const Seen bobs = seen("bob_base");
  parts = ask(k_rmview, uuid_line("bob_base"));
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1006");
  EXPECT_EQ(seen("bob_base").uuid, bobs.uuid);
  EXPECT_TRUE(std::filesystem::exists(bobs.root));

  parts = ask(k_rmview, "ViewUuid=not-a-uuid\n");
  EXPECT_EQ(parts.back().header("Status"), "1072");
}

// Every name below a folder, with its kind and, for a file, its text.
std::string tree_of(const std::string& folder) {
  std::string out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    out += entry.path().string() + (entry.is_directory() ? "/\n" : "\n");
    if (entry.is_regular_file() && entry.path().string().find("/.vcsarea/") == std::string::npos) {
      std::ostringstream text;
      text << std::ifstream(entry.path()).rdbuf();
      out += text.str();
    }
  }
  return out;
}

// The registry refuses to let alice's view go: the removal is refused and changes nothing, her copy area
// keeps her unsaved checkout and the view its checkout; once the registry takes the change, the view goes.
TEST_F(WebViews, ARefusedRemovalLeavesTheViewWhole) {
  const Seen before = seen("alice_Sample_dev");
  ASSERT_NE(before.uuid, "");
  const std::string hello = before.root + "/sample/src/hello.c";
  on_site([&] { ASSERT_EQ(vcstore::checkout_path(hello), 0); });
  std::ofstream(hello, std::ios::trunc) << "unsaved work\n";
  const std::string tree = tree_of(before.root);
  const auto registry = [&](const char* script) {
    on_site([&] {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::site_db().exec_script(script);
    });
  };
  registry(
      "CREATE TRIGGER keep_views BEFORE DELETE ON view BEGIN SELECT RAISE(ABORT, 'the view stays'); END;");
  std::vector<ResponsePart> parts = ask(k_rmview, "ViewUuid=" + before.uuid + "\n");
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_NE(parts[0].header("Status"), "0") << parts[0].body;
  EXPECT_EQ(seen("alice_Sample_dev").uuid, before.uuid);
  ASSERT_TRUE(std::filesystem::exists(before.root));
  EXPECT_EQ(tree_of(before.root), tree);
  bool checkouts = false;
  on_site([&] {
    SUM_View view;
    ASSERT_EQ(SUM_View::construct_from_tag("alice_Sample_dev", view), 0);
    ASSERT_EQ(view.has_checkouts(&checkouts), 0);
  });
  EXPECT_TRUE(checkouts);

  registry("DROP TRIGGER keep_views;");
  parts = ask(k_rmview, "ViewUuid=" + before.uuid + "\n");
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0") << parts[0].body;
  EXPECT_EQ(seen("alice_Sample_dev").uuid, "");
  EXPECT_FALSE(std::filesystem::exists(before.root));
}

// The current activity of a view, set by an activity's selector and by its change-request record's.
TEST_F(WebViews, TheCurrentActivityIsSetByActivityOrRecord) {
  auto current = [this] {
    std::string name;
    on_site([&] {
      SUM_View view;
      SUM_Activity activity;
      SUM_String text;
      ASSERT_EQ(SUM_View::construct_from_tag("alice_Sample_dev", view), 0);
      ASSERT_EQ(view.current_activity(activity), 0);
      ASSERT_EQ(activity.name(text), 0);
      name = text.string();
    });
    return name;
  };
  ASSERT_EQ(current(), "fix_greeting");
  const std::string view = uuid_line("alice_Sample_dev");
  std::vector<ResponsePart> parts = ask(k_current, "Selector=activity:tidy_docs@\\samplepvob\n" + view);
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0") << parts[0].body;
  EXPECT_EQ(current(), "tidy_docs");

  // The record bound to fix_greeting, read with the login the client gave: the valid one kept, not the
  // wrong one checked after it (which would take its place).
  parts = ask(k_creds, creds("sample-alice", "0"));
  ASSERT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  parts = ask(k_creds, creds(k_wrong, "1"));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"validation", "Status"})) << last_response_;
  ASSERT_EQ(parts[0].header("isValid"), "0");
  parts = ask(k_current, "Selector=<id=DEFCT00000001;type=Defect;userdb=DEFCT;dbset=>\n" + view);
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0") << parts[0].body;
  EXPECT_EQ(current(), "fix_greeting");

  parts = ask(k_current, "Selector=activity:tidy_docs@\\samplepvob\nViewUuid=not-a-uuid\n");
  EXPECT_EQ(parts.back().header("Status"), "1072");
  EXPECT_EQ(current(), "fix_greeting");
}

TEST_F(WebViews, ZrCredentialsAreCheckedWhenAskedAndKeptWhenValid) {
  struct Case {
    const char* what;
    std::string rpcargs;
    std::vector<std::string> ids;
    const char* valid;  // the "isValid" of the "validation" part
    const char* status;
  } cases[] = {
      {"a wrong password checked", creds(k_wrong, "1"), {"validation", "Status"}, "0", "0"},
      {"the right one checked", creds("sample-alice", "1"), {"validation", "Status"}, "1", "0"},
      {"a wrong one kept unchecked", creds(k_wrong, "0"), {"Status"}, nullptr, "0"},
      {"validate read as true only for 1", creds(k_wrong, "yes"), {"Status"}, nullptr, "0"},
      {"a missing line", "userDb=DEFCT\ndbSet=SAMPL\nuserName=alice\n", {"Status"}, nullptr, "1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ResponsePart> parts = ask(k_creds, c.rpcargs);
    EXPECT_EQ(ids(parts), c.ids) << last_response_;
    if (c.valid != nullptr) {
      EXPECT_EQ(fields(parts[0]), (std::vector<std::pair<std::string, std::string>>{{"isValid", c.valid}}));
    }
    EXPECT_EQ(parts.back().header("Status"), c.status) << parts.back().body;
    EXPECT_EQ(last_response_.find(k_wrong), std::string::npos);
    EXPECT_EQ(last_response_.find("sample-alice"), std::string::npos);
  }
}

// The password reaches no trace line, log line or part: the server runs with the web library's trace on
// (every line of it goes to the log) while logins, right and wrong, are checked and kept.
class TracedWebViews : public WebViews {
 protected:
  std::string login_call() const override {
    wqrpc_test::XdrWriter out;
    out.u32(0).string("alice").string("sample-alice").string("").string("").string("").string("WQRC").i32(4);
    out.string("").boolean(false).i32(0).string("").string("").string("").i32(0).string("").i32(0);
    return out.bytes();
  }
};

TEST_F(TracedWebViews, NoPasswordReachesTheLog) {
  ask(k_creds, creds(k_wrong, "1"));
  ask(k_creds, creds("sample-alice", "1"));
  ask(k_creds, creds(k_wrong, "0"));
  ask(k_creds,
      "userDb=DEFCT\ndbSet=SAMPL\nuserName=alice\npassword=" + std::string(k_wrong) + "\nvalidate\n");
  // The log, and the trace file the login named beside it.
  std::string written;
  for (const std::string& name : wqrpc_test::folder_names(server_.folder())) {
    written += wire::read_file(server_.folder() + "/" + name);
  }
  EXPECT_NE(written.find("WQW_SetZrCredentialsRpc::send_response_body::Entering"), std::string::npos)
      << "the trace is on:\n"
      << written;
  EXPECT_EQ(written.find(k_wrong), std::string::npos) << written;
  EXPECT_EQ(written.find("sample-alice"), std::string::npos) << written;
}

// With the cache off nothing is kept, and the read-back says so.
class ZrCredentialsUncached : public WebViews {
 protected:
  std::vector<std::string> environment() const override {
    return site_.environment({"ZRSTORE_HOME=" + zr_home(), "DUVIRAD_ZRLOGIN_NO_CACHING=1"});
  }
};

TEST_F(ZrCredentialsUncached, TheReadBackFindsNothing) {
  std::vector<ResponsePart> parts = ask(k_creds, creds("sample-alice", "0"));
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1002");
  parts = ask(k_creds, creds("sample-alice", "1"));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"validation", "Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("isValid"), "1");
  EXPECT_EQ(parts[1].header("Status"), "1002");
}

}  // namespace

// Config spec and load-rule changes through the real program: each mode of "WQW_WQase::setcs_rpc" changes the
// view (read back through the stand-in) and brings the copy area up to date in the same response.
#include "server/tav/wqrpc/post_test_support.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/ws.h"

namespace {

using wqrpc_test::login_arguments;
using wqrpc_test::OperationsOverTheWire;
using wqweb_test::ResponsePart;

const char k_setcs[] = "WQW_WQase::setcs_rpc";
const char k_view[] = "bob_base";
// The text bob_base's config spec must have when a test begins: a request that keeps both
// sections, and a run of refused ones, are each checked by comparing the stored spec with this
// string.
const char k_spec[] = "select * checkedout\nselect * latest /trunk\nload sample\n";

bool has(const std::vector<std::string>& ids, const char* id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

using Names = std::set<std::string>;

// What the synchronisation fetch of a response sends (the names it loads and those it unloads, below the
// view root), and the commit a client sends once it has applied all of it.
struct Fetch {
  // Sets, so the order in which the server sends elements doesn't matter to a comparison, and a
  // name sent twice counts once.
  Names loads, unloads;
  std::string commit;
};

// Reads the parts in the order they arrived, because the element parts depend on it: a
// SyncDirContext part sets the folder for the SyncElemInfo parts after it, until the next one.
// Elements that come before any context are taken to lie directly at the view root. Parts with
// other Content-IDs, the Status part among them, are passed over.
Fetch fetch_of(const std::vector<ResponsePart>& parts, const std::string& uuid) {
  Fetch f;
  std::string session = "0";
  std::string dir;
  // A start value that differs from the empty dir, so that elements at the view root also get
  // their Dir record. Started as an empty string, it would equal dir there and the first items
  // would go out without a folder.
  std::string committed_dir = "(none)";
  std::string items;
  for (const ResponsePart& p : parts) {
    const std::string id = p.header("Content-ID");
    if (id == "SyncFetchBegin") {
      session = p.header("SessionId");
    } else if (id == "SyncDirContext") {
      dir = p.header("Pname");
    } else if (id == "SyncElemInfo") {
      const std::string leaf = p.header("Leaf");
      // A short record stands for an element to be taken away; the others are to be loaded. The
      // same flag, turned round, tells the commit item below what the client did with the element.
      const bool unload = p.header("ShortRec") == "1";
      (unload ? f.unloads : f.loads).insert(dir.empty() ? leaf : dir + "/" + leaf);
      // One Dir record covers a run of elements of the same folder. Two elements of sample/src
      // followed by one of sample/docs give Dir, item, item, Dir, item; coming back to sample/src
      // later would write its Dir record again.
      if (dir != committed_dir) {
        items += "Dir\nPname=" + dir + "\nDirEnd\n";
        committed_dir = dir;
      }
      items += wqweb_test::sync_commit_item(p, !unload);
    }
  }
  // The commit carries the session id of this very response, or "0" when the response held no
  // SyncFetchBegin. It reports complete success in every case, so a test must not send it for a
  // fetch that it means to leave half applied.
  f.commit = "CommitReqBegin\nViewUuid=" + uuid + "\nSessionTimestamp=0\nSessionId=" + session + "\n" +
             items + "SyncCompletedBegin\nWasFullSync=1\nCompletedOK=1\nSyncCompletedEnd\nCommitReqEnd\n";
  return f;
}

// The scopes of a text of scopes, one a line, or (`rules`) of the load rules among the lines of a config
// spec: the "load" keyword and quotes gone, "/" separators.
std::vector<std::string> scopes_of_lines(const std::string& text, bool rules = false) {
  // Scopes keep the order of their lines, and callers compare them in that order. With `rules`,
  // the line load "sample\my notes" loses its keyword, then its quotes, then gets its slash, and
  // ends as sample/my notes; a select line is dropped.
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (rules && line.compare(0, 5, "load ") != 0) continue;
    if (rules) line.erase(0, 5);
    // The length test comes first because front() and back() are undefined on an empty line, and
    // because in a line of one quote both would look at the same character. Quotes are taken off
    // only as a pair.
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    // The config spec writes its load rules with backslashes while the expected scopes have
    // slashes, so both forms have to meet in one before they can be compared.
    std::replace(line.begin(), line.end(), '\\', '/');
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Requests go to the server, but config_spec() and scopes() read the view itself, so a test
// compares what a response claims with what was really stored. Both default to bob's view; a
// fixture that logs on another user has to pass its own tag.
class ConfigSpecChanges : public OperationsOverTheWire {
 protected:
  std::string login_call() const override { return login_arguments({"bob", "sample-bob", "", ""}); }

  std::string config_spec(const char* tag = k_view) {
    std::string out;
    // An ASSERT that fails in here leaves only the lambda, not the helper or the test. The failure
    // is recorded, the helper returns an empty string, and the caller's comparison then fails as
    // well.
    on_site([&] {
      SUM_View view;
      SUM_String spec;
      ASSERT_EQ(SUM_View::construct_from_tag(tag, view), 0);
      ASSERT_EQ(view.config_spec(spec), 0);
      out = spec.string();
    });
    return out;
  }
  // The parts of a response, without the mail parser's reading: for the many small requests of one test.
  std::vector<ResponsePart> parts_of(const char* rpc, const std::string& rpcargs) {
    // The arguments are lines of name=value, so they are encoded before going into a query string,
    // where a raw line break or "=" would not survive as data. The raw text is kept in
    // last_response_ for the failure messages.
    last_response_ = post(wqrpc_test::get(std::string("rpc=") + wqrpc_test::url_encoded(rpc) +
                                          "&rpcargs=" + wqrpc_test::url_encoded(rpcargs)),
                          {}, 4096)
                         .text;
    std::vector<ResponsePart> parts = wqweb_test::response_parts(last_response_);
    // Callers go straight to front() and back(), which are undefined on an empty vector. A blank
    // part lets a response without parts show up as a failed comparison instead of a crash.
    if (parts.empty()) parts.emplace_back();
    return parts;
  }
  std::vector<std::string> scopes(const char* tag = k_view) {
    std::vector<std::string> out;
    on_site([&] {
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(root(tag).c_str(), 0, &area), 0);
      char** list = nullptr;
      int count = 0;
      ASSERT_EQ(ws_get_scopes(area, &list, &count), 0);
      // Each name is copied into its own string before the list is freed, and the list is freed
      // before the handle it was read through.
      for (int i = 0; i < count; ++i) out.push_back(list[i]);
      ws_free_scopes(list, count);
      ws_free_handle(area);
    });
    return out;
  }
};

// The cases run in order on one view and build on each other: "Current" must give back the text
// stored by the first case, and the last case keeps the "load sample" that the case before it
// wrote. Moving or removing a case changes what the later ones should expect.
TEST_F(ConfigSpecChanges, EachModeChangesTheViewAndFetchesTheCopyArea) {
  struct Case {
    const char* title;
    std::string rpcargs;
    std::string spec;  // the view's config spec afterwards ("": not compared)
  };
  // In Mode=Sections a count of -1 keeps a section and 0 empties it. Emptied element rules still
  // leave a line break, hence the spec that starts with a blank line. Scopes are stored in one
  // form whatever the client sent: 'sample/src' loses its single quotes, and only sample/my notes,
  // with its blank, gets double ones.
  const Case cases[] = {
      {"a text", "Mode=Cspec\nNumLines=2\nL=select * latest /trunk\nL=load sample/src\n",
       "select * latest /trunk\nload sample/src\n"},
      {"the current spec again", "Mode=Current\n", "select * latest /trunk\nload sample/src\n"},
      {"the default spec", "Mode=Default\n", ""},
      {"both sections, scopes quoted where they hold a blank",
       "Mode=Sections\nNumElemLines=2\nE=select * checkedout\nE=select * latest /trunk\nNumScopes=3\n"
       "S=sample/docs\nS='sample/src'\nS=sample/my notes\nPartialSync=0\n",
       "select * checkedout\nselect * latest /trunk\nload sample\\docs\nload sample\\src\n"
       "load \"sample\\my notes\"\n"},
      {"no element rules", "Mode=Sections\nNumElemLines=0\nNumScopes=1\nS=sample\nPartialSync=0\n",
       "\nload sample\n"},
      {"new element rules, the load rules kept",
       "Mode=Sections\nNumElemLines=1\nE=select * latest /trunk\nNumScopes=-1\nPartialSync=0\n",
       "select * latest /trunk\nload sample\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_setcs, uuid_line(k_view) + c.rpcargs);
    const std::vector<std::string> got = ids(parts);
    EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
    // A change and its fetch come in one response: the fetch opens it, and the Status part closes
    // it.
    EXPECT_EQ(got.front(), "SyncFetchBegin") << last_response_;
    EXPECT_TRUE(has(got, "SyncFetchEnd")) << last_response_;
    if (!c.spec.empty()) {
      EXPECT_EQ(config_spec(), c.spec);
    }
  }
}

// The second and fourth cases both send the scopes the view already has. With PartialSync=1
// nothing comes back to fetch; with PartialSync=0 the fetch is made all the same. The fourth can
// only show this because the third has already narrowed the view to sample/src.
TEST_F(ConfigSpecChanges, KeptSectionsChangeNothingAndPartialSyncFetchesOnlyChangedScopes) {
  struct Case {
    const char* title;
    std::string rpcargs;
    bool fetches;
    std::vector<std::string> scopes;
    std::string spec;  // the view's config spec afterwards: its load rules are the scopes
  };
  // Only the load rule differs from k_spec: the element rules were kept by NumElemLines=-1, and
  // the scope sent as sample/src is stored with a backslash.
  const std::string narrowed = "select * checkedout\nselect * latest /trunk\nload sample\\src\n";
  const Case cases[] = {
      {"both sections kept",
       "Mode=Sections\nNumElemLines=-1\nNumScopes=-1\nPartialSync=1\n",
       false,
       {"sample"},
       k_spec},
      {"the same scopes with partial sync",
       "Mode=Sections\nNumElemLines=-1\nNumScopes=1\nS=sample\nPartialSync=1\n",
       false,
       {"sample"},
       k_spec},
      {"a narrower scope with partial sync",
       "Mode=Sections\nNumElemLines=-1\nNumScopes=1\nS=sample/src\nPartialSync=1\n",
       true,
       {"sample/src"},
       narrowed},
      {"the same scopes without partial sync",
       "Mode=Sections\nNumElemLines=-1\nNumScopes=1\nS=sample/src\nPartialSync=0\n",
       true,
       {"sample/src"},
       narrowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_setcs, uuid_line(k_view) + c.rpcargs);
    EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
    // A response without a fetch consists of the Status part alone, so more than one part means
    // that something was fetched.
    EXPECT_EQ(parts.size() > 1, c.fetches) << last_response_;
    if (c.fetches) {
      EXPECT_EQ(parts.front().header("Content-ID"), "SyncFetchBegin");
    }
    EXPECT_EQ(scopes(), c.scopes);
    EXPECT_EQ(config_spec(), c.spec) << "the config spec's load rules are the copy area's scopes";
  }
}

// Every way of changing the load rules, each answered by the fetch of its own response, as a client that
// holds the whole view and applies and commits each response sees it; every reader of the rules answers the
// same.
TEST_F(ConfigSpecChanges, EachLoadRuleChangeLoadsTheNewScopesAndUnloadsTheRest) {
  const std::string uuid = view_uuid(site_, k_view);
  const char* const k_fetch = "WQW_WQase::ws_sync_fetch_rpc";
  const char* const k_commit = "WQW_WQase::ws_sync_commit_rpc";
  // The client first takes the whole view and commits it, so that the copy area is known to hold
  // everything. The unloads expected below are measured against that state; the first case has
  // names to unload only because they were loaded here.
  Fetch whole =
      fetch_of(parts_of(k_fetch, "SyncReqBegin\n" + uuid_line(k_view) +
                                     "Mode=SyncFromVob\nPreview=0\nAutoLoadRuleGen=0\nDeferLoad=0\n"
                                     "AbortInprogressSync=0\nScopeCnt=0\nScopeVerIdsCnt=0\nSyncReqEnd\n"),
               uuid);
  // The sets below hold seven names between them, so at least one of these eight belongs to
  // neither src_and_readme nor docs and is expected in no later fetch.
  ASSERT_EQ(whole.loads.size(), 8u) << last_response_;
  ASSERT_EQ(parts_of(k_commit, whole.commit).back().header("Status"), "0") << last_response_;

  // A loaded folder is sent as an element of its own, so each set names the folder as well as what
  // lies in it.
  const Names src = {"sample/src", "sample/src/Makefile", "sample/src/hello.c", "sample/src/current"};
  const Names docs = {"sample/docs", "sample/docs/guide.txt"};
  Names src_and_readme = src;
  src_and_readme.insert("sample/README");
  struct Case {
    const char* title;
    std::string rpcargs;
    // Differences from what the case before left in the copy area, not the full contents
    // afterwards.
    Names loads, unloads;
    std::vector<std::string> scopes;
  };
  // Followed in order: docs alone stays, so the five names of src_and_readme go. Then src comes in
  // and docs goes. Without element rules no version is selected, so src is unloaded and README,
  // though in scope, isn't loaded. Once the rules are back, all five names load. Widening to
  // sample at the end brings only docs, as the rest is already there.
  const Case cases[] = {
      {"a text that loads one folder",
       "Mode=Cspec\nNumLines=3\nL=select * checkedout\nL=select * latest /trunk\nL=load sample/docs\n",
       {},
       src_and_readme,
       {"sample/docs"}},
      {"the current spec again", "Mode=Current\n", {}, {}, {"sample/docs"}},
      {"the default element rules", "Mode=Default\n", {}, {}, {"sample/docs"}},
      {"the load rules alone",
       "Mode=Sections\nNumElemLines=-1\nNumScopes=1\nS=sample/src\nPartialSync=0\n",
       src,
       docs,
       {"sample/src"}},
      {"no element rules",
       "Mode=Sections\nNumElemLines=0\nNumScopes=2\nS=sample/src\nS=sample/README\nPartialSync=0\n",
       {},
       src,
       {"sample/src", "sample/README"}},
      {"element rules, the load rules kept",
       "Mode=Sections\nNumElemLines=2\nE=select * checkedout\nE=select * latest /trunk\nNumScopes=-1\n"
       "PartialSync=0\n",
       src_and_readme,
       {},
       {"sample/src", "sample/README"}},
      {"element rules and load rules",
       "Mode=Sections\nNumElemLines=1\nE=select * latest /trunk\nNumScopes=1\nS=sample\nPartialSync=0\n",
       docs,
       {},
       {"sample"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = parts_of(k_setcs, uuid_line(k_view) + c.rpcargs);
    // An ASSERT, since every later case counts on this one having gone through.
    ASSERT_EQ(parts.back().header("Status"), "0") << last_response_;
    const Fetch fetch = fetch_of(parts, uuid);
    EXPECT_EQ(fetch.loads, c.loads) << last_response_;
    EXPECT_EQ(fetch.unloads, c.unloads) << last_response_;
    // Committed before the next case starts, because the next fetch is worked out from what the
    // client has confirmed it holds.
    ASSERT_EQ(parts_of(k_commit, fetch.commit).back().header("Status"), "0") << last_response_;

    EXPECT_EQ(scopes(), c.scopes) << "the copy area";
    EXPECT_EQ(scopes_of_lines(config_spec(), true), c.scopes) << "the config spec";
    // This answer lists bare scopes, one a line, so it is read without `rules`. The config spec
    // and the load section further down hold whole load rules and need the keyword taken off.
    const std::vector<ResponsePart> listed = parts_of("WQW_WQase::ws_get_scopes_rpc", uuid_line(k_view));
    EXPECT_EQ(scopes_of_lines(listed.front().body), c.scopes) << "ws_get_scopes_rpc";
    const std::vector<ResponsePart> sections = parts_of("WQW_WQase::get_config_spec_rpc", uuid_line(k_view));
    // Must stop the test on a mismatch: the line after it reads sections[1], which exists and is
    // the load section only if these are the parts.
    ASSERT_EQ(ids(sections), (std::vector<std::string>{"CspecElemSection", "CspecLoadSection", "Status"}));
    EXPECT_EQ(scopes_of_lines(sections[1].body, true), c.scopes) << "get_config_spec_rpc";
  }
}

TEST_F(ConfigSpecChanges, RefusedRequestsChangeNothing) {
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* status;
    // Looked for as a substring, so the body may say more than this.
    const char* text;  // in the Status part's body
  };
  // Each request is wrong in one way, and none may leave a trace, so the cases don't depend on
  // their order. In the element-rule count, 5 lines are announced while only E=x, NumScopes and
  // PartialSync follow, which makes three. A scope count of -2 is refused because -1, keep the
  // section, is the lowest with a meaning.
  const Case cases[] = {
      {"a mode in lower case", uuid_line(k_view) + "Mode=current\n", "1001",
       "Unrecognized setcs mode flag \"current\".\n"},
      {"a scope count below -1",
       uuid_line(k_view) + "Mode=Sections\nNumElemLines=-1\nNumScopes=-2\nPartialSync=0\n", "1001",
       "An invalid argument was used for \"NumScopes\"\n"},
      {"an element-rule count beyond the lines left",
       uuid_line(k_view) + "Mode=Sections\nNumElemLines=5\nE=x\nNumScopes=-1\nPartialSync=0\n", "1001",
       "An invalid argument was used for \"NumElemLines\"\n"},
      {"a scope outside the copy area",
       uuid_line(k_view) + "Mode=Sections\nNumElemLines=-1\nNumScopes=1\nS=../x\nPartialSync=0\n", "1072",
       "..\\x"},
      {"no such view", "ViewUuid=0f1e2d3c.4b5a6978.8796.a5:b4:c3:d2:e1:f0\nMode=Current\n", "1002",
       "Unable to construct view from uuid \"0f1e2d3c.4b5a6978.8796.a5:b4:c3:d2:e1:f0\".\n"},
      {"not a uuid", "ViewUuid=nothing\nMode=Current\n", "1072",
       "Unable to construct a valid view uuid from string \"nothing\".\n"},
      {"a text with a rule the stand-in does not know",
       uuid_line(k_view) + "Mode=Cspec\nNumLines=2\nL=element * /trunk/LATEST\nL=load sample\n", "1072",
       "Problems performing setcs.\n"},
      {"a text with a line that is no rule", uuid_line(k_view) + "Mode=Cspec\nNumLines=1\nL=frobnicate *\n",
       "1072", "Problems performing setcs.\n"},
      {"a text whose load rule climbs out of the view",
       uuid_line(k_view) + "Mode=Cspec\nNumLines=2\nL=select * latest /trunk\nL=load sample/../..\n", "1072",
       "Problems performing setcs.\n"},
      {"a text whose load rule names the copy area's metadata folder",
       uuid_line(k_view) + "Mode=Cspec\nNumLines=2\nL=select * latest /trunk\nL=load .vcsarea\n", "1072",
       "Problems performing setcs.\n"},
      {"a text whose load rule names a file in the metadata folder",
       uuid_line(k_view) + "Mode=Cspec\nNumLines=2\nL=select * latest /trunk\nL=load .vcsarea/area.db\n",
       "1072", "Problems performing setcs.\n"},
      {"new element rules that are no rules",
       uuid_line(k_view) + "Mode=Sections\nNumElemLines=1\nE=frobnicate *\nNumScopes=-1\nPartialSync=0\n",
       "1072", "Problems performing setcs.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_setcs, c.rpcargs);
    // A refusal is the Status part and nothing else. A fetch in front of it would have the client
    // change its copy area for a change that was turned down.
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
    EXPECT_NE(parts[0].body.find(c.text), std::string::npos) << parts[0].body;
  }
  // Checked once after all the cases: the spec must still be the starting text to the letter, and
  // the copy area must still have its one scope.
  EXPECT_EQ(config_spec(), k_spec);
  EXPECT_EQ(scopes(), std::vector<std::string>{"sample"});
  // The view's spec is whole: the next update of the view reads it.
  const std::vector<ResponsePart> current = ask(k_setcs, uuid_line(k_view) + "Mode=Current\n");
  EXPECT_EQ(current.back().header("Status"), "0") << last_response_;
  EXPECT_EQ(current.front().header("Content-ID"), "SyncFetchBegin") << last_response_;
}

// Alice's view of a development stream: its config spec is the stream's rules and her own.
class ConfigSpecOfAStreamView : public ConfigSpecChanges {
 protected:
  std::string login_call() const override { return login_arguments({"alice", "sample-alice", "", ""}); }
};

// The stream's form of an Oxa view keeps the user's load rules: the fetch loads exactly what they name.
TEST_F(ConfigSpecOfAStreamView, TheStreamsFormKeepsTheLoadRules) {
  // Not the default view of config_spec() and scopes(), so every call here has to name it.
  const char* const view = "alice_Sample_dev";
  const std::string uuid = view_uuid(site_, view);
  const Names docs = {"sample/docs", "sample/docs/guide.txt"};
  // Narrows the load rules first, so that the view has something of the user's own to lose when it
  // is put into the stream's form.
  const std::vector<ResponsePart> narrowed =
      ask(k_setcs,
          uuid_line(view) + "Mode=Sections\nNumElemLines=0\nNumScopes=1\nS=sample/docs\nPartialSync=0\n");
  ASSERT_EQ(narrowed.back().header("Status"), "0") << last_response_;
  const std::vector<ResponsePart> stream = ask(k_setcs, uuid_line(view) + "Mode=Stream\n");
  ASSERT_EQ(stream.back().header("Status"), "0") << last_response_;
  // The narrowing fetch was never committed, and this one is expected to send the whole docs
  // folder, with nothing from outside it.
  EXPECT_EQ(fetch_of(stream, uuid).loads, docs) << last_response_;
  EXPECT_EQ(scopes(view), std::vector<std::string>{"sample/docs"});
}

TEST_F(ConfigSpecOfAStreamView, TheStreamsRulesStayAndTheUsersRulesChange) {
  const char* const view = "alice_Sample_dev";
  struct Case {
    const char* title;
    std::string rpcargs;
    std::string user_rule;  // a line the spec holds afterwards ("": none looked for)
  };
  // The last case sends no element rules and one scope, so it replaces the rule added by the case
  // before it. What has to last through all three is the stream's own part of the spec.
  const Case cases[] = {
      {"the stream's form", "Mode=Stream\n", ""},
      {"new element rules",
       "Mode=Sections\nNumElemLines=1\nE=select docs/... latest /trunk\nNumScopes=-1\nPartialSync=0\n",
       "select docs/... latest /trunk\n"},
      {"new load rules with them",
       "Mode=Sections\nNumElemLines=0\nNumScopes=1\nS=sample/src\nPartialSync=0\n", "load sample\\src\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_setcs, uuid_line(view) + c.rpcargs);
    EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
    EXPECT_EQ(parts.front().header("Content-ID"), "SyncFetchBegin") << last_response_;
    // Looked at by pieces and not compared whole, because the text mixes the stream's rules with
    // alice's. The load rule is searched for with the backslash it is stored with, although the
    // request sent a slash.
    const std::string spec = config_spec(view);
    EXPECT_NE(spec.find("oxa\n"), std::string::npos) << spec;
    EXPECT_NE(spec.find("end oxa\n"), std::string::npos) << spec;
    if (!c.user_rule.empty()) {
      EXPECT_NE(spec.find(c.user_rule), std::string::npos) << spec;
    }
  }
}

// The look at whether the view's spec follows its stream fails once, after the new element rules were
// stored: the request is refused and the view keeps the spec it had; the same request then goes through.
class ConfigSpecOfAStreamViewUnsettled : public ConfigSpecOfAStreamView {
 protected:
  std::vector<std::string> environment() const override {
    // Asked for through the environment because the requests are carried out by a separate
    // program, where the test can't make a call fail directly.
    return site_.environment({"VCSTORE_FAIL=SUM_Stream::config_spec_in_sync"});
  }
};

TEST_F(ConfigSpecOfAStreamViewUnsettled, ARefusedChangeOfTheElementRulesLeavesTheSpec) {
  const char* const view = "alice_Sample_dev";
  // Read from the view and not written out as a constant, so the comparison after the refusal
  // covers the stream's rules too, whatever they are.
  const std::string before = config_spec(view);
  const std::string rpcargs = uuid_line(view) +
                              "Mode=Sections\nNumElemLines=1\nE=select docs/... latest /trunk\nNumScopes=-1\n"
                              "PartialSync=0\n";
  std::vector<ResponsePart> parts = ask(k_setcs, rpcargs);
  EXPECT_EQ(parts.back().header("Status"), "1001") << last_response_;
  // Equality of the whole text shows that the new rule, already stored when the look failed, was
  // taken out again.
  EXPECT_EQ(config_spec(view), before);

  // The failure has been used up by the first request, so the same arguments must now pass. This
  // also shows that the refusal left nothing behind that blocks a second try.
  parts = ask(k_setcs, rpcargs);
  EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
  EXPECT_NE(config_spec(view).find("select docs/... latest /trunk\n"), std::string::npos);
}

}  // namespace

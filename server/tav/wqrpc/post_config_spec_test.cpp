// Config spec and load-rule changes through the real program: each mode of "WQW_WQase::setcs_rpc" changes the
// view (read back through the stand-in) and brings the copy area up to date in the same response.
#include "server/tav/wqrpc/post_test_support.h"

#include <algorithm>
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
const char k_spec[] = "select * checkedout\nselect * latest /trunk\nload sample\n";

bool has(const std::vector<std::string>& ids, const char* id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class ConfigSpecChanges : public OperationsOverTheWire {
 protected:
  std::string login_call() const override { return login_arguments({"bob", "sample-bob", "", ""}); }

  std::string config_spec(const char* tag = k_view) {
    std::string out;
    on_site([&] {
      SUM_View view;
      SUM_String spec;
      ASSERT_EQ(SUM_View::construct_from_tag(tag, view), 0);
      ASSERT_EQ(view.config_spec(spec), 0);
      out = spec.string();
    });
    return out;
  }
  std::vector<std::string> scopes(const char* tag = k_view) {
    std::vector<std::string> out;
    on_site([&] {
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(root(tag).c_str(), 0, &area), 0);
      char** list = nullptr;
      int count = 0;
      ASSERT_EQ(ws_get_scopes(area, &list, &count), 0);
      for (int i = 0; i < count; ++i) out.push_back(list[i]);
      ws_free_scopes(list, count);
      ws_free_handle(area);
    });
    return out;
  }
};

TEST_F(ConfigSpecChanges, EachModeChangesTheViewAndFetchesTheCopyArea) {
  struct Case {
    const char* title;
    std::string rpcargs;
    std::string spec;  // the view's config spec afterwards ("": not compared)
  };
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
    EXPECT_EQ(got.front(), "SyncFetchBegin") << last_response_;
    EXPECT_TRUE(has(got, "SyncFetchEnd")) << last_response_;
    if (!c.spec.empty()) {
      EXPECT_EQ(config_spec(), c.spec);
    }
  }
}

TEST_F(ConfigSpecChanges, KeptSectionsChangeNothingAndPartialSyncFetchesOnlyChangedScopes) {
  struct Case {
    const char* title;
    std::string rpcargs;
    bool fetches;
    std::vector<std::string> scopes;
  };
  const Case cases[] = {
      {"both sections kept",
       "Mode=Sections\nNumElemLines=-1\nNumScopes=-1\nPartialSync=1\n",
       false,
       {"sample"}},
      {"the same scopes with partial sync",
       "Mode=Sections\nNumElemLines=-1\nNumScopes=1\nS=sample\nPartialSync=1\n",
       false,
       {"sample"}},
      {"a narrower scope with partial sync",
       "Mode=Sections\nNumElemLines=-1\nNumScopes=1\nS=sample/src\nPartialSync=1\n",
       true,
       {"sample/src"}},
      {"the same scopes without partial sync",
       "Mode=Sections\nNumElemLines=-1\nNumScopes=1\nS=sample/src\nPartialSync=0\n",
       true,
       {"sample/src"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_setcs, uuid_line(k_view) + c.rpcargs);
    EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
    EXPECT_EQ(parts.size() > 1, c.fetches) << last_response_;
    if (c.fetches) {
      EXPECT_EQ(parts.front().header("Content-ID"), "SyncFetchBegin");
    }
    EXPECT_EQ(scopes(), c.scopes);
    EXPECT_EQ(config_spec(), k_spec) << "the load rules of the config spec stay";
  }
}

TEST_F(ConfigSpecChanges, RefusedRequestsChangeNothing) {
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* status;
    const char* text;  // in the Status part's body
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_setcs, c.rpcargs);
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
    EXPECT_NE(parts[0].body.find(c.text), std::string::npos) << parts[0].body;
  }
  EXPECT_EQ(config_spec(), k_spec);
  EXPECT_EQ(scopes(), std::vector<std::string>{"sample"});
}

TEST_F(ConfigSpecChanges, AnUpdateThatCannotReadTheNewSpecIsReportedAndTheSpecStaysSet) {
  const std::vector<ResponsePart> parts =
      ask(k_setcs, uuid_line(k_view) + "Mode=Cspec\nNumLines=1\nL=frobnicate *\n");
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_NE(parts[0].header("Status"), "0");
  EXPECT_NE(parts[0].body.find("Problems performing setcs.\n"), std::string::npos) << parts[0].body;
  EXPECT_EQ(config_spec(), "frobnicate *\n");
}

// Alice's view of a development stream: its config spec is the stream's rules and her own.
class ConfigSpecOfAStreamView : public ConfigSpecChanges {
 protected:
  std::string login_call() const override { return login_arguments({"alice", "sample-alice", "", ""}); }
};

TEST_F(ConfigSpecOfAStreamView, TheStreamsRulesStayAndTheUsersRulesChange) {
  const char* const view = "alice_Sample_dev";
  struct Case {
    const char* title;
    std::string rpcargs;
    std::string user_rule;  // a line the spec holds afterwards ("": none looked for)
  };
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
    const std::string spec = config_spec(view);
    EXPECT_NE(spec.find("oxa\n"), std::string::npos) << spec;
    EXPECT_NE(spec.find("end oxa\n"), std::string::npos) << spec;
    if (!c.user_rule.empty()) {
      EXPECT_NE(spec.find(c.user_rule), std::string::npos) << spec;
    }
  }
}

}  // namespace

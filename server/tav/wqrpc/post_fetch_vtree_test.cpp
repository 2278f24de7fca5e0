// The version-tree fetch through the real program as a client calls it: log in, then post
// "WQW_WQase::fetch_vtree_rpc" with its rpcargs, and read the multipart response (each handed to Python's
// mail parser too).
#include "server/tav/wqrpc/post_test_support.h"

#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "lib/tavrpcsvc/testprogs/shared_cases.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

using wqrpc_test::BuiltSite;
using wqrpc_test::get;
using wqrpc_test::InHome;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::SiteCopy;
using wqrpc_test::url_encoded;
using wqweb_test::mail_parser_problems;
using wqweb_test::response_parts;
using wqweb_test::ResponsePart;

const char k_fetch[] = "rpc=WQW_WQase%3A%3Afetch_vtree_rpc";

std::string fetch_query(const std::string& rpcargs) {
  return std::string(k_fetch) + "&rpcargs=" + url_encoded(rpcargs);
}

// The tree of one element, t.c of the repository "\tree":
//   /trunk          0 1 2 3          1 labelled L1, its comment three lines with an empty one between
//   /trunk/dev      from /trunk/1: 0 1 2   (1 labelled L2, comment "dev work\n"); 2 merged into /trunk/3
//   /trunk/dev/rel  from /trunk/dev/1: 0 1 (1 merged into /trunk/dev/2); its branch type "rel" is locked
//                   (bob exempt) and so is the branch (alice exempt)
//   /trunk/old      from /trunk/1: 0       locked as obsolete
//   /trunk/far      from /trunk/2: 0       mastered by the replica "remote"
//   /trunk/long     from /trunk/0: 0 to 1005
// /trunk/2 and /trunk/dev/2 belong to the activity "tidy" (headline "Tidy up") of "\treepvob". Checkouts:
// alice's view "alice_tree" holds t.c checked out from /trunk/3; bob's view "bob_fix" checked it out on a
// new branch /trunk/dev/fix (its version 0 made from /trunk/dev/2).
std::string tree_fixture() {
  return R"(<site realm="TREE" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="alice" full-name="Alice" password="sample-alice" group="dev" administrator="true"/>
  <user login="bob" full-name="Bob" password="sample-bob" group="dev"/>
  <vob tag="\tree" kind="plain" owner="alice" group="dev">
    <replica name="remote" host="elsewhere"/>
    <type kind="branch" name="dev"/>
    <type kind="branch" name="rel"/>
    <type kind="branch" name="old"/>
    <type kind="branch" name="far"/>
    <type kind="branch" name="long"/>
    <type kind="branch" name="fix"/>
    <type kind="label" name="L1"/>
    <type kind="label" name="L2"/>
    <element path="t.c" kind="file">
      <version comment="first line&#10;&#10;third line"><contents>one
</contents><label name="L1"/></version>
      <version><contents>two
</contents></version>
      <branch name="dev" from="/trunk/1"/>
      <version branch="/trunk/dev" comment="dev work&#10;"><contents>dev one
</contents><label name="L2"/></version>
      <branch name="rel" from="/trunk/dev/1"/>
      <version branch="/trunk/dev/rel"><contents>rel one
</contents></version>
      <version branch="/trunk/dev"><contents>dev two
</contents></version>
      <branch name="old" from="/trunk/1"/>
      <branch name="far" from="/trunk/2" master="remote"/>
      <branch name="long" from="/trunk/0"/>
      <version branch="/trunk/long" count="1005"><contents>long
</contents></version>
      <version><contents>three
</contents></version>
    </element>
    <hyperlink type="Merge" from="t.c^^/trunk/dev/2" to="t.c^^/trunk/3"/>
    <hyperlink type="Merge" from="t.c^^/trunk/dev/rel/1" to="t.c^^/trunk/dev/2"/>
    <lock object="brtype:rel" by="alice" exempt="bob" comment="frozen"/>
    <lock object="t.c^^/trunk/dev/rel" by="alice" exempt="alice"/>
    <lock object="t.c^^/trunk/old" by="alice" obsolete="true"/>
  </vob>
  <vob tag="\treepvob" kind="project" owner="alice" group="dev">
    <component name="tree" root="\tree"/>
    <project name="P" components="tree"/>
    <stream name="P_int" project="P" integration="true" foundation="tree_INITIAL"/>
    <activity name="tidy" stream="P_int" title="Tidy up"/>
    <change-set activity="tidy" vob="\tree" version="t.c^^/trunk/2"/>
    <change-set activity="tidy" vob="\tree" version="t.c^^/trunk/dev/2"/>
  </vob>
  <view tag="alice_tree" owner="alice" kind="web">
    <config-spec>select * checkedout
select * latest /trunk
load tree
</config-spec>
    <load scope="tree"/>
    <checkout path="tree/t.c" comment="alice edits"/>
  </view>
  <view tag="bob_fix" owner="bob" kind="web">
    <config-spec>select * checkedout
select t.c latest /trunk/dev newbranch fix
select * latest /trunk
load tree
</config-spec>
    <load scope="tree"/>
    <checkout path="tree/t.c" comment="bob fixes"/>
  </view>
</site>
)";
}

// A fetch's response read as the client reads it.
struct Fetched {
  std::string text;
  std::vector<ResponsePart> parts;
  std::string status() const { return parts.empty() ? "(none)" : parts.back().header("Status"); }
  std::vector<const ResponsePart*> named(const std::string& id) const {
    std::vector<const ResponsePart*> out;
    for (const ResponsePart& p : parts)
      if (p.header("Content-ID") == id) out.push_back(&p);
    return out;
  }
  bool is_node(const ResponsePart& p) const {
    const std::string id = p.header("Content-ID");
    return id == "BranchNode" || id == "CheckedinVersionNode" || id == "CheckoutNode";
  }
  // The node part of a dbid, or null.
  const ResponsePart* node(unsigned long dbid) const {
    for (const ResponsePart& p : parts)
      if (is_node(p) && p.header("Dbid") == std::to_string(dbid)) return &p;
    return nullptr;
  }
  std::vector<std::string> content_ids() const {
    std::vector<std::string> out;
    for (const ResponsePart& p : parts) out.push_back(p.header("Content-ID"));
    return out;
  }
};

class FetchVtreeWire : public PostOverTheWire {
 protected:
  void SetUp() override {
    PostOverTheWire::SetUp();
    login();
  }
  // Every response is also read by the mail parser, unless it is too large to be worth it.
  Fetched fetch(const std::string& rpcargs, bool check_mail = true) {
    Fetched f;
    f.text = post(get(fetch_query(rpcargs)), {}, 65536).text;
    if (check_mail) {
      EXPECT_EQ(mail_parser_problems(f.text), "") << f.text.substr(0, 4000);
    }
    f.parts = response_parts(f.text);
    EXPECT_FALSE(f.parts.empty()) << f.text.substr(0, 4000);
    return f;
  }
};

// What every fetch's tree parts keep: ElementDesc first; every dbid in one node part only; every chain
// ending at 0, a boundary or a node of the same response; every activity's part before the first version
// naming it. The failures name the request.
void expect_tree_invariants(const Fetched& f, const std::set<std::string>& boundaries = {}) {
  std::map<std::string, int> dbids;
  for (const ResponsePart& p : f.parts)
    if (f.is_node(p)) ++dbids[p.header("Dbid")];
  for (const auto& d : dbids) EXPECT_EQ(d.second, 1) << "Dbid " << d.first << " in more than one node part";
  std::set<std::string> activities;
  bool first = true;
  for (const ResponsePart& p : f.parts) {
    const std::string id = p.header("Content-ID");
    if (id == "ObjectsNotFound" || id == "Status") continue;
    if (first) {
      EXPECT_EQ(id, "ElementDesc");
    }
    first = false;
    if (id == "Activity") {
      EXPECT_TRUE(activities.insert(p.header("ActivitySelector")).second) << "two Activity parts";
      continue;
    }
    if (!f.is_node(p)) continue;
    const std::string rootward = p.header("RootwardDbid");
    EXPECT_TRUE(rootward == "0" || boundaries.count(rootward) != 0 || dbids.count(rootward) != 0)
        << id << " " << p.header("Dbid") << " points at " << rootward;
    const std::string activity = p.header("ActivitySelector");
    if (activity != "(none)") {
      EXPECT_EQ(activities.count(activity), 1u) << "no Activity part before " << id;
    }
  }
  EXPECT_EQ(f.status(), "0") << f.text.substr(0, 2000);
}

// ---- The sample site: src/hello.c of \sample through bob's view

class FetchVtreeOnSample : public FetchVtreeWire {};

// The response with what changes from build to build (times, the replica's uuid) made fixed, the dbids named
// by the objects they stand for, and its line ends made "\n".
std::string normalised(const std::string& text, const std::string& replica,
                       const std::map<unsigned long, std::string>& names) {
  std::string out = std::regex_replace(text, std::regex("CreationTime: [0-9]+"), "CreationTime: <time>");
  for (size_t at; (at = out.find(replica)) != std::string::npos;)
    out.replace(at, replica.size(), "<replica>");
  for (size_t at; (at = out.find("\r\n")) != std::string::npos;) out.replace(at, 2, "\n");
  const std::regex number("(Dbid: |MergeChild: |MergeParent: |dbid:)([0-9]+)");
  std::string named;
  auto from = out.cbegin();
  for (std::sregex_iterator m(out.begin(), out.end(), number), end; m != end; ++m) {
    named.append(from, (*m)[2].first);
    auto found = names.find(std::stoul((*m)[2].str()));
    named += found == names.end() ? (*m)[2].str() : "<" + found->second + ">";
    from = (*m)[2].second;
  }
  named.append(from, out.cend());
  return named;
}

const char k_hello_refresh_tree[] =
    R"(Content-Type: multipart/mixed; boundary=------------------------aAJYnbd98Xui1cX9oiQh

--------------------------aAJYnbd98Xui1cX9oiQh
Content-ID: ElementDesc
Content-Type: text/plain;charset=UTF-8
Content-Length: 0
Selector: dbid:<hello.c>@vobuuid:<replica>
MainDbid: <trunk>
VobGenerationNumber: 1


--------------------------aAJYnbd98Xui1cX9oiQh
Content-ID: BranchNode
Content-Type: text/plain;charset=UTF-8
Content-Length: 0
Dbid: <trunk>
RootwardDbid: 0
VersionCount: 4
LatestVersionNumber: 3
Creator: admin.vcsadmins
CreationTime: <time>
BranchTypeSelector: dbid:<brtype trunk>@vobuuid:<replica>
Name: trunk
IsLocked: 0
IsObsolete: 0


--------------------------aAJYnbd98Xui1cX9oiQh
Content-ID: CheckedinVersionNode
Content-Type: text/plain;charset=UTF-8
Content-Length: 0
Dbid: <trunk/0>
RootwardDbid: <trunk>
ChildrenCount: 0
Creator: admin.vcsadmins
CreationTime: <time>
Number: 0
IsViewSelected: 0


--------------------------aAJYnbd98Xui1cX9oiQh
Content-ID: CheckedinVersionNode
Content-Type: text/plain;charset=UTF-8
Content-Length: 12
Dbid: <trunk/1>
RootwardDbid: <trunk>
ChildrenCount: 1
Creator: admin.vcsadmins
CreationTime: <time>
Number: 1
IsViewSelected: 0

Label: REL1

--------------------------aAJYnbd98Xui1cX9oiQh
Content-ID: CheckedinVersionNode
Content-Type: text/plain;charset=UTF-8
Content-Length: 0
Dbid: <trunk/2>
RootwardDbid: <trunk>
ChildrenCount: 0
Creator: admin.vcsadmins
CreationTime: <time>
Number: 2
IsViewSelected: 0


--------------------------aAJYnbd98Xui1cX9oiQh
Content-ID: CheckedinVersionNode
Content-Type: text/plain;charset=UTF-8
Content-Length: 28
Dbid: <trunk/3>
RootwardDbid: <trunk>
ChildrenCount: 0
Creator: admin.vcsadmins
CreationTime: <time>
Number: 3
IsViewSelected: 1

MergeParent: <trunk/dev/1>
Label: REL2

--------------------------aAJYnbd98Xui1cX9oiQh
Content-ID: BranchNode
Content-Type: text/plain;charset=UTF-8
Content-Length: 0
Dbid: <trunk/dev>
RootwardDbid: <trunk/1>
VersionCount: 2
LatestVersionNumber: 1
Creator: admin.vcsadmins
CreationTime: <time>
BranchTypeSelector: dbid:<brtype dev>@vobuuid:<replica>
Name: dev
IsLocked: 0
IsObsolete: 0


--------------------------aAJYnbd98Xui1cX9oiQh
Content-ID: CheckedinVersionNode
Content-Type: text/plain;charset=UTF-8
Content-Length: 0
Dbid: <trunk/dev/0>
RootwardDbid: <trunk/dev>
ChildrenCount: 0
Creator: admin.vcsadmins
CreationTime: <time>
Number: 0
IsViewSelected: 0


--------------------------aAJYnbd98Xui1cX9oiQh
Content-ID: CheckedinVersionNode
Content-Type: text/plain;charset=UTF-8
Content-Length: 15
Dbid: <trunk/dev/1>
RootwardDbid: <trunk/dev>
ChildrenCount: 0
Creator: admin.vcsadmins
CreationTime: <time>
Number: 1
IsViewSelected: 0

MergeChild: <trunk/3>

--------------------------aAJYnbd98Xui1cX9oiQh
Content-ID: Status
Content-Type: text/plain;charset=UTF-8
Content-Length: 0
Status: 0
HasNonOkMsg: 0
FreshSession: 


--------------------------aAJYnbd98Xui1cX9oiQh--
)";

// Both branches of hello.c held whole: each branch with its chain, then its versions in branch order; the
// view selects /trunk/3, which the merge arrow from /trunk/dev/1 leads to.
TEST_F(FetchVtreeOnSample, RefreshTreeOfHelloThroughBobsView) {
  InHome sample(site_.home());
  const std::string branches =
      "FullBranch=\\sample\\src\\hello.c^^/trunk\nFullBranch=\\sample\\src\\hello.c^^/trunk/dev\n";
  const Fetched f = fetch("Op=FetchRefreshTree\nViewUuid=" + sample.view_uuid("bob_base") +
                          "\nScope=sample/src/hello.c\n" + branches);
  std::map<unsigned long, std::string> names{{sample.dbid("\\sample\\src\\hello.c"), "hello.c"}};
  for (const char* id : {"/trunk", "/trunk/0", "/trunk/1", "/trunk/2", "/trunk/3", "/trunk/dev",
                         "/trunk/dev/0", "/trunk/dev/1"})
    names[sample.dbid(std::string("\\sample\\src\\hello.c^^") + id)] = id + 1;
  names[sample.dbid("brtype:trunk@\\sample")] = "brtype trunk";
  names[sample.dbid("brtype:dev@\\sample")] = "brtype dev";
  EXPECT_EQ(normalised(f.text, sample.replica_uuid("\\sample"), names), k_hello_refresh_tree);

  // Without a view no version is the selected one; the element comes from the first full branch.
  const Fetched unviewed = fetch("Op=FetchRefreshTree\n" + branches);
  EXPECT_EQ(unviewed.status(), "0");
  EXPECT_EQ(unviewed.named("CheckedinVersionNode").size(), 6u);
  for (const ResponsePart* p : unviewed.named("CheckedinVersionNode"))
    EXPECT_EQ(p->header("IsViewSelected"), "0");
}

// The selectors the fetch hands out name the objects again.
TEST_F(FetchVtreeOnSample, SelectorsNameTheObjectsBack) {
  const Fetched first = fetch("Op=FetchRefreshTree\nFullBranch=\\sample\\src\\hello.c^^/trunk/dev\n");
  ASSERT_EQ(first.status(), "0");
  const std::string element = first.named("ElementDesc")[0]->header("Selector");
  const std::string repository = element.substr(element.find('@'));
  std::string branch;
  for (const ResponsePart* p : first.named("BranchNode"))
    if (p->header("Name") == "dev") branch = p->header("Dbid");
  const Fetched again = fetch("Op=FetchRefreshNodes\nObjectSelector=dbid:" + branch + repository + "\n");
  EXPECT_EQ(again.content_ids(), (std::vector<std::string>{"ElementDesc", "BranchNode", "Status"}));
  EXPECT_EQ(again.named("ElementDesc")[0]->header("Selector"), element);
  EXPECT_EQ(again.named("BranchNode")[0]->header("Name"), "dev");
}

// ---- The tree fixture: its cases run as one test (lib/tavrpcsvc/testprogs/shared_cases.h), each over a copy
// of the built tree with a server of its own.

class FetchVtreeOnTree : public FetchVtreeWire {
 protected:
  static void SetUpTestSuite() { built_ = new BuiltSite(tree_fixture()); }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }
  std::vector<std::string> environment() const override {
    return {"VCSTORE_HOME=" + tree_.home(), "VCSTORE_TIME_SCALE=0.01"};
  }
  // A repository path of t.c's tree: "" the element, "/trunk/1" a version, "/trunk/dev" a branch.
  unsigned long dbid(const std::string& id) const { return in_.dbid("\\tree\\t.c^^" + id); }
  std::string selector(const std::string& id) const { return "\\tree\\t.c^^" + id; }

  static BuiltSite* built_;
  SiteCopy tree_{built_->home()};
  InHome in_{tree_.home()};
};

BuiltSite* FetchVtreeOnTree::built_ = nullptr;

// Every Op, each with the three filters: the same bytes whatever the filter, and the tree's rules kept.
SHARED_CASE(FetchVtreeOnTree, EveryOpAndFilterKeepsTheTreeInvariants) {
  const std::string view = "ViewUuid=" + in_.view_uuid("alice_tree") + "\n";
  struct Case {
    const char* title;
    std::string rpcargs;
    std::set<std::string> boundaries;
  };
  const std::string trunk = std::to_string(dbid("/trunk"));
  const Case cases[] = {
      {"version by scope (alice's checkout)", "Op=FetchVersion\n" + view + "Scope=tree/t.c\n", {}},
      {"version by oid",
       "Op=FetchVersion\nScope=tree/t.c\n" + view +
           "LoadedVersionOid=" + in_.oid("\\tree\\t.c^^/trunk/dev/rel/1") + "\n",
       {}},
      {"descendants of the element", "Op=FetchDescendants\nScope=tree/t.c\n" + view, {}},
      {"descendants of /trunk/1", "Op=FetchDescendants\nObjectSelector=" + selector("/trunk/1") + "\n", {}},
      {"children of /trunk/1", "Op=FetchChildren\nObjectSelector=" + selector("/trunk/1") + "\n", {}},
      {"children of /trunk/long", "Op=FetchChildren\nObjectSelector=" + selector("/trunk/long") + "\n", {}},
      {"merge children of /trunk/dev/2",
       "Op=FetchMergeChildren\nObjectSelector=" + selector("/trunk/dev/2") + "\n",
       {}},
      {"merge parents of /trunk/3",
       "Op=FetchMergeParents\nObjectSelector=" + selector("/trunk/3") + "\n",
       {}},
      // Nodes refreshed alone: the client holds what they point at.
      {"refresh nodes",
       "Op=FetchRefreshNodes\nObjectSelector=" + selector("/trunk/dev/rel") +
           "\nObjectSelector=" + selector("/trunk/2") + "\n",
       {std::to_string(dbid("/trunk/dev/1")), trunk}},
      {"refresh tree with a boundary",
       "Op=FetchRefreshTree\nFullBranch=" + selector("/trunk/dev") +
           "\nObjectSelector=" + selector("/trunk/far/0") + "\nBoundaryDbid=" + trunk + "\n",
       {trunk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string any;
    for (const char* filter : {"NodeFilter.ANY", "NodeFilter.INTERESTING", "NodeFilter.NOT_OBSOLETE"}) {
      SCOPED_TRACE(filter);
      const Fetched f = fetch(c.rpcargs + "Filter=" + filter + "\n");
      expect_tree_invariants(f, c.boundaries);
      EXPECT_GT(f.parts.size(), 2u);
      if (any.empty()) {
        any = f.text;
      } else {
        EXPECT_EQ(f.text, any);
      }
    }
  }
}

// The long branch comes whole, over the library's batches of 1000, in branch order.
SHARED_CASE(FetchVtreeOnTree, LongBranchComesWhole) {
  const Fetched f = fetch("Op=FetchChildren\nObjectSelector=" + selector("/trunk/long") + "\n");
  ASSERT_EQ(f.status(), "0");
  const std::string branch = std::to_string(dbid("/trunk/long"));
  std::vector<std::string> numbers;
  for (const ResponsePart* p : f.named("CheckedinVersionNode"))
    if (p->header("RootwardDbid") == branch) numbers.push_back(p->header("Number"));
  ASSERT_EQ(numbers.size(), 1006u);
  for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], std::to_string(i));
  ASSERT_NE(f.node(dbid("/trunk/long")), nullptr);
  EXPECT_EQ(f.node(dbid("/trunk/long"))->header("VersionCount"), "1006");
  EXPECT_EQ(f.node(dbid("/trunk/long"))->header("LatestVersionNumber"), "1005");
}

// The values of the node parts: locks and their exempt users, obsolete marks, mastership, comments,
// labels, merge arrows, checkouts and activities.
SHARED_CASE(FetchVtreeOnTree, NodePartsCarryTheirValues) {
  const Fetched f =
      fetch("Op=FetchDescendants\nScope=tree/t.c\nViewUuid=" + in_.view_uuid("alice_tree") + "\n");
  expect_tree_invariants(f);
  struct Branch {
    const char* id;
    const char* locked;
    const char* obsolete;
    std::string body;
    const char* master;
  };
  const Branch branches[] = {
      {"/trunk", "0", "0", "", "(none)"},
      // The type's lock exempts bob, the branch's own alice: the type's lock is the one shown.
      {"/trunk/dev/rel", "1", "0", "LockExclusion: bob\n", "(none)"},
      {"/trunk/old", "1", "1", "", "(none)"},
      {"/trunk/far", "0", "0", "", "remote"},
  };
  for (const Branch& b : branches) {
    SCOPED_TRACE(b.id);
    const ResponsePart* p = f.node(dbid(b.id));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->header("IsLocked"), b.locked);
    EXPECT_EQ(p->header("IsObsolete"), b.obsolete);
    EXPECT_EQ(p->body, b.body);
    EXPECT_EQ(p->header("RemoteMasteringReplica"), b.master);
  }
  EXPECT_EQ(f.node(dbid("/trunk"))->header("RootwardDbid"), "0");
  EXPECT_EQ(f.node(dbid("/trunk/dev/rel"))->header("RootwardDbid"), std::to_string(dbid("/trunk/dev/1")));
  EXPECT_EQ(f.node(dbid("/trunk/dev/rel"))->header("Name"), "rel");

  struct Version {
    const char* id;
    std::string body;
  };
  const std::string trunk3 = std::to_string(dbid("/trunk/3"));
  const Version versions[] = {
      {"/trunk/1", "Label: L1\nCommentLine: first line\nCommentLine: \nCommentLine: third line\n"},
      {"/trunk/dev/1", "Label: L2\nCommentLine: dev work\n"},
      {"/trunk/dev/2",
       "MergeChild: " + trunk3 + "\nMergeParent: " + std::to_string(dbid("/trunk/dev/rel/1")) + "\n"},
      {"/trunk/3", "MergeParent: " + std::to_string(dbid("/trunk/dev/2")) + "\n"},
  };
  for (const Version& v : versions) {
    SCOPED_TRACE(v.id);
    ASSERT_NE(f.node(dbid(v.id)), nullptr);
    EXPECT_EQ(f.node(dbid(v.id))->body, v.body);
  }
  EXPECT_EQ(f.node(dbid("/trunk/1"))->header("ChildrenCount"), "2");
  EXPECT_EQ(f.node(dbid("/trunk/3"))->header("IsViewSelected"), "0") << "alice's view selects its checkout";

  // One Activity part, before the first of its two versions.
  const std::vector<const ResponsePart*> activities = f.named("Activity");
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_EQ(activities[0]->header("Name"), "tidy");
  EXPECT_EQ(activities[0]->header("Headline"), "Tidy up");
  for (const char* id : {"/trunk/2", "/trunk/dev/2"})
    EXPECT_EQ(f.node(dbid(id))->header("ActivitySelector"), activities[0]->header("ActivitySelector")) << id;
  EXPECT_EQ(f.node(dbid("/trunk/1"))->header("ActivitySelector"), "(none)");

  // The two checkouts: alice's from /trunk/3, which her view selects; bob's from version 0 of the branch his
  // checkout made.
  const std::vector<const ResponsePart*> checkouts = f.named("CheckoutNode");
  ASSERT_EQ(checkouts.size(), 2u);
  std::map<std::string, const ResponsePart*> by_view;
  for (const ResponsePart* p : checkouts) by_view[p->header("ViewTag")] = p;
  ASSERT_EQ(by_view.count("alice_tree"), 1u);
  ASSERT_EQ(by_view.count("bob_fix"), 1u);
  EXPECT_EQ(by_view["alice_tree"]->header("RootwardDbid"), trunk3);
  EXPECT_EQ(by_view["alice_tree"]->header("IsReserved"), "1");
  EXPECT_EQ(by_view["alice_tree"]->header("Creator"), "alice.dev");
  EXPECT_EQ(by_view["alice_tree"]->header("ViewUuid"), in_.view_uuid("alice_tree"));
  EXPECT_EQ(by_view["alice_tree"]->body, "CommentLine: alice edits\n");
  EXPECT_EQ(by_view["bob_fix"]->header("RootwardDbid"), std::to_string(dbid("/trunk/dev/fix/0")));
  EXPECT_EQ(by_view["bob_fix"]->header("Creator"), "bob.dev");
}

// A checkout whose view's entry went while the checkout stayed (as a view's removal left it before a view's
// checkouts went with it) stays a node of the tree, its view known by the record's uuid alone.
SHARED_CASE(FetchVtreeOnTree, ACheckoutOfARemovedViewIsKnownByItsUuid) {
  const std::string bob_uuid = in_.view_uuid("bob_fix");
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::ViewRecord bob_fix;
    ASSERT_TRUE(vcstore::find_view_by_tag("bob_fix", bob_fix));
    vcstore::delete_view(bob_fix.id);
  }
  vcstore::close_site_connections();
  const Fetched f =
      fetch("Op=FetchDescendants\nScope=tree/t.c\nViewUuid=" + in_.view_uuid("alice_tree") + "\n");
  expect_tree_invariants(f);
  std::map<std::string, const ResponsePart*> by_view;
  for (const ResponsePart* p : f.named("CheckoutNode")) by_view[p->header("ViewTag")] = p;
  ASSERT_EQ(by_view.size(), 2u) << f.text.substr(0, 4000);
  ASSERT_EQ(by_view.count("uuid:" + bob_uuid), 1u) << f.text.substr(0, 4000);
  EXPECT_EQ(by_view["uuid:" + bob_uuid]->header("ViewUuid"), bob_uuid);
  EXPECT_EQ(by_view["uuid:" + bob_uuid]->header("RootwardDbid"), std::to_string(dbid("/trunk/dev/fix/0")));
}

// A version on a nested branch, fetched with its chain: the version, its branch, that branch's other
// versions in branch order with the chain above the branch going on from the first new one (the version it
// sprouts from, its branch, that branch's versions, ...), each checked-in version followed by the checkouts
// made from it and their chains; the main branch's rootward 0 ends it. A boundary at the version's own
// branch stops the chain at once.
SHARED_CASE(FetchVtreeOnTree, ChainOrderAndBoundaries) {
  const std::string oid = "LoadedVersionOid=" + in_.oid("\\tree\\t.c^^/trunk/dev/rel/1") + "\n";
  const std::string scope = "Scope=tree/t.c\nViewUuid=" + in_.view_uuid("bob_fix") + "\n";
  const Fetched f = fetch("Op=FetchVersion\n" + scope + oid);
  expect_tree_invariants(f);
  std::map<std::string, std::string> names;
  for (const char* id : {"/trunk", "/trunk/0", "/trunk/1", "/trunk/2", "/trunk/3", "/trunk/dev",
                         "/trunk/dev/0", "/trunk/dev/1", "/trunk/dev/2", "/trunk/dev/rel", "/trunk/dev/rel/0",
                         "/trunk/dev/rel/1", "/trunk/dev/fix", "/trunk/dev/fix/0"})
    names[std::to_string(dbid(id))] = id;
  std::vector<std::string> order;
  for (const ResponsePart& p : f.parts) {
    const std::string id = p.header("Content-ID");
    if (id == "CheckoutNode") {
      order.push_back("checkout in " + p.header("ViewTag"));
    } else if (f.is_node(p)) {
      order.push_back(names.count(p.header("Dbid")) ? names[p.header("Dbid")] : "dbid " + p.header("Dbid"));
    } else {
      order.push_back(id);
    }
  }
  const std::vector<std::string> expected = {"ElementDesc",
                                             "/trunk/dev/rel/1",
                                             "/trunk/dev/rel",
                                             "/trunk/dev/rel/0",
                                             "/trunk/dev/1",
                                             "/trunk/dev",
                                             "/trunk/dev/0",
                                             "/trunk/1",
                                             "/trunk",
                                             "/trunk/0",
                                             "Activity",
                                             "/trunk/2",
                                             "/trunk/3",
                                             "checkout in alice_tree",
                                             "/trunk/dev/2",
                                             "checkout in bob_fix",
                                             "/trunk/dev/fix/0",
                                             "/trunk/dev/fix",
                                             "Status"};
  EXPECT_EQ(order, expected);
  // bob's view selects its own checkout, so no checked-in version is the selected one.
  for (const ResponsePart* p : f.named("CheckedinVersionNode")) EXPECT_EQ(p->header("IsViewSelected"), "0");

  const std::string boundary = "BoundaryDbid=" + std::to_string(dbid("/trunk/dev/rel")) + "\n";
  const Fetched bounded = fetch("Op=FetchVersion\n" + scope + oid + boundary);
  expect_tree_invariants(bounded, {std::to_string(dbid("/trunk/dev/rel"))});
  EXPECT_EQ(bounded.content_ids(),
            (std::vector<std::string>{"ElementDesc", "CheckedinVersionNode", "Status"}));
  // The same line twice is one boundary.
  EXPECT_EQ(fetch("Op=FetchVersion\n" + scope + oid + boundary + boundary).text, bounded.text);
}

// Descendants go on along a version's branch: those of /trunk/1 hold /trunk/2 and /trunk/3, the branches
// sprouting from /trunk/1 and all that grows from them, but not /trunk/1 itself (written only as a link of a
// chain) nor /trunk/long, which sprouts from /trunk/0.
SHARED_CASE(FetchVtreeOnTree, DescendantsOfAVersion) {
  const Fetched f = fetch("Op=FetchDescendants\nObjectSelector=" + selector("/trunk/1") + "\n");
  expect_tree_invariants(f);
  for (const char* id : {"/trunk/2", "/trunk/3", "/trunk/dev", "/trunk/dev/2", "/trunk/dev/rel/1",
                         "/trunk/old", "/trunk/far", "/trunk/far/0", "/trunk/dev/fix/0"})
    EXPECT_NE(f.node(dbid(id)), nullptr) << id;
  EXPECT_EQ(f.node(dbid("/trunk/long")), nullptr);
  EXPECT_EQ(f.named("CheckoutNode").size(), 2u);
}

// The arguments: keys in any order, the Op table, refusals and the client's generation.
SHARED_CASE(FetchVtreeOnTree, Arguments) {
  const std::string view = "ViewUuid=" + in_.view_uuid("alice_tree") + "\n";
  const std::string one = "ObjectSelector=" + selector("/trunk/1") + "\n";
  const std::string two = one + "ObjectSelector=" + selector("/trunk/2") + "\n";
  const std::string merged = "ObjectSelector=" + selector("/trunk/dev/2") + "\n";
  const std::string branch = "FullBranch=" + selector("/trunk/dev") + "\n";
  const std::string invalid_op = "An invalid argument was used for \"Op\"\n";
  const std::string invalid_scope = "An invalid argument was used for \"Scope\"\n";
  const std::vector<std::string> tree = {"tree"};  // tree parts, checked by the invariants
  const std::vector<std::string> none;             // nothing but Status
  const std::vector<std::string> refresh = {"ElementDesc", "CheckedinVersionNode"};
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* status;
    std::string text;              // the Status part's body
    std::vector<std::string> ids;  // the parts before Status
  };
  const Case cases[] = {
      {"FetchVersion", view + "Scope=tree/t.c\nOp=FetchVersion\n", "0", "", tree},
      {"FetchDescendants", "Op=FetchDescendants\n" + one, "0", "", tree},
      {"FetchChildren", "Op=FetchChildren\n" + one, "0", "", tree},
      {"FetchMergeChildren", merged + "Op=FetchMergeChildren\n", "0", "", tree},
      {"FetchMergeParents", "Op=FetchMergeParents\n" + merged, "0", "", tree},
      {"FetchRefreshNodes", "Op=FetchRefreshNodes\n" + one, "0", "", refresh},
      {"FetchRefreshTree", branch + "Op=FetchRefreshTree\n", "0", "", tree},
      {"no merge children", "Op=FetchMergeChildren\n" + one, "0", "", {"ElementDesc"}},
      {"an unknown Op", "Op=FetchAll\n" + one, "1001", invalid_op, none},
      {"a later Op replaces an earlier", "Op=FetchAll\nOp=FetchRefreshNodes\n" + one, "0", "", refresh},
      {"no Op", one, "1001", invalid_op, none},
      {"empty rpcargs", "", "1001", invalid_op, none},
      {"Scope without ViewUuid", "Op=FetchVersion\nScope=tree/t.c\n", "1001",
       "Missing RPC argument: \"ViewUuid\".\n", none},
      {"an unknown key", "Op=FetchVersion\nop=FetchVersion\n", "1001",
       "Unrecognized RPC arg encountered: \"op\".\n", none},
      {"a Filter in other letter case", "Op=FetchChildren\nFilter=NodeFilter.Any\n" + one, "1001",
       "An invalid argument was used for \"Filter\"\n", none},
      {"a Scope above the view", "Op=FetchVersion\n" + view + "Scope=tree/../../etc\n", "1001", invalid_scope,
       none},
      {"a Scope through ..", "Op=FetchVersion\n" + view + "Scope=../tree/t.c\n", "1001", invalid_scope, none},
      {"a BoundaryDbid that is no number", "Op=FetchChildren\nBoundaryDbid=12x\n" + one, "1072", "", none},
      {"a BoundaryDbid beyond 32 bits", "Op=FetchChildren\nBoundaryDbid=4294967296\n" + one, "1072", "",
       none},
      {"a ViewUuid that is no uuid", "Op=FetchChildren\nViewUuid=nonsense\n" + one, "1072", "", none},
      {"FetchChildren without an object", "Op=FetchChildren\n", "0", "", none},
      {"FetchRefreshTree without objects", "Op=FetchRefreshTree\n", "0", "", none},
      {"FetchDescendants of two objects", "Op=FetchDescendants\n" + two, "0", "", none},
      {"FetchMergeParents of two objects", "Op=FetchMergeParents\n" + two, "0", "", none},
      {"FetchVersion without an element", "Op=FetchVersion\n", "0", "", none},
      {"a FullBranch that is no branch", "Op=FetchRefreshTree\nFullBranch=" + selector("/trunk/1") + "\n",
       "0", "", none},
      {"the same generation", "Op=FetchRefreshNodes\nVobGenerationNumber=1\n" + one, "0", "", refresh},
      {"a generation of none", "Op=FetchRefreshNodes\nVobGenerationNumber=4294967295\n" + one, "0", "",
       refresh},
      {"another generation",
       "Op=FetchRefreshNodes\nVobGenerationNumber=2\nObjectSelector=dbid:999999@\\tree\n" + one, "100011",
       "VOB was reformatted: \"\\tree\". Client version tree data is invalid.\n", none},
      {"a generation without an element", "Op=FetchChildren\nVobGenerationNumber=2\n", "0", "", none},
      // An element is no object of its own tree: no element is found, and the walk fails with the library's
      // code for the missing repository.
      {"a subset without an element", "Op=FetchChildren\nObjectSelector=\\tree\\t.c\n", "1072", "", none},
  };
  // A request without rpcargs reads as one with none.
  const std::string bare = post(get(k_fetch)).text;
  EXPECT_EQ(mail_parser_problems(bare), "");
  EXPECT_EQ(wqrpc_test::status_code(bare), 1001);
  EXPECT_NE(bare.find(invalid_op), std::string::npos) << bare;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Fetched f = fetch(c.rpcargs);
    ASSERT_FALSE(f.parts.empty());
    EXPECT_EQ(f.status(), c.status) << f.text.substr(0, 3000);
    EXPECT_EQ(f.parts.back().body, c.text);
    if (c.ids == tree) {
      expect_tree_invariants(f);
      EXPECT_GT(f.parts.size(), 2u);
    } else {
      std::vector<std::string> ids = f.content_ids();
      ids.pop_back();
      EXPECT_EQ(ids, c.ids);
    }
  }
}

// Selectors that do not resolve and objects that do not exist are reported, the dbid part first, and the
// fetch goes on with the rest.
SHARED_CASE(FetchVtreeOnTree, ObjectsNotFound) {
  const Fetched f = fetch("Op=FetchRefreshNodes\nObjectSelector=\\tree\\t.c^^/trunk/9\n" +
                          std::string("ObjectSelector=dbid:999999@\\tree\nObjectSelector=") +
                          selector("/trunk/2") + "\nObjectSelector=lbtype:NOPE@\\tree\n");
  EXPECT_EQ(f.content_ids(), (std::vector<std::string>{"ObjectsNotFound", "ObjectsNotFound", "ElementDesc",
                                                       "Activity", "CheckedinVersionNode", "Status"}));
  ASSERT_EQ(f.parts.size(), 6u);
  EXPECT_EQ(f.parts[0].body, "Dbid: 999999\n");
  EXPECT_EQ(f.parts[1].body, "ObjectSelector: \\tree\\t.c^^/trunk/9\nObjectSelector: lbtype:NOPE@\\tree\n");
  EXPECT_EQ(f.status(), "0");
}

// A repository whose change counter cannot be read: the element's description says 0 and the walk stops
// there with the library's code.
SHARED_CASES_TEST(FetchVtreeOnTree);

class FetchVtreeWithoutGeneration : public FetchVtreeOnTree {
 protected:
  std::vector<std::string> environment() const override {
    return {"VCSTORE_HOME=" + tree_.home(), "VCSTORE_TIME_SCALE=0.01",
            "VCSTORE_FAIL=vob_ob_get_gen_num=1038"};
  }
};

TEST_F(FetchVtreeWithoutGeneration, ElementDescriptionSaysZero) {
  const Fetched f = fetch("Op=FetchRefreshNodes\nObjectSelector=" + selector("/trunk/2") + "\n");
  EXPECT_EQ(f.content_ids(), (std::vector<std::string>{"ElementDesc", "Status"}));
  ASSERT_EQ(f.parts.size(), 2u);
  EXPECT_EQ(f.parts[0].header("VobGenerationNumber"), "0");
  EXPECT_EQ(f.status(), "1038");
}

// A branch of 50,000 versions: the element's descendants, every version a level below the one before it, are
// walked and written whole, in branch order.
class FetchVtreeOnLongBranch : public FetchVtreeWire {
 protected:
  static constexpr int k_versions = 50000;
  static void SetUpTestSuite() {
    built_ = new BuiltSite(R"(<site realm="LONG" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="alice" full-name="Alice" password="sample-alice" group="dev"/>
  <vob tag="\long" kind="plain" owner="alice" group="dev">
    <element path="l.c" kind="file">
      <version count=")" + std::to_string(k_versions) +
                           R"("><contents>x
</contents></version>
    </element>
  </vob>
</site>
)");
  }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }
  std::vector<std::string> environment() const override {
    return {"VCSTORE_HOME=" + copy_.home(), "VCSTORE_TIME_SCALE=0.01"};
  }
  static BuiltSite* built_;
  SiteCopy copy_{built_->home()};
};

BuiltSite* FetchVtreeOnLongBranch::built_ = nullptr;

TEST_F(FetchVtreeOnLongBranch, DescendantsOfTheElement) {
  // The whole branch goes out in one reply, made before it is sent: the guard against a hung server is
  // counted in minutes here, not in the usual seconds.
  connection_.set_reply_guard_ms(600000);
  // Too large to be worth the mail parser: the parts are read as the client reads them.
  const Fetched f = fetch("Op=FetchDescendants\nFullBranch=\\long\\l.c^^/trunk\n", false);
  EXPECT_EQ(f.status(), "0");
  const std::vector<const ResponsePart*> versions = f.named("CheckedinVersionNode");
  ASSERT_EQ(versions.size(), static_cast<size_t>(k_versions) + 1);
  for (size_t i = 0; i < versions.size(); ++i) ASSERT_EQ(versions[i]->header("Number"), std::to_string(i));
  EXPECT_EQ(f.named("BranchNode").size(), 1u);
}

}  // namespace

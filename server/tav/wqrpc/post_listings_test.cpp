// The listings of VOBs, views, directories, label types and metadata types through the real program: log in,
// post the request, read its multipart response (each one also through Python's mail parser). The sample
// site serves the plain cases; a site of its own serves the rest: more than 50 VOB tags (fifty of them tags
// of replicas kept at other sites), an administration VOB whose global label type two VOBs use, and a view
// loading parts of both.
#include "server/tav/wqrpc/post_test_support.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/vob/vob_replica.h"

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

// These names go url-encoded into the rpc field of the posted query. A test further down also
// compares the pointer itself (rpc == k_subdirs), which works because its loop variable takes the
// address of these arrays; comparing with a literal of the same text would not be reliable.
const char k_vobs[] = "WQW_WQase::enumerate_vobs_rpc";
const char k_pvobs[] = "WQW_WQase::get_pvobs_rpc";
const char k_views[] = "WQW_WQase::enumerate_views_rpc";
const char k_loaded[] = "WQW_WQase::fetch_vobs_at_least_partially_loaded_rpc";
const char k_contents[] = "WQW_WQase::enumerate_directory_contents_rpc";
const char k_subdirs[] = "WQW_WQase::enumerate_sub_directories_rpc";
const char k_root_subdirs[] = "WQW_WQase::enumerate_view_root_sub_directories_rpc";
const char k_lbtype[] = "WQW_WQase::get_labeltype_properties_rpc";
const char k_types[] = "WQW_WQase::enumerate_types_rpc";

// Fifty tags of replicas of \many that live at other sites, in the default region.
std::string far_replicas() {
  // The numbers are padded to two digits, so i = 7 gives replica r07 on host far07.example.net
  // with tag \v07, and i = 10 gives r10 and \v10. The VOB listing test builds its expected tags by
  // the same rule, so the count and the padding must change in both places.
  std::string out;
  for (int i = 1; i <= 50; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    out += "    <replica name=\"r" + n + "\" host=\"far" + n + ".example.net\" tag=\"\\v" + n +
           "\" region=\"listing\"/>\n";
  }
  return out;
}

// The tests' expected values are read off this site. \top\x and \top\y both name \admin as their
// administration VOB, but only \top\x holds a local copy of the global RELG. OLD is locked
// obsolete and FROZEN just locked, so the filter cases can tell them apart. \other and \pp are the
// private VOBs, and \other has a second tag in region west, which must not make it appear twice.
std::string listing_fixture() {
  // A raw string keeps the backslashes of the tags single and the line breaks of contents and
  // config spec as written. It is closed and reopened around far_replicas() because the replica
  // lines must stand inside the element of \many.
  return R"(<site realm="SAMPLE" default-region="listing">
  <region name="listing"/>
  <region name="west"/>
  <group name="developers"/>
  <group name="integrators"/>
  <group name="vcsadmins"/>
  <user login="admin" full-name="Site Administrator" password="sample-admin" group="vcsadmins"
        groups="integrators" administrator="true"/>
  <user login="alice" full-name="Alice Developer" password="sample-alice" group="developers"/>
  <user login="bob" full-name="Bob Developer" password="sample-bob" group="developers" groups="integrators"/>
  <vob tag="\admin" owner="admin" group="developers">
    <type kind="label" name="RELG" scope="global"/>
  </vob>
  <vob tag="\top\x" owner="admin" group="developers" admin="\admin">
    <type kind="label" name="RELG" scope="local"/>
    <type kind="label" name="REL1"/>
    <type kind="label" name="OLD"/>
    <type kind="label" name="FROZEN"/>
    <type kind="label" name="XONLY"/>
    <element path="d" kind="directory"/>
    <element path="d/f1" kind="file"><version><contents>one
</contents><label name="REL1"/></version></element>
    <element path="d/f2" kind="file"><version><contents>two
</contents></version></element>
    <element path="d/f3" kind="file"><version><contents>three
</contents></version></element>
    <element path="d/s1" kind="directory"/>
    <element path="d/s2" kind="directory"/>
    <element path="e" kind="directory"/>
    <lock object="lbtype:OLD" by="admin" obsolete="true"/>
    <lock object="lbtype:FROZEN" by="admin"/>
  </vob>
  <vob tag="\top\y" owner="admin" group="developers" admin="\admin">
    <element path="g" kind="file"><version><contents>gee
</contents></version></element>
  </vob>
  <vob tag="\other" owner="admin" group="developers" public="false">
    <type kind="label" name="LOC"/>
    <tag region="west"/>
  </vob>
  <vob tag="\p" kind="project" owner="admin" group="developers"/>
  <vob tag="\pp" kind="project" owner="admin" group="developers" public="false"/>
  <vob tag="\many" owner="admin" group="developers">
)" + far_replicas() +
         R"(  </vob>
  <view tag="alice_list" owner="alice" kind="web">
    <config-spec>select * latest /trunk
load top/x/d
load top/x/e
load top/y</config-spec>
    <load scope="top/x/d"/>
    <load scope="top/x/e"/>
    <load scope="top/y"/>
  </view>
</site>
)";
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Both sites share this fixture: the subclass chooses the site by overriding environment(), while
// logging in, asking and picking parts apart stay the same.
class Listings : public PostOverTheWire {
 protected:
  void SetUp() override {
    // The base set-up comes first, since login() already talks to what it prepares; a test body
    // therefore starts with a session in place.
    PostOverTheWire::SetUp();
    login();
  }
  // The parts of the response to the request (without rpcargs when `rpcargs` is NULL), its last part the
  // "Status" part.
  std::vector<ResponsePart> ask(const char* rpc, const char* rpcargs) {
    // A null rpcargs leaves the field out of the query altogether, while an empty string still
    // sends "&rpcargs=" with nothing after it. The project VOB test relies on that difference to
    // cover both forms.
    std::string query = std::string("rpc=") + url_encoded(rpc);
    if (rpcargs != nullptr) query += "&rpcargs=" + url_encoded(rpcargs);
    const std::string text = post(get(query), {}, 4096).text;
    EXPECT_EQ(mail_parser_problems(text), "") << text;
    std::vector<ResponsePart> parts = response_parts(text);
    EXPECT_FALSE(parts.empty()) << text;
    // The checks here are EXPECTs because gtest's ASSERT macros cannot be used in a function that
    // returns a value, so the code runs on after a failure. The blank part keeps back() defined,
    // here and in status_of(), when the response had no parts.
    if (parts.empty()) parts.emplace_back();
    EXPECT_EQ(parts.back().header("Content-ID"), "Status") << text;
    return parts;
  }
  // For callers that build their arguments as std::string. A literal or nullptr still picks the
  // pointer overload, because that conversion ranks above constructing a string; this matters for
  // nullptr, from which no std::string may be built.
  std::vector<ResponsePart> ask(const char* rpc, const std::string& rpcargs) {
    return ask(rpc, rpcargs.c_str());
  }

  // Needs a non-empty list, which ask() guarantees, and relies on the Status part being the last
  // one, which ask() checks.
  static std::string status_of(const std::vector<ResponsePart>& parts) {
    return parts.back().header("Status");
  }
  // The value of header `name` of every part called `id`, in order.
  static std::vector<std::string> values(const std::vector<ResponsePart>& parts, const char* id,
                                         const char* name) {
    // Duplicates and order are kept, so a test can compare the whole vector where order matters,
    // or compare its size with that of a set to catch an entry sent twice.
    std::vector<std::string> out;
    for (const ResponsePart& p : parts)
      if (p.header("Content-ID") == id) out.push_back(p.header(name));
    return out;
  }
  static std::set<std::string> value_set(const std::vector<ResponsePart>& parts, const char* id,
                                         const char* name) {
    // Order and repeats are lost here. Use it where the order of entries is not being tested, and
    // check the count separately, for instance through NumDirents.
    const std::vector<std::string> v = values(parts, id, name);
    return std::set<std::string>(v.begin(), v.end());
  }
  static const ResponsePart* part_with(const std::vector<ResponsePart>& parts, const char* id,
                                       const char* name, const std::string& value) {
    // The first match wins, and null means none. The result points into the caller's vector, so it
    // dies as soon as that vector is assigned the next response; tests that ask again must look
    // the part up again.
    for (const ResponsePart& p : parts)
      if (p.header("Content-ID") == id && p.header(name) == value) return &p;
    return nullptr;
  }
  // Whether the part carries a header of that name.
  static bool has(const ResponsePart& part, const char* name) {
    // Goes through the header list itself, so a header that is present with an empty value counts
    // as carried. Names are compared exactly, case included.
    for (const auto& h : part.headers)
      if (h.first == name) return true;
    return false;
  }
};

// ---- The sample site

using SampleListings = Listings;

// A name the view holds checked out (Makefile in bob's view, which the view library flags 0x20) is listed as
// any other, with its checkout.
TEST_F(SampleListings, ACheckedOutNameIsListedLikeTheOthers) {
  const std::vector<ResponsePart> parts =
      ask(k_contents, "ViewUuid=" + wqrpc_test::view_uuid(site_, "bob_base") + "\nPname=sample/src\n");
  ASSERT_EQ(status_of(parts), "0") << parts.back().body;
  EXPECT_EQ(value_set(parts, "Dirent", "Dirent"), (std::set<std::string>{"Makefile", "current", "hello.c"}));
  const ResponsePart* makefile = part_with(parts, "Dirent", "Dirent", "Makefile");
  ASSERT_NE(makefile, nullptr);
  EXPECT_EQ(makefile->header("CheckedOut"), "1");
  EXPECT_EQ(makefile->header("ConfigSpecRule"), "CHECKEDOUT");
}

TEST_F(SampleListings, VobsProjectVobsAndViews) {
  std::vector<ResponsePart> parts = ask(k_vobs, "NameFilter=\nShowOnlyProjectVobs=0\nShowOnlyPublicVobs=0\n");
  ASSERT_EQ(status_of(parts), "0") << parts.back().body;
  // Two VobFound parts and the Status part: with the lookups below this proves that the listing
  // holds nothing else.
  ASSERT_EQ(parts.size(), 3u);
  const std::map<std::string, Headers> expected = {
      {"/sample", {{"Kind", "STD_VOB"}, {"MountAccess", "PUBLIC_VOB"}}},
      {"/samplepvob", {{"Kind", "SUM_PVOB"}, {"MountAccess", "PUBLIC_VOB"}}},
  };
  // The expected Uuids are looked up in the site's home rather than taken from a response. The
  // lookup is used with both spellings of a tag, "/sample" here and "\\samplepvob" below.
  InHome sample(site_.home());
  for (const auto& e : expected) {
    SCOPED_TRACE(e.first);
    const ResponsePart* vob = part_with(parts, "VobFound", "Tag", e.first);
    ASSERT_NE(vob, nullptr);
    EXPECT_EQ(vob->header("Uuid"), sample.replica_uuid(e.first.c_str()));
    for (const auto& h : e.second) EXPECT_EQ(vob->header(h.first.c_str()), h.second);
  }
  // Without rpcargs as with them: the project VOBs alone.
  for (const char* rpcargs : {static_cast<const char*>(nullptr), ""}) {
    parts = ask(k_pvobs, rpcargs);
    EXPECT_EQ(status_of(parts), "0");
    EXPECT_EQ(values(parts, "PvobFound", "Pvob"), std::vector<std::string>{"/samplepvob"});
    EXPECT_EQ(values(parts, "PvobFound", "Uuid"),
              std::vector<std::string>{sample.replica_uuid("\\samplepvob")});
  }

  const std::set<std::string> oxa = {"Sample_Integration", "alice_Sample_dev"};
  const std::set<std::string> base = {"alice_snapshot", "bob_base", "bob_dynamic"};
  std::set<std::string> all = oxa;
  all.insert(base.begin(), base.end());
  // The type is matched exactly: "OXA" and "BASE" each select their own views, while the
  // lower-case "oxa" selects nothing in particular and, like the empty type, brings all five views
  // with status 0.
  const struct {
    const char* type;
    std::set<std::string> views;
  } cases[] = {{"OXA", oxa}, {"BASE", base}, {"oxa", all}, {"", all}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    parts = ask(k_views, std::string("ViewType=") + c.type + "\n");
    EXPECT_EQ(status_of(parts), "0");
    const std::vector<std::string> tags = values(parts, "ViewFound", "View");
    EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()), c.views);
    // The set comparison above would hide a view listed twice; the equal count rules that out.
    EXPECT_EQ(tags.size(), c.views.size());
    for (const std::string& tag : tags) {
      EXPECT_EQ(part_with(parts, "ViewFound", "View", tag)->header("Uuid"),
                wqrpc_test::view_uuid(site_, tag.c_str()));
    }
  }
}

// ---- The listing site

class SiteListings : public Listings {
 protected:
  // The site is built once for the suite, before gtest constructs the first fixture object, so
  // built_ is set by the time the initializer of copy_ reads it. The suite owns the object and
  // deletes it after the last test.
  static void SetUpTestSuite() { built_ = new BuiltSite(listing_fixture()); }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }
  // Points the server at this test's own copy of the site. copy_ is a member and so exists before
  // SetUp() runs, which is when the environment is needed.
  std::vector<std::string> environment() const override {
    return {"VCSTORE_HOME=" + copy_.home(), "VCSTORE_TIME_SCALE=0.01"};
  }
  // The line ends with its newline so that tests can append further name=value lines directly,
  // such as "Pname=top\n".
  std::string view_line() const { return "ViewUuid=" + InHome(copy_.home()).view_uuid("alice_list") + "\n"; }
  std::string replica_uuid(const char* tag) const { return InHome(copy_.home()).replica_uuid(tag); }
  // The dense text of a replica's oid and the dbid of a type, as the type listing names them.
  std::string replica_oid(const char* tag) const {
    // The object is not named again but has to live to the end of the function: it is what makes
    // the vob_ob calls below look in this site's home. The text is copied into the returned string
    // before the local buffer goes away.
    InHome in(copy_.home());
    vob_vob_h_t vob = nullptr;
    tbs_oid_t oid;
    char text[64] = "";
    EXPECT_EQ(vob_ob_tag_to_vobh(tag, &vob), 0);
    EXPECT_EQ(vob_ob_get_replica_oid(vob, &oid), 0);
    return tbs_oid_to_dstr(&oid, text);
  }
  std::string dbid(const std::string& selector) const {
    return std::to_string(InHome(copy_.home()).dbid(selector));
  }
  // `first` is the line that chooses the mode and must bring its own newline. For example,
  // types_args(y, "BRANCH", 1, false) gives y's VobUuid line, then FetchDetails=0, MType=BRANCH,
  // FetchFilter=1 and FetchLocalonly=0, each on a line of its own. Requests by elements carry
  // other lines and are built by a lambda in their own test.
  std::string types_args(const std::string& first, const char* mtype, int filter, bool local_only,
                         bool details = false) {
    return first + (details ? "FetchDetails=1\n" : "FetchDetails=0\n") + "MType=" + mtype +
           "\nFetchFilter=" + std::to_string(filter) + "\nFetchLocalonly=" + (local_only ? "1" : "0") + "\n";
  }

  static BuiltSite* built_;
  SiteCopy copy_{built_->home()};
};
BuiltSite* SiteListings::built_ = nullptr;

// Every tag of the default region comes, batch after batch, once; the name filter matches the global form
// whichever separators it was written with; the switches keep project and public VOBs.
TEST_F(SiteListings, VobsAreListedWholeAndFiltered) {
  std::vector<ResponsePart> parts = ask(k_vobs, "NameFilter=\nShowOnlyProjectVobs=0\nShowOnlyPublicVobs=0\n");
  ASSERT_EQ(status_of(parts), "0") << parts.back().body;
  const std::vector<std::string> tags = values(parts, "VobFound", "Tag");
  // Seven tags of VOBs defined in the fixture and fifty of remote replicas make 57. The size check
  // before the set comparison catches a tag that is repeated where one batch ends and the next
  // begins.
  std::set<std::string> expected = {"/admin", "/top/x", "/top/y", "/other", "/p", "/pp", "/many"};
  for (int i = 1; i <= 50; ++i) expected.insert(std::string(i < 10 ? "/v0" : "/v") + std::to_string(i));
  EXPECT_EQ(tags.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()), expected);

  // The filter is a plain substring of the tag and may span a separator: "p/x" is found in
  // "/top/x" alone. The switches combine with it: "o" occurs in /top/x, /top/y and /other, but
  // /other is private and drops out when only public VOBs are wanted. A filter that matches
  // nothing is still a success, with no VobFound part.
  const struct {
    const char* args;
    std::set<std::string> tags;
  } cases[] = {
      {"NameFilter=/top/\nShowOnlyProjectVobs=0\nShowOnlyPublicVobs=0\n", {"/top/x", "/top/y"}},
      {"NameFilter=\\top\\\nShowOnlyProjectVobs=0\nShowOnlyPublicVobs=0\n", {"/top/x", "/top/y"}},
      {"NameFilter=p/x\nShowOnlyProjectVobs=0\nShowOnlyPublicVobs=0\n", {"/top/x"}},
      {"NameFilter=\nShowOnlyProjectVobs=1\nShowOnlyPublicVobs=0\n", {"/p", "/pp"}},
      {"NameFilter=\nShowOnlyProjectVobs=1\nShowOnlyPublicVobs=1\n", {"/p"}},
      {"NameFilter=o\nShowOnlyProjectVobs=0\nShowOnlyPublicVobs=1\n", {"/top/x", "/top/y"}},
      {"NameFilter=nothing\nShowOnlyProjectVobs=0\nShowOnlyPublicVobs=0\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    parts = ask(k_vobs, c.args);
    EXPECT_EQ(status_of(parts), "0");
    const std::vector<std::string> found = values(parts, "VobFound", "Tag");
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.tags);
    EXPECT_EQ(found.size(), c.tags.size());
  }
  // Asked afresh because `parts` now holds the response of the last case, which has no VOBs.
  parts = ask(k_vobs, "NameFilter=\nShowOnlyProjectVobs=1\nShowOnlyPublicVobs=1\n");
  const ResponsePart* p = part_with(parts, "VobFound", "Tag", "/p");
  ASSERT_NE(p, nullptr);
  // The first three headers are common to the parts and are skipped. Comparing all the rest as a
  // list fixes the order of the VOB's own headers and shows that no other header follows them.
  EXPECT_EQ((Headers{p->headers.begin() + 3, p->headers.end()}), (Headers{{"Tag", "/p"},
                                                                          {"Uuid", replica_uuid("\\p")},
                                                                          {"Kind", "SUM_PVOB"},
                                                                          {"MountAccess", "PUBLIC_VOB"}}));
  parts = ask(k_vobs, "NameFilter=other\nShowOnlyProjectVobs=0\nShowOnlyPublicVobs=0\n");
  ASSERT_NE(part_with(parts, "VobFound", "Tag", "/other"), nullptr);
  EXPECT_EQ(part_with(parts, "VobFound", "Tag", "/other")->header("MountAccess"), "PRIVATE_VOB");
  // This request has no public switch, so the private /pp is listed next to /p. The vector
  // comparison also fixes their order.
  EXPECT_EQ(values(ask(k_pvobs, nullptr), "PvobFound", "Pvob"), (std::vector<std::string>{"/p", "/pp"}));
}

// Two load rules in \top\x and one in \top\y: each VOB once, in the order first met.
TEST_F(SiteListings, LoadRulesGiveEachVobOnce) {
  const std::vector<ResponsePart> parts = ask(k_loaded, view_line());
  EXPECT_EQ(status_of(parts), "0") << parts.back().body;
  // The header is VobTag here, where the VOB listing uses Tag. The load rules are met in the order
  // x/d, x/e, y, so a second "/top/x" or a changed order would fail the comparison.
  EXPECT_EQ(values(parts, "VobFound", "VobTag"), (std::vector<std::string>{"/top/x", "/top/y"}));
}

// Above the VOB roots the entries come from the tags (top holds no VOB itself); below them from the view.
TEST_F(SiteListings, DirectoriesAboveAndBelowTheVobRoots) {
  std::vector<ResponsePart> parts = ask(k_root_subdirs, view_line());
  ASSERT_EQ(status_of(parts), "0") << parts.back().body;
  const std::vector<std::string> top = values(parts, "SubDirectory", "SubDirectory");
  // The announced number is checked against the entries that came, not against a fixed figure, so
  // tags may be added to the fixture without touching this line.
  EXPECT_EQ(values(parts, "numSubDirectories", "numSubDirectories"),
            std::vector<std::string>{std::to_string(top.size())});
  const std::set<std::string> components(top.begin(), top.end());
  EXPECT_EQ(components.size(), top.size()) << "each component once";
  EXPECT_TRUE(components.count("top") && components.count("other") && components.count("admin"));
  // x is only ever a second component, in \top\x, so it must not show up at the view root.
  EXPECT_EQ(components.count("x"), 0u);
  const ResponsePart* other = part_with(parts, "SubDirectory", "SubDirectory", "other");
  ASSERT_NE(other, nullptr);
  // Only the last four headers are compared. \other is a VOB tag of a single component, hence Vob
  // and Root are 1, and its public="false" gives Public 0. "top" by contrast is just a prefix of
  // two tags, so its Root is 0.
  EXPECT_EQ((Headers{other->headers.end() - 4, other->headers.end()}),
            (Headers{{"Vob", "1"}, {"Root", "1"}, {"Public", "0"}, {"Replicated", "0"}}));
  EXPECT_EQ(part_with(parts, "SubDirectory", "SubDirectory", "top")->header("Root"), "0");

  for (const char* pname : {"top", "\\top", "top/"}) {
    SCOPED_TRACE(pname);
    for (const char* rpc : {k_contents, k_subdirs}) {
      SCOPED_TRACE(rpc);
      parts = ask(rpc, view_line() + "Pname=" + pname + "\n");
      ASSERT_EQ(status_of(parts), "0") << parts.back().body;
      EXPECT_EQ(values(parts, "NumDirents", "NumDirents"), std::vector<std::string>{"2"});
      EXPECT_EQ(value_set(parts, "Dirent", "Dirent"), (std::set<std::string>{"x", "y"}));
      for (const ResponsePart& p : parts) {
        if (p.header("Content-ID") != "Dirent") continue;
        EXPECT_EQ(p.header("Isdir"), "1");
        EXPECT_EQ(p.header("Root"), "1");
        EXPECT_EQ(p.header("Public"), "1");
        // Both requests give the same entries here, but only the sub-directory one adds a
        // Replicated header.
        EXPECT_EQ(has(p, "Replicated"), rpc == k_subdirs);
      }
    }
  }

  // The view root itself, in each form: the first components of the tags, as the view root listing has them.
  for (const char* pname : {"", "/", ".", "./"}) {
    SCOPED_TRACE(std::string("view root ") + pname);
    for (const char* rpc : {k_contents, k_subdirs}) {
      SCOPED_TRACE(rpc);
      parts = ask(rpc, view_line() + "Pname=" + pname + "\n");
      ASSERT_EQ(status_of(parts), "0") << parts.back().body;
      // Every component of a tag is a directory, so the request for contents and the one for
      // sub-directories must agree with each other and with the listing of the view root above.
      EXPECT_EQ(value_set(parts, "Dirent", "Dirent"), components);
      EXPECT_EQ(values(parts, "NumDirents", "NumDirents"),
                std::vector<std::string>{std::to_string(top.size())});
    }
  }

  // Inside \top\x: three files and two folders.
  parts = ask(k_contents, view_line() + "Pname=top/x/d\n");
  ASSERT_EQ(status_of(parts), "0") << parts.back().body;
  // Below a VOB root the entries are the elements the view selects, files included. The request
  // for sub-directories on the same path, written with backslashes, keeps just s1 and s2 of the
  // five.
  EXPECT_EQ(value_set(parts, "Dirent", "Dirent"), (std::set<std::string>{"f1", "f2", "f3", "s1", "s2"}));
  EXPECT_EQ(values(parts, "NumDirents", "NumDirents"), std::vector<std::string>{"5"});
  const ResponsePart* f1 = part_with(parts, "Dirent", "Dirent", "f1");
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(f1->header("Isdir"), "0");
  EXPECT_EQ(f1->header("FrozenVersion"), "/trunk/1");
  EXPECT_FALSE(has(*f1, "Vob"));
  parts = ask(k_subdirs, view_line() + "Pname=top\\x\\d\n");
  EXPECT_EQ(values(parts, "NumDirents", "NumDirents"), std::vector<std::string>{"2"});
  EXPECT_EQ(value_set(parts, "Dirent", "Dirent"), (std::set<std::string>{"s1", "s2"}));
  // A file lists nothing; a path above the tags of no VOB lists nothing; a path out of the view is refused.
  parts = ask(k_contents, view_line() + "Pname=top/x/d/f1\n");
  EXPECT_EQ(status_of(parts), "0");
  EXPECT_EQ(values(parts, "NumDirents", "NumDirents"), std::vector<std::string>{"0"});
  // The two parts are NumDirents and Status: a file is answered like an empty directory, not as an
  // error.
  EXPECT_EQ(parts.size(), 2u);
  parts = ask(k_contents, view_line() + "Pname=nowhere\n");
  EXPECT_EQ(status_of(parts), "0");
  EXPECT_EQ(values(parts, "NumDirents", "NumDirents"), std::vector<std::string>{"0"});
  // The path goes down one level and up two, so it ends above the view root. The refusal consists
  // of the Status part alone, without even a NumDirents of 0.
  parts = ask(k_contents, view_line() + "Pname=top/../../x\n");
  EXPECT_EQ(status_of(parts), "1001");
  EXPECT_EQ(parts.size(), 1u);
}

// A local label type: its own VOB; a global one (named in its administration VOB or by a local copy): the
// administration VOB and the two that name it, in registry order.
TEST_F(SiteListings, LabelTypesAreUsableWhereTheirHierarchyReaches) {
  // The VOBs are listed for categories 1 and 3 and not for 0 and 2, so the lowest bit is what asks
  // for them; a value without it succeeds with an empty list. RELG gives the same three VOBs
  // whether it is named in \admin or through the copy in \top\x.
  const struct {
    const char* selector;
    int categories;
    std::vector<std::string> tags;
    std::string public_flag;
  } cases[] = {
      {"lbtype:REL1@\\top\\x", 1, {"/top/x"}, "1"},
      {"lbtype:LOC@\\other", 1, {"/other"}, "0"},
      {"lbtype:RELG@\\admin", 1, {"/admin", "/top/x", "/top/y"}, "1"},
      {"lbtype:RELG@\\top\\x", 3, {"/admin", "/top/x", "/top/y"}, "1"},
      {"lbtype:RELG@\\admin", 0, {}, ""},
      {"lbtype:RELG@\\admin", 2, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.selector) + " " + std::to_string(c.categories));
    const std::vector<ResponsePart> parts =
        ask(k_lbtype, std::string("Selector=") + c.selector +
                          "\nWhichCategories=" + std::to_string(c.categories) + "\n");
    EXPECT_EQ(status_of(parts), "0") << parts.back().body;
    EXPECT_EQ(values(parts, "SubDirectory", "SubDirectory"), c.tags);
    for (const ResponsePart& p : parts) {
      if (p.header("Content-ID") != "SubDirectory") continue;
      // These entries are VOB roots found without any view, so the version fields are blank or
      // zero while Vob and Root are 1. The list comparison also shows that there is no Replicated
      // header.
      EXPECT_EQ((Headers{p.headers.begin() + 3, p.headers.end()}),
                (Headers{{"SubDirectory", p.header("SubDirectory")},
                         {"Isdir", "1"},
                         {"FrozenVersionOid", "00000000.00000000.0000.00:00:00:00:00:00"},
                         {"FrozenVersion", ""},
                         {"UnfrozenVersionOid", "00000000.00000000.0000.00:00:00:00:00:00"},
                         {"UnfrozenVersion", ""},
                         {"ConfigSpecRule", ""},
                         {"Mtime", "0"},
                         {"Size", "0"},
                         {"Vob", "1"},
                         {"Root", "1"},
                         {"Public", p.header("SubDirectory") == "/other" ? "0" : c.public_flag}}));
    }
  }
  // The first selector names a type that does not exist, the second a type of the wrong kind.
  // Either way the test wants a failing status and no entries, without fixing the code.
  for (const char* selector : {"lbtype:NONE@\\top\\x", "brtype:trunk@\\top\\x"}) {
    SCOPED_TRACE(selector);
    const std::vector<ResponsePart> parts =
        ask(k_lbtype, std::string("Selector=") + selector + "\nWhichCategories=1\n");
    EXPECT_NE(status_of(parts), "0");
    EXPECT_EQ(parts.size(), 1u);
  }
}

// One VOB's types: a global one where it is defined, the filter bits, the kind's exact name, local types
// only, the details.
TEST_F(SiteListings, TypesOfOneVob) {
  const std::string x = "VobUuid=" + replica_uuid("\\top\\x") + "\n";
  const std::string y = "VobUuid=" + replica_uuid("\\top\\y") + "\n";
  // Names come sorted. Filter 2 drops the obsolete OLD, 7 drops the locked FROZEN as well, and 1
  // drops the branch type trunk. With local types only, RELG disappears even from \top\x, which
  // holds a copy of it, and \top\y, which defines no label type, has none left. A kind without
  // types, like REPLICA here, is an empty success.
  const struct {
    std::string args;
    std::vector<std::string> names;
  } cases[] = {
      {types_args(x, "LABEL", 0, false), {"FROZEN", "OLD", "REL1", "RELG", "XONLY"}},
      {types_args(x, "LABEL", 7, false), {"REL1", "RELG", "XONLY"}},
      {types_args(x, "LABEL", 2, false), {"FROZEN", "REL1", "RELG", "XONLY"}},
      {types_args(x, "LABEL", 0, true), {"FROZEN", "OLD", "REL1", "XONLY"}},
      {types_args(y, "LABEL", 0, false), {"RELG"}},
      {types_args(y, "LABEL", 0, true), {}},
      {types_args(y, "BRANCH", 0, false), {"trunk"}},
      {types_args(y, "BRANCH", 1, false), {}},
      {types_args(y, "REPLICA", 0, false), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::vector<ResponsePart> parts = ask(k_types, c.args);
    EXPECT_EQ(status_of(parts), "0") << parts.back().body;
    EXPECT_EQ(values(parts, "TypeFound", "Name"), c.names);
  }
  // RELG from either VOB is the administration VOB's type.
  for (const std::string& first : {x, y}) {
    const std::vector<ResponsePart> parts = ask(k_types, types_args(first, "LABEL", 0, false));
    const ResponsePart* relg = part_with(parts, "TypeFound", "Name", "RELG");
    ASSERT_NE(relg, nullptr);
    // The request names the VOB by its replica uuid, but the Uuid header of a type holds the dense
    // text of the replica's oid. Uuid and Dbid together identify the type, so both must come from
    // \admin.
    EXPECT_EQ(relg->header("Uuid"), replica_oid("\\admin"));
    EXPECT_EQ(relg->header("Dbid"), dbid("lbtype:RELG@\\admin"));
  }
  std::vector<ResponsePart> parts = ask(k_types, types_args(x, "LABEL", 0, false));
  const ResponsePart* rel1 = part_with(parts, "TypeFound", "Name", "REL1");
  ASSERT_NE(rel1, nullptr);
  // The exact list also proves that without FetchDetails no Description or CreatedOn is sent.
  EXPECT_EQ(
      (Headers{rel1->headers.begin() + 3, rel1->headers.end()}),
      (Headers{{"Name", "REL1"}, {"Uuid", replica_oid("\\top\\x")}, {"Dbid", dbid("lbtype:REL1@\\top\\x")}}));
  parts = ask(k_types, types_args(x, "LABEL", 0, false, true));
  // The assignment to `parts` has replaced the vector that rel1 pointed into, hence the new
  // lookup.
  rel1 = part_with(parts, "TypeFound", "Name", "REL1");
  ASSERT_NE(rel1, nullptr);
  EXPECT_TRUE(has(*rel1, "Description") && has(*rel1, "CreatedOn")) << parts.back().body;
  EXPECT_NE(rel1->header("CreatedOn"), "0");

  // Unlike ViewType, where an unknown spelling lists everything, a kind in the wrong case is
  // refused, and so is a VobUuid that does not parse.
  for (const std::string& args : std::vector<std::string>{
           types_args(x, "label", 0, false), types_args(x, "Label", 0, false),
           "VobUuid=not-a-uuid\nFetchDetails=0\nMType=LABEL\nFetchFilter=0\nFetchLocalonly=0\n"}) {
    SCOPED_TRACE(args);
    parts = ask(k_types, args);
    EXPECT_NE(status_of(parts), "0");
    EXPECT_EQ(parts.size(), 1u);
  }
}

// The VOBs of a view's elements, each once; a named type where it exists; a first line naming no mode and a
// name naming another VOB refused.
TEST_F(SiteListings, TypesOfTheVobsOfElements) {
  // The mode for elements starts with the ViewUuid line and has no FetchDetails line. NumElems is
  // taken from the list, so it agrees with the number of Elem lines that follow, one for each
  // path.
  const auto args = [&](const char* name, std::vector<const char*> elements) {
    std::string out = view_line() + "MType=LABEL\nTypeName=" + name +
                      "\nFetchFilter=0\nFetchLocalonly=0\nNumElems=" + std::to_string(elements.size()) + "\n";
    for (const char* e : elements) out += std::string("Elem=") + e + "\n";
    return out;
  };
  std::vector<ResponsePart> parts = ask(k_types, args("", {"top/x/d/f1", "top/x/d/f2", "top/y/g"}));
  EXPECT_EQ(status_of(parts), "0") << parts.back().body;
  // f1 and f2 lie in the same VOB, so its five types come once, followed by the one of \top\y.
  // RELG appears twice because repeats are dropped by VOB and not by type.
  EXPECT_EQ(values(parts, "TypeFound", "Name"),
            (std::vector<std::string>{"FROZEN", "OLD", "REL1", "RELG", "XONLY", "RELG"}));
  EXPECT_FALSE(has(parts[0], "Description")) << "no details in this mode";

  // \top\y, whose element comes first, has no XONLY; that is passed over without an error, and the
  // type is reported from \top\x alone.
  parts = ask(k_types, args("XONLY", {"top/y/g", "top/x/d/f1"}));
  EXPECT_EQ(status_of(parts), "0") << parts.back().body;
  ASSERT_EQ(values(parts, "TypeFound", "Name"), std::vector<std::string>{"XONLY"});
  EXPECT_EQ(parts[0].header("Uuid"), replica_oid("\\top\\x"));
  EXPECT_EQ(parts[0].header("Dbid"), dbid("lbtype:XONLY@\\top\\x"));

  // The element used in the first two cases lies in \top\x, while \other is another VOB and the
  // only one that defines LOC. A path leaving the view gives 1072 here, not the 1001 of the
  // directory listing. "Vob=1" is neither a VobUuid nor a ViewUuid line, so no mode can be chosen.
  const struct {
    std::string args;
    std::string status;
  } refused[] = {
      {args("REL1@\\other", {"top/x/d/f1"}), "1001"},
      {args("lbtype:LOC", {"top/x/d/f1"}), "1001"},
      {args("", {"top/../../x"}), "1072"},
      {"Vob=1\nFetchDetails=0\nMType=LABEL\n", "1001"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args);
    parts = ask(k_types, r.args);
    EXPECT_EQ(status_of(parts), r.status) << parts.back().body;
    // A refusal carries no TypeFound part: Status is all there is.
    EXPECT_EQ(parts.size(), 1u);
  }
}

}  // namespace

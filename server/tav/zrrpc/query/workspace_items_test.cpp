// Workspace items through the real program, against a copy of the sample installation: folder listings,
// rights and access-control lists, stored and temporary queries, create_temp, copy_query and mkresource of
// queries, folders and reports.
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/sample_server_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "lib/pellutil/xmltag.h"

using zrrpc_test::DynamicNames;
using zrrpc_test::ErrorBody;
using zrrpc_test::LoginRequest;
using zrrpc_test::PutValue;
using zrrpc_test::Requested;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;
using T = Kesh::XmlTag;

namespace {

// Sent as the procedure number of a call, so each must equal the number under which the server
// answers that procedure.
constexpr uint32_t kProcMkresource = 8;
constexpr uint32_t kProcCreateTemp = 9;
constexpr uint32_t kProcCopyQuery = 20;
constexpr int kDynamic = 1000000;

// One entry of a put reply. When failed is false, reason stays 0 and message stays empty, because
// the server sends an error body only with a failure.
struct PutResult {
  bool failed;
  int reason;
  std::string message;
};

// A handle the server made, with the name and id texts (create_temp) or the type (copy_query) beside it.
struct MadeItem {
  std::string handle;
  std::string name;
  std::string id;
  int type = 0;
};

std::string n(uint32_t value) { return std::to_string(value); }

// The number of elements of that local name, whatever their prefix.
int elements(const std::string& xml, const std::string& local) {
  // Counts closing tags and self-closing tags, so an element with content counts once even if its
  // opening tag has attributes. The whole local name must match: asking for "filter" does not
  // count "filtering-expression". A name without a prefix is not counted, nor is a self-closing
  // tag with attributes.
  const std::regex end_tag("</\\w+:" + local + ">|<\\w+:" + local + "/>");
  return static_cast<int>(
      std::distance(std::sregex_iterator(xml.begin(), xml.end(), end_tag), std::sregex_iterator()));
}

int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  // The search moves on by one character, not by the length of the part, so overlapping matches
  // count: "aa" is found twice in "aaa".
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
    ++count;
  }
  return count;
}

// The text goes out as it is, so a document fetched and cut by xml_of can be put back unchanged;
// the read-back comparisons rely on that.
PutValue xml_value(int id, const std::string& xml) { return {id, 100019, XdrWriter().string(xml).bytes()}; }

// The XML text of an "x:" value.
std::string xml_of(const std::string& value) { return value.compare(0, 2, "x:") == 0 ? value.substr(2) : ""; }

// The header that mkresource, create_temp and copy_query read: correlator, session, locale, wtid.
XdrWriter plain_header(const std::string& session) {
  XdrWriter w;
  // raw appends bytes that are already encoded, here the session handle, with no length before
  // them. The order of the calls is the order on the wire.
  w.u32(0).raw(zrrpc_test::handle_of(session)).string("en_US").i32(7);
  return w;
}

// The values, no dynamic names, and the two option flags of a put.
void write_put_tail(XdrWriter& w, const std::vector<PutValue>& values) {
  zrrpc_test::write_values(w, values);
  zrrpc_test::write_dynamic_names(w, {});
  w.boolean(false).boolean(false);
}

// One server process and four login sessions serve the whole suite, while each test opens its own
// connection. Changes held by a session therefore outlast the test that made them: a later test
// that uses sam's session can still meet the access list an earlier one put. Replies are decoded
// strictly, with checks that nothing is left over, so a change in the wire layout shows up as a
// failure here.
class WorkspaceItemsOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new zrrpc_test::SampleServerProcess();
    // A failed assertion returns from the set-up at once, so the session pointers stay null when
    // the server does not start.
    ASSERT_TRUE(server_->started()) << server_->standard_error();
    alice_ = new std::string(server_->login({"SAMPL/DEFCT", "alice", "sample-alice"}));
    bob_ = new std::string(server_->login({"SAMPL/DEFCT", "bob", "sample-bob"}));
    sam_ = new std::string(server_->login({"SAMPL/DEFCT", "sam", "sample-sam"}));
    // This session belongs to another database, SAMPL/TASKS, which the access-list test uses for
    // the case without folder security.
    tasks_admin_ = new std::string(server_->login({"SAMPL/TASKS", "admin", "sample-admin"}));
  }

  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so this also works when the set-up stopped early.
    for (std::string* s : {alice_, bob_, sam_, tasks_admin_}) {
      delete s;
    }
    delete server_;
    server_ = nullptr;
  }

  // Logs in over the connection given, for a test that needs a session of its own. The reply is a
  // zero word for success, the handle's length, which must be 16, and then the handle, returned as
  // the rest of the reply.
  static std::string login(RpcConnection& connection, const LoginRequest& request) {
    RpcReply reply;
    EXPECT_TRUE(connection.call(1, zrrpc_test::kProcLogin, zrrpc_test::login_arguments(request), reply));
    XdrReader in(reply.results);
    EXPECT_EQ(in.u32(), 0u) << request.user;
    EXPECT_EQ(in.u32(), 16u);
    return in.rest();
  }

  // The sessions were made before this connection existed. They still work over it because each
  // call names its session by handle in the arguments.
  void SetUp() override { ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_->port())); }

  RpcReply call(uint32_t procedure, const std::string& arguments) {
    RpcReply reply;
    // The id is raised before each call, so the first call of a test carries 101 and no two calls
    // on the connection share one.
    EXPECT_TRUE(connection_.call(++xid_, procedure, arguments, reply)) << server_->standard_error();
    // This says only that the call reached the procedure. Whether the procedure itself succeeded
    // is told by the first word of the results, which the callers read.
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    return reply;
  }

  // One value per requested id (dynamic ids from 1000000 name `names` in order).
  std::vector<std::string> fetch(const std::string& session, const std::string& target,
                                 const std::vector<int>& ids, const DynamicNames& names = {}) {
    std::vector<Requested> props;
    for (int id : ids) {
      props.push_back({id, {}});
    }
    RpcReply reply =
        call(zrrpc_test::kProcFetchProps, zrrpc_test::fetch_arguments(session, target, props, names));
    XdrReader in(reply.results);
    std::vector<std::string> values;
    // A word other than 0 announces an error body in place of the values. The empty vector
    // returned then is why callers assert the size before they index it.
    if (in.u32() != 0) {
      ErrorBody e = zrrpc_test::read_error_body(in);
      ADD_FAILURE() << "error reply " << e.reason << " " << e.message;
      return values;
    }
    // Each value is preceded by a 1 and the list is closed by a 0. Two ids thus give 0 for
    // success, 1, value, 1, value, 0.
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(in.u32(), 1u) << ids[i];
      values.push_back(zrrpc_test::read_value(in));
    }
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_TRUE(in.at_end() && !in.failed());
    return values;
  }

  std::string fetch_one(const std::string& session, const std::string& target, int id) {
    std::vector<std::string> values = fetch(session, target, {id});
    // After an error reply there is no element to index; the empty string makes the caller's
    // comparison fail instead.
    return values.empty() ? std::string() : values[0];
  }

  // Looks up the database id of an item by its path: "i:42" gives 42. Any other answer gives 0,
  // which the tests treat as not found. The session matters, because paths below Personal Queries
  // are looked up for the user who asks.
  uint32_t dbid(const std::string& session, int type, const std::string& path) {
    const std::string value = fetch_one(session, zrrpc_test::target_by_names(type, {path}), T::TEAMPVT_DBID);
    return value.compare(0, 2, "i:") == 0 ? static_cast<uint32_t>(std::stoul(value.substr(2))) : 0;
  }

  // The put results of a reply that reads past its own leading part already.
  static std::vector<PutResult> read_put_results(XdrReader& in) {
    std::vector<PutResult> results;
    // A 1 comes before each result and a 0 ends the list. The check of failed() ends the loop when
    // the reply breaks off early.
    while (in.u32() == 1 && !in.failed()) {
      PutResult r{in.u32() != 0, 0, std::string()};
      if (r.failed) {
        ErrorBody e = zrrpc_test::read_error_body(in);
        r.reason = e.reason;
        r.message = e.message;
      }
      results.push_back(r);
    }
    EXPECT_EQ(in.u32(), 0u) << "state flag";
    EXPECT_EQ(in.u32(), 0u) << "state count";
    return results;
  }

  // Refusals of single values are handed back for the test to judge. Only a reply that fails as a
  // whole counts as a test failure here, and then the result is empty.
  std::vector<PutResult> put(const std::string& session, const std::string& target,
                             const std::vector<PutValue>& values) {
    RpcReply reply = call(zrrpc_test::kProcPutProps, zrrpc_test::put_arguments(session, target, values));
    XdrReader in(reply.results);
    if (in.u32() != 0) {
      ErrorBody e = zrrpc_test::read_error_body(in);
      ADD_FAILURE() << "error reply " << e.reason << " " << e.message;
      return {};
    }
    std::vector<PutResult> results = read_put_results(in);
    EXPECT_TRUE(in.at_end() && !in.failed());
    return results;
  }

  // The error of a call that fails as a whole; reason -1 when it did not fail.
  ErrorBody error_of(uint32_t procedure, const std::string& arguments) {
    RpcReply reply = call(procedure, arguments);
    XdrReader in(reply.results);
    // Does not fail the test by itself: the reason -1 differs from the reasons the tests expect,
    // so their comparison reports the missing error.
    if (in.u32() != 1) {
      ErrorBody none;
      none.reason = -1;
      return none;
    }
    return zrrpc_test::read_error_body(in);
  }

  static std::string create_temp_arguments(const std::string& session, const std::string& target) {
    XdrWriter w = plain_header(session);
    w.raw(target).boolean(false).boolean(false);
    return w.bytes();
  }

  // Makes a temporary item from the target and returns the handle under which later calls reach
  // it. The reply's strings come in the order handle, name, id, and must be read in that order.
  MadeItem create_temp(const std::string& session, const std::string& target) {
    RpcReply reply = call(kProcCreateTemp, create_temp_arguments(session, target));
    XdrReader in(reply.results);
    MadeItem made;
    if (in.u32() != 0) {
      ErrorBody e = zrrpc_test::read_error_body(in);
      ADD_FAILURE() << "error reply " << e.reason << " " << e.message;
      return made;
    }
    made.handle = in.string();
    made.name = in.string();
    made.id = in.string();
    EXPECT_TRUE(in.at_end() && !in.failed());
    return made;
  }

  static std::string mkresource_arguments(const std::string& session, const std::string& target, int type,
                                          const std::string& parent, const std::string& name,
                                          const std::vector<PutValue>& values) {
    XdrWriter w = plain_header(session);
    // The flag tells the reader whether a parent target follows. An empty string stands for no
    // parent, and then nothing is written between the flag and the name.
    w.raw(target).i32(type).boolean(!parent.empty());
    if (!parent.empty()) {
      w.raw(parent);
    }
    w.string(name);
    write_put_tail(w, values);
    return w.bytes();
  }

  // The new item's handle and the put results of its initial values.
  MadeItem mkresource(const std::string& session, const std::string& target, int type,
                      const std::string& parent, const std::string& name, const std::vector<PutValue>& values,
                      std::vector<PutResult>* results) {
    RpcReply reply = call(kProcMkresource, mkresource_arguments(session, target, type, parent, name, values));
    XdrReader in(reply.results);
    MadeItem made;
    // On an error reply the results vector keeps what an earlier call left in it; it is replaced
    // only after the handle has been read.
    if (in.u32() != 0) {
      ErrorBody e = zrrpc_test::read_error_body(in);
      ADD_FAILURE() << "error reply " << e.reason << " " << e.message;
      return made;
    }
    made.handle = in.string();
    *results = read_put_results(in);
    EXPECT_EQ(in.u32(), 0u) << "no record names";
    EXPECT_TRUE(in.at_end() && !in.failed());
    return made;
  }

  static std::string copy_query_arguments(const std::string& session, const std::string& source,
                                          const std::string& name, const std::vector<uint32_t>& leave_out,
                                          const std::vector<std::string>& items,
                                          const std::vector<PutValue>& values) {
    XdrWriter w = plain_header(session);
    // Both lists are sent with their count first: one id to leave out and one item give 1, the id,
    // 1, the item's target. An empty list is a single 0.
    w.raw(source).string(name).i32(static_cast<int32_t>(leave_out.size()));
    for (uint32_t id : leave_out) {
      w.u32(id);
    }
    w.i32(static_cast<int32_t>(items.size()));
    for (const std::string& item : items) {
      w.raw(item);
    }
    write_put_tail(w, values);
    return w.bytes();
  }

  static zrrpc_test::SampleServerProcess* server_;
  static std::string* alice_;
  static std::string* bob_;
  static std::string* sam_;
  static std::string* tasks_admin_;
  RpcConnection connection_;
  uint32_t xid_ = 100;
};

zrrpc_test::SampleServerProcess* WorkspaceItemsOverTheWire::server_ = nullptr;
std::string* WorkspaceItemsOverTheWire::alice_ = nullptr;
std::string* WorkspaceItemsOverTheWire::bob_ = nullptr;
std::string* WorkspaceItemsOverTheWire::sam_ = nullptr;
std::string* WorkspaceItemsOverTheWire::tasks_admin_ = nullptr;

// The first argument is the kind of target. The tests use 31 for record types, 35 for fields, 36
// for queries and charts, 37 for folders, 38 for reports, 39 for report formats and 44 for
// attachments.
const std::string kPublic = zrrpc_test::target_by_names(37, {"Public Queries"});
const std::string kBobsQuery = zrrpc_test::target_by_names(36, {"Personal Queries/Drafts/Bob's Query"});

// Answers whether xmllint reads every document without complaint.
bool well_formed(const std::string& folder, const std::vector<std::string>& documents) {
  // One xmllint run checks the whole set, so a single bad document makes the answer false without
  // telling which one it was.
  std::string command = "xmllint --noout --nonet";
  for (size_t i = 0; i < documents.size(); ++i) {
    const std::string file = folder + "/lint-" + std::to_string(i) + ".xml";
    // The stream is a temporary that ends with this statement, so the file is written out and
    // closed before xmllint opens it.
    std::ofstream(file) << documents[i];
    command += " " + file;
  }
  // An exit status other than 0 gives false, which includes the case that the command cannot be
  // run.
  return std::system(command.c_str()) == 0;
}

// Reads the same folder as alice, who may write it, and as bob, who may only read it. The children
// must be equal for both, while the writable flag, the right to change access and the user's own
// privilege differ. The XML answers are collected along the way and checked together at the end.
TEST_F(WorkspaceItemsOverTheWire, FolderListsItsChildrenAndAnswersRightsByUser) {
  const uint32_t all = dbid(*alice_, 36, "Public Queries/All Defects");
  const uint32_t chart = dbid(*alice_, 36, "Public Queries/Defects by Priority");
  const uint32_t reports = dbid(*alice_, 37, "Public Queries/Reports");
  const uint32_t issues = dbid(*alice_, 36, "Public Queries/All Issues");
  // A missing item has id 0 and makes the product 0, so the test stops before it builds expected
  // texts from it.
  ASSERT_NE(all * chart * reports * issues, 0u);
  // Answers number some types differently from targets: a query asked for as 36 comes back as r35,
  // a folder asked for as 37 as r36. The children stand in the folder's own order, with Reports
  // between two queries, not sorted by name or type.
  const std::string list =
      "[7|r35:" + n(all) + "|r35:" + n(chart) + "|r36:" + n(reports) + "|r35:" + n(issues) + "]";
  // The same references in the same order, each bound to the child's own name without the path.
  const std::string map = "[100020|bind'All Defects'r35:" + n(all) +
                          "|bind'Defects by Priority'r35:" + n(chart) + "|bind'Reports'r36:" + n(reports) +
                          "|bind'All Issues'r35:" + n(issues) + "]";
  struct Case {
    const std::string* session;
    std::string writable;
    std::string can_change;
    std::string own_privilege;
  };
  // The privilege texts are searched for in the last value fetched, the reader's own rights.
  const Case cases[] = {{alice_, "b:1", "b:1", "permission-read-write"},
                        {bob_, "b:0", "b:0", "permission-read-only"}};
  std::vector<std::string> documents;
  // Every reader opens the public folder by path; bob names it by its id as well.
  const std::string public_by_id = zrrpc_test::target_by_ids(37, {dbid(*alice_, 37, "Public Queries")});
  const std::string* targets[] = {&kPublic, &public_by_id};
  // Steps through the targets along with the cases: alice takes the path, bob the id. A further
  // case needs a further target.
  int row = 0;
  for (const Case& c : cases) {
    const std::vector<std::string> v = fetch(
        *c.session, *targets[row++],
        {T::CTG_CHILD_LIST, T::CTG_CHILD_MAP, T::CTG_IS_READABLE, T::CTG_IS_WRITABLE,
         T::TEAM_CAN_CHANGE_ACCESS_RIGHTS, T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES,
         T::TEAM_EFFECTIVE_ACCESS_CONTROL_ENTRIES, T::TEAM_POSSIBLE_ACCESS_RIGHTS, T::TEAM_ACCESS_RIGHTS});
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[0], list);
    EXPECT_EQ(v[1], map);
    EXPECT_EQ(v[2], "b:1");
    EXPECT_EQ(v[3], c.writable);
    EXPECT_EQ(v[4], c.can_change);
    // Values 5 to 8 are the XML documents, in the order requested: applied, effective and possible
    // rights, then the reader's own. The ones before them are plain values.
    for (int i = 5; i < 9; ++i) {
      const std::string xml = xml_of(v[i]);
      ASSERT_FALSE(xml.empty()) << v[i];
      documents.push_back(xml);
      // Every entry names its group by a group selector of the set and the folder asked about.
      EXPECT_EQ(elements(xml, "acl-principal-kind-group"), count_of(xml, ">zr.group:")) << xml;
      EXPECT_GE(count_of(xml, ">zr.group:"), 1) << xml;
      // The folder is named twice for each group entry, so a document with two groups must hold
      // four folder selectors.
      EXPECT_EQ(count_of(xml, "resource>zr.repo.zr-queryfolder:"), 2 * count_of(xml, ">zr.group:")) << xml;
    }
    // The applied list is the one whose content is known: two groups, with read-only and
    // read-write both granted.
    EXPECT_EQ(elements(xml_of(v[5]), "acl-principal-kind-group"), 2);
    EXPECT_NE(xml_of(v[5]).find("Engineers"), std::string::npos);
    EXPECT_NE(xml_of(v[5]).find("permission-read-only"), std::string::npos);
    EXPECT_NE(xml_of(v[5]).find("permission-read-write"), std::string::npos);
    EXPECT_NE(xml_of(v[8]).find(c.own_privilege), std::string::npos) << v[8];
  }

  // The three dynamic ids pick the three names in order. The second name is unknown and fails
  // alone; the values on either side of it are still answered.
  const std::vector<std::string> principal =
      fetch(*bob_, public_by_id, {kDynamic, kDynamic + 1, kDynamic + 2},
            {{"GROUP_ACCESS:", "nested-EFFECTIVE-Engineers"},
             {"USER_ACCESS:", "APPLIED-nobody"},
             {"GROUP_ACCESS:", "nested-EFFECTIVE-Retired"}});
  ASSERT_EQ(principal.size(), 3u);
  // The public folder and Reports below it both grant Engineers read-only.
  EXPECT_EQ(elements(xml_of(principal[0]), "permission-read-only"), 2) << principal[0];
  // Added to the collected documents so that the well-formedness check covers an answer of a
  // dynamic property too.
  documents.push_back(xml_of(principal[0]));
  EXPECT_EQ(principal[1], "err:53:TXLSV0836E Unknown group or user name: 'nobody'");
  EXPECT_EQ(principal[2].compare(0, 2, "x:"), 0) << "a walk answers a document even when nothing is granted";
  EXPECT_EQ(elements(principal[2], "acl-entry"), 0);
  EXPECT_TRUE(well_formed(server_->home(), documents));
}

// Puts back a list that the server itself wrote with one privilege changed, so a refusal cannot
// come from the document's form. bob is refused and sam succeeds, and sam's session then reads the
// new list while bob's still answers from the stored one.
TEST_F(WorkspaceItemsOverTheWire, AclPutNeedsTheRightAndChangesLaterFetchesOfTheSession) {
  const std::string reports = zrrpc_test::target_by_ids(37, {dbid(*alice_, 37, "Public Queries/Reports")});
  const std::string applied = xml_of(fetch_one(*sam_, reports, T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES));
  ASSERT_NE(applied.find("permission-read-only"), std::string::npos) << applied;
  // Replaces each occurrence, so no read-only entry is left in the document that is put.
  const std::string granted =
      std::regex_replace(applied, std::regex("permission-read-only"), "permission-read-write");

  const std::vector<PutResult> by_bob =
      put(*bob_, reports, {xml_value(T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES, granted)});
  ASSERT_EQ(by_bob.size(), 1u);
  EXPECT_TRUE(by_bob[0].failed);
  EXPECT_EQ(by_bob[0].reason, 40);
  // Compares 28 characters: the code, "Internal Error: " and the first letter of the text after
  // it. The rest of the message is left open.
  EXPECT_EQ(by_bob[0].message.compare(0, 28, "TXLSV0769E Internal Error: T"), 0) << by_bob[0].message;

  const std::vector<PutResult> by_sam =
      put(*sam_, reports, {xml_value(T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES, granted)});
  ASSERT_EQ(by_sam.size(), 1u);
  EXPECT_FALSE(by_sam[0].failed) << by_sam[0].message;
  EXPECT_NE(
      xml_of(fetch_one(*sam_, reports, T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES)).find("permission-read-write"),
      std::string::npos);
  // Another login session still sees the stored list.
  EXPECT_EQ(fetch_one(*bob_, reports, T::CTG_IS_WRITABLE), "b:0");

  // Entries that name no known group, or an unknown privilege, fail the whole put.
  struct Bad {
    std::string xml;
    std::string message;
  };
  // Each document differs from a valid one in a single word, so the message can be traced to that
  // word. They start from the text fetched before sam's change, which still contains the read-only
  // privilege to replace.
  const Bad bad[] = {
      {std::regex_replace(applied, std::regex("Engineers"), "Strangers"),
       "TXLSV0769E Internal Error: Incorrect XML for ACL List"},
      {std::regex_replace(applied, std::regex("permission-read-only"), "permission-sideways"),
       "TXLSV0769E Internal Error: Unknown permission kind"},
  };
  for (const Bad& b : bad) {
    const std::vector<PutResult> r =
        put(*sam_, reports, {xml_value(T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES, b.xml)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].failed);
    EXPECT_EQ(r[0].message, b.message);
  }

  // Without folder security the put is accepted and nothing answers a list.
  const std::string tasks_public = zrrpc_test::target_by_names(37, {"Public Queries"});
  // The list comes from the other database, yet the put reports success. The fetch that follows
  // shows that success here does not mean a list was kept.
  const std::vector<PutResult> tasks =
      put(*tasks_admin_, tasks_public, {xml_value(T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES, granted)});
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_FALSE(tasks[0].failed) << tasks[0].message;
  EXPECT_EQ(
      fetch(*tasks_admin_, tasks_public,
            {T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES, T::TEAM_CAN_CHANGE_ACCESS_RIGHTS, T::CTG_IS_WRITABLE}),
      (std::vector<std::string>{"empty:973", "empty:949", "b:1"}));
}

// Reads the parts of a stored query one by one and then tries to change it by name. The refusals
// come as one result per value, not as an error of the whole call.
TEST_F(WorkspaceItemsOverTheWire, StoredQueryAnswersItsDefinitionAndRefusesEveryPut) {
  const std::vector<std::string> v =
      fetch(*bob_, kBobsQuery,
            {T::CTG_FILTERING, T::CTG_DISPLAY_FIELDS, T::CTG_DYNAMIC_FILTERS, T::CTG_QUERY_TYPE,
             T::CTG_IS_STARTUP, T::CTG_CHARTDEF, T::CTG_IS_SQL_GENERATED, T::CTG_PARENT_QUERYFOLDER});
  ASSERT_EQ(v.size(), 8u);
  // One filtering expression joins two comparisons; the two dynamic filters checked below belong
  // to the same query.
  EXPECT_EQ(elements(xml_of(v[0]), "comparison-expression"), 2) << v[0];
  EXPECT_EQ(elements(xml_of(v[0]), "filtering-expression"), 1) << v[0];
  EXPECT_EQ(elements(xml_of(v[1]), "column"), 3) << v[1];
  EXPECT_NE(xml_of(v[1]).find("sort-index>1<"), std::string::npos) << v[1];
  EXPECT_EQ(elements(xml_of(v[2]), "filter"), 2) << v[2];
  EXPECT_NE(xml_of(v[2]).find("Priority?"), std::string::npos) << v[2];
  EXPECT_EQ(v[3], "e:" + n(T::CTG_QUERY));
  EXPECT_EQ(v[4], "b:0");
  EXPECT_EQ(v[5], "empty:970");
  EXPECT_EQ(v[6], "b:1");
  EXPECT_EQ(v[7], "r36:" + n(dbid(*bob_, 37, "Personal Queries/Drafts")));
  // bob's query answered false for the start-up flag; this one answers true, so both values of the
  // property are seen.
  EXPECT_EQ(
      fetch_one(*alice_, zrrpc_test::target_by_names(36, {"Personal Queries/My Defects"}), T::CTG_IS_STARTUP),
      "b:1");

  const std::vector<PutResult> r =
      put(*bob_, kBobsQuery,
          {zrrpc_test::string_value(T::CTG_SQL, "select 1"), zrrpc_test::bool_value(T::ZR_IS_ACTIVE, true),
           zrrpc_test::remove_value(T::CTG_SQL), zrrpc_test::remove_value(T::CTG_FILTERING)});
  ASSERT_EQ(r.size(), 4u);
  // The reasons follow the order of the values. Setting the SQL text gives 40 but removing it
  // gives 31, while removing the filter gives 40 again.
  const int reasons[] = {40, 40, 31, 40};
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_TRUE(r[i].failed) << i;
    EXPECT_EQ(r[i].reason, reasons[i]) << i;
  }
}

// Changes a temporary item made from a stored query and checks three things: what was put reads
// back as the same text, a refused value does not undo the others in the same put, and the stored
// query keeps its definition.
TEST_F(WorkspaceItemsOverTheWire, TemporaryQueryTakesFiltersAndColumnsThatReadBackEqual) {
  const MadeItem temp = create_temp(*bob_, kBobsQuery);
  ASSERT_EQ(temp.handle.size(), 16u);
  EXPECT_EQ(temp.name, "Personal Queries/Drafts/Bob's Query");
  // The temporary item reports the stored query's path and database id as text; only the handle
  // tells the two apart.
  EXPECT_EQ(temp.id, n(dbid(*bob_, 36, "Personal Queries/Drafts/Bob's Query")));
  // From here on the temporary item is addressed by handle. A put that named the path would go to
  // the stored query, which refuses it.
  const std::string held = zrrpc_test::target_by_handle(36, temp.handle);

  // The filter of another query (a variable value) and the columns of a third, put and read back.
  const std::string filter = xml_of(
      fetch_one(*alice_, zrrpc_test::target_by_names(36, {"Personal Queries/My Defects"}), T::CTG_FILTERING));
  const std::string columns = xml_of(fetch_one(
      *alice_, zrrpc_test::target_by_names(36, {"Public Queries/All Defects"}), T::CTG_DISPLAY_FIELDS));
  // Checks the borrowed texts first: without the user variable in the filter, the round trip would
  // not cover a variable value.
  ASSERT_NE(filter.find("user"), std::string::npos) << filter;
  ASSERT_EQ(elements(columns, "column"), 3) << columns;
  // Four values in one put, each with its own outcome. The last is refused with 37 for want of a
  // right, and the first three take effect all the same.
  const std::vector<PutResult> r = put(
      *bob_, held,
      {xml_value(T::CTG_FILTERING, filter), xml_value(T::CTG_DISPLAY_FIELDS, columns),
       zrrpc_test::bool_value(T::CTG_IS_STARTUP, true), zrrpc_test::string_value(T::CTG_SQL, "select 1")});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_FALSE(r[0].failed) << r[0].message;
  EXPECT_FALSE(r[1].failed) << r[1].message;
  EXPECT_FALSE(r[2].failed) << r[2].message;
  EXPECT_TRUE(r[3].failed) << "bob has no raw-SQL-writer right";
  EXPECT_EQ(r[3].reason, 37);
  // The texts must match exactly, not just in their element counts. The dynamic filters are empty
  // now because the filter they came from has been replaced.
  EXPECT_EQ(fetch(*bob_, held,
                  {T::CTG_FILTERING, T::CTG_DISPLAY_FIELDS, T::CTG_DYNAMIC_FILTERS, T::CTG_IS_STARTUP}),
            (std::vector<std::string>{"x:" + filter, "x:" + columns, "empty:973", "b:1"}));
  // The stored query is unchanged.
  EXPECT_EQ(elements(fetch_one(*bob_, kBobsQuery, T::CTG_DISPLAY_FIELDS), "column"), 3);
  // The prompt belongs to the stored filter, so finding it shows that the put did not reach the
  // stored query.
  EXPECT_NE(fetch_one(*bob_, kBobsQuery, T::CTG_FILTERING).find("Priority?"), std::string::npos);

  // A removal takes the filter away; an empty list of columns leaves none.
  EXPECT_FALSE(
      put(*bob_, held,
          {zrrpc_test::remove_value(T::CTG_FILTERING), zrrpc_test::empty_value(T::CTG_DISPLAY_FIELDS)})
          .at(0)
          .failed);
  // Both ways of clearing end in the same answer: the removed filter and the emptied column list
  // each read back as empty.
  EXPECT_EQ(fetch(*bob_, held, {T::CTG_FILTERING, T::CTG_DISPLAY_FIELDS}),
            (std::vector<std::string>{"empty:973", "empty:973"}));
}

// Goes through the types a temporary item can be asked for: a report with and without the right to
// write its folder, an attachment, and two types that are refused.
TEST_F(WorkspaceItemsOverTheWire, CreateTempOfReportsAttachmentsAndOtherTypes) {
  // Reports grants Engineers read-only and nothing else: bob and alice may only read it, the security
  // administrator may write.
  const std::string report =
      zrrpc_test::target_by_ids(38, {dbid(*alice_, 38, "Public Queries/Reports/Open Defects Report")});
  // alice may write Public Queries, but that does not carry over to Reports below it, which has
  // its own list. She is refused just like bob.
  for (const std::string* reader : {bob_, alice_}) {
    const ErrorBody read_only = error_of(kProcCreateTemp, create_temp_arguments(*reader, report));
    EXPECT_EQ(read_only.reason, 31);
    EXPECT_EQ(read_only.message, "TXLSV0838E Insufficient privilege: cannot modify query item");
  }

  const MadeItem copy = create_temp(*sam_, report);
  EXPECT_EQ(copy.name, "Public Queries/Reports/Open Defects Report");
  // The copy keeps the query and format of the stored report and is valid with both set. Its
  // database id is empty although the stored report has one, because the copy itself is not
  // stored.
  const std::vector<std::string> v = fetch(*sam_, zrrpc_test::target_by_handle(38, copy.handle),
                                           {T::ZR_QUERY, T::ZR_REPORT_FORMAT, T::ZR_IS_VALID,
                                            T::CTG_QUERY_TYPE, T::TEAMPVT_DBID, T::CTG_PRIMARY_RECORD_TYPE});
  EXPECT_EQ(v, (std::vector<std::string>{
                   "r35:" + n(dbid(*alice_, 36, "Public Queries/All Defects")),
                   "r38:" + n(dbid(*alice_, 39, "Public Queries/Reports/Defect Summary")), "b:1",
                   "e:" + n(T::CTG_REPORT), "empty:956", "r31:" + n(dbid(*alice_, 31, "Defect"))}));

  const MadeItem attachment = create_temp(
      *alice_, zrrpc_test::target_by_names(44, {"Defect", "DEFCT00000001", "Attachments", "crash.log"}));
  EXPECT_EQ(attachment.handle.size(), 16u);
  EXPECT_EQ(attachment.name, "Defect/DEFCT00000001/Attachments/crash.log");
  // The id of an attachment is four numbers joined by slashes, as its name is four parts joined by
  // slashes.
  EXPECT_TRUE(std::regex_match(attachment.id, std::regex("[0-9]+/[0-9]+/[0-9]+/[0-9]+"))) << attachment.id;

  // These fail with the same reason 31 as the refused readers above. The empty message is what
  // sets an unsuitable type apart from a missing right.
  for (const std::string& other :
       {zrrpc_test::target_by_names(31, {"Defect"}),
        zrrpc_test::target_by_names(39, {"Public Queries/Reports/Defect Summary"})}) {
    const ErrorBody e = error_of(kProcCreateTemp, create_temp_arguments(*alice_, other));
    EXPECT_EQ(e.reason, 31);
    EXPECT_EQ(e.message, "");
  }
}

// A stored report changes only through an item made from it (create_temp checks the folder's right) and its
// delivery: a put by name is refused with reason 40, from a reader of the folder as from its writer, and the
// report stays as it was.
TEST_F(WorkspaceItemsOverTheWire, AStoredReportRefusesEveryPutByName) {
  const std::string report = zrrpc_test::target_by_names(38, {"Public Queries/Reports/Open Defects Report"});
  const std::vector<int> ids = {T::ZR_QUERY, T::ZR_REPORT_FORMAT};
  // Taken once, before the loop, and compared after each user's attempt, so a change that slipped
  // through would show in the round that caused it.
  const std::vector<std::string> before = fetch(*alice_, report, ids);
  ASSERT_EQ(before, (std::vector<std::string>{
                        "r35:" + n(dbid(*alice_, 36, "Public Queries/All Defects")),
                        "r38:" + n(dbid(*alice_, 39, "Public Queries/Reports/Defect Summary"))}));
  // The text in who only labels the failures of a round; the session and the query decide what is
  // tried.
  struct Case {
    const char* who;
    const std::string* session;
    const char* query;
  };
  // sam's query is the one the report already runs, so even a put that would change nothing is
  // refused, and so is a user with the right to write.
  const Case cases[] = {{"bob", bob_, "Personal Queries/Drafts/Bob's Query"},
                        {"alice", alice_, "Personal Queries/My Defects"},
                        {"sam, who may write the folder", sam_, "Public Queries/All Defects"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    // Tries a new query, an empty format and an empty query in one put; each must be refused
    // separately.
    const std::vector<PutResult> r = put(*c.session, report,
                                         {{T::ZR_QUERY, 36, zrrpc_test::target_by_names(36, {c.query})},
                                          zrrpc_test::empty_value(T::ZR_REPORT_FORMAT),
                                          zrrpc_test::empty_value(T::ZR_QUERY)});
    ASSERT_EQ(r.size(), 3u);
    for (size_t i = 0; i < r.size(); ++i) {
      EXPECT_TRUE(r[i].failed) << i;
      EXPECT_EQ(r[i].reason, 40) << i;
    }
    EXPECT_EQ(fetch(*c.session, report, ids), before);
  }
}

// Copies a folder of sam's with one subfolder left out and one edited query passed along, then
// reads the reply by hand, since its two lists are laid out differently. The first list holds the
// copied tree, the second the copies of the items passed, and the put results of the new folder
// follow.
TEST_F(WorkspaceItemsOverTheWire, CopyQueryCopiesAFolderTreeLeavingOutWhatTheRequestNames) {
  const uint32_t archive = dbid(*sam_, 37, "Personal Queries/Projects/Web/Archive");
  ASSERT_NE(archive, 0u);
  // This temporary item was made from a query inside the folder being copied. Web Defects is
  // therefore copied twice, once from the stored tree and once from this item.
  const MadeItem edited =
      create_temp(*sam_, zrrpc_test::target_by_names(36, {"Personal Queries/Projects/Web/Web Defects"}));
  RpcReply reply =
      call(kProcCopyQuery,
           copy_query_arguments(*sam_, zrrpc_test::target_by_names(37, {"Personal Queries/Projects"}),
                                "Personal Queries/Copied", {archive},
                                {zrrpc_test::target_by_handle(36, edited.handle)},
                                {zrrpc_test::empty_value(T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES),
                                 zrrpc_test::empty_value(T::CTG_SQL)}));
  XdrReader in(reply.results);
  ASSERT_EQ(in.u32(), 0u);
  // The count comes first and sizes the vector. Each entry of this list is handle, name, type.
  std::vector<MadeItem> first(in.u32());
  for (MadeItem& item : first) {
    item.handle = in.string();
    item.name = in.string();
    item.type = in.i32();
  }
  // The second list puts the name before the handle, the reverse of the first. Reading both in one
  // order would swap the two texts without any decoding error.
  std::vector<MadeItem> second(in.u32());
  for (MadeItem& item : second) {
    item.name = in.string();
    item.handle = in.string();
    item.type = in.i32();
  }
  const std::vector<PutResult> results = read_put_results(in);
  EXPECT_TRUE(in.at_end() && !in.failed());

  // Name and type are joined into one text, so a single comparison checks the set, the order and
  // the types of the copies.
  std::vector<std::string> names;
  for (const MadeItem& item : first) {
    names.push_back(item.name + ":" + n(item.type));
    EXPECT_EQ(item.handle.size(), 16u);
  }
  // Depth first in folder order; the archive is left out and the report format below Tools is not copied.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Personal Queries/Copied:37", "Personal Queries/Copied/Project Defects:36",
                       "Personal Queries/Copied/Web:37", "Personal Queries/Copied/Web/Web Defects:36",
                       "Personal Queries/Copied/Tools:37"}));
  ASSERT_EQ(second.size(), 1u);
  // The new path comes from the prefix swap: "Personal Queries/Projects/Web/Web Defects" loses
  // "Personal Queries/Projects" and gets "Personal Queries/Copied" in its place.
  EXPECT_EQ(second[0].name + ":" + n(second[0].type), "Personal Queries/Copied/Web/Web Defects:36");
  // The values go to the new folder: its list becomes empty; a property a folder does not set is refused.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].failed) << results[0].message;
  EXPECT_TRUE(results[1].failed);
  EXPECT_EQ(results[1].reason, 64);
  // The first entry is the new root folder, since a folder is listed before its children. Its
  // child list is empty although four more copies have paths below it.
  EXPECT_EQ(fetch(*sam_, zrrpc_test::target_by_handle(37, first[0].handle),
                  {T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES, T::CTG_IS_WRITABLE, T::CTG_CHILD_LIST}),
            (std::vector<std::string>{"empty:973", "b:1", "empty:967"}));
  // The copied query carries the stored definition, not the start-up flag.
  EXPECT_EQ(
      fetch(*sam_, zrrpc_test::target_by_handle(36, first[3].handle), {T::CTG_IS_STARTUP, T::CTG_QUERY_TYPE}),
      (std::vector<std::string>{"b:0", "e:" + n(T::CTG_QUERY)}));
  // Entry 3 is Web Defects in the order checked above. Finding the stored filter's text in it
  // shows that the definition was copied along with the name.
  EXPECT_NE(
      fetch_one(*sam_, zrrpc_test::target_by_handle(36, first[3].handle), T::CTG_FILTERING).find("Website"),
      std::string::npos);

  // The source is an attachment, which is no workspace item, so the call fails as a whole and
  // there are no lists to read.
  const ErrorBody refused = error_of(
      kProcCopyQuery,
      copy_query_arguments(
          *sam_, zrrpc_test::target_by_names(44, {"Defect", "DEFCT00000001", "Attachments", "crash.log"}),
          "Personal Queries/X", {}, {}, {}));
  EXPECT_EQ(refused.reason, 40);
  EXPECT_EQ(refused.message, "TXLSV0769E Internal Error: Invalid resource type");
}

// Makes one item of each of three types below Public Queries, each with initial values, and reads
// them back by handle. Initial values are answered like a put, so an item can be made even though
// one of its values was refused.
TEST_F(WorkspaceItemsOverTheWire, MkresourceMakesQueriesFoldersAndReportsWithTheirInitialValues) {
  const std::string defect = zrrpc_test::target_by_names(31, {"Defect"});
  const std::string columns = xml_of(fetch_one(
      *alice_, zrrpc_test::target_by_names(36, {"Public Queries/All Defects"}), T::CTG_DISPLAY_FIELDS));
  std::vector<PutResult> results;
  const MadeItem query = mkresource(*alice_, defect, 36, kPublic, "Public Queries/New Query",
                                    {xml_value(T::CTG_DISPLAY_FIELDS, columns)}, &results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].failed) << results[0].message;
  // The record type comes from the target the call was made on, not from a value in the list. The
  // database id is empty because the query is not stored yet.
  EXPECT_EQ(fetch(*alice_, zrrpc_test::target_by_handle(36, query.handle),
                  {T::CTG_DISPLAY_FIELDS, T::CTG_PRIMARY_RECORD_TYPE, T::TEAMPVT_DBID, T::CTG_OBJECT_NAME}),
            (std::vector<std::string>{"x:" + columns, "r31:" + n(dbid(*alice_, 31, "Defect")), "empty:956",
                                      "unsupported"}));

  const std::string granted = xml_of(fetch_one(*alice_, kPublic, T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES));
  const MadeItem folder = mkresource(*alice_, defect, 37, kPublic, "Public Queries/New Folder",
                                     {xml_value(T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES, granted)}, &results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].failed) << results[0].message;
  // Reads the access list back from a folder that so far exists only as an item of the session, so
  // the list must be held with the item.
  const std::string pending = xml_of(fetch_one(*alice_, zrrpc_test::target_by_handle(37, folder.handle),
                                               T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES));
  EXPECT_EQ(elements(pending, "acl-principal-kind-group"), 2) << pending;
  EXPECT_NE(pending.find("permission-read-write"), std::string::npos);
  // Asked as a query, the folder item has no query kind and no record type; a refresh of a folder that is
  // only being made does nothing and succeeds.
  EXPECT_EQ(fetch(*alice_, zrrpc_test::target_by_handle(36, folder.handle),
                  {T::CTG_QUERY_TYPE, T::CTG_PRIMARY_RECORD_TYPE}),
            (std::vector<std::string>{"unavailable", "empty:966"}));
  EXPECT_FALSE(put(*alice_, zrrpc_test::target_by_handle(37, folder.handle),
                   {zrrpc_test::bool_value(T::CTG_FOLDER_NEEDS_REFRESH, true)})
                   .at(0)
                   .failed);

  // No parent is passed here; the place of the report is given only by its full path.
  const MadeItem report =
      mkresource(*alice_, defect, 38, std::string(), "Public Queries/New Report",
                 {{T::ZR_QUERY, 36, zrrpc_test::target_by_names(36, {"Public Queries/All Defects"})},
                  {T::ZR_REPORT_FORMAT, 36, zrrpc_test::target_by_names(36, {"Public Queries/All Defects"})}},
                 &results);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].failed) << results[0].message;
  EXPECT_TRUE(results[1].failed) << "a query is no report format";
  EXPECT_EQ(results[1].reason, 4);
  // The accepted query stands, but with its format refused the report is not valid. The copy of a
  // stored report, which has both, answers true to the same property.
  EXPECT_EQ(fetch(*alice_, zrrpc_test::target_by_handle(38, report.handle), {T::ZR_QUERY, T::ZR_IS_VALID}),
            (std::vector<std::string>{"r35:" + n(dbid(*alice_, 36, "Public Queries/All Defects")), "b:0"}));

  // bob may only read the folder he names as parent, so nothing is made and the call fails as a
  // whole, not through a put result.
  const ErrorBody refused =
      error_of(kProcMkresource,
               mkresource_arguments(*bob_, defect, 36,
                                    zrrpc_test::target_by_ids(37, {dbid(*alice_, 37, "Public Queries")}),
                                    "Public Queries/Bob's", {}));
  EXPECT_EQ(refused.reason, 31);
  EXPECT_EQ(refused.message, "TXLSV0837E Insufficient privilege: cannot make query item");
}

// Logs in to the set alone, without naming a database, and expects the three procedures that make
// items to refuse such a session.
TEST_F(WorkspaceItemsOverTheWire, AnAdministrationLoginMakesAndCopiesNothing) {
  // A connection of its own keeps this login apart from the one that the fetch at the end goes
  // through.
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server_->port()));
  const std::string set_admin = login(connection, {"SAMPL", "admin", "sample-admin"});
  ASSERT_EQ(set_admin.size(), 16u);
  const std::string defect = zrrpc_test::target_by_names(31, {"Defect"});
  const std::string all = zrrpc_test::target_by_names(36, {"Public Queries/All Defects"});
  const std::string requests[][2] = {
      {"mkresource", mkresource_arguments(set_admin, defect, 37, std::string(), "Public Queries/F", {})},
      {"create_temp", create_temp_arguments(set_admin, all)},
      {"copy_query", copy_query_arguments(set_admin, all, "Public Queries/C", {}, {}, {})},
  };
  // In the same order as the requests above; the loop pairs the two by index, so they must be
  // changed together.
  const uint32_t procedures[] = {kProcMkresource, kProcCreateTemp, kProcCopyQuery};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(error_of(procedures[i], requests[i][1]).reason, 40) << requests[i][0];
  }
  // The server still answers.
  EXPECT_EQ(fetch_one(*alice_, kPublic, T::CTG_IS_READABLE), "b:1");
}

// Builds a filter by hand with three kinds of date value: a moment, a plain date and the variable
// for today. Each must come back in its own form, so that a plain date does not turn into a moment
// at midnight.
TEST_F(WorkspaceItemsOverTheWire, DateFilterValuesReadBackAsDatesOrMomentsInUtc) {
  const std::string field_id =
      fetch_one(*bob_, zrrpc_test::target_by_names(35, {"Defect", "Submit_Date"}), T::TEAMPVT_OBJECT_ID);
  // The "s:" in front marks a text value and is cut off below before the id goes into the field's
  // selector.
  ASSERT_EQ(field_id.compare(0, 2, "s:"), 0) << field_id;
  const std::string path =
      "<CTG:field-path><CTG:field><CTG:definition>zr.repo.zr-field:" + field_id.substr(2) +
      "@SAMPL/DEFCT</CTG:definition></CTG:field></CTG:field-path>";
  // Three comparisons on the same field, joined by "and": later than the moment, earlier than the
  // date, earlier than today.
  const std::string filter =
      "<CTG:filtering xmlns:CTG=\"http://tav.example.net/TEAM/CTG\"><CTG:filtering-expression><CTG:and/>"
      "<CTG:comparison-expression><CTG:is-greater/>" +
      path +
      "<CTG:date-time-target>2024-03-04T09:15:00Z</CTG:date-time-target></CTG:comparison-expression>"
      "<CTG:comparison-expression><CTG:is-less/>" +
      path +
      "<CTG:date-only>2024-03-05</CTG:date-only></CTG:comparison-expression>"
      "<CTG:comparison-expression><CTG:is-less/>" +
      path + "<CTG:today/></CTG:comparison-expression></CTG:filtering-expression></CTG:filtering>";
  const MadeItem temp = create_temp(*bob_, kBobsQuery);
  const std::string held = zrrpc_test::target_by_handle(36, temp.handle);
  const std::vector<PutResult> r = put(*bob_, held, {xml_value(T::CTG_FILTERING, filter)});
  ASSERT_EQ(r.size(), 1u);
  ASSERT_FALSE(r[0].failed) << r[0].message;
  const std::string answered = xml_of(fetch_one(*bob_, held, T::CTG_FILTERING));
  // The patterns begin at the colon, so the answer may use another namespace prefix than the
  // document that was put. The moment is sent with Z and must come back in UTC with the same hour.
  EXPECT_TRUE(std::regex_search(answered, std::regex(":date-time-target>2024-03-04T09:15:00Z<"))) << answered;
  EXPECT_TRUE(std::regex_search(answered, std::regex(":date-only>2024-03-05<"))) << answered;
  EXPECT_EQ(elements(answered, "today"), 1) << answered;
  EXPECT_EQ(elements(answered, "comparison-expression"), 3) << answered;
}

// Covers what a report accepts as its query and what a report format answers about itself. The
// report starts with no values, so what it holds at the end comes from the put below alone.
TEST_F(WorkspaceItemsOverTheWire, ReportsTakeOnlyQueriesAndFormatsAnswerTheirRecordType) {
  const std::string format = zrrpc_test::target_by_names(39, {"Public Queries/Reports/Defect Summary"});
  EXPECT_EQ(fetch(*alice_, format, {T::CTG_PARENT_RECORD_TYPE, T::CTG_QUERY_TYPE, T::CTG_IS_EDITABLE}),
            (std::vector<std::string>{"r31:" + n(dbid(*alice_, 31, "Defect")), "e:" + n(T::CTG_REPORT_FORMAT),
                                      "unsupported"}));
  EXPECT_EQ(put(*alice_, format, {zrrpc_test::bool_value(T::CTG_QUERY_TYPE, true)}).at(0).reason, 9);

  std::vector<PutResult> results;
  const MadeItem report = mkresource(*alice_, zrrpc_test::target_by_names(31, {"Defect"}), 38, std::string(),
                                     "Public Queries/R", {}, &results);
  const std::string held = zrrpc_test::target_by_handle(38, report.handle);
  const std::string chart = zrrpc_test::target_by_names(36, {"Public Queries/Defects by Priority"});
  const std::string folder = zrrpc_test::target_by_names(37, {"Public Queries/Reports"});
  // Five attempts in one put, judged in order: a chart, a folder passed as a query, an empty
  // value, a removal, and a property that a report does not set. The third is the only one
  // accepted.
  const std::vector<PutResult> r = put(*alice_, held,
                                       {{T::ZR_QUERY, 36, chart},
                                        {T::ZR_QUERY, 36, folder},
                                        zrrpc_test::empty_value(T::ZR_QUERY),
                                        zrrpc_test::remove_value(T::ZR_QUERY),
                                        zrrpc_test::remove_value(T::CTG_SQL)});
  ASSERT_EQ(r.size(), 5u);
  for (int i : {0, 1}) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the id after the prefix is left open.
    EXPECT_EQ(r[i].reason, 4) << i;
    EXPECT_EQ(r[i].message.rfind("TXLSV0848E The resource is not a query: 'zr.query:", 0), 0u)
        << r[i].message;
  }
  EXPECT_FALSE(r[2].failed) << "an empty value sets no query";
  // Emptying the query is allowed but removing it is not, and the reasons tell a removal apart
  // from a property the report does not know.
  EXPECT_EQ(r[3].reason, 51);
  EXPECT_EQ(r[4].reason, 64);
  // The report still has no query: the chart and the folder left no trace, and the accepted empty
  // value set none.
  EXPECT_EQ(fetch(*alice_, held, {T::ZR_QUERY, T::CTG_IS_EDITABLE, T::CTG_PARENT_LIST, T::TEAMPVT_OBJECT_ID}),
            (std::vector<std::string>{"empty:966", "unsupported", "unsupported", "empty:956"}));
}

}  // namespace

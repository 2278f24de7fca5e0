// The user database provider through the real program: fetches of the database's facts, its workspace
// trees, the operation-log range and the product information, and puts of preferences, named values, the
// restricted flag and mail settings, against a copy of the sample installation.
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/sample_server_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lib/pellutil/xmltag.h"

using zrrpc_test::DynamicNames;
using zrrpc_test::ErrorBody;
using zrrpc_test::PutValue;
using zrrpc_test::Requested;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;
using T = Kesh::XmlTag;

namespace {

// The procedure dbid_of calls to turn an item's path into its database id.
constexpr uint32_t kProcResolveType = 6;
// The id under which a test asks for the first, and here the one, entry of its DynamicNames list.
// The property asked for is therefore decided by the name sent along, not by the id.
constexpr int kFirstDynamicId = 1000000;

// A target of type 30 that carries no database name. The same bytes serve sessions on DEFCT and on
// TASKS, so the database that answers is the one the session logged in to.
const std::string kUserDb = zrrpc_test::target_bare(30);

std::string n(long value) { return std::to_string(value); }

// Encodes a list put as a count followed by that many strings: {"relay"} becomes the number 1 and
// then the text. The count has to match the strings written, because it is what tells a reader
// where the list ends.
PutValue string_list_value(int id, const std::vector<std::string>& texts) {
  XdrWriter w;
  w.i32(static_cast<int32_t>(texts.size()));
  for (const std::string& text : texts) {
    w.string(text);
  }
  return {id, 100021, w.bytes()};
}

// The result of one put value: "ok" or "err:<reason>:<message code>".
std::vector<std::string> put_results(const RpcReply& reply) {
  // The first word is the status of the whole call. When it is not 0 an error body follows instead
  // of per-value results, and the single "call failed" entry keeps the reason visible in the
  // failed comparison.
  XdrReader in(reply.results);
  std::vector<std::string> results;
  if (in.u32() != 0) {
    ErrorBody e = zrrpc_test::read_error_body(in);
    results.push_back("call failed: " + n(e.reason) + " " + e.message);
    return results;
  }
  // Each result is announced by a 1, and any other word ends the list. The failed() test stops the
  // loop on a truncated reply, so a short read is not taken for one more result.
  while (in.u32() == 1 && !in.failed()) {
    if (in.u32() == 0) {
      results.push_back("ok");
      continue;
    }
    ErrorBody e = zrrpc_test::read_error_body(in);
    // Ten characters are the length of a message code such as TXLSV0748E, so the comparison does
    // not depend on the wording after it. An error without a message gives an entry that ends in
    // the colon, such as "err:9:".
    results.push_back("err:" + n(e.reason) + ":" + e.message.substr(0, 10));
  }
  return results;
}

// One server process serves the whole suite, while each test gets a new fixture object and with it
// a new connection. What a test puts stays in the database for the tests after it: the last test
// restricts alice and replaces the mail settings, and the first one expects both as the sample has
// them. The tests therefore depend on running in the order in which they are defined, and a new
// test that changes shared facts belongs after those that read them.
class UserDatabaseOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new zrrpc_test::SampleServerProcess();
    // A failed assertion returns from this function with server_ already set, so TearDownTestSuite
    // still deletes the process object.
    ASSERT_TRUE(server_->started()) << server_->standard_error();
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // A fatal failure here keeps the test body from running, so no test goes on to log in over a
  // connection that was not made.
  void SetUp() override { ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_->port())); }

  // Logs in on the test's own connection and returns the session handle. The sample accounts
  // follow one pattern: alice on the default database sends "SAMPL/DEFCT", "alice" and
  // "sample-alice". The length check is an EXPECT because the ASSERT macros cannot be used in a
  // function that returns a value.
  std::string login(const std::string& user, const std::string& userdb = "DEFCT") {
    std::string handle =
        zrrpc_test::login_handle(connection_, ++xid_, {"SAMPL/" + userdb, user, "sample-" + user});
    EXPECT_EQ(handle.size(), 16u) << user;
    return handle;
  }

  // Every request of a test draws its transaction id from xid_, the logins included, so no two
  // requests on a connection share one. A failed call is reported with the server's error output,
  // and the reply is then returned as it stands.
  RpcReply call(uint32_t procedure, const std::string& arguments) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, arguments, reply)) << server_->standard_error();
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    return reply;
  }

  // One value per property, in the order asked.
  std::vector<std::string> fetch(const std::string& session, const std::vector<int>& ids,
                                 const DynamicNames& names = {}) {
    std::vector<Requested> props;
    for (int id : ids) {
      props.push_back({id, {}});
    }
    return zrrpc_test::read_fetch_values(
        call(zrrpc_test::kProcFetchProps, zrrpc_test::fetch_arguments(session, kUserDb, props, names))
            .results,
        ids);
  }

  // Without any answer this returns an empty string instead of indexing an empty vector. Answers
  // carry a prefix such as "s:" or "empty:", so the empty string shows up as a mismatch in the
  // caller.
  std::string fetch_one(const std::string& session, int id, const DynamicNames& names = {}) {
    std::vector<std::string> values = fetch(session, {id}, names);
    return values.empty() ? std::string() : values[0];
  }

  std::vector<std::string> put(const std::string& session, const std::vector<PutValue>& values,
                               const DynamicNames& names = {}) {
    return put_results(
        call(zrrpc_test::kProcPutProps, zrrpc_test::put_arguments(session, kUserDb, values, false, names)));
  }

  // The database id of a workspace item by its path, as the session sees it.
  std::string dbid_of(const std::string& session, int type, const std::string& path) {
    // The order of these fields is the layout of the request: a zero word, the session handle, the
    // locale, a number and then the target made of type and path.
    XdrWriter w;
    w.u32(0)
        .raw(zrrpc_test::handle_of(session))
        .string("en_US")
        .i32(7)
        .raw(zrrpc_test::target_by_names(type, {path}));
    XdrReader in(call(kProcResolveType, w.bytes()).results);
    EXPECT_EQ(in.u32(), 0u) << path;
    // The reply holds a number and a string before the database id. Both must be read, in this
    // order, to bring the reader to the string that is returned.
    in.i32();
    in.string();
    return in.string();
  }

  static zrrpc_test::SampleServerProcess* server_;
  // Sessions opened by login and the calls made with their handles share this one connection, even
  // when a test works as several users at once.
  RpcConnection connection_;
  uint32_t xid_ = 100;
};

zrrpc_test::SampleServerProcess* UserDatabaseOverTheWire::server_ = nullptr;

TEST_F(UserDatabaseOverTheWire, AnswersTheDatabaseAndTheSessionsFacts) {
  const std::string alice = login("alice");
  // The id of the default record type is not fixed by the test. It is fetched first, checked to be
  // a reference of kind 31, and then serves as the expected value in the table and in the list
  // checks below.
  const std::string defect = fetch(alice, {T::CTG_DEFAULT_RECORD_TYPE})[0];
  ASSERT_EQ(defect.rfind("r31:", 0), 0u) << defect;
  // Keeps each id beside its expected answer. The loop below splits the rows into two parallel
  // vectors, so a single fetch covers them all and one comparison also proves that the answers
  // come back in the order asked.
  struct Row {
    int id;
    std::string value;
  } rows[] = {
      {T::CTG_VENDOR, "e:" + n(T::VENDOR_ORACLE)},
      {T::CTG_SERVER, "s:db.example.org"},
      {T::CTG_CONNECT_OPTIONS, "s:SERVICE=SAMPL;POOL=4"},
      {T::CTG_DESCRIPTION, "s:Defect tracking"},
      {T::TEAM_COMMENT, "s:Defect tracking"},
      {T::CTG_CURRENT_USER, "r51'alice'"},
      {T::CTG_DATABASE_FEATURE_LEVEL, "i:7"},
      {T::ZR_MIN_COMPATIBLE_FEATURE_LEVEL, "i:5"},
      {T::ZR_MAX_COMPATIBLE_FEATURE_LEVEL, "i:9"},
      {T::CTG_SCHEMA_REV, "i:3"},
      {T::ZR_EVERYONE_GROUP_NAME, "s:Everybody"},
      {T::ZR_LDAP_PROPERTY, "pn:" + n(T::ZR_EMAIL)},
      {T::ZR_LOCAL_REPLICA, "r27'headquarters'"},
      {T::ZR_ALL_GROUPS, "[50|r50'Engineers'|r50'Managers'|r50'Retired']"},
      {T::CTG_MAIL_NOTIFICATION_SETTINGS, "[100001|s:smtp-host=mail.example.org|s:from=zr@example.org]"},
      {T::ZR_IS_OPLOG_ENABLED, "b:1"},
      {T::ZR_IS_FULLTEXT_SEARCH_ENABLED, "b:1"},
      {T::CTG_IS_FARSYNC_ACTIVATED, "b:1"},
      {T::CTG_IS_DEMVARA_ENABLED, "b:1"},
      {T::ZR_IS_RESTRICTED_USER, "b:0"},
      {T::ZR_OPLOG_RANGE, "range:1,3"},
      {T::CTG_DEFAULT_RECORD_TYPE, defect},
      {T::CTG_PARENT_LIST, "empty:" + n(T::MPT_RESOURCE_LIST)},
  };
  std::vector<int> ids;
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    ids.push_back(row.id);
    expected.push_back(row.value);
  }
  EXPECT_EQ(fetch(alice, ids), expected);

  // Lists of record types, families and dynamic lists by their own ids; Defect is among the record types.
  const std::vector<std::string> lists =
      fetch(alice, {T::CTG_RECORD_TYPE_SET, T::CTG_DYNAMIC_CHOICE_LISTS, T::ZR_INDEXED_RECORD_TYPES});
  // A list is written with its kind first and then its entries, each after a bar. Searching for
  // the bar together with the reference finds an entry of the list, wherever it stands.
  EXPECT_EQ(lists[0].rfind("[31|", 0), 0u) << lists[0];
  EXPECT_NE(lists[0].find("|" + defect), std::string::npos) << lists[0];
  EXPECT_EQ(lists[1].rfind("[42|r42:", 0), 0u) << lists[1];
  EXPECT_NE(lists[2].find("|" + defect), std::string::npos) << lists[2];

  // TASKS: no oplog, no text search, no default record type, no Demvara package.
  const std::string dave = login("dave", "TASKS");
  // Flags that are off are still answered, as "b:0", while a range, list or reference that has no
  // value is answered as "empty:" with the tag of its type. The schema revision of 1 against 3 in
  // DEFCT shows that the facts belong to the session's database.
  EXPECT_EQ(fetch(dave, {T::ZR_OPLOG_RANGE, T::ZR_IS_FULLTEXT_SEARCH_ENABLED, T::ZR_INDEXED_RECORD_TYPES,
                         T::CTG_DEFAULT_RECORD_TYPE, T::CTG_IS_DEMVARA_ENABLED, T::CTG_SCHEMA_REV}),
            (std::vector<std::string>{"empty:" + n(T::MPT_RANGE), "b:0", "empty:" + n(T::MPT_RESOURCE_LIST),
                                      "empty:" + n(T::MPT_RESOURCE), "b:0", "i:1"}));
}

TEST_F(UserDatabaseOverTheWire, AnOplogRangeRefusedIsThatPropertysErrorAlone) {
  const std::string bob = login("bob");
  const std::vector<std::string> values =
      fetch(bob, {T::ZR_OPLOG_RANGE, T::CTG_CURRENT_USER, T::ZR_IS_RESTRICTED_USER});
  // The three entries are indexed below, so a reply of another length has to end the test here.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].rfind("err:80:TXLSV0856E", 0), 0u) << values[0];
  EXPECT_NE(values[0].find("bob"), std::string::npos) << "the object model's text";
  EXPECT_EQ(values[1], "r51'bob'");
  EXPECT_EQ(values[2], "b:1");
}

TEST_F(UserDatabaseOverTheWire, ProductInformationIsAWellFormedDocument) {
  const std::string value = fetch_one(login("alice"), T::TEAM_PRODUCT_INFO);
  ASSERT_EQ(value.rfind("x:", 0), 0u) << value;
  // Drops the two characters of the "x:" prefix, which leaves the document itself. The parts below
  // are looked up in the raw text, which is why the ampersand is expected in its escaped form.
  const std::string xml = value.substr(2);
  for (const char* part : {"2024.03.118", "support@example.com", "Example Software &amp; Services Ltd.",
                           "https://www.example.com", "SAMPL", "8.0.1.4 (2024.03.118)", "GA"}) {
    EXPECT_NE(xml.find(part), std::string::npos) << part << " in " << xml;
  }
  // Children in their order, the version as attributes of an empty element.
  const size_t build = xml.find("build-number");
  const size_t version = xml.find("obj-model-version");
  const size_t stage = xml.find("stage-label");
  EXPECT_TRUE(build < version && version < stage) << xml;
  EXPECT_NE(xml.find("obj-model-version-major=\"8\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("obj-model-version-minor=\"1\""), std::string::npos) << xml;

  const std::string file = server_->home() + "/product-info.xml";
  // The stream is a temporary, destroyed at the end of this statement. The file is therefore
  // flushed and closed before xmllint opens it on the next line.
  std::ofstream(file) << xml;
  // xmllint exits with 0 for a document it can parse, and --noout keeps it from printing the
  // document. The program has to be on the path of the machine that runs the test.
  EXPECT_EQ(std::system(("xmllint --noout " + file).c_str()), 0);
}

TEST_F(UserDatabaseOverTheWire, FoldersAndTheirTreesPersonalFirst) {
  const std::string alice = login("alice");
  // The type numbers asked for here are one higher than the kinds in the answers below: a folder
  // is resolved as 37 and listed as r36, a query is resolved as 36 and listed as r35.
  const std::string personal = dbid_of(alice, 37, "Personal Queries");
  const std::string shared = dbid_of(alice, 37, "Public Queries");
  const std::string reports = dbid_of(alice, 37, "Public Queries/Reports");
  const std::string all = dbid_of(alice, 36, "Public Queries/All Defects");
  const std::string mine = dbid_of(alice, 36, "Personal Queries/My Defects");
  const std::string issues = dbid_of(alice, 36, "Public Queries/All Issues");
  EXPECT_EQ(fetch(alice, {T::CTG_PERSONAL_FOLDER, T::CTG_PUBLIC_FOLDER, T::CTG_QUERY_FOLDER_ITEMS,
                          T::CTG_STARTUP_QUERIES, T::CTG_REPO_QUERYFOLDER_MEMBER_SET}),
            (std::vector<std::string>{
                "r36:" + personal, "r36:" + shared, "[7|r36:" + personal + "|r36:" + shared + "]",
                "[7|r35:" + mine + "]",
                // Queries and folders only: the chart, the report and its format are left out.
                "[7|r36:" + personal + "|r35:" + mine + "|r36:" + shared + "|r35:" + all + "|r36:" + reports +
                    "|r35:" + issues + "]"}));

  // bob reads the public folder: his own tree, then the public one.
  const std::string bob = login("bob");
  // This tree shows the order of the walk. A folder is followed by its contents before its next
  // sibling: Drafts, then the query inside it, then Empty, and after the whole personal tree the
  // public one.
  const std::string bobs = dbid_of(bob, 37, "Personal Queries");
  const std::string drafts = dbid_of(bob, 37, "Personal Queries/Drafts");
  const std::string query = dbid_of(bob, 36, "Personal Queries/Drafts/Bob's Query");
  const std::string empty = dbid_of(bob, 37, "Personal Queries/Empty");
  EXPECT_EQ(fetch_one(bob, T::CTG_REPO_QUERYFOLDER_MEMBER_SET),
            "[7|r36:" + bobs + "|r36:" + drafts + "|r35:" + query + "|r36:" + empty + "|r36:" + shared +
                "|r35:" + all + "|r36:" + reports + "|r35:" + issues + "]");
  // With no startup queries the property is answered as an empty value of the list type, not as a
  // list without entries.
  EXPECT_EQ(fetch_one(bob, T::CTG_STARTUP_QUERIES), "empty:" + n(T::MPT_RESOURCE_LIST));

  // The administrator has no personal folder in DEFCT: it is left out of both lists.
  const std::string admin = login("admin");
  EXPECT_EQ(
      fetch(admin, {T::CTG_PERSONAL_FOLDER, T::CTG_QUERY_FOLDER_ITEMS, T::CTG_REPO_QUERYFOLDER_MEMBER_SET}),
      (std::vector<std::string>{
          "empty:" + n(T::MPT_RESOURCE), "[7|r36:" + shared + "]",
          "[7|r36:" + shared + "|r35:" + all + "|r36:" + reports + "|r35:" + issues + "]"}));

  // nora has no personal folder and may not read the public one: it is not opened, and the property
  // succeeds with nothing in it.
  const std::string nora = login("nora");
  // "[7]" is a list that was opened and closed without an entry, which is a different answer from
  // the "empty:" form expected for bob's startup queries.
  EXPECT_EQ(fetch_one(nora, T::CTG_REPO_QUERYFOLDER_MEMBER_SET), "[7]");
}

TEST_F(UserDatabaseOverTheWire, PreferencesArePutFetchedAndEmptied) {
  const std::string alice = login("alice");
  // The first text selects the namespace and the second the entry in it, here the bucket with the
  // number 12.
  const DynamicNames s12 = {{"PREF:", "S12"}};
  const int pref = kFirstDynamicId;
  EXPECT_EQ(fetch_one(alice, pref, s12), "empty:" + n(T::MPT_STRING));
  // Emptying a bucket that is empty changes nothing and succeeds.
  EXPECT_EQ(put(alice, {zrrpc_test::empty_value(pref)}, s12), std::vector<std::string>{"ok"});
  EXPECT_EQ(put(alice, {zrrpc_test::string_value(pref, "sort=Priority")}, s12),
            std::vector<std::string>{"ok"});
  EXPECT_EQ(fetch_one(alice, pref, s12), "s:sort=Priority");
  // The same text again is no change; another text replaces it.
  EXPECT_EQ(put(alice, {zrrpc_test::string_value(pref, "sort=Priority")}, s12),
            std::vector<std::string>{"ok"});
  EXPECT_EQ(put(alice, {zrrpc_test::string_value(pref, "sort=Owner")}, s12), std::vector<std::string>{"ok"});
  // A put replaces the whole text of the bucket: "sort=Owner" is all that is left of the two puts.
  EXPECT_EQ(fetch_one(alice, pref, s12), "s:sort=Owner");
  // Another user's bucket of the same number is another bucket.
  EXPECT_EQ(fetch_one(login("bob"), pref, s12), "empty:" + n(T::MPT_STRING));
  // Puts alice's bucket back to the state in which the test found it. Her handle is still good
  // although bob has logged in on the same connection in between.
  EXPECT_EQ(put(alice, {zrrpc_test::empty_value(pref)}, s12), std::vector<std::string>{"ok"});
  EXPECT_EQ(fetch_one(alice, pref, s12), "empty:" + n(T::MPT_STRING));
  // The sample's bucket 3; a name that is no number; another dynamic namespace.
  EXPECT_EQ(fetch_one(alice, pref, {{"PREF:", "S3"}}), "s:columns=id,Headline,State");
  // A name that cannot be read is an error of the property, whereas a number that has no text yet,
  // as S12 above, is answered as an empty string value.
  EXPECT_EQ(fetch_one(alice, pref, {{"PREF:", "Sx"}}).rfind("err:", 0), 0u);
  EXPECT_EQ(fetch_one(alice, pref, {{"FLD:", "Headline"}}), "unsupported");
}

TEST_F(UserDatabaseOverTheWire, NamedValuesLiveInTheirLoginSession) {
  // Two logins of the same user give two handles. The value put with the first is absent from the
  // second, so it is tied to the login and not to the account, unlike a preference.
  const std::string first = login("alice");
  const std::string second = login("alice");
  const DynamicNames colour = {{"NAMEDVAL:", "colour"}};
  EXPECT_EQ(put(first, {zrrpc_test::string_value(kFirstDynamicId, "blue")}, colour),
            std::vector<std::string>{"ok"});
  EXPECT_EQ(fetch_one(first, kFirstDynamicId, colour), "s:blue");
  EXPECT_EQ(fetch_one(second, kFirstDynamicId, colour), "empty:" + n(T::MPT_STRING));
  // A value without a name changes nothing.
  EXPECT_EQ(put(first, {zrrpc_test::string_value(kFirstDynamicId, "x")}, {{"NAMEDVAL:", ""}}),
            std::vector<std::string>{"ok"});
  EXPECT_EQ(fetch_one(first, kFirstDynamicId, {{"NAMEDVAL:", ""}}), "empty:" + n(T::MPT_STRING));
}

TEST_F(UserDatabaseOverTheWire, RestrictionAndMailSettingsPuts) {
  const std::string bob = login("bob");
  const std::string alice = login("alice");
  const std::string admin = login("admin");
  // The sessions are pointers to the handles above, so one table can mix users. The rows run in
  // order and some rely on earlier ones: alice's flag of the wrong class comes after her accepted
  // restriction, and the fetch after the loop shows that the refused put left it standing. The two
  // removals differ by support: a property this provider knows gives reason 51, one it does not
  // know gives 64.
  struct Case {
    const char* what;
    const std::string* session;
    PutValue value;
    std::string result;
  } cases[] = {
      {"a restricted user lifting their own restriction", &bob,
       zrrpc_test::bool_value(T::ZR_IS_RESTRICTED_USER, false), "err:4:TXLSV0916E"},
      {"a user restricting themselves", &alice, zrrpc_test::bool_value(T::ZR_IS_RESTRICTED_USER, true), "ok"},
      {"an administrator lifting their own", &admin, zrrpc_test::bool_value(T::ZR_IS_RESTRICTED_USER, false),
       "ok"},
      {"a flag of the wrong class", &alice, zrrpc_test::string_value(T::ZR_IS_RESTRICTED_USER, "no"),
       "err:40:TXLSV0748E"},
      {"mail settings by a user", &alice,
       string_list_value(T::CTG_MAIL_NOTIFICATION_SETTINGS, {"smtp-host=relay.example.org"}),
       "err:4:TXLSV0911E"},
      {"mail settings not of the form name=value", &admin,
       string_list_value(T::CTG_MAIL_NOTIFICATION_SETTINGS, {"relay"}), "err:4:TXLSV0911E"},
      {"mail settings by an administrator", &admin,
       string_list_value(T::CTG_MAIL_NOTIFICATION_SETTINGS, {"smtp-host=relay.example.org", "from=a@b.c"}),
       "ok"},
      {"a read-only property", &admin, zrrpc_test::string_value(T::CTG_VENDOR, "x"), "err:9:"},
      {"removing a property", &admin, zrrpc_test::remove_value(T::CTG_VENDOR), "err:51:"},
      {"removing an unsupported one", &admin, zrrpc_test::remove_value(T::ZR_LOGIN_NAME), "err:64:"},
  };
  for (const Case& c : cases) {
    // Each value travels in a put of its own, so a refusal cannot affect the outcome of another
    // row.
    const std::vector<std::string> results = put(*c.session, {c.value});
    ASSERT_EQ(results.size(), 1u) << c.what;
    EXPECT_EQ(results[0], c.result) << c.what;
  }
  // The refused put left bob restricted.
  EXPECT_EQ(fetch_one(bob, T::ZR_IS_RESTRICTED_USER), "b:1");
  EXPECT_EQ(fetch_one(alice, T::ZR_IS_RESTRICTED_USER), "b:1");
  // bob reads what admin has put, so the settings belong to the database and not to a session. The
  // new list has replaced the sample's as a whole, and neither refused list has left anything in
  // it.
  EXPECT_EQ(fetch_one(bob, T::CTG_MAIL_NOTIFICATION_SETTINGS),
            "[100001|s:smtp-host=relay.example.org|s:from=a@b.c]");
  // The supported lists leave the two unlisted flags out.
  const std::string listed = fetch_one(admin, T::TEAM_ALL_PUBLIC_PROPERTY_NAMES);
  // The vendor is searched for first to prove that the list was answered at all. Without it the
  // two searches for absent names would also succeed on an empty text.
  EXPECT_NE(listed.find("pn:" + n(T::CTG_VENDOR)), std::string::npos);
  EXPECT_EQ(listed.find("pn:" + n(T::ZR_IS_RESTRICTED_USER)), std::string::npos);
  EXPECT_EQ(listed.find("pn:" + n(T::ZR_IS_FULLTEXT_SEARCH_ENABLED)), std::string::npos);
}

}  // namespace

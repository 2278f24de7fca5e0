// get_all_dbsets, zrrpc_get_userdb_description, zrrpc_get_accessible_databases, get_oplog_entries and
// upgrade_databases through the real program, against a copy of the sample installation.
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/sample_server_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/zrstore/store/test_home.h"

using zrrpc_test::ErrorBody;
using zrrpc_test::LoginRequest;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;

namespace {

// Written out as numbers, so that a procedure renumbered in the server makes these tests fail.
constexpr uint32_t kProcGetAllDbSets = 18;
constexpr uint32_t kProcGetOplogEntries = 24;
constexpr uint32_t kProcUpgradeDatabases = 26;
constexpr uint32_t kProcGetUserDbDescription = 27;
constexpr uint32_t kProcGetAccessibleDatabases = 28;

// The header of the procedures that need no login: no correlator, the wtid.
XdrWriter no_login_header() { return XdrWriter().u32(0).i32(7); }

// The plain session header.
XdrWriter session_header(const std::string& session16) {
  // Unlike no_login_header, this puts the session handle and the locale between the correlator and
  // the wtid. The caller appends the procedure's own arguments.
  XdrWriter w;
  w.u32(0).raw(zrrpc_test::handle_of(session16)).string("en_US").i32(7);
  return w;
}

// The order of the fields is the order on the wire. The password is sent even when security is
// false, which lets a test show that a wrong one makes no difference then.
std::string accessible_arguments(const std::string& dbset, const std::string& user,
                                 const std::string& password, bool security) {
  return no_login_header().string(dbset).string(user).string(password).boolean(security).bytes();
}

// A reply is either "error <reason> <message>" or what the reader made of its body.
struct Reply {
  // Decides which of the other members is filled: body for an error, texts for a success. Tests
  // therefore check it before they look at either.
  bool error = false;
  ErrorBody body;
  std::vector<std::string> texts;
};

// Shares one server and four logins between the tests of the suite, while each test opens its own
// connection. Requests go through call(), which splits a reply into error or texts; text_list,
// accessible and oplog wrap it with the reader that fits their reply. The session handles were
// obtained outside connection_, so the tests also rely on a login being usable from another
// connection.
class DatabasesOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new zrrpc_test::SampleServerProcess();
    // A failed ASSERT returns from this function, so no login is tried against a server that did
    // not start and the handles stay null.
    ASSERT_TRUE(server_->started()) << server_->standard_error();
    admin_ = new std::string(server_->login({"SAMPL/DEFCT", "admin", "sample-admin"}));
    alice_ = new std::string(server_->login({"SAMPL/DEFCT", "alice", "sample-alice"}));
    bob_ = new std::string(server_->login({"SAMPL/DEFCT", "bob", "sample-bob"}));
    alice_tasks_ = new std::string(server_->login({"SAMPL/TASKS", "alice", "sample-alice"}));
  }

  static void TearDownTestSuite() {
    // Deleting a null handle does nothing, so this also works after a setup that stopped early.
    for (std::string* handle : {admin_, alice_, bob_, alice_tasks_}) {
      delete handle;
    }
    delete server_;
    server_ = nullptr;
  }

  // Starts a further server over the given home; the caller owns it and must delete it. EXPECT is
  // used because the ASSERT macros cannot be used in a function that returns a value, so a failed
  // start is recorded but does not stop the test.
  static zrrpc_test::ServerProcess* start_server(const std::string& home) {
    auto* server = new zrrpc_test::ServerProcess();
    EXPECT_TRUE(server->start({}, {"ZRSTORE_HOME=" + home}));
    EXPECT_TRUE(server->read_handshake()) << server->standard_error();
    return server;
  }

  void SetUp() override { ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_->port())); }

  // Calls the procedure; a successful body is read by `read`.
  template <class Read>
  Reply call(uint32_t procedure, const std::string& arguments, Read read, RpcConnection* over = nullptr) {
    // Tests with a server of their own pass its connection in over; without one the call goes to
    // the suite's server.
    RpcConnection& connection = over != nullptr ? *over : connection_;
    RpcReply rpc;
    // The counter belongs to the fixture, so an id is not repeated within a test even when calls
    // go over different connections.
    EXPECT_TRUE(connection.call(++xid_, procedure, arguments, rpc)) << server_->standard_error();
    EXPECT_EQ(rpc.accept_stat, zrrpc_test::SUCCESS);
    XdrReader in(rpc.results);
    Reply reply;
    // The first word of the results tells the two forms apart: zero is followed by the procedure's
    // own body, anything else by an error body.
    reply.error = in.u32() != 0;
    if (reply.error) {
      reply.body = zrrpc_test::read_error_body(in);
    } else {
      read(in, reply.texts);
    }
    // An error that names a resource is read up to the resource only.
    const bool names_resource = reply.error && reply.body.resource_type != -1;
    // For a success this also requires that read consumed the body to its last byte. A reader that
    // leaves something unread fails here even if the texts it collected are right.
    EXPECT_TRUE(names_resource || (in.at_end() && !in.failed())) << procedure;
    return reply;
  }

  // A reply of an int count and that many strings.
  Reply text_list(uint32_t procedure, const std::string& arguments) {
    return call(procedure, arguments, [](XdrReader& in, std::vector<std::string>& texts) {
      const uint32_t count = in.u32();
      // The failed() check ends the loop on a short reply, so a wrong count cannot keep it adding
      // strings.
      for (uint32_t i = 0; i < count && !in.failed(); ++i) {
        texts.push_back(in.string());
      }
    });
  }

  // A reply of name and description pairs, each pair as "name=description".
  Reply accessible(const std::string& arguments, RpcConnection* over = nullptr) {
    return call(
        kProcGetAccessibleDatabases, arguments,
        [](XdrReader& in, std::vector<std::string>& texts) {
          const uint32_t count = in.u32();
          for (uint32_t i = 0; i < count && !in.failed(); ++i) {
            // The name is read in a statement of its own because C++ does not fix the order in
            // which the operands of + are evaluated. With two in.string() calls in one expression,
            // name and description could change places.
            const std::string name = in.string();
            texts.push_back(name + "=" + in.string());
          }
        },
        over);
  }

  Reply oplog(const std::string& session, uint32_t start, uint32_t count, bool asxml) {
    return text_list(kProcGetOplogEntries,
                     session_header(session).u32(start).u32(count).boolean(asxml).bytes());
  }

  static zrrpc_test::SampleServerProcess* server_;
  static std::string* admin_;
  static std::string* alice_;
  static std::string* bob_;
  static std::string* alice_tasks_;
  RpcConnection connection_;
  // GoogleTest makes a new fixture object for each test, so the ids start again together with a
  // new connection.
  uint32_t xid_ = 100;
};

zrrpc_test::SampleServerProcess* DatabasesOverTheWire::server_ = nullptr;
std::string* DatabasesOverTheWire::admin_ = nullptr;
std::string* DatabasesOverTheWire::alice_ = nullptr;
std::string* DatabasesOverTheWire::bob_ = nullptr;
std::string* DatabasesOverTheWire::alice_tasks_ = nullptr;

// The catalogue code a message starts with.
std::string code_of(const std::string& message) { return message.substr(0, 10); }

TEST_F(DatabasesOverTheWire, SetsAndDescriptionsNeedNoLogin) {
  Reply sets =
      call(kProcGetAllDbSets, no_login_header().bytes(), [](XdrReader& in, std::vector<std::string>& t) {
        // This reply has no leading count: a 1 goes before each name and another value ends the
        // list. The loop condition consumes that last value, which is what lets the end-of-reply
        // check in call() hold.
        while (in.u32() == 1 && !in.failed()) {
          t.push_back(in.string());
        }
      });
  ASSERT_FALSE(sets.error);
  EXPECT_EQ(sets.texts, (std::vector<std::string>{"SAMPL", "TRAIN"}));

  // An empty description marks a name that was not found; the loop still requires those replies to
  // be successes.
  struct Case {
    const char* dbset;
    const char* userdb;
    const char* description;
  } cases[] = {
      {"SAMPL", "DEFCT", "Defect tracking"},
      {"TRAIN", "LEARN", "Exercises"},
      // The master is no user database, and names are exact.
      {"SAMPL", "MASTR", ""},
      {"SAMPL", "defct", ""},
  };
  for (const Case& c : cases) {
    Reply r = call(kProcGetUserDbDescription, no_login_header().string(c.dbset).string(c.userdb).bytes(),
                   [](XdrReader& in, std::vector<std::string>& t) { t.push_back(in.string()); });
    ASSERT_FALSE(r.error) << c.userdb;
    EXPECT_EQ(r.texts, std::vector<std::string>{c.description}) << c.userdb;
  }
}

// A set the object model cannot describe is answered with the error reply, and the connection stays in
// step: the next call on it gets its own reply.
TEST_F(DatabasesOverTheWire, DescriptionsOfSetsThatAreNotInstalledAnswerAnError) {
  const auto description = [](XdrReader& in, std::vector<std::string>& t) { t.push_back(in.string()); };
  for (const char* dbset : {"NOSET", ""}) {
    Reply r =
        call(kProcGetUserDbDescription, no_login_header().string(dbset).string("DEFCT").bytes(), description);
    ASSERT_TRUE(r.error) << "set '" << dbset << "'";
    EXPECT_EQ(r.body.reason, 40) << dbset;
    EXPECT_EQ(code_of(r.body.message), "TXLSV0769E") << dbset << ": " << r.body.message;
    // Procedure 0 takes no arguments and returns nothing, so bytes left over from the error reply
    // would show up here as a wrong xid or as results that are not empty.
    RpcReply null_reply;
    ASSERT_TRUE(connection_.call(++xid_, 0, "", null_reply)) << dbset;
    EXPECT_EQ(null_reply.xid, xid_) << dbset;
    EXPECT_EQ(null_reply.accept_stat, zrrpc_test::SUCCESS) << dbset;
    EXPECT_TRUE(null_reply.results.empty()) << dbset;
  }
  // A real request on the same connection must still be served after the two errors.
  Reply described =
      call(kProcGetUserDbDescription, no_login_header().string("SAMPL").string("TASKS").bytes(), description);
  ASSERT_FALSE(described.error);
  EXPECT_EQ(described.texts, std::vector<std::string>{"Team tasks"});

  // Without an installation neither the sets nor a description can be read.
  zrstore::TestHome empty;
  // The fixture's connection leads to the suite's server, so this one needs its own, passed to
  // call() as the last argument.
  zrrpc_test::ServerProcess* server = start_server(empty.path());
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server->port()));
  // The reader is empty because an error is expected and call() runs it only for a success.
  Reply sets = call(
      kProcGetAllDbSets, no_login_header().bytes(), [](XdrReader&, std::vector<std::string>&) {},
      &connection);
  EXPECT_TRUE(sets.error);
  EXPECT_EQ(sets.body.reason, 40);
  Reply none = call(kProcGetUserDbDescription, no_login_header().string("SAMPL").string("DEFCT").bytes(),
                    description, &connection);
  EXPECT_TRUE(none.error);
  EXPECT_EQ(none.body.reason, 40);
  RpcReply null_reply;
  ASSERT_TRUE(connection.call(++xid_, 0, "", null_reply));
  EXPECT_EQ(null_reply.xid, xid_);
  delete server;
}

TEST_F(DatabasesOverTheWire, AccessibleDatabasesDoNotTellWhoExistsWithoutAPassword) {
  const std::vector<std::string> alice = {"DEFCT=Defect tracking", "TASKS=Team tasks"};
  // The unknown and the inactive user both expect a successful reply with an empty list, so the
  // two cannot be told apart. The first row sends a password that is not alice's and still gets
  // her databases, because security is false; the last row gets the same list with the password
  // checked.
  struct Case {
    const char* what;
    const char* user;
    const char* password;
    bool security;
    std::vector<std::string> databases;
  } cases[] = {
      {"a known user, the password not looked at", "alice", "not checked", false, alice},
      {"a user of one database", "bob", "", false, {"DEFCT=Defect tracking"}},
      {"an unknown user", "mallory", "", false, {}},
      {"an inactive user", "carol", "", false, {}},
      {"the right password", "alice", "sample-alice", true, alice},
  };
  for (const Case& c : cases) {
    Reply r = accessible(accessible_arguments("SAMPL", c.user, c.password, c.security));
    ASSERT_FALSE(r.error) << c.what << ": " << r.body.message;
    EXPECT_EQ(r.texts, c.databases) << c.what;
  }
}

TEST_F(DatabasesOverTheWire, AccessibleDatabasesRefuseEveryBadLoginAlike) {
  // Three different causes: a wrong password for a known user, a user that does not exist, and the
  // inactive user, whose password follows the same pattern as those of the working logins.
  const char* const refused[][2] = {
      {"alice", "wrong"}, {"mallory", "sample-alice"}, {"carol", "sample-carol"}};
  std::string first_message;
  for (const auto& login : refused) {
    Reply r = accessible(accessible_arguments("SAMPL", login[0], login[1], true));
    ASSERT_TRUE(r.error) << login[0];
    EXPECT_EQ(r.body.reason, 47) << login[0];
    EXPECT_EQ(code_of(r.body.message), "TXLSV0775E") << login[0];
    EXPECT_EQ(r.body.kind, 2);
    EXPECT_EQ(r.body.login_text, "SAMPL");
    EXPECT_EQ(r.body.message.find(login[0]), std::string::npos) << "the reply names the user";
    // The first refusal sets the text that the later ones must repeat exactly, so a message that
    // varied with the cause would fail on the second or third login.
    if (first_message.empty()) {
      first_message = r.body.message;
    }
    EXPECT_EQ(r.body.message, first_message) << login[0];
  }
  // Sent without the security flag, this shows that the path without a password reports its
  // failures as login errors too, carrying the set that was asked for.
  Reply unknown_set = accessible(accessible_arguments("NOSET", "alice", "", false));
  ASSERT_TRUE(unknown_set.error);
  EXPECT_EQ(unknown_set.body.reason, 47);
  EXPECT_EQ(unknown_set.body.login_text, "NOSET");
}

TEST_F(DatabasesOverTheWire, AccessibleDatabasesOfAHomeWithoutInstallationFailToConnect) {
  zrstore::TestHome empty;
  zrrpc_test::ServerProcess* server = start_server(empty.path());
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server->port()));
  // Both values are tried because the handler makes a different object-model call for each. The
  // message code is the same as for a refused login, so only reason 18 instead of 47 tells a
  // client that the installation could not be opened.
  for (bool security : {false, true}) {
    Reply r = accessible(accessible_arguments("SAMPL", "alice", "sample-alice", security), &connection);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.body.reason, 18);
    EXPECT_EQ(code_of(r.body.message), "TXLSV0775E");
    EXPECT_EQ(r.body.login_text, "SAMPL");
  }
  delete server;
}

TEST_F(DatabasesOverTheWire, OplogEntriesComeFromTheRangeOfAnOplogTheUserMayRead) {
  // The rows rest on a sample oplog with serials 1 to 3. Starts 0 and 4 lie just outside it and
  // are refused, while start 2 with count 9 returns only entries 2 and 3. A count of 0 at a valid
  // start is served with an empty list. The first row expects reason 4, the refusal that is
  // checked before the range is read.
  struct Case {
    const char* what;
    // Points at one of the suite's handles, so that each row can choose its user and database.
    const std::string* session;
    uint32_t start;
    uint32_t count;
    bool asxml;
    int reason;  // 0: served
    const char* code;
    std::vector<std::string> entries;
  } cases[] = {
      {"no oplog in the database", alice_tasks_, 1, 5, false, 4, "TXLSV0859E", {}},
      {"no right to the range", bob_, 1, 5, false, 80, "TXLSV0857E", {}},
      {"below the range", alice_, 0, 5, false, 33, "TXLSV0915E", {}},
      {"above the range", alice_, 4, 5, false, 33, "TXLSV0915E", {}},
      {"from the first", alice_, 1, 2, false, 0, "", {"Submit DEFCT00000001", "Open DEFCT00000001"}},
      {"from the middle, more than there are",
       alice_,
       2,
       9,
       false,
       0,
       "",
       {"Open DEFCT00000001", "Submit DEFCT00000002"}},
      {"the last as XML", alice_, 3, 1, true, 0, "", {"<op action=\"Submit\" record=\"DEFCT00000002\"/>"}},
      {"none asked for", alice_, 3, 0, false, 0, "", {}},
  };
  for (const Case& c : cases) {
    Reply r = oplog(*c.session, c.start, c.count, c.asxml);
    // Compared in both directions: a refusal that was expected but not given fails as much as one
    // that was not expected.
    EXPECT_EQ(r.error, c.reason != 0) << c.what;
    if (c.reason != 0) {
      EXPECT_EQ(r.body.reason, c.reason) << c.what;
      EXPECT_EQ(code_of(r.body.message), c.code) << c.what;
    } else {
      EXPECT_EQ(r.texts, c.entries) << c.what;
    }
  }
  // bob's refusal carries the object model's text.
  EXPECT_NE(oplog(*bob_, 1, 1, false).body.message.find("bob"), std::string::npos);
  // An administration login has no user database and so no operation log.
  const std::string set_admin =
      zrrpc_test::login_handle(connection_, ++xid_, {"SAMPL", "admin", "sample-admin"});
  // Makes sure that the login itself worked. Otherwise the error below could come from a bad
  // handle and not from the missing user database.
  ASSERT_EQ(set_admin.size(), 16u);
  Reply administration = oplog(set_admin, 1, 1, false);
  // The refusal comes from ad_session, before the oplog flag is looked at, so the reason is 40 and
  // not the 4 of a database without an oplog.
  ASSERT_TRUE(administration.error);
  EXPECT_EQ(administration.body.reason, 40);
}

TEST_F(DatabasesOverTheWire, UpgradeNeedsTheUserOrAnAdministrator) {
  const std::string alice = zrrpc_test::target_by_names(47, {"alice"});
  Reply by_admin = text_list(kProcUpgradeDatabases, session_header(*admin_).raw(alice).bytes());
  ASSERT_FALSE(by_admin.error) << by_admin.body.message;
  // One line for each user database of alice, DEFCT before TASKS. rfind with position 0 tests only
  // how a line starts, so the wording after the prefix is left open.
  ASSERT_EQ(by_admin.texts.size(), 2u);
  EXPECT_EQ(by_admin.texts[0].rfind("DEFCT: ", 0), 0u);
  EXPECT_EQ(by_admin.texts[1].rfind("TASKS: ", 0), 0u);
  // alice may upgrade herself and must get the lines the administrator got. As this is the second
  // upgrade of the same user, it also shows that repeating one does not change the answer.
  EXPECT_EQ(text_list(kProcUpgradeDatabases, session_header(*alice_).raw(alice).bytes()).texts,
            by_admin.texts);

  // bob is neither alice nor an administrator; the refusal arrives as an internal error with the
  // upgrade message, not as a missing privilege.
  Reply by_bob = text_list(kProcUpgradeDatabases, session_header(*bob_).raw(alice).bytes());
  ASSERT_TRUE(by_bob.error);
  EXPECT_EQ(by_bob.body.reason, 40);
  EXPECT_EQ(code_of(by_bob.body.message), "TXLSV0983E");
  // A user that does not exist is not found before anything is upgraded.
  Reply nobody = text_list(kProcUpgradeDatabases,
                           session_header(*admin_).raw(zrrpc_test::target_by_names(47, {"zoe"})).bytes());
  ASSERT_TRUE(nobody.error);
  // Reason 53 instead of 40 shows that a failed lookup of the target keeps its own reason and is
  // not turned into the upgrade message by the handler.
  EXPECT_EQ(nobody.body.reason, 53);
}

}  // namespace

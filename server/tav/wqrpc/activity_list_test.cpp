// wq_get_my_activity_list (procedure 18) through the real program over a copy of the sample site: the
// activities of a stream that belong to the identity the calls act for, and the change-request data of a
// stream whose project takes part in change requests.
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::SampleSite;
using wqrpc_test::ServerProcess;
using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;

constexpr uint32_t kActivityList = 18;

// The two ignored values, then a target by repository tag and name (marshal kind 6).
std::string list_arguments(int32_t type, const std::string& name) {
  // The type is the caller's: the tests send 15 with stream names and 7 with the name of an
  // activity.
  return XdrWriter().u32(0).i32(7).boolean(true).i32(type).i32(6).string("/samplepvob").string(name).bytes();
}

struct Listed {
  std::string name, title;
  uint32_t dbid = 0;
};

struct Scenario {
  const char* what;
  const char* login;
  bool nologin;  // -nologin 1: the calls act for the process's own user, who is no site user
  const char* stream;
  // The expected activities in reply order; empty when the list must be empty.
  std::vector<const char*> names;
};

// The test framework finds this by argument-dependent lookup, so it has to stay in the namespace
// of Scenario. Failures then print the description instead of raw bytes.
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.what; }

// Gives each test its own site copy, server process and connection, already logged in as the
// scenario's user. The test process also opens the site through the store library, to learn the
// expected values independently of the server.
class MyActivityListOverTheWire : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    // Points this process's own store calls at the same site copy the server is given.
    vcstore::set_home(site_.home());
    const Scenario& s = GetParam();
    std::vector<std::string> args;
    if (s.nologin) args = {"-nologin", "1"};
    // A fatal failure in SetUp skips the test body, but TearDown still runs.
    ASSERT_TRUE(server_.start(args, site_.environment()));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
    // The login is sent under -nologin too and must answer 0 there as well; that scenario differs
    // only in whom the later calls act for.
    XdrReader in(call(wqrpc_test::kLogin,
                      wqrpc_test::login_arguments({s.login, std::string("sample-") + s.login, "", ""}))
                     .results);
    ASSERT_EQ(in.u32(), 0u);
  }
  void TearDown() override {
    // The server stops first; then this process lets go of its own handles and connections, and
    // the home is reset last, once nothing here uses the site.
    server_.shut_down();
    vob_ob_close_idle();
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
  // Uses EXPECT because the fatal checks need a function that returns void; after a failed call
  // the reply may be empty. Raising the number before use gives the login 1 and the first listing
  // 2.
  RpcReply call(uint32_t procedure, const std::string& args) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, args, reply)) << server_.standard_error();
    EXPECT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
    return reply;
  }
  static std::vector<uint32_t> pvob_replica() {
    vob_vob_h_t vob = nullptr;
    EXPECT_EQ(vob_ob_tag_to_vobh("\\samplepvob", &vob), 0);
    tbs_oid_t oid = TBS_OID_NULL;
    EXPECT_EQ(vob_ob_get_replica_oid(vob, &oid), 0);
    // Splits the 16 bytes into four words in memory order, the form in which the test reads an
    // identifier from the reply.
    std::vector<uint32_t> words(4);
    std::memcpy(words.data(), &oid, 16);
    return words;
  }

  // Members are destroyed in reverse order, so the site is declared first to outlive the server
  // and the connection.
  SampleSite site_;
  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

TEST_P(MyActivityListOverTheWire, ListsTheActivitiesOfTheIdentityInForce) {
  const Scenario& s = GetParam();
  XdrReader in(call(kActivityList, list_arguments(15, s.stream)).results);
  EXPECT_EQ(in.u32(), 0u) << wqrpc_test::read_error_reply(in.rest()).message;
  EXPECT_EQ(in.u32(), 0u) << "not a change-request project";
  std::vector<std::string> names;
  const std::vector<uint32_t> replica = pvob_replica();
  // A 1 announces each entry and another value ends the list, which this read also consumes. The
  // failure test ends the loop on a reply that is cut short.
  while (in.u32() == 1 && !in.failed()) {
    names.push_back(in.string());
    const std::string title = in.string();
    EXPECT_EQ(title, names.back() == "fix_greeting" ? "Fix the greeting" : "Tidy the guide");
    std::vector<uint32_t> words(4);
    for (uint32_t& w : words) w = in.u32();
    EXPECT_EQ(words, replica) << names.back();
    // The number depends on the database, so only its being non-zero is checked.
    EXPECT_NE(in.u32(), 0u) << "dbid";
    EXPECT_EQ(in.u32(), 0u);
  }
  EXPECT_EQ(in.u32(), 4u) << "the empty state handle";
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_TRUE(in.at_end() && !in.failed());
  // Compares order as well as content.
  EXPECT_EQ(names, std::vector<std::string>(s.names.begin(), s.names.end()));
}

// The first two scenarios ask for the same stream: alice gets both activities and bob none, so the
// identity decides and not the stream. The third repeats alice's login with -nologin and must also
// give an empty list.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, MyActivityListOverTheWire,
    ::testing::Values(
        Scenario{"alice on her stream", "alice", false, "alice_Sample_dev", {"fix_greeting", "tidy_docs"}},
        Scenario{"bob on alice's stream", "bob", false, "alice_Sample_dev", {}},
        Scenario{"alice without impersonation", "alice", true, "alice_Sample_dev", {}},
        Scenario{"alice on a stream without activities", "alice", false, "Sample_Integration", {}}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      // Test names may not hold spaces or punctuation: "bob on alice's stream" becomes
      // "bob_on_alice_s_stream". The cast is needed because isalnum is undefined for negative char
      // values.
      std::string name = info.param.what;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// A suite of its own, so that its test runs once as alice instead of once for each scenario above.
class MyActivityListOfOtherStreams : public MyActivityListOverTheWire {};

TEST_P(MyActivityListOfOtherStreams, ChangeRequestDataAndFailures) {
  // A stream of a project that takes part in change requests: its connection and database, the project's
  // title and the stream's selector.
  SUM_Vob vob;
  // The expected title and selector come from the site itself, so the test does not depend on
  // their exact text.
  ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, vob), 0);
  SUM_Stream stream;
  ASSERT_EQ(SUM_Stream::construct_from_selector("stream:Tracked_Integration@\\samplepvob", vob, 0, stream),
            0);
  SUM_Project project;
  ASSERT_EQ(stream.project(project), 0);
  SUM_String title, selector;
  ASSERT_EQ(project.title(title), 0);
  ASSERT_EQ(stream.univ_selector(selector), 0);

  XdrReader in(call(kActivityList, list_arguments(15, "Tracked_Integration")).results);
  EXPECT_EQ(in.u32(), 0u) << wqrpc_test::read_error_reply(in.rest()).message;
  // The 1 announces four texts, and the state handle follows them directly: this form has no list
  // of activities.
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.string(), "SAMPL") << "the connection";
  EXPECT_EQ(in.string(), "DEFCT") << "the user database";
  EXPECT_EQ(in.string(), title.string());
  EXPECT_EQ(in.string(), selector.string());
  EXPECT_NE(std::string(selector.string()), "");
  EXPECT_EQ(in.u32(), 4u);
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_TRUE(in.at_end() && !in.failed());

  // The first target exists but is an activity, so it fails on its kind; the second does not
  // exist. Its expected text stops at the opening quote, because only the beginning of a message
  // is compared.
  struct Failure {
    int32_t type;
    const char* name;
    int32_t reason;
    std::string message;
  } failures[] = {
      {7, "fix_greeting", 40, "TXLSV0814E Internal error: trying to resolve non-stream into stream"},
      {15, "nosuch", 53, "TXLSV0841E '"},
  };
  for (const Failure& f : failures) {
    wqrpc_test::ErrorReply error =
        wqrpc_test::read_error_reply(call(kActivityList, list_arguments(f.type, f.name)).results);
    EXPECT_TRUE(error.is_error && error.well_formed) << f.name << " (no state handle follows)";
    EXPECT_EQ(error.reason, f.reason) << f.name;
    EXPECT_EQ(error.message.compare(0, f.message.size(), f.message), 0) << f.name << ": " << error.message;
  }
}

INSTANTIATE_TEST_SUITE_P(AsAlice, MyActivityListOfOtherStreams,
                         ::testing::Values(Scenario{"alice", "alice", false, "", {}}));

}  // namespace

// resolve_pathname (procedure 10) through the real program over a copy of the sample site, after a login:
// the handle of each kind of object, links with and without following, and the failures a client sees.
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::SampleSite;
using wqrpc_test::ServerProcess;
using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;

constexpr uint32_t kResolvePathname = 10;

std::string arguments(const std::string& view, const std::string& path, bool follow) {
  // The first zero is the ARM correlator and the second the kind of the view name, which the tag
  // follows.
  return XdrWriter().u32(0).u32(0).string(view).string(path).boolean(follow).bytes();
}

// Four words of an identifier as the framework writes it.
template <class Record>
std::vector<uint32_t> words_of(const Record& record) {
  // The record must be at least 16 bytes and plain enough to copy as raw memory. The words keep
  // this machine's byte order, which is the form the replies are compared in.
  std::vector<uint32_t> words(4);
  std::memcpy(words.data(), &record, 16);
  return words;
}

// Gives the same four-word form as words_of, so an identifier from a reply can be compared with
// one from the libraries directly.
std::vector<uint32_t> read_identifier(XdrReader& in) {
  std::vector<uint32_t> words(4);
  for (uint32_t& w : words) w = in.u32();
  return words;
}

// What the reply should carry for a path of a view, as the libraries see it from this process.
struct Expected {
  // The two ids are kept in 32 bits, since the reply's extra word beside each is checked
  // separately to be zero.
  std::vector<uint32_t> view_uuid, replica_uuid, object_oid, element_oid;
  uint32_t dbid = 0, element = 0;
};

// Runs a real server over the copied site and opens the same site from the test process, so
// expected handles come from the libraries instead of being written into the tests. The connection
// and its login last for one test.
class ResolvePathnameOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment hook is virtual and is called here, after construction, so a derived fixture
    // can change how the server starts.
    ASSERT_TRUE(server_.start({}, site_.environment(extra_environment())));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
    // The login has to come first, as the tests call the procedure on this same connection. Its
    // reply must open with 0, the flag of a reply that is not an error.
    XdrReader in(
        call(wqrpc_test::kLogin, wqrpc_test::login_arguments({"alice", "sample-alice", "", ""})).results);
    ASSERT_EQ(in.u32(), 0u);
    // The test process drops its own site connections before it switches home, so that later
    // look-ups open the copied site.
    vcstore::close_site_connections();
    vcstore::set_home(site_.home());
  }
  // The server stops first, then this process closes what `expected` opened and resets its home.
  // That state belongs to the process, not to the fixture, and would otherwise carry over into the
  // next test.
  void TearDown() override {
    server_.shut_down();
    vob_ob_close_idle();
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
  virtual std::vector<std::string> extra_environment() const { return {}; }

  // Each call gets a fresh transaction id, the first being 1. The reply must be accepted as
  // SUCCESS, which includes replies carrying an exception, so tests that expect GARBAGE_ARGS use
  // connection_ directly.
  RpcReply call(uint32_t procedure, const std::string& args) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, args, reply)) << server_.standard_error();
    EXPECT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
    return reply;
  }

  // Resolves the path through the view's directory under the site's home and collects the
  // identifiers a handle should carry. It uses EXPECT because the ASSERT macros return without a
  // value and cannot be used in a function that returns one.
  Expected expected(const std::string& view_tag, const std::string& rel, bool link = false) {
    Expected e;
    SUM_View view;
    SUM_Uuid uuid;
    EXPECT_EQ(SUM_View::construct_from_tag(view_tag.c_str(), view), 0);
    EXPECT_EQ(view.uuid(uuid), 0);
    e.view_uuid = words_of(uuid.uuid());
    const std::string path = site_.home() + "/views/" + view_tag + "/" + rel;
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0, element = 0;
    EXPECT_EQ(cmd_resolve_obj_long(path.c_str(), 1, 0, &vob, &dbid, &element, nullptr, 0, nullptr), 0) << rel;
    tbs_uuid_t replica;
    EXPECT_EQ(vob_ob_get_replica_uuid(vob, &replica), 0);
    e.replica_uuid = words_of(replica);
    e.dbid = static_cast<uint32_t>(dbid);
    e.element = static_cast<uint32_t>(element);
    tbs_oid_t oid = TBS_OID_NULL;
    EXPECT_EQ(vob_obj_get_oid(vob, dbid, &oid), 0);
    e.object_oid = words_of(oid);
    tbs_oid_t element_oid = TBS_OID_NULL;
    // For a link the element identifier stays null, and the reply is expected to carry that null
    // identifier too.
    if (!link) {
      EXPECT_EQ(vob_obj_get_oid(vob, element, &element_oid), 0);
    }
    e.element_oid = words_of(element_oid);
    return e;
  }

  SampleSite site_;
  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

TEST_F(ResolvePathnameOverTheWire, HandlesOfFilesDirectoriesLinksAndBranches) {
  // `path` is what the client sends and `names` is what the handle must describe. They differ when
  // a link is followed, as current leads to hello.c, and when the client sends backslashes. A null
  // `text` means the has-text flag is 0. With following on, a plain file still gets a text, the
  // empty one, while a link gets its target, hello.c.
  struct Case {
    const char* path;
    bool follow;
    int32_t kind;
    const char* names;  // the path of the object the handle names
    bool link;
    const char* text;  // nullptr: no text follows
  } cases[] = {
      {"sample/src/hello.c", false, 1, "sample/src/hello.c", false, nullptr},
      {"sample/src", false, 2, "sample/src", false, nullptr},
      {"sample/src/current", false, 3, "sample/src/current", true, nullptr},
      {"sample/src/current", true, 1, "sample/src/hello.c", false, "hello.c"},
      {"sample/src/hello.c", true, 1, "sample/src/hello.c", false, ""},
      {"sample/src/hello.c^^/trunk/dev", false, 8, "sample/src/hello.c^^/trunk/dev", false, nullptr},
      {"sample\\src\\hello.c^^/trunk/2", false, 4, "sample/src/hello.c^^/trunk/2", false, nullptr},
  };
  for (const Case& c : cases) {
    RpcReply reply = call(kResolvePathname, arguments("bob_base", c.path, c.follow));
    // The expectation is computed from `names`, so a followed link is compared with the file it
    // points to.
    const Expected e = expected("bob_base", c.names, c.link);
    XdrReader in(reply.results);
    // If the call failed, the flag is not 0 and the error's message is added to the test output.
    EXPECT_EQ(in.u32(), 0u) << c.path << ": " << wqrpc_test::read_error_reply(reply.results).message;
    EXPECT_EQ(in.i32(), c.kind) << c.path;
    EXPECT_EQ(read_identifier(in), e.view_uuid) << c.path;
    EXPECT_EQ(read_identifier(in), e.replica_uuid) << c.path;
    EXPECT_EQ(in.u32(), e.dbid) << c.path;
    // Each database id is followed by a second word, which must be zero for ids that fit in 32
    // bits.
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u32(), e.element) << c.path;
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.i32(), 1) << "generation";
    EXPECT_EQ(in.i32(), 0) << "reserved";
    EXPECT_EQ(read_identifier(in), e.object_oid) << c.path;
    EXPECT_EQ(read_identifier(in), e.element_oid) << c.path;
    EXPECT_EQ(in.u32(), c.text != nullptr ? 1u : 0u) << c.path;
    if (c.text != nullptr) {
      EXPECT_EQ(in.string(), c.text) << c.path;
    }
    // Reading must end exactly at the last byte, which catches both extra fields and a reply that
    // is too short.
    EXPECT_TRUE(in.at_end() && !in.failed()) << c.path;
  }
}

// A path that leaves the view and an absolute path get the same reason, 53, and the same wording
// as a path that does not exist. A dynamic view gives 71 and an empty path 40, so a client can
// tell those apart by the reason alone.
TEST_F(ResolvePathnameOverTheWire, FailuresNameThePathAndTheView) {
  struct Case {
    const char* name;
    std::string view, path;
    int32_t reason;
    std::string message_start;
  } cases[] = {
      {"missing path", "bob_base", "sample/src/nosuch", 53,
       "TXLSV0841E 'TXLSV0605E Object 'sample/src/nosuch' not found in view 'bob_base'Not found\n"},
      {"path leaving the view", "bob_base", "../x", 53,
       "TXLSV0841E 'TXLSV0605E Object '../x' not found in view 'bob_base'Not found\n"},
      {"absolute path", "alice_snapshot", "/etc/passwd", 53,
       "TXLSV0841E 'TXLSV0605E Object '/etc/passwd' not found in view 'alice_snapshot'Not found\n"},
      {"dynamic view", "bob_dynamic", "sample/src/hello.c", 71,
       "TXLSV0841E 'TXLSV0606E Dynamic view 'bob_dynamic' cannot be started because the server does not have "
       "ZVFS running\n"},
      {"unknown view", "nosuch", "sample", 53, "TXLSV0841E 'Not found\n"},
      {"empty path", "bob_base", "", 40, "TXLSV0814E Internal error: illegal null arg to View::resolve_path"},
  };
  for (const Case& c : cases) {
    wqrpc_test::ErrorReply error =
        wqrpc_test::read_error_reply(call(kResolvePathname, arguments(c.view, c.path, true)).results);
    EXPECT_TRUE(error.is_error && error.well_formed) << c.name;
    EXPECT_EQ(error.reason, c.reason) << c.name;
    // Just the start of the message is compared, so whatever text comes after it does not matter.
    EXPECT_EQ(error.message.compare(0, c.message_start.size(), c.message_start), 0)
        << c.name << ": " << error.message;
  }
  // The snapshot view resolves what bob's web view does.
  XdrReader in(call(kResolvePathname, arguments("alice_snapshot", "sample/src/hello.c", false)).results);
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_EQ(in.i32(), 1);
}

TEST_F(ResolvePathnameOverTheWire, BadArgumentsAreGarbage) {
  // The second case stops before the follow flag. The third announces a tag of 0x7FFFFFF0 bytes
  // and sends none of them.
  const std::string cases[] = {
      XdrWriter().u32(0).u32(2).string("bob_base").string("sample").boolean(false).bytes(),  // view name kind
                                                                                             // 2
      XdrWriter().u32(0).u32(0).string("bob_base").string("sample").bytes(),                 // no flag
      XdrWriter().u32(0).u32(0).u32(0x7FFFFFF0u).bytes(),  // tag past the end
  };
  for (const std::string& args : cases) {
    RpcReply reply;
    // The fixture's own call() would fail the test here, as it expects SUCCESS.
    ASSERT_TRUE(connection_.call(++xid_, kResolvePathname, args, reply));
    EXPECT_EQ(reply.accept_stat, wqrpc_test::GARBAGE_ARGS);
  }
  // A good request on the same connection shows that the refused ones left neither the stream nor
  // the login damaged.
  XdrReader in(call(kResolvePathname, arguments("bob_base", "sample", false)).results);
  EXPECT_EQ(in.u32(), 0u) << "the server goes on serving";
}

// The server's next look-up of a path fails with 1084: a refusal made before any library call leaves that
// failure for the next path that reaches the library.
class ResolvePathnameWithoutLibraryCall : public ResolvePathnameOverTheWire {
 protected:
  std::vector<std::string> extra_environment() const override {
    return {"VCSTORE_FAIL=cmd_resolve_general=1084"};
  }
};

TEST_F(ResolvePathnameWithoutLibraryCall, PathsTooLongOrLeavingTheViewNeverReachTheLibrary) {
  // The first two paths are 1100 and 1037 bytes long, over the 1023 that fit the native buffer.
  // The last one goes down one level and up two, so it ends above the view even though it starts
  // inside it.
  for (const std::string& path : {std::string(1100, 'p'), std::string("sample/") + std::string(1030, 'q'),
                                  std::string("../x"), std::string("sample/../../x")}) {
    wqrpc_test::ErrorReply error =
        wqrpc_test::read_error_reply(call(kResolvePathname, arguments("bob_base", path, false)).results);
    // A reason of 71 here would mean that the path had reached the library and used up the
    // prepared failure.
    EXPECT_EQ(error.reason, 53) << path.size();
    const std::string start =
        "TXLSV0841E 'TXLSV0605E Object '" + path + "' not found in view 'bob_base'Not found\n";
    EXPECT_EQ(error.message.compare(0, start.size(), start), 0) << error.message.substr(0, 200);
  }
  // A path holding a zero character is no text: the call's arguments are refused as undecodable.
  RpcReply zero;
  // The explicit length keeps the zero at index 10 and the characters behind it; built from the
  // literal alone, the string would end at sample/src.
  ASSERT_TRUE(connection_.call(++xid_, kResolvePathname,
                               arguments("bob_base", std::string("sample/src\0/../x", 17), false), zero));
  EXPECT_EQ(zero.accept_stat, wqrpc_test::GARBAGE_ARGS);
  // This ordinary path must be the one that meets the prepared failure. Were it to succeed, one of
  // the earlier requests would have reached the library, so this call has to stay last.
  wqrpc_test::ErrorReply armed =
      wqrpc_test::read_error_reply(call(kResolvePathname, arguments("bob_base", "sample", false)).results);
  EXPECT_EQ(armed.reason, 71);
  EXPECT_NE(armed.message.find("Path name too long"), std::string::npos) << armed.message;
}

}  // namespace

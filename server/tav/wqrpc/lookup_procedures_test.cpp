// The look-up procedures through the real program over a copy of the sample site, after a login: the
// registry listings, the searches by tag and identifier, the object behind a path, type visibility and the
// resume procedures.
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::SampleSite;
using wqrpc_test::ServerProcess;
using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;

constexpr uint32_t kGetAllVobs = 7;
constexpr uint32_t kGetAllViews = 8;
constexpr uint32_t kResolveVobObject = 9;
constexpr uint32_t kIsTypeVisible = 17;
constexpr uint32_t kResolveVob = 20;
constexpr uint32_t kResolveView = 21;
constexpr uint32_t kGetWqRegion = 22;

using Words = std::vector<uint32_t>;

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// Copies the first 16 bytes of the record as four words in the host's byte order, so the record
// must hold at least 16 plain bytes. read_identifier gives the same shape off the wire, so
// expected and received identifiers compare with ==.
template <class Record>
Words words_of(const Record& record) {
  Words words(4);
  std::memcpy(words.data(), &record, 16);
  return words;
}

Words read_identifier(XdrReader& in) {
  Words words(4);
  for (uint32_t& w : words) w = in.u32();
  return words;
}

// Writes as many words as it is given, without a length check. An identifier needs exactly four,
// so nil is sent as Words(4, 0); an empty vector would leave the argument out and shift what
// follows.
XdrWriter& identifier(XdrWriter& out, const Words& words) {
  for (uint32_t w : words) out.u32(w);
  return out;
}

// An exception body without resource or causes: reason, message, -1, 0 causes, kind 0.
struct Exception {
  int32_t reason = 0;
  std::string message;
  bool well_formed = false;
};

// Reads the fields in wire order. The && chain stops at the first unexpected value and leaves the
// rest unread, so a malformed body can also fail the caller's at_end check.
Exception read_exception(XdrReader& in) {
  Exception e;
  e.reason = in.i32();
  e.message = in.string();
  e.well_formed = in.i32() == -1 && in.i32() == 0 && in.i32() == 0 && !in.failed();
  return e;
}

struct VobEntry {
  // 7 for a complete VOB entry, 3 for one whose family oid could not be found, 0 for the closing
  // error entry.
  int32_t flags = 0;
  std::string tag;
  Words family, replica;
  bool incomplete = false;
  Exception error;
};

// A get_all_vobs listing after the leading FALSE and the region: the entries up to FALSE or the closing
// error entry.
std::vector<VobEntry> read_vob_listing(XdrReader& in) {
  std::vector<VobEntry> entries;
  // A TRUE word stands before an entry. The condition consumes it, and the FALSE that ends a whole
  // listing as well, so callers can check at_end right after. The failed() check stops the loop on
  // a reply that is cut off.
  while (in.u32() == 1 && !in.failed()) {
    VobEntry e;
    e.flags = in.i32();
    e.tag = in.string();
    e.family = read_identifier(in);
    e.replica = read_identifier(in);
    e.incomplete = in.u32() == 1;
    if (e.incomplete) e.error = read_exception(in);
    entries.push_back(e);
    if (e.flags == 0) break;  // the closing error entry: nothing follows
  }
  return entries;
}

// Gives a test its own site copy, a server process on it and a logged-in connection. The test
// process opens the same site through the libraries, which is where the expected oids and uuids
// come from.
class LookupOverTheWire : public ::testing::Test {
 protected:
  // The order matters: the home must point to the copy before prepare_site writes to it, and this
  // process closes its connections before the server starts. A failed ASSERT here skips the test
  // body, while TearDown still runs.
  void SetUp() override {
    vcstore::set_home(site_.home());
    prepare_site();
    vcstore::close_site_connections();
    ASSERT_TRUE(server_.start({}, site_.environment(extra_environment())));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
    XdrReader in(
        call(wqrpc_test::kLogin, wqrpc_test::login_arguments({"alice", "sample-alice", "", ""})).results);
    ASSERT_EQ(in.u32(), 0u);
  }
  // Stops the server first, then closes the repository handles that replica_of and family_of left
  // idle, then the site connections; the home changes last, once these are closed.
  void TearDown() override {
    server_.shut_down();
    vob_ob_close_idle();
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
  // Changes to the site made before the server starts.
  virtual void prepare_site() {}
  // NAME=value strings for the server process alone, so a failure switched on here does not strike
  // the library calls of the test process.
  virtual std::vector<std::string> extra_environment() const { return {}; }

  // Uses EXPECT because ASSERT cannot stand in a function that returns a value; after a failed
  // call the caller goes on with whatever the reply holds.
  RpcReply call(uint32_t procedure, const std::string& args) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, args, reply)) << server_.standard_error();
    EXPECT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
    return reply;
  }

  // Asks the libraries in this process, not the server, so the expected value does not depend on
  // the reply under test. The callers give the tag in its backslash form.
  static Words replica_of(const char* tag) {
    vob_vob_h_t vob = nullptr;
    EXPECT_EQ(vob_ob_tag_to_vobh(tag, &vob), 0) << tag;
    tbs_oid_t oid = TBS_OID_NULL;
    EXPECT_EQ(vob_ob_get_replica_oid(vob, &oid), 0);
    return words_of(oid);
  }
  static Words family_of(const char* tag) {
    vob_vob_h_t vob = nullptr;
    EXPECT_EQ(vob_ob_tag_to_vobh(tag, &vob), 0) << tag;
    tbs_oid_t oid = TBS_OID_NULL;
    EXPECT_EQ(vob_ob_get_vob_oid(vob, &oid), 0);
    return words_of(oid);
  }
  // The text form of the uuid, by which get_all_vobs takes a view; view_uuid_words gives the
  // binary form that resolve_view takes and the view replies carry.
  static std::string view_uuid_text(const char* tag) {
    SUM_View view;
    SUM_Uuid uuid;
    SUM_String text;
    EXPECT_EQ(SUM_View::construct_from_tag(tag, view), 0);
    EXPECT_EQ(view.uuid(uuid), 0);
    EXPECT_EQ(uuid.string(text), 0);
    return text.string();
  }
  static Words view_uuid_words(const char* tag) {
    SUM_View view;
    SUM_Uuid uuid;
    EXPECT_EQ(SUM_View::construct_from_tag(tag, view), 0);
    EXPECT_EQ(view.uuid(uuid), 0);
    return words_of(uuid.uuid());
  }

  // Reads the leading 0, the region and the entries. The at_end check turns bytes left behind the
  // listing into a failure, so the tests that call this need not look for them.
  std::vector<VobEntry> all_vobs(const std::string& view_uuid, std::string* region = nullptr) {
    XdrReader in(call(kGetAllVobs, XdrWriter().u32(0).string(view_uuid).bytes()).results);
    EXPECT_EQ(in.u32(), 0u);
    const std::string name = in.string();
    if (region != nullptr) *region = name;
    std::vector<VobEntry> entries = read_vob_listing(in);
    EXPECT_TRUE(in.at_end() && !in.failed());
    return entries;
  }

  // Members are destroyed in reverse order, so the connection and the server process go before the
  // site copy they work on.
  SampleSite site_;
  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

// Sorted, so that the tests do not depend on the order of the listing; the expected lists have to
// be written in sorted order too.
std::vector<std::string> tags_of(const std::vector<VobEntry>& entries) {
  std::vector<std::string> tags;
  for (const VobEntry& e : entries) tags.push_back(e.tag);
  std::sort(tags.begin(), tags.end());
  return tags;
}

TEST_F(LookupOverTheWire, AllVobsListsTheDefaultRegionsTagsWithTheirOids) {
  std::string region;
  const std::vector<VobEntry> entries = all_vobs("", &region);
  EXPECT_EQ(region, "sample");
  ASSERT_EQ(tags_of(entries), (std::vector<std::string>{"/sample", "/samplepvob"}));
  for (const VobEntry& e : entries) {
    // The replies carry tags with a slash, while the libraries are asked with a backslash here:
    // /sample becomes \sample.
    const std::string native = "\\" + e.tag.substr(1);
    EXPECT_EQ(e.flags, 7) << e.tag;
    EXPECT_FALSE(e.incomplete) << e.tag;
    EXPECT_EQ(e.replica, replica_of(native.c_str())) << e.tag;
    EXPECT_EQ(e.family, family_of(native.c_str())) << e.tag;
  }
}

// Rewrites the view's config spec while the server is running and lists again after each change,
// so it also shows that a listing goes by the spec as it stands at the call.
TEST_F(LookupOverTheWire, AllVobsOfAViewKeepsTheTagsItsLoadRulesLoad) {
  vcstore::ViewRecord view;
  ASSERT_TRUE(vcstore::find_view_by_tag("bob_base", view));
  const std::string uuid = view_uuid_text("bob_base");
  // The cases cover extra blanks, either kind of slash or none, paths below a repository and a
  // quoted path with a blank. The tag has to match as a whole path component: neither load /samp
  // nor load samplepvobx/y brings in a repository.
  struct Case {
    const char* config;
    std::vector<std::string> tags;
  } cases[] = {
      {"select * latest /trunk\nload sample\n", {"/sample"}},
      {"  load   \\sample\\src  \n\nselect * latest\n", {"/sample"}},
      {"load /samplepvob/x\nload /sample\n", {"/sample", "/samplepvob"}},
      {"load /samp\nload sample_other\nload samplepvobx/y\n", {}},
      {"load \"sample\\my notes\"\n", {"/sample"}},
      {"select * latest\n", {}},
  };
  for (const Case& c : cases) {
    vcstore::update_view_config_spec(view.id, c.config);
    vcstore::close_site_connections();
    EXPECT_EQ(tags_of(all_vobs(uuid)), c.tags) << c.config;
  }
  // A view the text does not name is a failed call, not a listing.
  for (const char* bad : {"not-a-uuid", "00000000.00000000.0000.00:00:00:00:00:01"}) {
    wqrpc_test::ErrorReply error =
        wqrpc_test::read_error_reply(call(kGetAllVobs, XdrWriter().u32(0).string(bad).bytes()).results);
    EXPECT_TRUE(error.is_error && error.well_formed) << bad;
  }
}

// The sample's views load "sample" into their copy areas, and their config specs say so.
TEST_F(LookupOverTheWire, AllVobsOfEachSampleViewWithACopyAreaListsTheRepositoryItLoads) {
  for (const char* tag : {"alice_Sample_dev", "Sample_Integration", "bob_base", "alice_snapshot"}) {
    EXPECT_EQ(tags_of(all_vobs(view_uuid_text(tag))), std::vector<std::string>{"/sample"}) << tag;
  }
}

TEST_F(LookupOverTheWire, AllViewsListsTheViewTagsWithTheirUuids) {
  XdrReader in(call(kGetAllViews, XdrWriter().u32(0).bytes()).results);
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_EQ(in.string(), "sample");
  std::map<std::string, Words> views;
  while (in.u32() == 1 && !in.failed()) {
    EXPECT_EQ(in.i32(), 3);
    const std::string tag = in.string();
    views[tag] = read_identifier(in);
    EXPECT_EQ(in.u32(), 0u) << tag << " complete";
  }
  EXPECT_TRUE(in.at_end() && !in.failed());
  for (const char* tag :
       {"alice_Sample_dev", "Sample_Integration", "bob_base", "alice_snapshot", "bob_dynamic"}) {
    // Checked first, because views[tag] would quietly insert an empty entry for a missing tag.
    ASSERT_EQ(views.count(tag), 1u) << tag;
    EXPECT_EQ(views[tag], view_uuid_words(tag)) << tag;
  }
}

// Gives one criterion at a time, then an unknown tag with a good replica oid: one fitting
// criterion is enough, so a tag that matches nothing does not spoil the search. The reply has the
// tag with a slash even when the request used a backslash.
TEST_F(LookupOverTheWire, ResolveVobByTagReplicaOrFamily) {
  const Words replica = replica_of("\\samplepvob"), family = family_of("\\samplepvob");
  const Words nil(4, 0);
  struct Case {
    const char* name;
    std::string tag;
    Words replica, family;
  } cases[] = {
      {"canonical tag", "/samplepvob", nil, nil},
      {"backslash tag", "\\samplepvob", nil, nil},
      {"replica oid", "", replica, nil},
      {"family oid", "", nil, family},
      {"unknown tag, matching oid", "/nosuch", replica, nil},
  };
  for (const Case& c : cases) {
    XdrWriter args;
    args.u32(0).string(c.tag);
    identifier(args, c.replica);
    identifier(args, c.family);
    XdrReader in(call(kResolveVob, args.bytes()).results);
    EXPECT_EQ(in.u32(), 0u) << c.name;
    EXPECT_EQ(in.string(), "sample") << c.name;
    EXPECT_EQ(in.string(), "/samplepvob") << c.name;
    EXPECT_EQ(read_identifier(in), replica) << c.name;
    EXPECT_EQ(read_identifier(in), family) << c.name;
    EXPECT_TRUE(in.at_end() && !in.failed()) << c.name;
  }
}

// A search without a hit is still an accepted call; its reply starts with 1 and carries an
// exception with reason 53. The message shows the tag in the slash form, so \no\such comes back as
// /no/such, and a tag of 1500 characters comes back whole.
TEST_F(LookupOverTheWire, NotFoundRepliesNameWhatWasAskedFor) {
  const Words nil(4, 0);
  Words odd = {1, 2, 3, 4};
  struct Case {
    uint32_t procedure;
    std::string tag;
    Words first, second;  // replica and family (resolve_vob), uuid (resolve_view)
    std::string message;
  } cases[] = {
      {kResolveVob, "", nil, nil, "TXLSV0583E VOB not found: '???vob'"},
      {kResolveVob, "\\no\\such", nil, nil, "TXLSV0583E VOB not found: '/no/such'"},
      {kResolveVob, std::string(1500, 'x'), nil, nil,
       "TXLSV0583E VOB not found: '" + std::string(1500, 'x') + "'"},
      {kResolveView, "", nil, {}, "TXLSV0604E View not found: '???view'"},
      {kResolveView, "nosuch", nil, {}, "TXLSV0604E View not found: 'nosuch'"},
  };
  for (const Case& c : cases) {
    XdrWriter args;
    args.u32(0).string(c.tag);
    identifier(args, c.first);
    if (c.procedure == kResolveVob) identifier(args, c.second);
    XdrReader in(call(c.procedure, args.bytes()).results);
    EXPECT_EQ(in.u32(), 1u) << c.message;
    const Exception e = read_exception(in);
    EXPECT_EQ(e.reason, 53) << c.message;
    EXPECT_EQ(e.message, c.message);
    EXPECT_TRUE(e.well_formed && in.at_end()) << c.message;
  }
  // An identifier nobody has is named by its dense text.
  XdrWriter args;
  args.u32(0).string("");
  identifier(args, odd);
  identifier(args, nil);
  XdrReader in(call(kResolveVob, args.bytes()).results);
  EXPECT_EQ(in.u32(), 1u);
  const Exception e = read_exception(in);
  EXPECT_TRUE(starts_with(e.message, "TXLSV0583E VOB not found: 'replicaoid:00000001")) << e.message;
}

TEST_F(LookupOverTheWire, ResolveViewByTagOrUuid) {
  const Words uuid = view_uuid_words("bob_base");
  for (bool by_tag : {true, false}) {
    XdrWriter args;
    args.u32(0).string(by_tag ? "bob_base" : "");
    identifier(args, by_tag ? Words(4, 0) : uuid);
    XdrReader in(call(kResolveView, args.bytes()).results);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.string(), "sample");
    EXPECT_EQ(in.string(), "bob_base");
    EXPECT_EQ(read_identifier(in), uuid);
    EXPECT_TRUE(in.at_end() && !in.failed());
  }
}

TEST_F(LookupOverTheWire, WqRegionIsTheDefaultRegion) {
  // Trailing bytes after the correlator are not read.
  XdrReader in(call(kGetWqRegion, XdrWriter().u32(0).u32(77).bytes()).results);
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_EQ(in.string(), "sample");
  EXPECT_TRUE(in.at_end() && !in.failed());
}

TEST_F(LookupOverTheWire, ResolveVobObjectAnswersTheTargetTypeOfTheObject) {
  struct Case {
    const char* path;
    int32_t kind;
  } cases[] = {
      {"activity:fix_greeting@/samplepvob", 7},
      {"stream:alice_Sample_dev@\\samplepvob", 15},
      {"project:Sample@/samplepvob", 14},
      {"lbtype:SITE_RELEASE@/sampleadmin", 25},
  };
  for (const Case& c : cases) {
    XdrReader in(call(kResolveVobObject, XdrWriter().u32(0).string(c.path).bytes()).results);
    // The text after << is evaluated only when the check fails, so reading the rest of the reply
    // as an error does not disturb the reads below.
    EXPECT_EQ(in.u32(), 0u) << c.path << ": " << wqrpc_test::read_error_reply(in.rest()).message;
    EXPECT_EQ(in.i32(), c.kind) << c.path;
    EXPECT_NE(in.u32(), 0u) << c.path << " dbid";
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_NE(read_identifier(in), Words(4, 0)) << c.path;
    EXPECT_TRUE(in.at_end() && !in.failed()) << c.path;
  }
  // A plain file element, by its path in a copy area.
  const std::string file = site_.home() + "/views/bob_base/sample/src/hello.c^^";
  XdrReader in(call(kResolveVobObject, XdrWriter().u32(0).string(file).bytes()).results);
  EXPECT_EQ(in.u32(), 0u) << wqrpc_test::read_error_reply(in.rest()).message;
  EXPECT_EQ(in.i32(), 21);

  // A path that names nothing and one of 2000 characters, too long for the libraries, must fail
  // alike, with the not-found message wrapped in a second one.
  for (const std::string& missing : {std::string("activity:nosuch@/samplepvob"), std::string(2000, 'a')}) {
    wqrpc_test::ErrorReply error = wqrpc_test::read_error_reply(
        call(kResolveVobObject, XdrWriter().u32(0).string(missing).bytes()).results);
    EXPECT_TRUE(error.is_error && error.well_formed);
    EXPECT_EQ(error.reason, 53);
    EXPECT_TRUE(starts_with(error.message, "TXLSV0841E 'TXLSV0584E VOB object not found: '"))
        << error.message;
  }
}

// is_type_visible's arguments: a VOB target by tag (marshal kind 1), the name and the type's target type.
std::string type_visible_arguments(const std::string& vob_tag, const std::string& name, int32_t kind) {
  return XdrWriter().u32(0).i32(2).i32(1).string(vob_tag).string(name).i32(kind).bytes();
}

// Not visible is an ordinary answer: the reply starts with 0 and carries FALSE, also for a name of
// 1100 characters. An empty name, in contrast, fails the call.
TEST_F(LookupOverTheWire, TypeVisibility) {
  struct Case {
    const char* vob;
    std::string name;
    int32_t kind;
    bool visible;
  } cases[] = {
      {"/sample", "REL1", 25, true},          // defined there
      {"/sample", "SITE_RELEASE", 25, true},  // global, two administrative repositories up
      {"/samplepvob", "SITE_RELEASE", 25, true},
      {"/sample", "dev", 17, true},
      {"/sample", "REL1", 17, false},  // a label type, not a branch type
      {"/sample", "NO_SUCH_LABEL", 25, false},
      {"/sample", "SITE_RELEASE", 27, false},  // no trigger type of that name, and no global search
      {"/sample", std::string(1100, 'L'), 25, false},
  };
  for (const Case& c : cases) {
    XdrReader in(call(kIsTypeVisible, type_visible_arguments(c.vob, c.name, c.kind)).results);
    EXPECT_EQ(in.u32(), 0u) << c.name << ": " << wqrpc_test::read_error_reply(in.rest()).message;
    EXPECT_EQ(in.u32(), c.visible ? 1u : 0u) << c.vob << " " << c.name.substr(0, 20) << " " << c.kind;
    EXPECT_TRUE(in.at_end() && !in.failed());
  }
  wqrpc_test::ErrorReply error =
      wqrpc_test::read_error_reply(call(kIsTypeVisible, type_visible_arguments("/sample", "", 25)).results);
  EXPECT_TRUE(error.is_error && error.well_formed);
  EXPECT_EQ(error.reason, 71);
  EXPECT_TRUE(starts_with(error.message, "TXLSV0841E 'TXLSV0647E Type lookup failed, missing type name.\n"))
      << error.message;
}

// The nine procedures have to answer alike, so each gets the same three answers, 27 calls over one
// connection: an empty one, a text without a resume key, and a key that no suspended operation
// waits for.
TEST_F(LookupOverTheWire, ResumeWithoutASuspendedOperation) {
  struct Case {
    std::string answer;
    int32_t reason;
    std::string message;  // the whole message, or a part of it
    bool whole;
  } cases[] = {
      {"", 40, "TXLSV0814E Internal error: Interaction response empty", true},
      {"<answer/>", 71,
       "TXLSV0886E Unable to read interaction request string (<answer/>) as interaction request", false},
      {"TAVRPC_RESUME_KEY=1.0.1\nMsgConnection=x\n", 71,
       "TXLSV0889E Unable to find suspended operation in this process for resume key ('1.0.1').", false},
  };
  for (uint32_t procedure = 25; procedure <= 33; ++procedure) {
    for (const Case& c : cases) {
      wqrpc_test::ErrorReply error =
          wqrpc_test::read_error_reply(call(procedure, XdrWriter().u32(0).string(c.answer).bytes()).results);
      EXPECT_TRUE(error.is_error && error.well_formed) << procedure;
      EXPECT_EQ(error.reason, c.reason) << procedure;
      if (c.whole)
        EXPECT_EQ(error.message, c.message) << procedure;
      else
        EXPECT_NE(error.message.find(c.message), std::string::npos) << procedure << ": " << error.message;
    }
  }
}

// Each request stops before its arguments are complete: the view uuid is missing, a text announces
// 2147483632 bytes and sends none, an identifier has one word of four or is absent, the target
// type is absent, and procedure 25 does not even get the correlator.
TEST_F(LookupOverTheWire, TruncatedArgumentsAreGarbage) {
  const std::pair<uint32_t, std::string> cases[] = {
      {kGetAllVobs, XdrWriter().u32(0).bytes()},
      {kResolveVobObject, XdrWriter().u32(0).u32(0x7FFFFFF0u).bytes()},
      {kResolveVob, XdrWriter().u32(0).string("/sample").u32(1).bytes()},
      {kResolveView, XdrWriter().u32(0).string("bob_base").bytes()},
      {kIsTypeVisible, XdrWriter().u32(0).i32(2).i32(1).string("/sample").string("X").bytes()},
      {25, XdrWriter().bytes()},
  };
  for (const auto& c : cases) {
    // Goes past call(), which would count an accept status other than SUCCESS as a failure.
    RpcReply reply;
    ASSERT_TRUE(connection_.call(++xid_, c.first, c.second, reply));
    EXPECT_EQ(reply.accept_stat, wqrpc_test::GARBAGE_ARGS) << c.first;
  }
  XdrReader in(call(kGetWqRegion, XdrWriter().u32(0).bytes()).results);
  EXPECT_EQ(in.u32(), 0u) << "the server goes on serving";
}

// A region of 250 VOB tags that name no repository (so their family oids cannot be found), beside the
// sample's own.
class LookupOfManyTags : public LookupOverTheWire {
 protected:
  // Puts the rows into the region sample, which is the default one, so the listing takes them in.
  // Three digits give the tags \many000 to \many249, and a new uuid per row keeps the replica oids
  // apart.
  void prepare_site() override {
    for (int i = 0; i < 250; ++i) {
      vcstore::VobTagRow row;
      char tag[32];
      std::snprintf(tag, sizeof tag, "\\many%03d", i);
      row.tag = tag;
      row.region = "sample";
      row.replica_uuid = vcstore::new_uuid_text();
      row.host = "west.example.net";
      vcstore::insert_vob_tag_row(row);
      replicas_[tag] = row.replica_uuid;
    }
  }
  std::map<std::string, std::string> replicas_;
};

TEST_F(LookupOfManyTags, IncompleteEntriesCarryTheirExceptionAndTheListingGoesOn) {
  const std::vector<VobEntry> entries = all_vobs("");
  // The 250 inserted tags plus /sample and /samplepvob.
  ASSERT_EQ(entries.size(), 252u);
  int complete = 0;
  for (const VobEntry& e : entries) {
    if (e.tag.compare(0, 5, "/many") == 0) {
      // 3 instead of 7: the family oid is sent as nil and the entry carries an exception, but the
      // entries after it still follow.
      EXPECT_EQ(e.flags, 3) << e.tag;
      EXPECT_TRUE(e.incomplete) << e.tag;
      EXPECT_EQ(e.family, Words(4, 0)) << e.tag;
      EXPECT_EQ(e.error.reason, 53) << e.tag;
      EXPECT_TRUE(e.error.well_formed) << e.tag;
    } else {
      EXPECT_EQ(e.flags, 7) << e.tag;
      ++complete;
    }
  }
  EXPECT_EQ(complete, 2);
}

// With 100 entries to a batch, 252 entries take three batches, so a search of the first batch
// alone could miss these tags. A family oid that cannot be found does not undo the hit: the reply
// carries nil in its place.
TEST_F(LookupOfManyTags, ResolveVobFindsATagOfTheSecondBatch) {
  for (const char* tag : {"/many180", "\\many249"}) {
    XdrWriter args;
    args.u32(0).string(tag);
    identifier(args, Words(4, 0));
    identifier(args, Words(4, 0));
    XdrReader in(call(kResolveVob, args.bytes()).results);
    EXPECT_EQ(in.u32(), 0u) << tag;
    EXPECT_EQ(in.string(), "sample");
    const std::string found = in.string();
    EXPECT_EQ(found, "/" + std::string(tag + 1)) << tag;
    read_identifier(in);
    EXPECT_EQ(read_identifier(in), Words(4, 0)) << "no family oid";
    EXPECT_TRUE(in.at_end() && !in.failed());
  }
}

// The registry's second batch fails: the first batch stays and the closing error entry follows.
class LookupWithAFailingWalk : public LookupOfManyTags {
 protected:
  // Strikes the server's second rgy_get_entry call; a call made earlier, say during the login,
  // would shift which batch is hit.
  std::vector<std::string> extra_environment() const override { return {"VCSTORE_FAIL=rgy_get_entry@2"}; }
};

TEST_F(LookupWithAFailingWalk, TheListingEndsWithTheErrorEntry) {
  XdrReader in(call(kGetAllVobs, XdrWriter().u32(0).string("").bytes()).results);
  // Starts with 0 like a good listing: the registry is read while the reply is being encoded, so a
  // later failure can only be told inside the listing.
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_EQ(in.string(), "sample");
  const std::vector<VobEntry> entries = read_vob_listing(in);
  EXPECT_TRUE(in.at_end() && !in.failed()) << in.left();
  // The 100 entries of the first batch and the closing error entry, after which no FALSE follows.
  ASSERT_EQ(entries.size(), 101u);
  const VobEntry& last = entries.back();
  EXPECT_EQ(last.flags, 0);
  EXPECT_EQ(last.tag, "");
  EXPECT_TRUE(last.incomplete);
  EXPECT_EQ(last.error.reason, 40);
  EXPECT_TRUE(last.error.well_formed);
}

// A default region without VOB tags, or one the registry cannot answer.
class LookupOfAnEmptyRegion : public LookupOverTheWire {
 protected:
  // Makes a new region the default; the sample's tags stay in the region sample and so must not
  // show up.
  void prepare_site() override {
    vcstore::add_region("empty", "A region without tags");
    vcstore::set_site_setting("default_region", "empty");
  }
};

TEST_F(LookupOfAnEmptyRegion, ListingsHoldTheRegionAlone) {
  for (uint32_t procedure : {kGetAllVobs, kGetAllViews}) {
    const std::string args =
        procedure == kGetAllVobs ? XdrWriter().u32(0).string("").bytes() : XdrWriter().u32(0).bytes();
    XdrReader in(call(procedure, args).results);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.string(), "empty");
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_TRUE(in.at_end() && !in.failed()) << procedure;
  }
}

class LookupWithoutARegion : public LookupOverTheWire {
 protected:
  std::vector<std::string> extra_environment() const override {
    // Makes a rgy_get_default_region call in the server fail with 1002. As it fails once, the test
    // works only while the login in SetUp does not use the failure up.
    return {"VCSTORE_FAIL=rgy_get_default_region=1002"};
  }
};

// The failure comes in the procedure's own reply form, a leading 1 and an exception, so it is read
// with read_exception and not with read_error_reply.
TEST_F(LookupWithoutARegion, WqRegionFailsWithItsOwnReply) {
  XdrReader in(call(kGetWqRegion, XdrWriter().u32(0).bytes()).results);
  EXPECT_EQ(in.u32(), 1u);
  const Exception e = read_exception(in);
  EXPECT_EQ(e.reason, 53);
  EXPECT_TRUE(starts_with(e.message, "TXLSV0833E Error retrieving Wiqmar registry region: ")) << e.message;
  EXPECT_TRUE(e.well_formed && in.at_end());
  // The failure was once: the next call answers the region.
  XdrReader again(call(kGetWqRegion, XdrWriter().u32(0).bytes()).results);
  EXPECT_EQ(again.u32(), 0u);
  EXPECT_EQ(again.string(), "sample");
}

}  // namespace

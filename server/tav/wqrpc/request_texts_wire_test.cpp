// Request texts holding a zero byte or bytes that are not UTF-8, through the real program over a copy of the
// sample site as its administrator: each request is answered as undecodable before any library call, and
// what the sound request would have changed (labels, names, headlines, comments, activities) stays as it was.
#include "server/tav/wqrpc/props/repository_props_wire_support.h"

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/vob/vob_obj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wqrpc_test;

constexpr uint32_t kDestroy = 11;
constexpr uint32_t kMakeLabel = 15;
constexpr uint32_t kBindActivity = 24;

// Target types, written ahead of the target in a request.
enum : int32_t { kView = 5, kActivity = 7, kFileElement = 21, kFileVersion = 22, kLabelType = 25 };
// Property ids for fetching and putting.
enum : int32_t { kName = 557, kComment = 1044, kHeadline = 1068 };

// Request targets name the repositories with a slash; the library calls in this fixture use the
// backslash form, such as "\sample".
const char kPvob[] = "/samplepvob";
const char kVob[] = "/sample";

// Texts cut at a zero byte, or emptied as not UTF-8, where the sound text would change something.
std::string with_zero(const char* before, const char* after) { return std::string(before) + '\0' + after; }
// The bytes 0xff and 0xfe do not occur in UTF-8. The literal is split because "b" is a hex digit
// and would otherwise be read as part of the escape before it.
const char kNotUtf8[] =
    "a\xff\xfe"
    "b";

// Gives each test a site, a server process and a logged-on connection of its own. The builders
// below write raw request arguments, call() sends them, and state() reads back what they might
// have changed, partly through the server and partly straight from the site's repositories with
// library calls.
class RequestTextsOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper returns the empty text on success. A failure here is fatal, and gtest then skips
    // the test body, which could not work without a connection.
    ASSERT_EQ(start_logged_on(server_, connection_, xid_, "admin", {}, site_.environment()), "");
    SiteIds ids(site_.home());
    sample_ = ids.replica("\\sample");
    hello1_ = ids.dbid("\\sample", "src/hello.c^^/trunk/1", 8);
  }
  void TearDown() override { server_.shut_down(); }

  RpcReply call(uint32_t procedure, const std::string& args) {
    RpcReply reply;
    // Checks only that a reply came. Its accept status is left to the caller, since the refused
    // requests expect one other than success.
    EXPECT_TRUE(connection_.call(++xid_, procedure, args, reply)) << server_.standard_error();
    return reply;
  }
  std::string fetched(int32_t type, const std::string& target, int32_t prop) {
    bool ok = false;
    const std::vector<Item> items = read_fetch_reply(
        call(kFetchProps, fetch_props_arguments(type, target, {PropAsk{prop, {}}})).results, &ok);
    // The items are flattened to text so that they can be compared and searched. A fetch that
    // cannot be read gives "no answer", which then differs from the earlier state instead of
    // passing unnoticed.
    std::ostringstream out;
    for (const Item& item : items) out << item;
    return ok ? out.str() : "no answer";
  }
  // The label types on a version of \sample, by name.
  std::vector<std::string> labels_on(const std::string& version) {
    SiteIds ids(site_.home());
    vob_vob_h_t vob = ids.vob("\\sample");
    const vob_dbid_t dbid = ids.dbid("\\sample", version, 8);
    stg_area_t area = stg_create_area(0);
    vob_dbid_t* types = nullptr;
    int count = 0;
    std::vector<std::string> names;
    // A failing call gives an empty list, which the checks on the starting state would reveal.
    if (cmd_utl_get_labels(vob, dbid, 0, area, &types, &count) == 0) {
      for (int i = 0; i < count; ++i) {
        char name[256];
        if (vob_obj_get_name(vob, types[i], sizeof name, name) == 0) names.push_back(name);
      }
    }
    stg_delete_area(area);
    // Sorted, so that two states with the same labels compare equal whatever order the library
    // lists them in.
    std::sort(names.begin(), names.end());
    return names;
  }
  bool activity_exists(const std::string& name) {
    SiteIds ids(site_.home());
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    int mtype = 0;
    // For "tidy_docs" this gives "activity:tidy_docs@\samplepvob".
    const std::string selector = "activity:" + name + "@\\samplepvob";
    return vob_resolve_general(selector.c_str(), 0, nullptr, 0, &vob, &dbid, 0, &mtype, nullptr, 0,
                               nullptr) == 0;
  }
  // What the requests below would change, each as a line.
  std::vector<std::string> state() {
    // The order of the lines matters: the first test reads the labels of the two versions at 0 and
    // 1 and the headline at 3.
    std::vector<std::string> out;
    // Both versions are needed to see a label move: REL2 starts on version 3, and the label
    // requests aim it at version 1.
    for (const char* version : {"src/hello.c^^/trunk/1", "src/hello.c^^/trunk/3"}) {
      std::string line = std::string(version) + ":";
      for (const std::string& label : labels_on(version)) line += " " + label;
      out.push_back(line);
    }
    out.push_back("REL1 " + fetched(kLabelType, name_target(kVob, "REL1"), kName));
    out.push_back("headline " + fetched(kActivity, name_target(kPvob, "tidy_docs"), kHeadline));
    out.push_back("comment " + fetched(kFileElement, name_target(kVob, "README"), kComment));
    out.push_back(std::string("tidy_docs ") + (activity_exists("tidy_docs") ? "exists" : "gone"));
    return out;
  }

  std::string hello1() const {
    return XdrWriter().i32(kFileVersion).raw(dbid_target(sample_, hello1_)).bytes();
  }
  // The texts are passed as std::string, which keeps a zero byte and what follows it. An XDR
  // string carries its length, so the zero does not end it on the wire.
  std::string make_label(const std::string& view_tag, const std::string& type,
                         const std::string& comment) const {
    return XdrWriter()
        .u32(0)
        .raw(hello1())
        .string(view_tag)
        .string(type)
        .boolean(true)
        .boolean(false)
        .boolean(false)
        .string(comment)
        .bytes();
  }
  static std::string destroy(const std::string& activity, const std::string& comment) {
    return XdrWriter().u32(0).i32(kActivity).raw(name_target(kPvob, activity)).string(comment).bytes();
  }
  static std::string put(int32_t type, const std::string& target, int32_t prop, const std::string& text) {
    return put_props_arguments(type, target, 1, string_value(prop, text));
  }
  // Shares its opening with bind_activity(). The boolean after the view tag makes the difference:
  // false is followed by the record's texts, true by a typed activity target.
  static std::string bind_record(const std::string& view_tag, const std::vector<std::string>& record) {
    XdrWriter out;
    out.u32(0).i32(kView).i32(2).string(view_tag).boolean(false);
    for (const std::string& text : record) out.string(text);
    return out.boolean(true).bytes();
  }
  static std::string bind_activity(const std::string& view_tag, const std::string& activity) {
    return XdrWriter()
        .u32(0)
        .i32(kView)
        .i32(2)
        .string(view_tag)
        .boolean(true)
        .i32(kActivity)
        .raw(name_target(kPvob, activity))
        .boolean(true)
        .bytes();
  }

  // Declared before the server and the connection and so destroyed after them: the site outlasts
  // the process that works on it.
  SampleSite site_;
  ServerProcess server_;
  RpcConnection connection_;
  // Increased before each call, so that each request on the connection has a number of its own.
  uint32_t xid_ = 0;
  std::vector<uint32_t> sample_;
  uint32_t hello1_ = 0;
};

// Takes the state once, sends the undecodable requests one after another, and expects the same
// refusal and an unchanged state each time. A sound put at the end shows that the property could
// be changed all along.
TEST_F(RequestTextsOverTheWire, ATextWithAZeroOrBytesThatAreNotUtf8IsRefusedWholeAndChangesNothing) {
  const std::vector<std::string> before = state();
  // Fixes the starting point. If REL2 were already on version 1, a label request that got through
  // would leave no trace.
  ASSERT_EQ(before.at(0), "src/hello.c^^/trunk/1: REL1");
  ASSERT_EQ(before.at(1), "src/hello.c^^/trunk/3: REL2");
  ASSERT_NE(before.at(3).find("Tidy the guide"), std::string::npos) << before.at(3);
  const std::string tidy = name_target(kPvob, "tidy_docs");
  const std::string readme = name_target(kVob, "README");
  const std::string rel1 = name_target(kVob, "REL1");
  struct Case {
    const char* what;
    uint32_t procedure;
    std::string arguments;
  };
  // Most texts would still mean something if cut at the zero. "REL2", a zero and "junk" are nine
  // bytes, of which a reader stopping at the zero sees the existing type REL2; the activity name
  // is cut to the existing tidy_docs in the same way. "REL8\xc3" ends in a lead byte without its
  // continuation byte.
  const Case cases[] = {
      {"make_label: a label type with a zero", kMakeLabel,
       make_label("Sample_Integration", with_zero("REL2", "junk"), "moved")},
      {"make_label: a label type that is not UTF-8", kMakeLabel,
       make_label("Sample_Integration", "REL2\xff", "moved")},
      {"make_label: a view tag with a zero", kMakeLabel,
       make_label(with_zero("Sample_Integration", "x"), "REL2", "moved")},
      {"make_label: a comment with a zero", kMakeLabel,
       make_label("Sample_Integration", "REL2", with_zero("moved", "x"))},
      {"put_props: a new name with a zero", kPutProps, put(kLabelType, rel1, kName, with_zero("REL8", "x"))},
      {"put_props: a new name that is not UTF-8", kPutProps, put(kLabelType, rel1, kName, "REL8\xc3")},
      {"put_props: a target name with a zero", kPutProps,
       put(kLabelType, name_target(kVob, with_zero("REL1", "x")), kName, "REL8")},
      {"put_props: a headline that is not UTF-8", kPutProps, put(kActivity, tidy, kHeadline, kNotUtf8)},
      {"put_props: a headline with a zero", kPutProps, put(kActivity, tidy, kHeadline, with_zero("", "x"))},
      {"put_props: a comment that is not UTF-8", kPutProps, put(kFileElement, readme, kComment, kNotUtf8)},
      {"put_props: a comment with a zero", kPutProps,
       put(kFileElement, readme, kComment, with_zero("Read", "me"))},
      {"destroy: an activity name with a zero", kDestroy, destroy(with_zero("tidy_docs", "keep-me"), "gone")},
      {"destroy: a comment that is not UTF-8", kDestroy, destroy("tidy_docs", kNotUtf8)},
      {"bind_activity: a view tag with a zero", kBindActivity,
       bind_activity(with_zero("Sample_Integration", "x"), "tidy_docs")},
      {"bind_activity: record texts with a zero", kBindActivity,
       bind_record("Sample_Integration", {"SAMPL", with_zero("DEFCT", "x"), "DEFCT00000002"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RpcReply reply = call(c.procedure, c.arguments);
    // GARBAGE_ARGS is the RPC status for arguments the server cannot decode, so the refusal comes
    // from the RPC layer and not as a reason in a result.
    EXPECT_EQ(reply.accept_stat, GARBAGE_ARGS);
    // Compared after each request, so that the trace names the one that changed something.
    EXPECT_EQ(state(), before);
  }
  // The same connection serves on, and a sound text changes what the refused ones left alone.
  EXPECT_EQ(read_put_reply(call(kPutProps, put(kActivity, tidy, kHeadline, "Tidy it")).results).reasons,
            std::vector<int32_t>{0});
  // Reason 0 says only that the put was accepted; reading the headline back shows that it was
  // stored.
  EXPECT_NE(fetched(kActivity, tidy, kHeadline).find("Tidy it"), std::string::npos);
}

// A headline or a comment put over the wire is either stored as sent, characters beyond ASCII and all, or
// refused whole as undecodable, whichever way its bytes fail to be UTF-8.
TEST_F(RequestTextsOverTheWire, AHeadlineOrCommentIsStoredAsSentOrRefusedWhole) {
  const std::string tidy = name_target(kPvob, "tidy_docs");
  const std::string readme = name_target(kVob, "README");
  struct Case {
    const char* what;
    int32_t type;
    // A reference, so the strings it is bound to must outlive the table; tidy and readme are
    // declared before it for that.
    const std::string& target;
    int32_t prop;
    std::string text;
    bool taken;
  };
  // The euro sign is e2 82 ac, and without its last byte it is cut short. c0 af is a two-byte form
  // of "/", which UTF-8 allows only as the single byte 2f. ed a0 80 would be U+D800, a surrogate.
  // e9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte character that does not
  // follow.
  const Case cases[] = {
      {"a headline with accents and a euro sign", kActivity, tidy, kHeadline,
       "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac"
       " 5",
       true},
      {"a comment with ideographs and a character beyond the basic plane", kFileElement, readme, kComment,
       "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x90\x9b", true},
      {"a headline with a character cut short", kActivity, tidy, kHeadline, "euro \xe2\x82", false},
      {"a headline with an overlong slash", kActivity, tidy, kHeadline,
       "a\xc0\xaf"
       "b",
       false},
      {"a comment with a lone continuation byte", kFileElement, readme, kComment,
       "\x80"
       "abc",
       false},
      {"a comment with a surrogate", kFileElement, readme, kComment, "x\xed\xa0\x80", false},
      {"a headline in Latin-1", kActivity, tidy, kHeadline, "Caf\xe9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, because the accepted ones change the headline and the comment.
    const std::vector<std::string> before = state();
    const RpcReply reply = call(kPutProps, put(c.type, c.target, c.prop, c.text));
    if (c.taken) {
      EXPECT_EQ(read_put_reply(reply.results).reasons, std::vector<int32_t>{0});
      // Searches for the exact bytes sent, so a replaced or dropped character fails here even
      // though the put was accepted.
      EXPECT_NE(fetched(c.type, c.target, c.prop).find(c.text), std::string::npos);
    } else {
      EXPECT_EQ(reply.accept_stat, GARBAGE_ARGS);
      EXPECT_EQ(state(), before);
    }
  }
}

}  // namespace

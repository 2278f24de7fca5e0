// The providers of views, view tags and the directories, files and links seen through a view, through the
// real program over a copy of the sample site (bob's web view bob_base, alice's Oxa view alice_Sample_dev):
// a table of fetches, the view library's information (flags and access events, recorded in the copy), the
// puts of a view's configuration and current activity and of a checkout's reservation, and the refusals of
// the resource factory.
#include "server/tav/wqrpc/props/repository_props_wire_support.h"

#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/site/view_events.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/view_info.h"
#include "platform/vcstore/vob/vob_model.h"

#include "lib/pellutil/dav_time.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace wqrpc_test;

// Target type numbers, sent with the target in a fetch or a put.
enum : int32_t { kView = 5, kViewTag = 6, kResidentDir = 10, kResidentFile = 11, kResidentLink = 12 };
// Item codes that expect_items does not compare in full: errors by reason and start of message,
// dates by code alone, XML by code alone when no text is given.
constexpr int32_t kError = 100013, kXml = 100019, kDate = 100007;

// One property asked for and the item it should bring. The request is derived from the same table
// through ids_of, so answers and expectations line up by index.
struct Expect {
  int32_t prop;
  Item item;
};

// The reason travels in the item's number and the start of the message in its text. An empty start
// accepts whatever message comes.
Item error_item(int32_t reason, const std::string& message_start) {
  return make_item(kError, message_start, reason);
}

// For items that carry two texts, such as a view tag with its region or a view's uuid with a path
// inside it.
Item pair_item(int32_t code, const std::string& text, const std::string& text2) {
  Item item = make_item(code, text);
  item.text2 = text2;
  return item;
}

// Compares a reply with the table position by position, so the order of the ids in the request
// matters.
void expect_items(const std::string& what, const std::vector<Expect>& expected,
                  const std::vector<Item>& got) {
  // Has to be fatal: the loop indexes `got` by the size of `expected`. It leaves this function but
  // not the calling test.
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    const Item& want = expected[i].item;
    if (want.code == kError) {
      EXPECT_EQ(got[i].code, kError) << what << " " << expected[i].prop << ": " << got[i];
      EXPECT_EQ(got[i].number, want.number) << what << " " << expected[i].prop << ": " << got[i];
      // A prefix comparison, which copes with a message shorter than the wanted start: it is
      // unequal, not out of range.
      EXPECT_EQ(got[i].text.compare(0, want.text.size(), want.text), 0)
          << what << " " << expected[i].prop << ": " << got[i].text;
    } else if (want.code == kDate || (want.code == kXml && want.text.empty())) {
      // The content is left open here; the code alone shows that a date or a document came back
      // and not an error or an empty value.
      EXPECT_EQ(got[i].code, want.code) << what << " " << expected[i].prop << ": " << got[i];
    } else {
      // Reached by the remaining kinds, which must be equal in full, XML with an expected text
      // among them.
      EXPECT_EQ(got[i], want) << what << " " << expected[i].prop;
    }
  }
}

// Keeps the table's order, on which the comparison by index relies.
std::vector<int32_t> ids_of(const std::vector<Expect>& expected) {
  std::vector<int32_t> ids;
  for (const Expect& e : expected) ids.push_back(e.prop);
  return ids;
}

// Builds the exact text of a document, as it is compared as a string: declaration, prefix N1 and
// no white space between elements. Child texts are inserted without escaping, so they must not
// contain markup characters.
std::string wq_doc(const std::string& root,
                   const std::vector<std::pair<std::string, std::string>>& children) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><N1:" + root +
                     " xmlns:N1=\"http://tav.example.net/TEAM/WQ\">";
  for (const auto& child : children) {
    // An empty child takes the short form, so config-spec-nonmod-element with no text becomes
    // <N1:config-spec-nonmod-element/>.
    text += child.second.empty() ? "<N1:" + child.first + "/>"
                                 : "<N1:" + child.first + ">" + child.second + "</N1:" + child.first + ">";
  }
  return text + "</N1:" + root + ">";
}

std::string uuid_dense(const std::vector<uint32_t>& words) {
  tbs_uuid_t uuid;
  // The words are taken as the uuid's bytes in memory, so the vector must hold at least as many
  // bytes as the structure.
  std::memcpy(&uuid, words.data(), sizeof uuid);
  char text[64];
  return tbs_uuid_to_dstr(&uuid, text);
}

// Runs `body` with the copy of the site as this process's home, under the stand-in's lock.
template <class Body>
void change_site(const SampleSite& site, Body&& body) {
  // Connections are closed before the home changes and again before it is reset, so that none
  // opened on one home is used with the other. The inner block releases the lock before the second
  // close. A failing ASSERT in `body` returns from the lambda alone, so the clean-up still runs.
  vcstore::close_site_connections();
  vcstore::set_home(site.home());
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    body();
  }
  vcstore::close_site_connections();
  vcstore::set_home(std::string());
}

// Gives a test its own site and a server running as bob, plus the ids that expectations are
// written with. Derived fixtures alter the site through prepare_site.
class ViewProps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the server starts, so the server sees the site as already altered. A fatal
    // failure in here keeps the test body from running.
    prepare_site();
    ASSERT_TRUE(bob_.start(site_, "bob"));
    SiteIds ids(site_.home());
    sample_ = ids.replica("\\sample");
    pvob_ = ids.replica("\\samplepvob");
    bob_base_ = ids.view_uuid("bob_base");
    alice_dev_ = ids.view_uuid("alice_Sample_dev");
  }
  // Does nothing by default: the tests of this fixture use the sample as it is.
  virtual void prepare_site() {}

  SampleSite site_;
  UserServer bob_;
  std::vector<uint32_t> sample_, pvob_, bob_base_, alice_dev_;
};

// Looks up the expected dbids directly in the site, then asks the server for the same objects, so
// no dbid is written into the table.
TEST_F(ViewProps, FetchesOfViewsTagsAndWhatAViewShows) {
  uint32_t hello = 0, v3 = 0, makefile = 0, make_pred = 0, make_co = 0, text_file = 0, stream = 0,
           activity = 0;
  {
    // The lookup object is confined to this block and is gone before the first fetch.
    SiteIds ids(site_.home());
    hello = ids.dbid("\\sample", "src/hello.c", 5);
    v3 = ids.dbid("\\sample", "src/hello.c^^/trunk/3", 8);
    makefile = ids.dbid("\\sample", "src/Makefile", 5);
    make_pred = ids.dbid("\\sample", "src/Makefile^^/trunk/1", 8);
    tbs_uuid_t view;
    std::memcpy(&view, bob_base_.data(), sizeof view);
    vob_ckout_info_t checkout{};
    // A checked-out file shows its checkout and not a numbered version, so the expected dbid has
    // to come from the checkout of Makefile in bob's view.
    ASSERT_EQ(vob_elem_get_ckout(ids.vob("\\sample"), makefile, &view, &checkout), 0);
    make_co = static_cast<uint32_t>(checkout.version);
    text_file = ids.dbid("\\sample", "text_file", 13);
    vob_dbid_t found = 0;
    // Gives the stream that the Oxa view is expected to answer for 213, while the call for
    // fix_greeting gives its current activity, 377.
    ASSERT_EQ(vob_resolve_sum_activity(ids.vob("\\samplepvob"), 36, "alice_Sample_dev", 1, &found), 0);
    stream = static_cast<uint32_t>(found);
    ASSERT_EQ(vob_resolve_activity(ids.vob("\\samplepvob"), "fix_greeting", 1, &found), 0);
    activity = static_cast<uint32_t>(found);
  }
  const std::string view_uuid = uuid_dense(bob_base_);
  struct Case {
    const char* what;
    int32_t type;
    std::string target;
    std::vector<Expect> expected;
  };
  // The expected empty values differ by type: 966 is the empty resource that fetch_prop records
  // for 152, and 967 the empty list it records for 595. The web view's spec has three lines; "load
  // sample\n" goes to the load element and the two select lines stay together with their line
  // ends. For the two states of a file, hello.c fills 1041 and leaves 1042 empty, while the
  // checked-out Makefile does the opposite. The link's errors belong to single properties, so 212
  // and 519 are still answered in the same reply.
  const Case cases[] = {
      {"a web view",
       kView,
       view_uuid_target(bob_base_),
       {{60, make_item(kXml, wq_doc("config-spec",
                                    {{"config-spec-element", "select * checkedout\nselect * latest /trunk\n"},
                                     {"config-spec-nonmod-element", ""},
                                     {"config-spec-load", "load sample\n"}}))},
        {111, bool_item(false)},
        {187, enum_item(191)},
        {213, empty_item(966)},
        {377, empty_item(966)},
        {214, pair_item(5, "bob_base", "sample")},
        {746, object_item(4, bob_base_, 0)},
        {152, empty_item(966)},
        {595, empty_item(967)},
        {33, bool_item(true)},
        {100, bool_item(false)},
        {108, bool_item(false)},
        {375, text_item("bob")},
        {1057, text_item("bob")},
        {374, text_item("developers")},
        {1056, make_item(kDate)},
        {155, make_item(kXml, wq_doc("wq-permissions", {{"permissions_uname", "bob"},
                                                        {"permissions_gname", "developers"},
                                                        {"permissions_umask", "rwx"},
                                                        {"permissions_omask", "r-x"},
                                                        {"permissions_gmask", "r-x"}}))},
        {221, unsupported_item()},
        {1061, unsupported_item()}}},
      {"an Oxa view",
       kView,
       view_uuid_target(alice_dev_),
       {{111, bool_item(true)},
        {213, object_item(14, pvob_, stream)},
        {377, object_item(8, pvob_, activity)}}},
      {"a web view's tag",
       kViewTag,
       view_tag_target("bob_base", "sample"),
       {{217, enum_item(220)},
        {111, bool_item(false)},
        {1061, text_item("bob_base")},
        {576, unsupported_item()}}},
      {"a dynamic view's tag", kViewTag, view_tag_target("bob_dynamic", "sample"), {{217, enum_item(218)}}},
      {"a file the view shows",
       kResidentFile,
       resident_target(bob_, "bob_base", "sample/src/hello.c"),
       {{212, text_item("sample/src/hello.c")},
        {152, pair_item(11, view_uuid, "sample/src")},
        {595, list_item(11, {pair_item(11, view_uuid, "sample/src")})},
        {75, pair_item(2, "/sample", "sample")},
        {112, bool_item(false)},
        {171, text_item("select * latest /trunk")},
        {68, object_item(20, sample_, hello)},
        {70, object_item(19, sample_, text_file)},
        {195, object_item(21, sample_, v3)},
        {123, object_item(21, sample_, v3)},
        {1041, object_item(21, sample_, v3)},
        {1042, empty_item(966)},
        {486, bool_item(false)},
        {658, empty_item(949)},
        {299, empty_item(966)},
        {519, bool_item(true)},
        {375, text_item("admin")},
        {746, object_item(4, bob_base_, 0)}}},
      {"a file checked out in the view",
       kResidentFile,
       resident_target(bob_, "bob_base", "sample/src/Makefile"),
       {{486, bool_item(true)},
        {658, bool_item(true)},
        {1041, empty_item(966)},
        {1042, object_item(21, sample_, make_pred)},
        {195, object_item(21, sample_, make_co)},
        {68, object_item(20, sample_, makefile)}}},
      {"a directory",
       kResidentDir,
       resident_target(bob_, "bob_base", "sample/src"),
       {{112, bool_item(false)},
        {352, list_item(6, {make_item(6, "Makefile"), make_item(6, "current"), make_item(6, "hello.c")})},
        {353, list_item(100020,
                        {pair_item(100020, "Makefile", "Makefile"), pair_item(100020, "current", "current"),
                         pair_item(100020, "hello.c", "hello.c")})},
        {152, pair_item(11, view_uuid, "sample")}}},
      {"the repository's root directory",
       kResidentDir,
       resident_target(bob_, "bob_base", "sample"),
       {{112, bool_item(true)}, {152, pair_item(11, view_uuid, "")}}},
      {"a symbolic link",
       kResidentLink,
       resident_target(bob_, "bob_base", "sample/src/current"),
       {{212, text_item("sample/src/current")},
        {195, error_item(17, "")},
        {171, error_item(17, "")},
        {1071, error_item(17, "")},
        {519, bool_item(true)}}},
  };
  for (const Case& c : cases) {
    // Stops before a fetch with a target that could not be built, which would fail for a reason
    // unrelated to the case.
    ASSERT_FALSE(c.target.empty()) << c.what;
    // One request asks for the whole column of ids, so the case also shows that an unsupported or
    // failing property does not spoil its neighbours.
    expect_items(c.what, c.expected, bob_.fetch(c.type, c.target, ids_of(c.expected)));
  }
}

// Here the target itself is refused, so the reply is one error for the whole call and not an item
// for each property. A wrong kind of object gives reason 71, an unknown view tag 53.
TEST_F(ViewProps, TheFactoryRefusesHandlesOfAnotherKindAndUnknownTags) {
  const std::string file = resident_target(bob_, "bob_base", "sample/src/hello.c");
  const std::string dir = resident_target(bob_, "bob_base", "sample/src");
  struct Case {
    const char* what;
    int32_t type;
    std::string target;
    int32_t reason;
    std::string message_start;
  };
  const Case cases[] = {
      {"a file as a directory", kResidentDir, file, 71,
       "TXLSV0841E 'TXLSV0608E File system object is not a directory: 'sample/src/hello.c'"},
      {"a directory as a file", kResidentFile, dir, 71,
       "TXLSV0841E 'TXLSV0609E File system object is not a file: 'sample/src'"},
      {"a file as a link", kResidentLink, file, 71,
       "TXLSV0841E 'TXLSV0610E File system object is not a symbolic link: 'sample/src/hello.c'"},
      {"an unknown view tag", kViewTag, view_tag_target("no_such_view", "sample"), 53,
       "TXLSV0841E 'TXLSV0604E View not found: 'no_such_view'"},
  };
  for (const Case& c : cases) {
    // The property asked for is the same in each case, so the differing results come from the
    // target. The view tag provider answers 1061 when the tag exists.
    const ErrorReply error =
        read_error_reply(bob_.call(kFetchProps, fetch_with_context(c.type, c.target, {1061})).results);
    // Non-fatal, so the remaining cases are still tried.
    EXPECT_TRUE(error.is_error && error.well_formed) << c.what;
    EXPECT_EQ(error.reason, c.reason) << c.what;
    // Compared as a prefix, so text after the quoted name does not matter.
    EXPECT_EQ(error.message.compare(0, c.message_start.size(), c.message_start), 0)
        << c.what << ": " << error.message;
  }
}

// The view library's information of bob's view: flags and recorded access events, in the copy of the site.
class ViewInformation : public ViewProps {
 protected:
  void prepare_site() override {
    change_site(site_, [] {
      vcstore::ViewRecord view;
      ASSERT_TRUE(vcstore::find_view_by_tag("bob_base", view));
      // The three flags turn round the answers that the unaltered view gives: 33 from true to
      // false, 100 and 108 from false to true.
      vcstore::set_view_flags(view.uuid,
                              VIEW_INFO_READ_ONLY | VIEW_INFO_PROTECTION_INVALID | VIEW_INFO_EXPRESS);
      // Event times are set relative to the view's creation, so the ties and gaps hold whatever
      // that time is.
      const long long t = view.created;
      // Inserts one event for the view. The order of the calls matters, since the provider takes
      // the last usable event of a kind by its place in the list.
      const auto record = [&view](int kind, int flags, long long time, const char* user, const char* group,
                                  const char* host) {
        vcstore::ViewEventRow row;
        row.kind = kind;
        row.flags = flags;
        row.time = time;
        row.user = user;
        row.group = group;
        row.host = host;
        vcstore::insert_view_event(view.id, row);
      };
      // kind, flags, time, user (after the sample's own configuration event of a day before the view): an
      // event marked not valid is ignored even when it is the only one of its kind; the last valid event of
      // a kind counts; equal times keep the creation.
      record(2, 1, t + 500, "ghost", "g", "h");
      // Replaced by the next event of the same kind, so alice must not appear in the answer.
      record(1, 0, t + 10, "alice", "developers", "h1");
      record(1, 0, t + 20, "carol", "developers", "h2");
      // Has the same time as the creation, so the last configuration update is still reported with
      // the creation's user, bob, and not dave.
      record(4, 0, t, "dave", "developers", "h3");
      // Kind 5 is the latest change. The kind 3 event that follows has the same time t + 30 and so
      // does not take over the last access, which stays with erin.
      record(5, 0, t + 30, "erin", "developers", "h4");
      record(3, 0, t + 30, "frank", "developers", "h5");
    });
  }
};

// Expects five of the six possible entries: the one event of kind 2 is marked not valid, so
// AccessLastPrivateDataUpdate is left out.
TEST_F(ViewInformation, FlagsAndTheLatestAccessOfEachKind) {
  int64_t created = 0;
  {
    SiteIds ids(site_.home());
    vcstore::ViewRecord view;
    ASSERT_TRUE(vcstore::find_view_by_tag("bob_base", view));
    // Read from the site, as the expected dates are computed from it just as the recorded events
    // were.
    created = view.created;
  }
  // Returns the five elements of one entry in document order, with the date formatted by the same
  // DavTime call that the provider uses.
  const auto event = [](const char* kind, int64_t time, const char* user, const char* group,
                        const char* host) {
    const std::string date = Kesh::DavTime(time).to_string(Kesh::DavTime::ISO8601).utf8_str().std_str();
    return std::vector<std::pair<std::string, std::string>>{{"view-access-event-kind", kind},
                                                            {"view-access-event-date", date},
                                                            {"view-access-event-user", user},
                                                            {"view-access-event-group", group},
                                                            {"view-access-event-host", host}};
  };
  std::vector<std::pair<std::string, std::string>> children;
  // The sample's creation event carries the host of the site, so the expected value is asked for
  // and not written out.
  const std::string host = vcstore::site_host();
  for (const auto& part : {event("AccessCreated", created, "bob", "developers", host.c_str()),
                           event("AccessLastModified", created + 30, "erin", "developers", "h4"),
                           event("AccessLastAccessed", created + 30, "erin", "developers", "h4"),
                           event("AccessLastPrivateDataRead", created + 20, "carol", "developers", "h2"),
                           event("AccessLastConfigSpecUpdate", created, "bob", "developers", host.c_str())}) {
    // Entries are flattened into one list because the document has no element around each of them.
    children.insert(children.end(), part.begin(), part.end());
  }
  // The ids in the fetch are written out separately here and must keep the order of the expected
  // items.
  expect_items("bob_base",
               {{205, make_item(kXml, wq_doc("view-access-info", children))},
                {108, bool_item(true)},
                {33, bool_item(false)},
                {100, bool_item(true)}},
               bob_.fetch(kView, view_uuid_target(bob_base_), {205, 108, 33, 100}));
}

// Runs the puts one after another on one site, so later steps depend on what earlier ones left
// behind. Refusals are paired with the same put by someone who is allowed to make it.
TEST_F(ViewProps, PutsOfConfigSpecsActivitiesAndReservations) {
  // A second server on the same site, running as alice.
  UserServer alice;
  ASSERT_TRUE(alice.start(site_, "alice"));
  const std::string view = view_uuid_target(bob_base_);
  // Two element-rules children: the second is the one set.
  const std::string spec =
      "<w:config-spec xmlns:w=\"http://tav.example.net/TEAM/WQ\"><w:config-spec-element>select * latest "
      "/trunk/dev\n</w:config-spec-element><w:config-spec-element>select * checkedout\nselect * label "
      "REL1</w:config-spec-element><w:config-spec-load>ignored</w:config-spec-load></w:config-spec>";
  // Tried first, while the view still has its old spec; bob's identical put follows and succeeds,
  // so the refusal is due to the user and not to the document.
  EXPECT_EQ(alice.put(kView, view, {xml_value(60, spec)}).reasons, std::vector<int32_t>{45}) << "bob's view";
  EXPECT_EQ(bob_.put(kView, view, {xml_value(60, spec)}).reasons, std::vector<int32_t>{0});
  // The load element is empty now: the put replaced the whole spec and the document's load child
  // was not read. The last rule has no line end, because one is added for Oxa views alone.
  expect_items("the spec set",
               {{60, make_item(kXml, wq_doc("config-spec", {{"config-spec-element",
                                                             "select * checkedout\nselect * label REL1"},
                                                            {"config-spec-nonmod-element", ""},
                                                            {"config-spec-load", ""}}))}},
               bob_.fetch(kView, view, {60}));
  const std::string no_rules =
      "<w:config-spec xmlns:w=\"http://tav.example.net/TEAM/WQ\"><w:config-spec-load>load sample\n"
      "</w:config-spec-load></w:config-spec>";
  // A document that has content but no element rules is refused, while the empty value on the next
  // line is accepted.
  EXPECT_EQ(bob_.put(kView, view, {xml_value(60, no_rules)}).reasons, std::vector<int32_t>{71});
  EXPECT_EQ(bob_.put(kView, view, {empty_value(60)}).reasons, std::vector<int32_t>{0}) << "changes nothing";

  // The current activity of alice's Oxa view: set by her, refused to bob, unset by an empty value.
  const std::string oxa_view = view_uuid_target(alice_dev_);
  // Written by hand, with the property id first and the activity given by name, so no dbid is
  // needed to make the request. The same bytes serve both bob's refused put and alice's accepted
  // one.
  const std::string tidy =
      XdrWriter().i32(377).i32(8).i32(7).raw(name_target("/samplepvob", "tidy_docs")).bytes();
  PutOutcome refused = bob_.put(kView, oxa_view, {tidy});
  // Fatal, so that messages[0] is not read when the outcome is not the single refusal expected.
  ASSERT_EQ(refused.reasons, std::vector<int32_t>{45});
  // With position 0, rfind tests the start of the string and nothing else. The text is the message
  // that put_current_activity attaches to a failing call.
  EXPECT_EQ(refused.messages[0].rfind("TXLSV0841E 'TXLSV0614E PROPPATCH failed:\n", 0), 0u)
      << refused.messages[0];
  EXPECT_EQ(alice.put(kView, oxa_view, {tidy}).reasons, std::vector<int32_t>{0});
  uint32_t tidy_docs = 0;
  {
    SiteIds ids(site_.home());
    vob_dbid_t found = 0;
    // Resolves the name independently of the server, so the fetch below shows that the put chose
    // the right activity.
    ASSERT_EQ(vob_resolve_activity(ids.vob("\\samplepvob"), "tidy_docs", 1, &found), 0);
    tidy_docs = static_cast<uint32_t>(found);
  }
  EXPECT_EQ(alice.fetch_one(kView, oxa_view, 377), object_item(8, pvob_, tidy_docs));
  EXPECT_EQ(alice.put(kView, oxa_view, {empty_value(377)}).reasons, std::vector<int32_t>{0});
  // Once unset, the library reports that there is no activity, which the provider answers as an
  // empty resource and not as an error.
  EXPECT_EQ(alice.fetch_one(kView, oxa_view, 377), empty_item(966));

  // The reservation of bob's checkout: the state it has changes nothing, alice may not change it, bob may.
  const std::string makefile = resident_target(bob_, "bob_base", "sample/src/Makefile");
  // Makefile starts out reserved, as the fetch table expects true for 658, so this put asks for
  // the state it already has.
  EXPECT_EQ(bob_.put(kResidentFile, makefile, {bool_value(658, true)}).reasons, std::vector<int32_t>{0});
  EXPECT_EQ(alice.put(kResidentFile, makefile, {bool_value(658, false)}).reasons, std::vector<int32_t>{45});
  // Shows that alice's refused put left the reservation alone, before bob changes it.
  EXPECT_EQ(bob_.fetch_one(kResidentFile, makefile, 658), bool_item(true));
  EXPECT_EQ(bob_.put(kResidentFile, makefile, {bool_value(658, false)}).reasons, std::vector<int32_t>{0});
  EXPECT_EQ(bob_.fetch_one(kResidentFile, makefile, 658), bool_item(false));
  // The property takes a boolean; a string is refused with reason 40 whatever it says.
  EXPECT_EQ(bob_.put(kResidentFile, makefile, {string_value(658, "yes")}).reasons, std::vector<int32_t>{40});

  // The comment of what the view shows: its repository object's, set by that object's owner only.
  const std::string hello = resident_target(bob_, "bob_base", "sample/src/hello.c");
  // Bob owns the view but not the file, whose creator is admin, so his put is refused although he
  // can read the comment.
  EXPECT_EQ(bob_.put(kResidentFile, hello, {string_value(1044, "mine")}).reasons, std::vector<int32_t>{45});
  UserServer admin;
  ASSERT_TRUE(admin.start(site_, "admin"));
  EXPECT_EQ(admin.put(kResidentFile, hello, {string_value(1044, "The third version")}).reasons,
            std::vector<int32_t>{0});
  // Read through bob's server, so the comment is shown to be stored in the site and not just held
  // by admin's server.
  EXPECT_EQ(bob_.fetch_one(kResidentFile, hello, 1044), text_item("The third version"));

  // A view tag takes no puts; a link refuses the reservation as no property of its own.
  EXPECT_EQ(bob_.put(kViewTag, view_tag_target("bob_base", "sample"), {string_value(1044, "x")}).reasons,
            std::vector<int32_t>{9});
  // The link refuses with reason 64, where the view tag above gave 9.
  EXPECT_EQ(bob_.put(kResidentLink, resident_target(bob_, "bob_base", "sample/src/current"),
                     {bool_value(658, true)})
                .reasons,
            std::vector<int32_t>{64});
}

// The library's reservation calls fail at their first call in this server: a put of the state the checkout
// has must make none of them, while a change makes one.
TEST_F(ViewProps, AReservationPutOfTheStateItHasCallsNoReservationEntryPoint) {
  UserServer failing;
  // Names two calls, each of which fails the first time it is made. A call that should not have
  // happened would use up its failure, and the later expectation of that failure would then not
  // hold.
  ASSERT_TRUE(failing.start(site_, "bob", {"VCSTORE_FAIL=vob_branch_reserve,vob_branch_unreserve"}));
  const std::string makefile = resident_target(failing, "bob_base", "sample/src/Makefile");
  // The checkout is already reserved. Had this put called the library, the failure would show
  // here.
  EXPECT_EQ(failing.put(kResidentFile, makefile, {bool_value(658, true)}).reasons, std::vector<int32_t>{0});
  EXPECT_NE(failing.put(kResidentFile, makefile, {bool_value(658, false)}).reasons, std::vector<int32_t>{0})
      << "the unreserve call failed";
  // The failed change must leave the reservation as it was.
  EXPECT_EQ(failing.fetch_one(kResidentFile, makefile, 658), bool_item(true));
  EXPECT_EQ(failing.put(kResidentFile, makefile, {bool_value(658, false)}).reasons, std::vector<int32_t>{0})
      << "the fail point holds for one call only";
  EXPECT_EQ(failing.fetch_one(kResidentFile, makefile, 658), bool_item(false));
  // The same check from the other side: the checkout is unreserved by now, so asking for that
  // again must leave the reserve call's failure unused.
  EXPECT_EQ(failing.put(kResidentFile, makefile, {bool_value(658, false)}).reasons, std::vector<int32_t>{0});
  EXPECT_NE(failing.put(kResidentFile, makefile, {bool_value(658, true)}).reasons, std::vector<int32_t>{0})
      << "the first reserve call is this one: the first put made none";
  // Still unreserved, as the reserve call failed.
  EXPECT_EQ(failing.fetch_one(kResidentFile, makefile, 658), bool_item(false));
}

// bob's view gains an empty directory under its repository root.
class EmptyDirectory : public ViewProps {
 protected:
  void prepare_site() override {
    // Captures `this` for the path of the copy area, which lies under the site's home.
    change_site(site_, [this] {
      vcstore::VobRecord r;
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", r));
      // Made in the repository first, because the load below brings into the view what the
      // repository holds.
      vcstore::make_element(r, vcstore::root_element(r), "empty", vcstore::kMtypeDirElement, "admin",
                            "developers", 0775);
      // Loading changes the copy area: as its owner.
      vcstore::set_process_identity("bob");
      vcstore::load_copy_area(site_.home() + "/views/bob_base");
      // The identity is process-wide state, so it is cleared before anything else runs in this
      // process.
      vcstore::clear_process_identity();
    });
  }
};

// A directory without entries answers with empty values and not with lists of length zero, unlike
// src in the fetch table.
TEST_F(EmptyDirectory, AnswersEmptyValuesForItsEntries) {
  const std::string empty = resident_target(bob_, "bob_base", "sample/empty");
  ASSERT_FALSE(empty.empty());
  // 112 is false although the directory lies directly under the root: the property asks for the
  // root itself.
  expect_items("sample/empty", {{353, empty_item(950)}, {352, empty_item(967)}, {112, bool_item(false)}},
               bob_.fetch(kResidentDir, empty, {353, 352, 112}));
}

}  // namespace

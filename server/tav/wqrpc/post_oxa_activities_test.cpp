// The Oxa object browser, the project's change-request database, activities (listing, current, creation,
// finishing, undelivered work), their properties and checkouts, and deliver reset, through the real program
// as alice. Besides the sample, the site copy holds: the suspended change-request project "Paused" with
// alice's activity "paused_work"; alice's web view "alice_tracked" on Tracked_Integration; in
// alice_Sample_dev bob's activity "bob_work", alice's obsolete activity "old_work" and her activity
// "two_lines" titled over two lines; alice's activity "tracked_work" on Tracked_Integration, bound to
// DEFCT00000002; the obsolete development stream "old_dev" of Sample.
#include "server/tav/wqrpc/post_test_support.h"

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/marlo_core_session.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_obj_change.h"

namespace {

using wqrpc_test::OperationsOverTheWire;
using wqweb_test::ResponsePart;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Ids = std::vector<std::string>;

// Sends operations by name and argument text through ask(), then compares the ordered response
// parts, their fields and the closing "Status" part with what the store itself holds. The fixture
// adds its objects in prepare_site(), and its small helpers look up ids, count views or make
// versions on the site copy inside on_site(). Tests follow one pattern: change the site if needed,
// ask, check the list of part names, and only then index into the parts. The derived fixtures
// replace just the program's environment, to inject one fault or an unusual order into a named
// library call.
const char k_enumerate[] = "WQW_WQase::enumerate_oxa_container_contents_rpc";
const char k_user_database[] = "WQW_WQase::get_zr_user_database_rpc";
const char k_reset[] = "WQW_WQase::deliver_reset_rpc";
const char k_my_activities[] = "WQW_WQase::get_my_activities_rpc";
const char k_current[] = "WQW_WQase::get_current_activity_rpc";
const char k_create[] = "WQW_WQase::create_activity_rpc";
const char k_finish[] = "WQW_WQase::finish_activity_rpc";
const char k_undelivered[] = "WQW_WQase::get_acts_with_undelivered_work_rpc";
const char k_properties[] = "WQW_WQase::get_activity_properties_rpc";
const char k_checkouts[] = "WQW_WQase::get_activity_checkouts_rpc";
const char k_browser[] = "WQW_WQase::get_activity_browser_params_rpc";
// The doubled backslash is C++ escaping, so the repository part of the selector reads \samplepvob
// with a single backslash. Some tests write @/samplepvob instead, on purpose.
const char k_dev[] = "stream:alice_Sample_dev@\\samplepvob";
const char k_integration[] = "stream:Sample_Integration@\\samplepvob";
// Record ids in the text form that the operations accept in place of an activity selector. The
// first is bound to fix_greeting, so a request naming it acts on that activity; the second is
// bound to no activity. The dbset part is left empty in both.
const char k_bound_record[] = "<id=DEFCT00000001;type=Defect;userdb=DEFCT;dbset=>";
const char k_unbound_record[] = "<id=DEFCT00000003;type=Defect;userdb=DEFCT;dbset=>";

// GoogleTest's ASSERT macros return from the function they stand in and so need a void one. This
// is why helpers that return a value fill a local variable from a void lambda given to on_site(),
// and why the making helpers are void.
class OxaActivities : public OperationsOverTheWire {
 protected:
  // The identity in force when an object is made decides its owner, so the order of the identity
  // switches matters: moving a make_activity() call across one changes what the "my activities"
  // test sees. The method ends with alice in force.
  void prepare_site() override {
    apply_stream_rules_to_sample_oxa_views();
    // A failed ASSERT leaves only the function it stands in, so without this check the set-up
    // would go on over a half prepared sample.
    if (HasFatalFailure()) return;
    vcstore::set_process_identity("admin");
    // Status 1 is the one get_my_activities_rpc reports as "SUSPENDED".
    make_project("Paused", 1);
    make_stream("stream:Paused_Int@\\samplepvob", "project:Paused@\\samplepvob", true,
                "baseline:sample_INITIAL@\\samplepvob");
    // make_stream() puts this stream under Sample_Integration, beside alice_Sample_dev. It would
    // therefore show up among that stream's children if the lock below did not make it obsolete.
    make_stream("stream:old_dev@\\samplepvob", "project:Sample@\\samplepvob", false,
                "baseline:Sample_BL1@\\samplepvob");
    lock_obsolete("stream:old_dev@\\samplepvob");
    vcstore::set_process_identity("bob");
    // An activity of another owner in alice's stream tells two listings apart: the stream's
    // contents include it, alice's own activities do not.
    make_activity("bob_work", k_dev, "Bob's work");
    vcstore::set_process_identity("alice");
    make_activity("paused_work", "stream:Paused_Int@\\samplepvob", "Paused work");
    // Made first and locked afterwards, because the lock needs an existing object. It has alice's
    // ownership and the right stream, so only its being obsolete can keep it out of her list.
    make_activity("old_work", k_dev, "Old work");
    lock_obsolete("activity:old_work@\\samplepvob");
    // The line break inside the title is what the listing test needs: the column shows the first
    // line only, while the full headline keeps both.
    make_activity("two_lines", k_dev, "First line\nsecond line");
    make_view("alice_tracked", "stream:Tracked_Integration@\\samplepvob");
    make_activity("tracked_work", "stream:Tracked_Integration@\\samplepvob", "Tracked work");
    // The binding call takes an activity object and not a selector, so the new activity is looked
    // up again before it is tied to its record.
    SUM_Activity tracked;
    ASSERT_EQ(
        SUM_Activity::construct_from_selector("activity:tracked_work@\\samplepvob", SUM_Vob(), 0, tracked),
        0);
    ASSERT_EQ(CMarlo_CA_GetInfo::BindZREntityToActivity(
                  SUM_ZREntityID("DEFCT00000002", "Defect", "DEFCT", "SAMPL"), tracked),
              0);
  }

  // Takes the bare name and builds the selector itself, unlike make_stream(), which takes whole
  // selectors. The new project lies in the Products folder, so it also appears in that folder's
  // listing.
  void make_project(const char* name, int zr_status) {
    const std::string project = std::string("project:") + name + "@\\samplepvob";
    const char* names[] = {project.c_str()};
    const char* components[] = {"component:sample@\\samplepvob"};
    // The empty braces set the members not assigned below to zero or null. The structure holds
    // plain pointers only, so the strings and arrays above must live until the command returns.
    sumcmd_mkproject_args_t p{};
    p.kind = SUMCMD_MKPROJECT_KIND;
    p.names = names;
    p.count = 1;
    p.parent = "folder:Products@\\samplepvob";
    p.components = components;
    p.component_count = 1;
    p.zr_status = zr_status;
    ASSERT_EQ(sumcmd_mkproject(&p), 0) << name;
  }
  static void make_stream(const char* selector, const char* project, bool integration, const char* baseline) {
    const char* names[] = {selector};
    const char* baselines[] = {baseline};
    sumcmd_mkstream_args_t s{};
    s.kind = SUMCMD_MKSTREAM_KIND;
    s.names = names;
    s.count = 1;
    s.project = project;
    s.integration = integration ? 1 : 0;
    // A development stream made here gets Sample_Integration as its parent whatever project is
    // passed, so the helper fits development streams of Sample only. An integration stream is made
    // with a null parent.
    if (!integration) s.parent = k_integration;
    s.baselines = baselines;
    s.baseline_count = 1;
    ASSERT_EQ(sumcmd_mkstream(&s), 0) << selector;
  }
  // The title is handed on unchanged, line breaks included. Making an activity this way names a
  // stream and no view, so it is not tied to a view's current activity.
  static void make_activity(const char* name, const char* stream, const char* title) {
    const std::string selector = std::string("activity:") + name + "@\\samplepvob";
    const char* names[] = {selector.c_str()};
    sumcmd_mkactivity_args_t a{};
    a.kind = SUMCMD_MKACTIVITY_KIND;
    a.names = names;
    a.count = 1;
    a.stream = stream;
    a.title = title;
    ASSERT_EQ(sumcmd_mkactivity(&a), 0) << name;
  }
  // Works on whatever object the selector names; the set-up uses it for a stream and for an
  // activity.
  static void lock_obsolete(const char* selector) {
    const char* objects[] = {selector};
    cmd_lock_args_t lock{};
    lock.kind = CMD_LOCK_KIND;
    lock.objects = objects;
    lock.count = 1;
    lock.obsolete = 1;
    ASSERT_EQ(cmd_lock(&lock), 0) << selector;
  }
  // An Oxa web view of the stream, as the identity in force.
  void make_view(const char* tag, const char* stream) {
    // Kept in a local variable because the argument structure stores only the pointer from
    // c_str(), which would dangle if taken from a temporary.
    const std::string at = root(tag);
    cmd_mkview_args_t view{};
    view.kind = CMD_MKVIEW_KIND;
    view.tag = tag;
    view.web_view = 1;
    view.path = at.c_str();
    view.stream = stream;
    ASSERT_EQ(sumcmd_mkview(&view), 0) << tag;
  }
  // The same with the stream's rules and the sample loaded.
  void make_loaded_view(const char* tag, const char* stream) {
    // The steps build on each other: the view must exist before its rules can be set, and its copy
    // area handle is opened before the "sample" scope is put into it.
    make_view(tag, stream);
    cmd_setcs_args_t cs{};
    cs.kind = CMD_SETCS_KIND;
    cs.tag = tag;
    cs.mode = 3;
    ASSERT_EQ(cmd_setcs(&cs), 0);
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root(tag).c_str(), 0, &area), 0);
    const char* scopes[] = {"sample"};
    // The result is kept and the handle freed before the assertion, because a failing ASSERT
    // returns at once and would leave the handle open.
    const int code = ws_replace_scopes(area, scopes, 1, 1);
    ws_free_handle(area);
    ASSERT_EQ(code, 0);
    // The load calls straight into the store, so the site lock is taken for it here.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::load_copy_area(root(tag));
  }
  // The default file is src/hello.c, the one the tests edit when they need a checked-in change;
  // src/Makefile and README are named where a second or third file is wanted.
  std::string file(const std::string& tag, const char* name = "src/hello.c") const {
    return root(tag) + "/sample/" + name;
  }
  // A new version of the file through its copy area, as the identity in force.
  static void edit(const std::string& path, const std::string& text) {
    // The file is checked out first, then rewritten, then checked in. In alice_Sample_dev the new
    // version lands in the change set of the view's current activity, which is fix_greeting after
    // the set-up.
    ASSERT_EQ(vcstore::checkout_path(path), 0) << path;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. The checkin below therefore reads the complete text.
    std::ofstream(path, std::ios::trunc) << text;
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.path = path.c_str();
    ASSERT_EQ(cmd_checkin(&ci), 0) << path;
  }

  // Facts of the site copy, read through the stand-in.
  std::string pvob_replica() {
    // The repository's replica id as text, the form in which responses carry it as "ReplicaUuid"
    // or "replicaUuid". If a lookup fails, the test is marked failed and the text stays empty.
    std::string text;
    on_site([&] {
      SUM_Vob vob;
      tbs_oid_t oid;
      char buffer[TBS_UUID_STR_SIZE];
      ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, vob), 0);
      ASSERT_EQ(vob.replica_oid(oid), 0);
      text = tbs_oid_to_str(&oid, buffer);
    });
    return text;
  }
  // Looks up an object's database id as decimal text, ready for a "Dbid=" line or for comparison
  // with a header. T needs a static construct_from_selector() and a dbid() method; looking ids up
  // keeps the tests free of fixed numbers.
  template <class T>
  std::string dbid_of(const std::string& selector) {
    std::string text;
    on_site([&] {
      T object;
      ASSERT_EQ(T::construct_from_selector(selector.c_str(), SUM_Vob(), 0, object), 0) << selector;
      text = std::to_string(object.dbid());
    });
    return text;
  }
  std::string view_uuid_of(const char* tag) const { return wqrpc_test::view_uuid(site_, tag); }
  // Counts the rows of the site's view table. Tests take the number before and after a request to
  // show that a temporary view made on the way has been removed.
  int view_count() {
    int count = 0;
    on_site([&] {
      // Declared before the statement, so it is destroyed after it: the query is closed while the
      // lock is still held.
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      storecommon::SqliteStmt q(vcstore::site_db().handle(), "SELECT COUNT(*) FROM view");
      ASSERT_TRUE(q.step());
      count = q.int32(0);
    });
    return count;
  }
  // Reads the state from the store and not from a response, so a deliver test can tell whether a
  // reset really undid the checkouts.
  bool view_has_checkouts(const char* tag) {
    bool answer = false;
    on_site([&] {
      SUM_View view;
      ASSERT_EQ(SUM_View::construct_from_tag(tag, view), 0);
      ASSERT_EQ(view.has_checkouts(&answer), 0);
    });
    return answer;
  }

  // Alice's change-request login, kept for the record queries.
  void give_zr_credentials() {
    // Tests that list change-request records or name one by its id call this first. The answer is
    // read from the last part, since "Status" closes the response.
    const std::vector<ResponsePart> parts =
        ask("WQW_WQase::set_zr_credentials_rpc",
            "userDb=DEFCT\ndbSet=SAMPL\nuserName=alice\npassword=sample-alice\n"
            "validate=0\n");
    ASSERT_EQ(parts.back().header("Status"), "0") << last_response_;
  }

  // The repository id always leads and the caller adds the remaining lines, each with its own line
  // break. An empty rest names no container and so asks for the root folder.
  std::vector<ResponsePart> enumerate(const std::string& rest) {
    return ask(k_enumerate, "Uuid=" + pvob_replica() + "\n" + rest);
  }
  // The values of one header over the parts.
  static std::vector<std::string> values(const std::vector<ResponsePart>& parts, const char* header) {
    // header() gives "(none)" for a header that is absent, so parts without it, such as the
    // closing "Status", drop out. A header that is present but empty is kept as an empty text.
    std::vector<std::string> out;
    for (const ResponsePart& p : parts)
      if (p.header(header) != "(none)") out.push_back(p.header(header));
    return out;
  }
};

// The tree of \samplepvob one level at a time: the root folder with its subfolder, the folder's projects,
// a project's streams (its integration stream first, the obsolete one left out) and a stream's activities
// (of every owner; the obsolete one left out), with the "T" headers present only where their tests say yes.
TEST_F(OxaActivities, ContainersListOneLevelOfTheTreeAtATime) {
  std::vector<ResponsePart> parts = enumerate("");
  ASSERT_EQ(ids(parts), (Ids{"RootFolder", "Folder", "Status"})) << last_response_;
  const Fields root_folder = fields(parts[0]);
  // The size is asserted before the fields are indexed, so a shorter answer ends the test instead
  // of reading past the end.
  ASSERT_EQ(root_folder.size(), 4u) << last_response_;
  EXPECT_EQ(root_folder[0].first, "FolderName");
  EXPECT_EQ(root_folder[1].first, "FolderDbid");
  EXPECT_EQ(root_folder[2].first, "Description");
  EXPECT_EQ(root_folder[3].first, "CreatedOn");
  // Each level's id feeds the next request: the folder id found here asks for its projects, a
  // project's id for its streams, and a stream's id for its activities.
  const std::string products = dbid_of<SUM_Folder>("folder:Products@\\samplepvob");
  EXPECT_EQ(parts[1].header("FolderName"), "Products");
  EXPECT_EQ(parts[1].header("FolderDbid"), products);
  // The time differs from run to run, so only its being a positive number is checked. A missing
  // header would read "(none)" and make stoll throw, which also fails the test.
  EXPECT_GT(std::stoll(parts[1].header("CreatedOn")), 0);
  EXPECT_EQ(parts[2].header("Status"), "0");

  parts = enumerate("RecurseSubstreams=0\nDbid=" + products + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Project", "Project", "Project", "Status"})) << last_response_;
  // Paused was made last, by the fixture, and is listed last. Being suspended does not hide a
  // project from the browser.
  EXPECT_EQ(values(parts, "ProjectName"), (Ids{"Sample", "Tracked", "Paused"}));
  EXPECT_EQ(fields(parts[0]).at(1), (std::pair<std::string, std::string>{
                                        "ProjectDbid", dbid_of<SUM_Project>("project:Sample@\\samplepvob")}));
  EXPECT_EQ(parts[0].header("ProjectSS"), "(none)");
  EXPECT_EQ(fields(parts[0]).at(2).first, "Description");

  parts =
      enumerate("RecurseSubstreams=0\nDbid=" + dbid_of<SUM_Project>("project:Sample@\\samplepvob") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Stream", "Stream", "Status"})) << last_response_;
  const Fields integration = fields(parts[0]);
  const Fields dev_stream = fields(parts[1]);
  // The last two fields of each stream are counted but not compared: 4 + 2 = 6 for the integration
  // stream and 3 + 2 = 5 for the development stream. An unexpected "T" header would change the
  // count.
  ASSERT_EQ(integration.size(), 6u);
  ASSERT_EQ(dev_stream.size(), 5u);
  EXPECT_EQ(Fields(integration.begin(), integration.begin() + 4),
            (Fields{{"StreamName", "Sample_Integration"},
                    {"StreamDbid", dbid_of<SUM_Stream>(k_integration)},
                    {"StreamIS", "T"},
                    {"HasStreams", "T"}}));
  EXPECT_EQ(Fields(dev_stream.begin(), dev_stream.begin() + 3),
            (Fields{{"StreamName", "alice_Sample_dev"},
                    {"StreamDbid", dbid_of<SUM_Stream>(k_dev)},
                    {"HasActivities", "T"}}));
  EXPECT_EQ(parts[1].header("StreamIS"), "(none)");
  EXPECT_EQ(parts[2].header("Status"), "0");

  // A stream container: child streams and activities by default, activities alone with Flags 2; the
  // baselines of Flags 4 are read but never sent.
  const std::string dev = "RecurseSubstreams=0\nDbid=" + dbid_of<SUM_Stream>(k_dev) + "\n";
  // These are the sample's two activities followed by the fixture's, in the order they were made.
  // old_work was made between bob_work and two_lines and must leave no trace.
  const Ids activities{"fix_greeting", "tidy_docs", "bob_work", "two_lines"};
  // Both requests give the same list only because alice_Sample_dev has no child streams. On a
  // stream with children the default would list those too.
  for (const char* flags : {"", "Flags=2\n"}) {
    SCOPED_TRACE(flags);
    parts = enumerate(dev + flags);
    ASSERT_EQ(ids(parts), (Ids{"Activity", "Activity", "Activity", "Activity", "Status"})) << last_response_;
    EXPECT_EQ(values(parts, "ActivityName"), activities);
    const Fields first = fields(parts[0]);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(Fields(first.begin(), first.begin() + 3),
              (Fields{{"ActivityName", "fix_greeting"},
                      {"ActivityHeadline", "Fix the greeting"},
                      {"ActivityDbid", dbid_of<SUM_Activity>("activity:fix_greeting@\\samplepvob")}}));
  }
  // The integration stream has a child stream but asks here for Flags 4 alone, so a successful
  // "Status" is the whole answer.
  parts = enumerate("RecurseSubstreams=0\nDbid=" + dbid_of<SUM_Stream>(k_integration) + "\nFlags=4\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");
  // Flags 1 asks for child streams alone. Both alice_Sample_dev and old_dev lie under this stream,
  // so the single name shows that the obsolete one is filtered here as well.
  parts = enumerate("RecurseSubstreams=0\nDbid=" + dbid_of<SUM_Stream>(k_integration) + "\nFlags=1\n");
  EXPECT_EQ(values(parts, "StreamName"), (Ids{"alice_Sample_dev"})) << "old_dev is obsolete";
}

// What is no container, and what names no project repository, is refused without parts.
TEST_F(OxaActivities, ContainersThatAreNoneAreRefused) {
  // The argument texts are strings built at run time, because the ids in them are looked up. The
  // codes differ by cause: a well-formed request for something that is no container gives 1001, an
  // unreadable repository id gives 1072.
  const struct {
    const char* what;
    std::string rpcargs;
    const char* status;
  } cases[] = {
      {"an activity",
       "Uuid=" + pvob_replica() + "\nRecurseSubstreams=0\nDbid=" +
           dbid_of<SUM_Activity>("activity:fix_greeting@\\samplepvob") + "\n",
       "1001"},
      {"a dbid the repository does not hold",
       "Uuid=" + pvob_replica() + "\nRecurseSubstreams=0\nDbid=99999\n", "1001"},
      {"a text that is no id", "Uuid=not-an-id\n", "1072"},
      {"no arguments", "", "1001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ResponsePart> parts = ask(k_enumerate, c.rpcargs);
    ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
  }
  // The refusal carries its code only; the body of the "Status" part is empty.
  EXPECT_EQ(ask(k_enumerate, "Uuid=" + pvob_replica() + "\nRecurseSubstreams=0\nDbid=" +
                                 dbid_of<SUM_Activity>("activity:fix_greeting@\\samplepvob") + "\n")[0]
                .body,
            "");
}

// The database of a change-request enabled project; none, without failure, for a project that is not.
TEST_F(OxaActivities, TheUserDatabaseIsThatOfAnEnabledProject) {
  // The request names a view, and the project follows from the view's stream: alice_tracked stands
  // on Tracked_Integration of the enabled project, while alice_Sample_dev belongs to Sample, which
  // is not enabled.
  std::vector<ResponsePart> parts = ask(k_user_database, "viewUuid=" + view_uuid_of("alice_tracked") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"userDb", "Status"})) << last_response_;
  EXPECT_EQ(fields(parts[0]), (Fields{{"name", "DEFCT"}, {"dbSet", "SAMPL"}}));
  EXPECT_EQ(parts[1].header("Status"), "0");
  parts = ask(k_user_database, "viewUuid=" + view_uuid_of("alice_Sample_dev") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");
}

// An interrupted deliver whose checkouts stand in its target view: the gentle reset refuses, the forceful
// one undoes them, and the client sees success alone. A view that is not the deliver's target fails both
// ways and is named in message 183 with the library's text. Without arguments the reader's own message
// answers, not the frame's "missing arguments" texts.
TEST_F(OxaActivities, DeliverResetFallsBackToTheForcefulReset) {
  // The deliver needs a target view of alice's own with the sample loaded, and a change to carry.
  // The edit puts a new version of src/hello.c into fix_greeting's change set.
  on_site([&] {
    make_loaded_view("alice_int", k_integration);
    edit(file("alice_Sample_dev"), "int main(void) { return 7; }\n");
  });
  std::vector<ResponsePart> parts =
      ask("WQW_WQase::deliver_start_rpc", "ViewUuid=" + view_uuid_of("alice_int") + "\nDevStream=" + k_dev +
                                              "\nActivityCount=1\nActivity=fix_greeting\n");
  ASSERT_EQ(parts.back().header("Status"), "0") << last_response_;
  // The deliver is started and never completed. Without this check the later resets could succeed
  // with nothing to undo and prove nothing.
  ASSERT_TRUE(view_has_checkouts("alice_int")) << "the deliver's merge stands checked out";

  // The development view is the right one, but the target view is not alice_int, where the deliver
  // was started.
  parts = ask(k_reset, "ViewUuid=" + view_uuid_of("Sample_Integration") +
                           "\nDevViewUuid=" + view_uuid_of("alice_Sample_dev") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1072");
  EXPECT_EQ(parts[0].body, std::string("Unable to reset the \"deliver\" operation for the stream "
                                       "\"alice_Sample_dev\": ") +
                               tbs_strerror(1072) + "\n");
  // The refused request must leave the real target alone; the next request also needs these
  // checkouts still standing.
  EXPECT_TRUE(view_has_checkouts("alice_int"));

  parts = ask(k_reset, "ViewUuid=" + view_uuid_of("alice_int") +
                           "\nDevViewUuid=" + view_uuid_of("alice_Sample_dev") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");
  EXPECT_EQ(parts[0].body, "");
  EXPECT_FALSE(view_has_checkouts("alice_int"));

  // The cast gives both list elements the type const char*; a bare nullptr has its own type and
  // the list's type could not be deduced. Null stands for an absent argument text, "" for one that
  // is present and empty.
  for (const char* rpcargs : {"", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(rpcargs == nullptr ? "absent" : "empty");
    parts = ask(k_reset, rpcargs);
    ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), "1001");
    EXPECT_NE(parts[0].body, "");
    EXPECT_EQ(parts[0].body.find("Missing RPC args parameter."), std::string::npos) << parts[0].body;
    EXPECT_EQ(parts[0].body.find("missing RPC dispatch"), std::string::npos) << parts[0].body;
  }
}

// Alice's own activities of a stream that are not obsolete, with the headings "Id" and "Headline" even when
// none follows; a title over two lines is cut in its column and marked, and whole in "headline". A
// suspended project lists them the same way.
TEST_F(OxaActivities, MyActivitiesAreTheUsersOwnUnobsoleteOnes) {
  const std::string replica = pvob_replica();
  std::vector<ResponsePart> parts =
      ask(k_my_activities, "viewUuid=" + view_uuid_of("alice_Sample_dev") + "\n");
  // Three activities remain of the five in the stream: bob_work has another owner and old_work is
  // obsolete.
  ASSERT_EQ(ids(parts), (Ids{"projectInfo", "colHeadings", "oxaAct", "oxaAct", "oxaAct", "Status"}))
      << last_response_;
  EXPECT_EQ(fields(parts[0]), (Fields{{"zrEnabledStatus", "NOT_ENABLED"}}));
  EXPECT_EQ(fields(parts[1]), (Fields{{"0", "Id"}, {"1", "Headline"}}));
  // The numbered fields are the column cells and match the numbers in "colHeadings": heading 0 is
  // "Id", so field "0" repeats the id, and heading 1 is "Headline", so field "1" holds the
  // headline as shown in the column.
  EXPECT_EQ(fields(parts[2]), (Fields{{"replicaUuid", replica},
                                      {"dbid", dbid_of<SUM_Activity>("activity:fix_greeting@\\samplepvob")},
                                      {"id", "fix_greeting"},
                                      {"headline", "Fix the greeting"},
                                      {"0", "fix_greeting"},
                                      {"1", "Fix the greeting"}}));
  EXPECT_EQ(values(parts, "id"), (Ids{"fix_greeting", "tidy_docs", "two_lines"}));
  // The title "First line", line break, "second line" becomes "First line [...]" in the column:
  // the text up to the break, then the mark.
  EXPECT_EQ(parts[4].header("1"), "First line [...]");
  EXPECT_NE(parts[4].header("headline"), parts[4].header("1"));
  // The raw response is searched because the encoding is visible only there: a space travels as
  // "_" and the line break as "=0A".
  EXPECT_NE(last_response_.find("First_line=0Asecond_line"), std::string::npos)
      << "the whole title, encoded: " << last_response_;
  EXPECT_EQ(parts[5].header("Status"), "0");

  // The stream can be named directly instead of through a view, which is needed here because the
  // fixture makes no view on Paused_Int.
  parts = ask(k_my_activities, "stream=stream:Paused_Int@\\samplepvob\n");
  ASSERT_EQ(ids(parts), (Ids{"projectInfo", "colHeadings", "oxaAct", "Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("zrEnabledStatus"), "SUSPENDED");
  EXPECT_EQ(parts[2].header("id"), "paused_work");

  parts = ask(k_my_activities, std::string("stream=") + k_integration + "\n");
  ASSERT_EQ(ids(parts), (Ids{"projectInfo", "colHeadings", "Status"})) << last_response_;
  EXPECT_EQ(fields(parts[1]), (Fields{{"0", "Id"}, {"1", "Headline"}}));
  EXPECT_EQ(parts[2].header("Status"), "0");
}

// A change-request status the operation does not know is refused without a part.
TEST_F(OxaActivities, MyActivitiesRefuseAnUnknownProjectStatus) {
  on_site([] {
    SUM_Project project;
    ASSERT_EQ(SUM_Project::construct_from_selector("project:Paused@\\samplepvob", SUM_Vob(), 0, project), 0);
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    // The status is written straight into the project's table: the project's repository record
    // gives the storage place, and that gives the database to open. The site lock is held
    // throughout.
    const vcstore::VobRecord& r = vcstore::vob_handle_record(project.vob());
    storecommon::SqliteStmt q(vcstore::vob_meta_db(r.storage).handle(),
                              "UPDATE project SET zr_status = 7 WHERE dbid = ?1");
    q.bind(1, static_cast<long long>(project.dbid())).run();
  });
  const std::vector<ResponsePart> parts = ask(k_my_activities, "stream=stream:Paused_Int@\\samplepvob\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1001");
}

// An enabled project lists the change-request records the integration library offers alice, with its
// headings, the headline taken from the headline column.
TEST_F(OxaActivities, MyActivitiesOfAnEnabledProjectAreRecords) {
  give_zr_credentials();
  const std::vector<ResponsePart> parts =
      ask(k_my_activities, "viewUuid=" + view_uuid_of("alice_tracked") + "\n");
  // Only one record comes back. DEFCT00000002, which the set-up bound to tracked_work, is owned by
  // bob and is absent from alice's list.
  ASSERT_EQ(ids(parts), (Ids{"projectInfo", "colHeadings", "zrEntity", "Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("zrEnabledStatus"), "ACTIVE");
  EXPECT_EQ(fields(parts[1]), (Fields{{"0", "id"}, {"1", "Headline"}, {"2", "State"}}));
  // Column 1 has the heading "Headline", so the text in field "1" is also sent as "headline". The
  // matching of headings to cells is what makes this possible.
  EXPECT_EQ(fields(parts[2]), (Fields{{"id", "DEFCT00000001"},
                                      {"recType", "Defect"},
                                      {"userDb", "DEFCT"},
                                      {"dbSet", "SAMPL"},
                                      {"headline", "Server crashes on an empty request"},
                                      {"0", "DEFCT00000001"},
                                      {"1", "Server crashes on an empty request"},
                                      {"2", "Opened"}}));
  EXPECT_EQ(parts[3].header("Status"), "0");
}

// The library hands a record out before the headings: its headline is not known yet.
class RecordsBeforeHeadings : public OxaActivities {
 protected:
  // The override does not call the inherited environment(), so it has to pass ZRSTORE_HOME itself.
  // The fault named here carries no error code: the call still succeeds, but hands out its
  // headings last.
  std::vector<std::string> environment() const override {
    return site_.environment(
        {"ZRSTORE_HOME=" + zr_home(),
         "VCSTORE_FAIL=CMarlo_CA_GetInfo::GetAvailZRActivitiesWithHeadings.headings_last"});
  }
};

// The "zrEntity" part now comes before "colHeadings". The cells are already there, so field "1"
// holds the title, but with no headings yet nothing says that column 1 is the headline, and a
// fixed text is sent in its place.
TEST_F(RecordsBeforeHeadings, TheHeadlineIsUnavailable) {
  give_zr_credentials();
  const std::vector<ResponsePart> parts =
      ask(k_my_activities, "viewUuid=" + view_uuid_of("alice_tracked") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"projectInfo", "zrEntity", "colHeadings", "Status"})) << last_response_;
  EXPECT_EQ(parts[1].header("headline"), "<headline unavailable>");
  EXPECT_EQ(parts[1].header("1"), "Server crashes on an empty request");
  EXPECT_EQ(parts[3].header("Status"), "0");
}

// The current activity of a view, none for a view without; a new activity becomes the view's current one,
// an existing name and an enabled project are refused and nothing is made.
TEST_F(OxaActivities, CurrentActivityAndCreation) {
  const std::string replica = pvob_replica();
  std::vector<ResponsePart> parts = ask(k_current, "viewUuid=" + view_uuid_of("alice_Sample_dev") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Act", "Status"})) << last_response_;
  // This operation uses its own field names and order, with "dbid" first and "name" where the
  // listing has "id", so the parts of the two operations cannot be compared as they stand.
  EXPECT_EQ(fields(parts[0]), (Fields{{"dbid", dbid_of<SUM_Activity>("activity:fix_greeting@\\samplepvob")},
                                      {"replicaUuid", replica},
                                      {"name", "fix_greeting"},
                                      {"headline", "Fix the greeting"}}));
  parts = ask(k_current, "viewUuid=" + view_uuid_of("Sample_Integration") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");

  // The comment is percent-encoded because a real line break would end the argument line;
  // "two%0Alines" must arrive as two lines.
  parts = ask(k_create, "ViewUuid=" + view_uuid_of("alice_Sample_dev") +
                            "\nHeadline=Polish the docs\nName=polish_docs\nComment=two%0Alines\n");
  ASSERT_EQ(ids(parts), (Ids{"RpcResult", "Status"})) << last_response_;
  EXPECT_EQ(fields(parts[0]), (Fields{{"Headline", "Polish the docs"},
                                      {"Name", "polish_docs"},
                                      {"ReplicaUuid", replica},
                                      {"Dbid", dbid_of<SUM_Activity>("activity:polish_docs@\\samplepvob")}}));
  EXPECT_EQ(parts[1].header("Status"), "0");
  EXPECT_EQ(ask(k_current, "viewUuid=" + view_uuid_of("alice_Sample_dev") + "\n")[0].header("name"),
            "polish_docs");
  // The response does not repeat the comment, so it is read back from the store to show that it
  // was decoded.
  on_site([] {
    SUM_Activity made;
    SUM_String comment;
    ASSERT_EQ(SUM_Activity::construct_from_selector("activity:polish_docs@\\samplepvob", SUM_Vob(), 0, made),
              0);
    ASSERT_EQ(made.description(comment), 0);
    EXPECT_STREQ(comment.string(), "two\nlines");
  });

  // By stream selector: made, and no view's current activity changes.
  parts =
      ask(k_create, std::string("StreamSelector=") + k_dev + "\nHeadline=Later\nName=later_work\nComment=\n");
  // later_work lies in the same stream as the view, yet the view stays on polish_docs: only a
  // creation that names the view changes its current activity.
  ASSERT_EQ(ids(parts), (Ids{"RpcResult", "Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Name"), "later_work");
  EXPECT_EQ(ask(k_current, "viewUuid=" + view_uuid_of("alice_Sample_dev") + "\n")[0].header("name"),
            "polish_docs");

  // fix_greeting exists since the set-up, so only the name is at fault here; the view and its
  // project are the ones that accepted polish_docs above.
  parts = ask(k_create, "ViewUuid=" + view_uuid_of("alice_Sample_dev") +
                            "\nHeadline=Again\nName=fix_greeting\nComment=\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "100004");
  EXPECT_EQ(parts[0].body, "Activity ,\"fix_greeting\", already exists.\n");

  parts = ask(k_create, "ViewUuid=" + view_uuid_of("alice_tracked") +
                            "\nHeadline=Tracked\nName=refused_work\nComment=\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1072");
  EXPECT_NE(parts[0].body.find("Creating a OXA activity in a Zelvor-enabled view is not allowed.\n"),
            std::string::npos)
      << parts[0].body;
  // The refusal is checked in the store as well, since an error answer alone would not show that
  // nothing was made.
  on_site([] {
    SUM_Activity none;
    EXPECT_EQ(SUM_Activity::construct_from_selector("activity:refused_work@\\samplepvob", SUM_Vob(), 0, none),
              TBS_ST_NOT_FOUND);
  });

  // An empty ViewUuid line takes the place of StreamSelector: the stream is then named by an empty text.
  parts = ask(k_create, "ViewUuid=\nHeadline=None\nName=no_stream\nComment=\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  // Only failure is required here, not a particular code.
  EXPECT_NE(parts[0].header("Status"), "0");
}

// Finishing: an activity with checkouts answers "hasCsetCheckouts" and stops; one without runs to its
// post-operation. An unbound record is refused with message 88.
TEST_F(OxaActivities, FinishStopsAtCheckouts) {
  give_zr_credentials();
  // The view's current activity is fix_greeting, so this checkout joins its change set and is what
  // stops the finish.
  on_site([&] { ASSERT_EQ(vcstore::checkout_path(file("alice_Sample_dev", "src/Makefile")), 0); });
  std::vector<ResponsePart> parts = ask(k_finish, "actSel=activity:fix_greeting@\\samplepvob\nresume=0\n");
  ASSERT_EQ(ids(parts), (Ids{"hasCsetCheckouts", "Status"})) << last_response_;
  // The part has no fields; its name alone is the answer. Stopping this way is no error, so
  // "Status" is 0.
  EXPECT_EQ(fields(parts[0]), Fields{});
  EXPECT_EQ(parts[1].header("Status"), "0");
  // The record leads to fix_greeting, which still has its checkout. With resume=1 the answer is
  // the same, so resuming does not pass over the checkout test.
  parts = ask(k_finish, std::string("actSel=") + k_bound_record + "\nresume=1\n");
  ASSERT_EQ(ids(parts), (Ids{"hasCsetCheckouts", "Status"})) << "the record's activity: " << last_response_;

  parts = ask(k_finish, "actSel=activity:tidy_docs@\\samplepvob\nresume=0\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");
  EXPECT_EQ(parts[0].body, "");

  parts = ask(k_finish, std::string("actSel=") + k_unbound_record + "\nresume=0\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1002");
  EXPECT_NE(
      parts[0].body.find("Unable to finish activity \"DEFCT00000003\": operation not supported on unbound "
                         "activities.\n"),
      std::string::npos)
      << parts[0].body;
}

// The change-request pre-operation fails once: a resumed finish does not run it, a fresh one stops on it.
class FailingPreOperation : public OxaActivities {
 protected:
  // Here the fault has an error code after "=", which the named call returns, and the test expects
  // to see that code again as the "Status".
  std::vector<std::string> environment() const override {
    return site_.environment({"ZRSTORE_HOME=" + zr_home(), "VCSTORE_FAIL=SUM_Activity::zraction_preop=1001"});
  }
};

// The order of the two requests carries the proof. If the resumed finish ran the pre-operation, it
// would use up the single failure and answer 1001; the fresh finish then gets 1001, so the failure
// was still waiting.
TEST_F(FailingPreOperation, ResumeSkipsItAndAFreshFinishStops) {
  std::vector<ResponsePart> parts = ask(k_finish, "actSel=activity:tidy_docs@\\samplepvob\nresume=1\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0") << "the pre-operation did not run";
  parts = ask(k_finish, "actSel=activity:tidy_docs@\\samplepvob\nresume=0\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1001");
}

// Making the new activity the view's current one fails once: the request is refused, no activity is made
// and the view keeps its current activity.
class FailingSetActivity : public OxaActivities {
 protected:
  // The fault hits the step that sets the current activity, not the one that makes it, so the
  // request fails after its arguments have been accepted.
  std::vector<std::string> environment() const override {
    return site_.environment({"ZRSTORE_HOME=" + zr_home(), "VCSTORE_FAIL=sumcmd_setactivity=1001"});
  }
};

// The refusal has to be complete on both sides: the store holds no activity of that name, and the
// view still answers fix_greeting.
TEST_F(FailingSetActivity, TheRefusedCreationLeavesNoActivity) {
  const std::string uuid = view_uuid_of("alice_Sample_dev");
  std::vector<ResponsePart> parts =
      ask(k_create, "ViewUuid=" + uuid + "\nHeadline=Refused\nName=refused_current\nComment=\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1001");
  on_site([] {
    SUM_Activity none;
    EXPECT_EQ(
        SUM_Activity::construct_from_selector("activity:refused_current@\\samplepvob", SUM_Vob(), 0, none),
        TBS_ST_NOT_FOUND);
  });
  EXPECT_EQ(ask(k_current, "viewUuid=" + uuid + "\n")[0].header("name"), "fix_greeting");

  // The failure was once: the same request then makes the activity and sets it.
  parts = ask(k_create, "ViewUuid=" + uuid + "\nHeadline=Refused\nName=refused_current\nComment=\n");
  // Success here also confirms the clean-up, because an activity left by the first request would
  // make this one fail with "already exists", code 100004.
  ASSERT_EQ(ids(parts), (Ids{"RpcResult", "Status"})) << last_response_;
  EXPECT_EQ(ask(k_current, "viewUuid=" + uuid + "\n")[0].header("name"), "refused_current");
}

// The activities a deliver would take, each with its checkout flag; a target named with "/" is found;
// nothing to deliver is no failure.
TEST_F(OxaActivities, UndeliveredWorkIsListedOrReportedAbsent) {
  // An empty "StreamSelector" leaves the target open. The sample's activities hold no undelivered
  // versions at this point, and the message comes with "Status" 0.
  std::vector<ResponsePart> parts =
      ask(k_undelivered, "ViewUuid=" + view_uuid_of("alice_Sample_dev") + "\nStreamSelector=\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");
  EXPECT_EQ(parts[0].body, "There are no activities to deliver for stream \"alice_Sample_dev\"\n");

  // The edit gives fix_greeting a checked-in version to deliver, and the open checkout of
  // src/Makefile in the same activity turns its flag to "true".
  on_site([&] {
    edit(file("alice_Sample_dev"), "int main(void) { return 7; }\n");
    ASSERT_EQ(vcstore::checkout_path(file("alice_Sample_dev", "src/Makefile")), 0);
  });
  parts = ask(k_undelivered, "ViewUuid=" + view_uuid_of("alice_Sample_dev") +
                                 "\nStreamSelector=stream:Sample_Integration@/samplepvob\n");
  // Only fix_greeting is listed; the stream's other activities have no changes to deliver.
  ASSERT_EQ(ids(parts), (Ids{"oxaAct", "Status"})) << last_response_;
  EXPECT_EQ(fields(parts[0]), (Fields{{"ReplicaUuid", pvob_replica()},
                                      {"Dbid", dbid_of<SUM_Activity>("activity:fix_greeting@\\samplepvob")},
                                      {"ID", "fix_greeting"},
                                      {"Headline", "Fix the greeting"},
                                      {"HasCheckouts", "true"}}));
  EXPECT_EQ(parts[1].header("Status"), "0");

  // A well-formed selector of a stream that does not exist is a failure, unlike having nothing to
  // deliver.
  parts = ask(k_undelivered, "ViewUuid=" + view_uuid_of("alice_Sample_dev") +
                                 "\nStreamSelector=stream:nosuch@/samplepvob\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1002");
}

// The groups of an activity, in their order. Change-set versions that are not checked out are named in one
// temporary view on the activity's stream, made once and removed at the end; a checkout is named in the
// view that holds it. (fix_greeting's record counts only in a change-request enabled project.)
TEST_F(OxaActivities, PropertiesOfAnActivityComeInGroupOrder) {
  give_zr_credentials();
  // Two checked-in files and one open checkout give the three change-set parts expected below,
  // with both kinds of version among them.
  on_site([&] {
    edit(file("alice_Sample_dev"), "int main(void) { return 7; }\n");
    edit(file("alice_Sample_dev", "README"), "The sample, edited.\n");
    ASSERT_EQ(vcstore::checkout_path(file("alice_Sample_dev", "src/Makefile")), 0);
  });
  const int views_before = view_count();
  // WhichCategories is a bit mask, and 63 = 1 + 2 + 4 + 8 + 16 + 32 sets its six lowest bits,
  // asking for each of the six groups these tests see. The value 2, used further down, selects the
  // change-set group alone.
  std::vector<ResponsePart> parts =
      ask(k_properties, "Scope=activity:fix_greeting@\\samplepvob\nWhichCategories=63\n");
  EXPECT_EQ(ids(parts), (Ids{"ActGeneralProperties", "ActChangeSetProperties", "ActChangeSetProperties",
                             "ActChangeSetProperties", "ActOXAMastershipProperties",
                             "ActZRMastershipProperties", "ActLockProperties", "Status"}))
      << last_response_;
  // One general part, three versions, two mastership parts, the lock part and "Status" make 8. The
  // check above lets the test go on, so this one must stop it before the parts are indexed.
  ASSERT_EQ(parts.size(), 8u);
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(view_count(), views_before) << "the temporary view is gone";

  const Fields general = fields(parts[0]);
  ASSERT_EQ(general.size(), 10u);
  // The ninth field is the creation time, which varies and is checked on its own below; the eight
  // before it are fixed by the sample.
  EXPECT_EQ(Fields(general.begin(), general.begin() + 8), (Fields{{"Headline", "Fix the greeting"},
                                                                  {"ID", "fix_greeting"},
                                                                  {"Kind", "Oxa object"},
                                                                  {"StreamName", "alice_Sample_dev"},
                                                                  {"ProjectName", "Sample"},
                                                                  {"ViewTag", ""},
                                                                  {"CreatedUser", "alice"},
                                                                  {"CreatedGroup", "developers"}}));
  EXPECT_GT(std::stoll(general[8].second), 0);
  EXPECT_EQ(general[9], (std::pair<std::string, std::string>{"PropertyTypes", "1"}));

  // The versions checked in are named in the one temporary view, the checkout in alice's view.
  std::vector<std::string> temporary;
  bool saw_checkout = false;
  // The loop tells the versions apart by their "CheckedOut" header and not by position, so the
  // order within the change set is left open.
  for (size_t i = 1; i <= 3; ++i) {
    const ResponsePart& version = parts[i];
    const Fields f = fields(version);
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(f[0].first, "ElementName");
    EXPECT_EQ(f[8].first, "Uuid");
    if (version.header("CheckedOut") == "true") {
      saw_checkout = true;
      // A checked-out version has no number of its own yet and is sent as 0; checked-in versions
      // must have another number.
      EXPECT_EQ(version.header("VersionNumber"), "0");
      EXPECT_EQ(version.header("ViewTag"), "alice_Sample_dev");
      EXPECT_EQ(version.header("Uuid"), view_uuid_of("alice_Sample_dev"));
    } else {
      EXPECT_EQ(version.header("CheckedOut"), "false");
      EXPECT_NE(version.header("VersionNumber"), "0");
      // rfind() with position 0 matches at the start only, so this is a prefix test. The tag
      // begins with the project and stream names; what follows varies and is not checked.
      EXPECT_EQ(version.header("ViewTag").rfind("Sample.alice_Sample_dev.", 0), 0u)
          << version.header("ViewTag");
      temporary.push_back(version.header("ViewTag"));
    }
  }
  EXPECT_TRUE(saw_checkout);
  // Asserted before the two tags are compared, so that both elements exist.
  ASSERT_EQ(temporary.size(), 2u);
  EXPECT_EQ(temporary[0], temporary[1]) << "one temporary view serves every version";

  EXPECT_EQ(
      fields(parts[4]),
      (Fields{{"CurrentReplica", "original"}, {"MasterReplica", "original"}, {"IsReplicated", "false"}}));
  EXPECT_EQ(fields(parts[5]),
            (Fields{{"CurrentReplica", ""}, {"MasterReplica", ""}, {"IsReplicated", "false"}}));
  // An unlocked activity still has a lock part, with state 0 and -1 as the time.
  EXPECT_EQ(fields(parts[6]),
            (Fields{{"LockState", "0"}, {"LockedBy", ""}, {"LockedOn", "-1"}, {"Description", ""}}));

  // Named in the view given, a version checked in carries that view's tag.
  parts = ask(k_properties, "Scope=activity:fix_greeting@\\samplepvob\n" + uuid_line("alice_Sample_dev") +
                                "WhichCategories=2\n");
  ASSERT_EQ(ids(parts),
            (Ids{"ActChangeSetProperties", "ActChangeSetProperties", "ActChangeSetProperties", "Status"}))
      << last_response_;
  // With a view given, the checked-in versions are named in it as well, so the three parts have
  // the same tag, whether checked out or not.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(parts[i].header("ViewTag"), "alice_Sample_dev");
  EXPECT_EQ(view_count(), views_before);
}

// An activity of an enabled project bound to a record has the record group too, last.
TEST_F(OxaActivities, PropertiesOfABoundActivityEndWithItsRecord) {
  give_zr_credentials();
  const std::vector<ResponsePart> parts =
      ask(k_properties, "Scope=activity:tracked_work@\\samplepvob\nWhichCategories=63\n");
  // No "ActChangeSetProperties" part appears although the mask asks for it: tracked_work has no
  // versions, and the group writes one part per version.
  ASSERT_EQ(ids(parts), (Ids{"ActGeneralProperties", "ActOXAMastershipProperties",
                             "ActZRMastershipProperties", "ActLockProperties", "ActZRProperties", "Status"}))
      << last_response_;
  // 3 = 1 + 2: a plain Oxa activity is sent as 1 and an unbound record as 2, so a bound activity
  // has both bits.
  EXPECT_EQ(parts[0].header("PropertyTypes"), "3");
  EXPECT_EQ(parts[0].header("StreamName"), "Tracked_Integration");
  EXPECT_EQ(fields(parts[4]), (Fields{{"ZRRecordType", "Defect"}, {"ZROwner", "bob"}}));
  EXPECT_EQ(parts[5].header("Status"), "0");
}

// A record bound to no activity has the general, mastership and record groups only; an activity bound to
// no record has no record group; mask 0 and an empty scope write nothing.
TEST_F(OxaActivities, PropertiesOfAnUnboundRecordAndOfAPlainActivity) {
  give_zr_credentials();
  std::vector<ResponsePart> parts =
      ask(k_properties, std::string("Scope=") + k_unbound_record + "\nWhichCategories=63\n");
  ASSERT_EQ(ids(parts), (Ids{"ActGeneralProperties", "ActOXAMastershipProperties",
                             "ActZRMastershipProperties", "ActZRProperties", "Status"}))
      << last_response_;
  // Only the headline, the id and the type come from the record. The fields that describe an
  // activity stay empty, and the creation time is 0 because there is no activity to take it from.
  EXPECT_EQ(fields(parts[0]), (Fields{{"Headline", "Typo on the start page"},
                                      {"ID", "DEFCT00000003"},
                                      {"Kind", ""},
                                      {"StreamName", ""},
                                      {"ProjectName", ""},
                                      {"ViewTag", ""},
                                      {"CreatedUser", ""},
                                      {"CreatedGroup", ""},
                                      {"CreatedOn", "0"},
                                      {"PropertyTypes", "2"}}));
  EXPECT_EQ(fields(parts[1]),
            (Fields{{"CurrentReplica", ""}, {"MasterReplica", ""}, {"IsReplicated", "false"}}));
  EXPECT_EQ(parts[3].header("ZRRecordType"), "Defect");
  EXPECT_EQ(parts[4].header("Status"), "0");

  // tidy_docs has neither versions nor a record, so both of those groups are left out, while the
  // record mastership part is still sent with empty names.
  parts = ask(k_properties, "Scope=activity:tidy_docs@\\samplepvob\nWhichCategories=63\n");
  ASSERT_EQ(ids(parts), (Ids{"ActGeneralProperties", "ActOXAMastershipProperties",
                             "ActZRMastershipProperties", "ActLockProperties", "Status"}))
      << last_response_;
  EXPECT_EQ(parts[0].header("PropertyTypes"), "1");
  EXPECT_EQ(fields(parts[2]),
            (Fields{{"CurrentReplica", ""}, {"MasterReplica", ""}, {"IsReplicated", "false"}}));

  // Both requests ask for nothing, one by its mask and one by its scope, and both succeed with no
  // group written.
  for (const char* rpcargs :
       {"Scope=activity:tidy_docs@\\samplepvob\nWhichCategories=0\n", "Scope=\nWhichCategories=63\n"}) {
    parts = ask(k_properties, rpcargs);
    ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), "0");
  }
}

// The checkouts of an activity (named, or a view's current one) with the holding view; none for a view
// without current activity. The browser parameters are never given.
TEST_F(OxaActivities, CheckoutsAndBrowserParameters) {
  give_zr_credentials();
  on_site([&] { ASSERT_EQ(vcstore::checkout_path(file("alice_Sample_dev", "src/Makefile")), 0); });
  // One expectation serves both requests in the loop: naming fix_greeting and naming the view
  // whose current activity it is must give the same answer.
  const Fields expected{{"Pname", root("alice_Sample_dev") + "/sample/src/Makefile"},
                        {"ViewUuid", view_uuid_of("alice_Sample_dev")},
                        {"ViewTag", "alice_Sample_dev"},
                        {"ReplicaUuid", pvob_replica()},
                        {"Dbid", dbid_of<SUM_Activity>("activity:fix_greeting@\\samplepvob")},
                        {"ID", "fix_greeting"},
                        {"Headline", "Fix the greeting"}};
  for (const std::string& rpcargs :
       {std::string("Activity=activity:fix_greeting@/samplepvob\n"), uuid_line("alice_Sample_dev")}) {
    SCOPED_TRACE(rpcargs);
    const std::vector<ResponsePart> parts = ask(k_checkouts, rpcargs);
    ASSERT_EQ(ids(parts), (Ids{"CheckoutInfo", "Status"})) << last_response_;
    EXPECT_EQ(fields(parts[0]), expected);
    EXPECT_EQ(parts[1].header("Status"), "0");
  }
  // The two ways of having no activity: the view has no current one, and the record is bound to
  // none. Neither is treated as an error.
  for (const std::string& rpcargs :
       {uuid_line("Sample_Integration"), std::string("Activity=") + k_unbound_record + "\n"}) {
    SCOPED_TRACE(rpcargs);
    const std::vector<ResponsePart> parts = ask(k_checkouts, rpcargs);
    ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), "0");
  }

  // Naming an activity gives an error with its message, while the empty value below gives success
  // with no part.
  std::vector<ResponsePart> parts = ask(k_browser, "Activity=activity:fix_greeting@/samplepvob\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1001");
  EXPECT_EQ(parts[0].body, "Error retrieving activity browser parameters\n");
  parts = ask(k_browser, "Activity=\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");
}

// A change-set version that cannot be read ends the group with the library's code; the temporary view made
// for the versions before it is removed all the same.
class UnreadableVersionNumber : public OxaActivities {
 protected:
  // "@2" places the fault at the second call: the first version is read and written, and the
  // second one fails with 1001.
  std::vector<std::string> environment() const override {
    return site_.environment(
        {"ZRSTORE_HOME=" + zr_home(), "VCSTORE_FAIL=SUM_Version::version_number@2=1001"});
  }
};

TEST_F(UnreadableVersionNumber, TheTemporaryViewIsRemovedAfterAFailure) {
  // Two versions are needed, since the fault waits for the second. The first must already be named
  // in the temporary view, so that there is something to remove.
  on_site([&] {
    edit(file("alice_Sample_dev"), "int main(void) { return 7; }\n");
    edit(file("alice_Sample_dev", "README"), "The sample, edited.\n");
  });
  const int views_before = view_count();
  const std::vector<ResponsePart> parts =
      ask(k_properties, "Scope=activity:fix_greeting@\\samplepvob\nWhichCategories=63\n");
  // The failure ends the whole answer: one version has been written, and the mastership and lock
  // groups that the mask asks for no longer follow.
  ASSERT_EQ(ids(parts), (Ids{"ActGeneralProperties", "ActChangeSetProperties", "Status"})) << last_response_;
  EXPECT_EQ(parts[1].header("ViewTag").rfind("Sample.alice_Sample_dev.", 0), 0u)
      << parts[1].header("ViewTag");
  EXPECT_EQ(parts[2].header("Status"), "1001");
  EXPECT_EQ(view_count(), views_before) << "the temporary view is gone";
  // "ElementName" is a full path inside the temporary view, so cutting it at "/sample/" leaves the
  // root of the copy area: "<root>/sample/src/hello.c" gives "<root>". That directory must be gone
  // along with the view's table row.
  EXPECT_FALSE(std::filesystem::exists(
      parts[1].header("ElementName").substr(0, parts[1].header("ElementName").find("/sample/"))))
      << "its copy area too";
}

}  // namespace

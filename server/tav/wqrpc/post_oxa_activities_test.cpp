// The Oxa object browser, the project's change-request database, activities (listing, current, creation,
// finishing, undelivered work), their properties and checkouts, and deliver reset, through the real program
// as alice. Besides the sample, the site copy holds: the suspended change-request project "Paused" with
// alice's activity "paused_work"; alice's web view "alice_tracked" on Tracked_Integration; in
// alice_Sample_dev bob's activity "bob_work", alice's obsolete activity "old_work" and her activity
// "two_lines" titled over two lines; the obsolete development stream "old_dev" of Sample.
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
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_obj_change.h"

namespace {

using wqrpc_test::OperationsOverTheWire;
using wqweb_test::ResponsePart;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Ids = std::vector<std::string>;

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
const char k_dev[] = "stream:alice_Sample_dev@\\samplepvob";
const char k_integration[] = "stream:Sample_Integration@\\samplepvob";
const char k_bound_record[] = "<id=DEFCT00000001;type=Defect;userdb=DEFCT;dbset=>";
const char k_unbound_record[] = "<id=DEFCT00000003;type=Defect;userdb=DEFCT;dbset=>";

class OxaActivities : public OperationsOverTheWire {
 protected:
  void prepare_site() override {
    // The sample's Oxa views take their streams' rules, as their owners.
    for (const char* tag : {"alice_Sample_dev", "Sample_Integration"}) {
      vcstore::set_process_identity(std::string(tag) == "alice_Sample_dev" ? "alice" : "admin");
      cmd_setcs_args_t cs{};
      cs.kind = CMD_SETCS_KIND;
      cs.tag = tag;
      cs.mode = 3;
      ASSERT_EQ(cmd_setcs(&cs), 0) << tag;
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::load_copy_area(root(tag));
    }
    vcstore::set_process_identity("admin");
    make_project("Paused", 1);
    make_stream("stream:Paused_Int@\\samplepvob", "project:Paused@\\samplepvob", true,
                "baseline:sample_INITIAL@\\samplepvob");
    make_stream("stream:old_dev@\\samplepvob", "project:Sample@\\samplepvob", false,
                "baseline:Sample_BL1@\\samplepvob");
    lock_obsolete("stream:old_dev@\\samplepvob");
    vcstore::set_process_identity("bob");
    make_activity("bob_work", k_dev, "Bob's work");
    vcstore::set_process_identity("alice");
    make_activity("paused_work", "stream:Paused_Int@\\samplepvob", "Paused work");
    make_activity("old_work", k_dev, "Old work");
    lock_obsolete("activity:old_work@\\samplepvob");
    make_activity("two_lines", k_dev, "First line\nsecond line");
    make_view("alice_tracked", "stream:Tracked_Integration@\\samplepvob");
  }

  void make_project(const char* name, int zr_status) {
    const std::string project = std::string("project:") + name + "@\\samplepvob";
    const char* names[] = {project.c_str()};
    const char* components[] = {"component:sample@\\samplepvob"};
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
    if (!integration) s.parent = k_integration;
    s.baselines = baselines;
    s.baseline_count = 1;
    ASSERT_EQ(sumcmd_mkstream(&s), 0) << selector;
  }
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
    make_view(tag, stream);
    cmd_setcs_args_t cs{};
    cs.kind = CMD_SETCS_KIND;
    cs.tag = tag;
    cs.mode = 3;
    ASSERT_EQ(cmd_setcs(&cs), 0);
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root(tag).c_str(), 0, &area), 0);
    const char* scopes[] = {"sample"};
    const int code = ws_replace_scopes(area, scopes, 1, 1);
    ws_free_handle(area);
    ASSERT_EQ(code, 0);
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::load_copy_area(root(tag));
  }
  std::string file(const std::string& tag, const char* name = "src/hello.c") const {
    return root(tag) + "/sample/" + name;
  }
  // A new version of the file through its copy area, as the identity in force.
  static void edit(const std::string& path, const std::string& text) {
    ASSERT_EQ(vcstore::checkout_path(path), 0) << path;
    std::ofstream(path, std::ios::trunc) << text;
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.path = path.c_str();
    ASSERT_EQ(cmd_checkin(&ci), 0) << path;
  }

  // Facts of the site copy, read through the stand-in.
  std::string pvob_replica() {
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
  int view_count() {
    int count = 0;
    on_site([&] {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      storecommon::SqliteStmt q(vcstore::site_db().handle(), "SELECT COUNT(*) FROM view");
      ASSERT_TRUE(q.step());
      count = q.int32(0);
    });
    return count;
  }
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
    const std::vector<ResponsePart> parts =
        ask("WQW_WQase::set_zr_credentials_rpc",
            "userDb=DEFCT\ndbSet=SAMPL\nuserName=alice\npassword=sample-alice\n"
            "validate=0\n");
    ASSERT_EQ(parts.back().header("Status"), "0") << last_response_;
  }

  std::vector<ResponsePart> enumerate(const std::string& rest) {
    return ask(k_enumerate, "Uuid=" + pvob_replica() + "\n" + rest);
  }
  // The values of one header over the parts.
  static std::vector<std::string> values(const std::vector<ResponsePart>& parts, const char* header) {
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
  ASSERT_EQ(root_folder.size(), 4u) << last_response_;
  EXPECT_EQ(root_folder[0].first, "FolderName");
  EXPECT_EQ(root_folder[1].first, "FolderDbid");
  EXPECT_EQ(root_folder[2].first, "Description");
  EXPECT_EQ(root_folder[3].first, "CreatedOn");
  const std::string products = dbid_of<SUM_Folder>("folder:Products@\\samplepvob");
  EXPECT_EQ(parts[1].header("FolderName"), "Products");
  EXPECT_EQ(parts[1].header("FolderDbid"), products);
  EXPECT_GT(std::stoll(parts[1].header("CreatedOn")), 0);
  EXPECT_EQ(parts[2].header("Status"), "0");

  parts = enumerate("RecurseSubstreams=0\nDbid=" + products + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Project", "Project", "Project", "Status"})) << last_response_;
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
  const Ids activities{"fix_greeting", "tidy_docs", "bob_work", "two_lines"};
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
  parts = enumerate("RecurseSubstreams=0\nDbid=" + dbid_of<SUM_Stream>(k_integration) + "\nFlags=4\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");
  parts = enumerate("RecurseSubstreams=0\nDbid=" + dbid_of<SUM_Stream>(k_integration) + "\nFlags=1\n");
  EXPECT_EQ(values(parts, "StreamName"), (Ids{"alice_Sample_dev"})) << "old_dev is obsolete";
}

// What is no container, and what names no project repository, is refused without parts.
TEST_F(OxaActivities, ContainersThatAreNoneAreRefused) {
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
  EXPECT_EQ(ask(k_enumerate, "Uuid=" + pvob_replica() + "\nRecurseSubstreams=0\nDbid=" +
                                 dbid_of<SUM_Activity>("activity:fix_greeting@\\samplepvob") + "\n")[0]
                .body,
            "");
}

// The database of a change-request enabled project; none, without failure, for a project that is not.
TEST_F(OxaActivities, TheUserDatabaseIsThatOfAnEnabledProject) {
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
  on_site([&] {
    make_loaded_view("alice_int", k_integration);
    edit(file("alice_Sample_dev"), "int main(void) { return 7; }\n");
  });
  std::vector<ResponsePart> parts =
      ask("WQW_WQase::deliver_start_rpc", "ViewUuid=" + view_uuid_of("alice_int") + "\nDevStream=" + k_dev +
                                              "\nActivityCount=1\nActivity=fix_greeting\n");
  ASSERT_EQ(parts.back().header("Status"), "0") << last_response_;
  ASSERT_TRUE(view_has_checkouts("alice_int")) << "the deliver's merge stands checked out";

  parts = ask(k_reset, "ViewUuid=" + view_uuid_of("Sample_Integration") +
                           "\nDevViewUuid=" + view_uuid_of("alice_Sample_dev") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1072");
  EXPECT_EQ(parts[0].body, std::string("Unable to reset the \"deliver\" operation for the stream "
                                       "\"alice_Sample_dev\": ") +
                               tbs_strerror(1072) + "\n");
  EXPECT_TRUE(view_has_checkouts("alice_int"));

  parts = ask(k_reset, "ViewUuid=" + view_uuid_of("alice_int") +
                           "\nDevViewUuid=" + view_uuid_of("alice_Sample_dev") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");
  EXPECT_EQ(parts[0].body, "");
  EXPECT_FALSE(view_has_checkouts("alice_int"));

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
  ASSERT_EQ(ids(parts), (Ids{"projectInfo", "colHeadings", "oxaAct", "oxaAct", "oxaAct", "Status"}))
      << last_response_;
  EXPECT_EQ(fields(parts[0]), (Fields{{"zrEnabledStatus", "NOT_ENABLED"}}));
  EXPECT_EQ(fields(parts[1]), (Fields{{"0", "Id"}, {"1", "Headline"}}));
  EXPECT_EQ(fields(parts[2]), (Fields{{"replicaUuid", replica},
                                      {"dbid", dbid_of<SUM_Activity>("activity:fix_greeting@\\samplepvob")},
                                      {"id", "fix_greeting"},
                                      {"headline", "Fix the greeting"},
                                      {"0", "fix_greeting"},
                                      {"1", "Fix the greeting"}}));
  EXPECT_EQ(values(parts, "id"), (Ids{"fix_greeting", "tidy_docs", "two_lines"}));
  EXPECT_EQ(parts[4].header("1"), "First line [...]");
  EXPECT_NE(parts[4].header("headline"), parts[4].header("1"));
  EXPECT_NE(last_response_.find("First_line=0Asecond_line"), std::string::npos)
      << "the whole title, encoded: " << last_response_;
  EXPECT_EQ(parts[5].header("Status"), "0");

  parts = ask(k_my_activities, "stream=stream:Paused_Int@\\samplepvob\n");
  ASSERT_EQ(ids(parts), (Ids{"projectInfo", "colHeadings", "oxaAct", "Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("zrEnabledStatus"), "SUSPENDED");
  EXPECT_EQ(parts[2].header("id"), "paused_work");

  parts = ask(k_my_activities, std::string("stream=") + k_integration + "\n");
  ASSERT_EQ(ids(parts), (Ids{"projectInfo", "colHeadings", "Status"})) << last_response_;
  EXPECT_EQ(fields(parts[1]), (Fields{{"0", "Id"}, {"1", "Headline"}}));
  EXPECT_EQ(parts[2].header("Status"), "0");
}

// An enabled project lists the change-request records the integration library offers alice, with its
// headings, the headline taken from the headline column.
TEST_F(OxaActivities, MyActivitiesOfAnEnabledProjectAreRecords) {
  give_zr_credentials();
  const std::vector<ResponsePart> parts =
      ask(k_my_activities, "viewUuid=" + view_uuid_of("alice_tracked") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"projectInfo", "colHeadings", "zrEntity", "Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("zrEnabledStatus"), "ACTIVE");
  EXPECT_EQ(fields(parts[1]), (Fields{{"0", "id"}, {"1", "Headline"}, {"2", "State"}}));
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
  std::vector<std::string> environment() const override {
    return site_.environment(
        {"ZRSTORE_HOME=" + zr_home(),
         "VCSTORE_FAIL=CMarlo_CA_GetInfo::GetAvailZRActivitiesWithHeadings.headings_last"});
  }
};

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
  EXPECT_EQ(fields(parts[0]), (Fields{{"dbid", dbid_of<SUM_Activity>("activity:fix_greeting@\\samplepvob")},
                                      {"replicaUuid", replica},
                                      {"name", "fix_greeting"},
                                      {"headline", "Fix the greeting"}}));
  parts = ask(k_current, "viewUuid=" + view_uuid_of("Sample_Integration") + "\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");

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
  ASSERT_EQ(ids(parts), (Ids{"RpcResult", "Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Name"), "later_work");
  EXPECT_EQ(ask(k_current, "viewUuid=" + view_uuid_of("alice_Sample_dev") + "\n")[0].header("name"),
            "polish_docs");

  parts = ask(k_create, "ViewUuid=" + view_uuid_of("alice_Sample_dev") +
                            "\nHeadline=Again\nName=fix_greeting\nComment=\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "100004");
  EXPECT_EQ(parts[0].body, "Activity ,\"fix_greeting\", already exists.\n");

  parts = ask(k_create, "ViewUuid=" + view_uuid_of("alice_tracked") +
                            "\nHeadline=Tracked\nName=tracked_work\nComment=\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1072");
  EXPECT_NE(parts[0].body.find("Creating a OXA activity in a Zelvor-enabled view is not allowed.\n"),
            std::string::npos)
      << parts[0].body;
  on_site([] {
    SUM_Activity none;
    EXPECT_EQ(SUM_Activity::construct_from_selector("activity:tracked_work@\\samplepvob", SUM_Vob(), 0, none),
              TBS_ST_NOT_FOUND);
  });

  // An empty ViewUuid line takes the place of StreamSelector: the stream is then named by an empty text.
  parts = ask(k_create, "ViewUuid=\nHeadline=None\nName=no_stream\nComment=\n");
  ASSERT_EQ(ids(parts), (Ids{"Status"})) << last_response_;
  EXPECT_NE(parts[0].header("Status"), "0");
}

}  // namespace

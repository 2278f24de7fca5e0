// make_resource (procedure 12) through the real program over a copy of the sample site, after a login: what
// each creator makes, where it lands and with which settings, the values the reply still applies, and the
// refusals that leave the site as it was.
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "platform/vcstore/vob/types/vob_brtype.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"
#include "server/tav/wqrpc/props/props_wire_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::SampleSite;
using wqrpc_test::ServerProcess;
using wqrpc_test::string_value;
using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;

constexpr uint32_t kMakeResource = 12;

// Target types and tag ids as a client sends them.
enum : int32_t {
  // The numbers go out both as the type word of a parent target and as the kind to make, so
  // kFolder and kStream serve in either place.
  kVob = 2,
  kActivity = 7,
  kBaseline = 8,
  kComponent = 9,
  kFolder = 13,
  kProject = 14,
  kStream = 15,
  kBranchType = 17,
  kHyperlinkType = 23,
  kLabelType = 25,
};
// Property ids and the tag ids sent as their values share this list. 97 and 741 are here for the
// refusals: the constraint mapping knows 94 to 96 and the label type scope mapping knows 740 and
// 742.
enum : int32_t {
  kName = 557,
  kDisplayName = 1061,
  kComment = 1044,
  kHeadline = 1068,
  kSingleStream = 109,
  kReadOnly = 108,
  kRootDirectory = 168,
  kConstraint = 93,
  kConstraintBranch = 94,
  kConstraintVersion = 97,
  kScope = 739,
  kScopeGlobal = 740,
  kScopeLocal = 741,
  kSharedMastership = 82,
};

// Names a whole repository as the parent. Requests write the tag with a forward slash ("/sample"),
// while the library lookups in this test use the backslash form ("\sample") for the same
// repository.
std::string vob_target(const std::string& tag) { return XdrWriter().i32(kVob).i32(1).string(tag).bytes(); }
// An object of the project repository by name.
std::string named(int32_t type, const std::string& name) {
  // The repository is fixed to the project repository, so this suits folders, projects and
  // streams; a parent in the source repository goes through vob_target.
  return XdrWriter().i32(type).i32(6).string("/samplepvob").string(name).bytes();
}
// A value is its property id, a value type code and then the payload. The type code is sent as
// given, whether or not the property takes a flag, which is how a refusal case sends a name as a
// boolean.
std::string bool_value(int32_t id, bool value) {
  return XdrWriter().i32(id).i32(100006).boolean(value).bytes();
}
// An enumeration value travels as a tag id under its own type code: the constraint "per branch" is
// 93, 100003, 94 on the wire.
std::string tag_value(int32_t id, int32_t tag) { return XdrWriter().i32(id).i32(100003).i32(tag).bytes(); }

// The parent and the values are held as bytes that are already encoded, so a case can pair a
// property with a value of the wrong type. The options are plain words, encoded later by
// arguments().
struct Request {
  std::string parent;
  int32_t kind = 0;
  std::vector<std::string> options;
  std::vector<std::string> values;
};

// Lays the request out in the order the server decodes it: a zero word, the parent, the kind, the
// counted options, the counted values and three closing fields left at zero and false. Each count
// has to precede its items and match them, or every field after it is read from the wrong place.
std::string arguments(const Request& r) {
  XdrWriter out;
  out.u32(0).raw(r.parent).i32(r.kind).i32(static_cast<int32_t>(r.options.size()));
  for (const std::string& option : r.options) out.string(option);
  out.i32(static_cast<int32_t>(r.values.size()));
  for (const std::string& value : r.values) out.raw(value);
  // The closing fields are sent even though no case uses them, because the decoder expects the
  // complete argument list.
  return out.i32(0).boolean(false).boolean(false).bytes();
}

// A successful reply: the answer to each value (0 without an error, else the error's reason), then the new
// object as a repository object.
struct Made {
  // Starts as an error and not well formed, so a reply that was never read cannot pass for a
  // success.
  bool is_error = true;
  std::vector<int32_t> answers;
  std::vector<uint32_t> replica;
  uint32_t dbid = 0;
  bool well_formed = false;
};

// Decodes a reply in wire order. A non-zero first word marks an error and the rest stays unread.
// Otherwise a word of 1 announces each answer and another word ends the list: three values
// answered 0, 0, 64 arrive as 1 0, 1 0, then 1, a non-zero word, 64 and the rest of that error,
// then the end word.
Made read_made(const std::string& results) {
  XdrReader in(results);
  Made made;
  made.is_error = in.u32() != 0;
  if (made.is_error) return made;
  // The check on the reader ends the loop when the reply runs out before the end word.
  while (in.u32() == 1 && !in.failed()) {
    if (in.u32() == 0) {
      made.answers.push_back(0);
      continue;
    }
    // The reason is kept; the text and the three numbers after it are read just to bring the
    // reader to the next answer.
    made.answers.push_back(in.i32());
    in.string();
    in.i32();
    in.i32();
    in.i32();
  }
  // If the first word is not zero the second is not read and the fields below shift, but no_state
  // is then false and the reply already counts as malformed.
  const bool no_state = in.u32() == 0 && in.i32() == 0;
  made.replica.resize(4);
  for (uint32_t& w : made.replica) w = in.u32();
  made.dbid = in.u32();
  // Requiring the end of the data catches surplus bytes as well as missing ones, so a field added
  // to the reply makes this check fail until the reader is extended.
  made.well_formed = no_state && in.u32() == 0 && in.at_end() && !in.failed();
  return made;
}

// Gives the replica's 16-byte identifier as four words in host order, the form in which read_made
// holds the words it decoded, so the two vectors compare directly.
std::vector<uint32_t> replica_of(vob_vob_h_t vob) {
  tbs_oid_t oid = TBS_OID_NULL;
  EXPECT_EQ(vob_ob_get_replica_oid(vob, &oid), 0);
  std::vector<uint32_t> words(4);
  std::memcpy(words.data(), &oid, 16);
  return words;
}

// A tag that does not resolve is recorded as a test failure naming the tag, and the empty object
// is still returned, so the caller carries on.
SUM_Vob vob_of(const char* tag) {
  SUM_Vob vob;
  EXPECT_EQ(SUM_Vob::construct_from_pname_or_tag(tag, 0, vob), 0) << tag;
  return vob;
}

std::string name_of(const SUM_NamedObject& object) {
  SUM_String name;
  EXPECT_EQ(object.name(name), 0);
  return name.string();
}

// The comment of an object's creation event.
std::string creation_comment(const SUM_VobObject& object) {
  // The area is handed to the event lookup and deleted afterwards, so the comment is copied into a
  // std::string first; a pointer into the event must not outlive the area. An event without a
  // comment reads as an empty string.
  stg_area_t area = stg_create_area(0);
  vob_event_info_t event{};
  EXPECT_EQ(vob_obj_find_event(object.vob(), object.dbid(), 1, area, &event), 0);
  const std::string comment = event.comment != nullptr ? event.comment : "";
  stg_delete_area(area);
  return comment;
}

// The element a "\tag\path" names (0 when none).
vob_dbid_t element_at(const char* path) {
  // Any resolve failure is folded into 0, so a caller that compares two ids should first make sure
  // that the result is not 0.
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0, element = 0;
  int mtype = 0;
  if (cmd_resolve_general(path, 0, 0, 0, &vob, &dbid, &element, &mtype, nullptr, nullptr, nullptr, nullptr) !=
      0)
    return 0;
  return element;
}

// Holds one site copy, one server over it and one connection for each test. The test process also
// opens the same site through the libraries, which lets a test check what the server stored
// without relying on the server's own answers. Every test calls start() before its first request.
class MakeResourceOverTheWire : public ::testing::Test {
 protected:
  // Logs on first; an empty string from the helper means success, and any other text is shown as
  // the failure. After that, this process drops its old site connections and takes the copy as its
  // home, so that later lookups open the site the server works on.
  void start(const std::string& login, const std::vector<std::string>& args = {}) {
    ASSERT_EQ(wqrpc_test::start_logged_on(server_, connection_, xid_, login, args, site_.environment()), "");
    vcstore::close_site_connections();
    vcstore::set_home(site_.home());
  }
  // The server stops first, then this process lets go of its repository handles and site
  // connections, and the home is cleared last. All of this happens before the members are
  // destroyed, so nothing here still holds the site copy open when it goes.
  void TearDown() override {
    server_.shut_down();
    vob_ob_close_idle();
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
  // Checks the RPC layer alone: SUCCESS means that the procedure ran, and a refusal by the
  // procedure still comes back this way, inside the results. A call expected to fail at the RPC
  // level has to use connection_ directly.
  std::string call(uint32_t procedure, const std::string& args) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, args, reply)) << server_.standard_error();
    EXPECT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
    return reply.results;
  }

  // Declared first and so destroyed last, after the connection and the server that use it.
  SampleSite site_;
  ServerProcess server_;
  RpcConnection connection_;
  // Handed to the logon and raised before every later call, so each request on the connection
  // carries a new number.
  uint32_t xid_ = 0;
};

// The cases run in order against one server and one site copy, and what a case makes stays there
// for those after it. A new case therefore needs a name that is still free in its repository.
TEST_F(MakeResourceOverTheWire, EachCreatorMakesItsObjectWhereTheRequestSays) {
  start("alice");
  struct Case {
    const char* what;
    Request request;
    // One entry per value in the order sent, 0 where the reply reports no error. Values that the
    // creator consumed are answered too.
    std::vector<int32_t> answers;
    // A dbid is compared together with this repository's replica, since the number alone does not
    // say which repository it belongs to.
    const char* vob;  // the repository of the new object
    // Finds the new object and checks it; answers its dbid.
    std::function<vob_dbid_t()> verify;
  };
  const Case cases[] = {
      {"a project under the project repository lands in its root folder",
       {vob_target("/samplepvob"),
        kProject,
        {},
        {string_value(kName, "Widgets"), string_value(kComment, "why"), bool_value(kSingleStream, true)}},
       {0, 0, 0},
       "\\samplepvob",
       [] {
         const SUM_Vob vob = vob_of("\\samplepvob");
         SUM_Project project;
         EXPECT_EQ(SUM_Project::construct_from_selector("project:Widgets@\\samplepvob", vob, 0, project), 0);
         // The request named the repository and no folder, so the root folder is looked up
         // separately and compared with the folder the project reports.
         SUM_Folder folder, root;
         EXPECT_EQ(project.folder(folder), 0);
         EXPECT_EQ(SUM_Folder::root_folder(vob, root), 0);
         EXPECT_TRUE(folder == root);
         bool single = false;
         EXPECT_EQ(SUM_Project::is_single_stream_project(project, &single), 0);
         EXPECT_TRUE(single);
         EXPECT_EQ(creation_comment(project), "why");
         return project.dbid();
       }},
      {"a folder takes the later of its two names; a value it cannot take is answered on its own",
       {named(kFolder, "Products"),
        kFolder,
        {},
        {string_value(kName, "first"), string_value(kDisplayName, "Parts"),
         string_value(kRootDirectory, "x")}},
       {0, 0, 64},
       "\\samplepvob",
       [] {
         // Both names set the same thing and the later one wins: "first" and then "Parts" makes
         // "Parts", and no folder "first" may exist. Both still answer 0 because both were read.
         // The root directory means nothing to the folder creator, so it is left for the reply to
         // apply, which answers 64.
         const SUM_Vob vob = vob_of("\\samplepvob");
         SUM_Folder folder, parent;
         EXPECT_NE(SUM_Folder::construct_from_selector("folder:first@\\samplepvob", vob, 0, folder), 0);
         EXPECT_EQ(SUM_Folder::construct_from_selector("folder:Parts@\\samplepvob", vob, 0, folder), 0);
         EXPECT_EQ(folder.parent(parent), 0);
         EXPECT_EQ(name_of(parent), "Products");
         return folder.dbid();
       }},
      {"an activity of alice's stream, titled by its headline",
       {named(kStream, "alice_Sample_dev"),
        kActivity,
        {},
        {string_value(kName, "fix_more"), string_value(kHeadline, "Fix more")}},
       {0, 0},
       "\\samplepvob",
       [] {
         // An empty repository object is enough here because the selector carries its repository
         // after the "@".
         SUM_Activity activity;
         EXPECT_EQ(
             SUM_Activity::construct_from_selector("activity:fix_more@\\samplepvob", SUM_Vob(), 0, activity),
             0);
         // The title must be the headline and not the name "fix_more". The owner was not part of
         // the request; it follows from the logon as alice.
         SUM_String title, owner;
         EXPECT_EQ(activity.title(title), 0);
         EXPECT_STREQ(title.string(), "Fix more");
         EXPECT_EQ(activity.owner(owner), 0);
         EXPECT_STREQ(owner.string(), "alice");
         SUM_Stream stream;
         EXPECT_EQ(activity.stream(stream), 0);
         EXPECT_EQ(name_of(stream), "alice_Sample_dev");
         return activity.dbid();
       }},
      {"a read-only development stream of a project",
       {named(kProject, "Sample"),
        kStream,
        {},
        {string_value(kName, "alice_two"), bool_value(kReadOnly, true),
         string_value(kComment, "a second go")}},
       {0, 0, 0},
       "\\samplepvob",
       [] {
         // The request names the project as parent, yet the new stream hangs below the project's
         // integration stream. The next case names a stream instead, and that stream becomes the
         // parent itself.
         SUM_Stream stream, parent;
         EXPECT_EQ(SUM_Stream::construct_from_selector("stream:alice_two@\\samplepvob", SUM_Vob(), 0, stream),
                   0);
         EXPECT_EQ(stream.parent_stream(parent), 0);
         EXPECT_EQ(name_of(parent), "Sample_Integration");
         bool read_only = false;
         EXPECT_EQ(stream.is_read_only(&read_only), 0);
         EXPECT_TRUE(read_only);
         EXPECT_EQ(creation_comment(stream), "a second go");
         return stream.dbid();
       }},
      {"a development stream of alice's stream",
       {named(kStream, "alice_Sample_dev"), kStream, {}, {string_value(kName, "alice_sub")}},
       {0},
       "\\samplepvob",
       [] {
         SUM_Stream stream, parent;
         EXPECT_EQ(SUM_Stream::construct_from_selector("stream:alice_sub@\\samplepvob", SUM_Vob(), 0, stream),
                   0);
         EXPECT_EQ(stream.parent_stream(parent), 0);
         EXPECT_EQ(name_of(parent), "alice_Sample_dev");
         // Starts at the opposite of the expected value, so a call that leaves it untouched fails
         // the check.
         bool read_only = true;
         EXPECT_EQ(stream.is_read_only(&read_only), 0);
         EXPECT_FALSE(read_only);
         return stream.dbid();
       }},
      {"a global label type, one label per branch",
       {vob_target("/sample"),
        kLabelType,
        {},
        {tag_value(kScope, kScopeGlobal), tag_value(kConstraint, kConstraintBranch),
         string_value(kName, "REL3")}},
       {0, 0, 0},
       "\\sample",
       [] {
         SUM_LabelType type;
         EXPECT_EQ(SUM_LabelType::construct_from_selector("lbtype:REL3@\\sample", SUM_Vob(), 0, type), 0);
         // -1 is none of the expected settings, so a getter that writes nothing is noticed.
         int scope = -1, occurs = -1, master = -1;
         EXPECT_EQ(vob_type_get_globalness(type.vob(), type.dbid(), &scope), 0);
         EXPECT_EQ(vob_type_get_occurs(type.vob(), type.dbid(), &occurs), 0);
         EXPECT_EQ(vob_type_get_master_kind(type.vob(), type.dbid(), &master), 0);
         // Traced from the request: scope 740 gives 1, constraint 94 gives 2, and with no shared
         // mastership value the master kind is 2.
         EXPECT_EQ(scope, 1);
         EXPECT_EQ(occurs, 2);
         EXPECT_EQ(master, 2);
         return type.dbid();
       }},
      {"a hyperlink type with shared mastership",
       {vob_target("/sample"),
        kHyperlinkType,
        {},
        {bool_value(kSharedMastership, true), string_value(kName, "Mentions")}},
       {0, 0},
       "\\sample",
       [] {
         const SUM_Vob vob = vob_of("\\sample");
         char selector[256];
         // The selector is built by the library here, where the next case writes its own out as
         // text.
         EXPECT_EQ(vob_utl_create_objsel(16, "Mentions", "\\sample", sizeof selector, selector), 0);
         vob_vob_h_t handle = nullptr;
         vob_dbid_t dbid = 0, element = 0;
         int mtype = 0;
         EXPECT_EQ(cmd_resolve_general(selector, 0, 0, 0, &handle, &dbid, &element, &mtype, nullptr, nullptr,
                                       nullptr, nullptr),
                   0);
         int master = -1;
         EXPECT_EQ(vob_type_get_master_kind(vob.handle(), dbid, &master), 0);
         // Shared mastership sent as true gives kind 1.
         EXPECT_EQ(master, 1);
         return dbid;
       }},
      {"a hyperlink type mastered by its type's replica",
       {vob_target("/sample"),
        kHyperlinkType,
        {},
        {bool_value(kSharedMastership, false), string_value(kName, "Cites")}},
       {0, 0},
       "\\sample",
       [] {
         const SUM_Vob vob = vob_of("\\sample");
         vob_vob_h_t handle = nullptr;
         vob_dbid_t dbid = 0, element = 0;
         int mtype = 0;
         EXPECT_EQ(cmd_resolve_general("hltype:Cites@\\sample", 0, 0, 0, &handle, &dbid, &element, &mtype,
                                       nullptr, nullptr, nullptr, nullptr),
                   0);
         int master = -1, scope = -1;
         EXPECT_EQ(vob_type_get_master_kind(vob.handle(), dbid, &master), 0);
         EXPECT_EQ(vob_type_get_globalness(vob.handle(), dbid, &scope), 0);
         // An explicit false gives kind 2, the same as leaving the property out, as the label type
         // case does. No scope was sent either, and the type ends up with scope 0.
         EXPECT_EQ(master, 2);
         EXPECT_EQ(scope, 0);
         return dbid;
       }},
      {"a branch type that acquires, one branch per branch",
       {vob_target("/sample"),
        kBranchType,
        {"ACQUIRE", "acquire"},
        {tag_value(kConstraint, kConstraintBranch), string_value(kName, "feature")}},
       {0, 0},
       "\\sample",
       [] {
         SUM_BranchType type;
         EXPECT_EQ(SUM_BranchType::construct_from_selector("brtype:feature@\\sample", SUM_Vob(), 0, type), 0);
         // The request carries the option word in two spellings and is accepted with both; the
         // flag reads 1. Constraint 94 gives occurrence 2, as it does for label types.
         int occurrence = -1, acquire = -1;
         EXPECT_EQ(vob_brtype_get_occurrence(type.vob(), type.dbid(), &occurrence, &acquire), 0);
         EXPECT_EQ(occurrence, 2);
         EXPECT_EQ(acquire, 1);
         return type.dbid();
       }},
      {"a component over an existing directory",
       {named(kProject, "Sample"),
        kComponent,
        {},
        {string_value(kName, "docs"), string_value(kRootDirectory, "\\sample\\docs")}},
       {0, 0},
       "\\samplepvob",
       [] {
         // The parent is a project, yet the component belongs to the project repository. Its root
         // must be the element that "\sample\docs" already names, not a new directory.
         SUM_Component component;
         SUM_Element root;
         EXPECT_EQ(
             SUM_Component::construct_from_selector("component:docs@\\samplepvob", SUM_Vob(), 0, component),
             0);
         EXPECT_EQ(component.root_directory(root), 0);
         EXPECT_EQ(root.dbid(), element_at("\\sample\\docs"));
         return component.dbid();
       }},
      {"a component whose root directory does not exist yet",
       {vob_target("/samplepvob"),
        kComponent,
        {},
        {string_value(kRootDirectory, "\\sample\\widgets"), string_value(kName, "widgets")}},
       {0, 0},
       "\\samplepvob",
       [] {
         SUM_Component component;
         SUM_Element root;
         EXPECT_EQ(SUM_Component::construct_from_selector("component:widgets@\\samplepvob", SUM_Vob(), 0,
                                                          component),
                   0);
         EXPECT_EQ(component.root_directory(root), 0);
         // Checked before the comparison because element_at answers 0 for a missing path; this
         // proves that the directory was made along with the component.
         EXPECT_NE(element_at("\\sample\\widgets"), 0u);
         EXPECT_EQ(root.dbid(), element_at("\\sample\\widgets"));
         return component.dbid();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Made made = read_made(call(kMakeResource, arguments(c.request)));
    // read_made keeps no error text, so on a failure the request is sent a second time to fetch
    // the message. The streamed expression is evaluated only when the assertion fails, so a
    // passing case sends its request once.
    ASSERT_FALSE(made.is_error)
        << wqrpc_test::read_error_reply(call(kMakeResource, arguments(c.request))).message;
    EXPECT_TRUE(made.well_formed);
    EXPECT_EQ(made.answers, c.answers);
    // The server has just changed the site from another process, so this process drops its
    // connections and the lookups in verify start on new ones.
    vcstore::close_site_connections();
    const vob_dbid_t dbid = c.verify();
    EXPECT_EQ(made.dbid, static_cast<uint32_t>(dbid));
    EXPECT_EQ(made.replica, replica_of(vob_of(c.vob).handle()));
  }
}

// Each case expects a reason, the start of a message and, where it can be checked, that nothing
// was left behind. The cases differ in where they stop: an unsupported kind or a wrong value type
// is refused before a creator starts its work, the others inside a creator.
TEST_F(MakeResourceOverTheWire, RefusalsMakeNothing) {
  start("alice");
  struct Case {
    const char* what;
    Request request;
    int32_t reason;
    // Compared as a prefix, which leaves the rest of a message free to vary.
    std::string message_start;
    // Null where a lookup would prove nothing, such as an empty name or REL1, which exists
    // beforehand. For the component named "two words" it is the path of the root directory, since
    // that must not remain when the component cannot be made.
    const char* selector;  // what must not exist afterwards
  };
  // The wrapper around a creator's own program message. The cases with reason 40 and 61 do not
  // carry it, because those errors are raised outside that wrapping.
  const std::string failed = "TXLSV0841E '";
  const Case cases[] = {
      {"an activity in a change-request project",
       {named(kStream, "Tracked_Integration"), kActivity, {}, {string_value(kName, "sneaky")}},
       71,
       failed + "TXLSV1084E Creating a OXA activity in a ZR-enabled project is an illegal operation.\n",
       "activity:sneaky@\\samplepvob"},
      {"a label type of local scope",
       {vob_target("/sample"),
        kLabelType,
        {},
        {tag_value(kScope, kScopeLocal), string_value(kName, "LOCAL")}},
       71,
       failed + "TXLSV0626E Error making label type, scope not supported.\n",
       "lbtype:LOCAL@\\sample"},
      {"a branch type with one branch per version",
       {vob_target("/sample"),
        kBranchType,
        {},
        {tag_value(kConstraint, kConstraintVersion), string_value(kName, "perver")}},
       71,
       failed + "TXLSV0632E Error making type, constraint not supported.\n",
       "brtype:perver@\\sample"},
      {"a branch type under a project",
       {named(kProject, "Sample"), kBranchType, {}, {string_value(kName, "odd")}},
       71,
       failed + "TXLSV0622E Error making branch type, parent resource not a VOB.\n",
       "brtype:odd@\\samplepvob"},
      {"a hyperlink type without a name",
       {vob_target("/sample"), kHyperlinkType, {}, {string_value(kName, "")}},
       71,
       failed + "TXLSV0638E Error making hyperlink type, missing type name.\n",
       nullptr},
      {"a label type whose name is taken",
       {vob_target("/sample"), kLabelType, {}, {string_value(kName, "REL1")}},
       71,
       failed + "TXLSV0623E Error making label type: 'REL1'",
       nullptr},
      {"a baseline",
       {named(kStream, "alice_Sample_dev"), kBaseline, {}, {string_value(kName, "BL9")}},
       40,
       "TXLSV0816E Unknown or unsupported Wiqmar core object type",
       "baseline:BL9@\\samplepvob"},
      {"a folder under a repository",
       {vob_target("/samplepvob"), kFolder, {}, {string_value(kName, "Loose")}},
       71,
       failed + "TXLSV0643E Error making project folder, parent resource not a folder.\n",
       "folder:Loose@\\samplepvob"},
      {"a component of a source repository",
       {vob_target("/sample"), kComponent, {}, {string_value(kName, "misplaced")}},
       71,
       failed + "TXLSV0644E Error making component, parent resource not a project VOB.\n",
       "component:misplaced@\\samplepvob"},
      {"a component whose root lies in no repository",
       {vob_target("/samplepvob"),
        kComponent,
        {},
        {string_value(kName, "lost"), string_value(kRootDirectory, "\\nosuchvob\\lost")}},
       53,
       failed + "TXLSV0645E Error making component, unable to resolve component root directory.",
       "component:lost@\\samplepvob"},
      {"a component no name can hold, over a root directory still to make",
       {vob_target("/samplepvob"),
        kComponent,
        {},
        {string_value(kRootDirectory, "\\sample\\gadgets"), string_value(kName, "two words")}},
       71,
       failed,
       "\\sample\\gadgets"},
      {"a name sent as a flag",
       {named(kFolder, "Products"), kFolder, {}, {bool_value(kName, true)}},
       61,
       "TXLSV0815E Incompatible value type: expected: string",
       nullptr},
      {"an instance constraint sent as a text",
       {vob_target("/sample"),
        kLabelType,
        {},
        {string_value(kConstraint, "branch"), string_value(kName, "TXT")}},
       61,
       "TXLSV0815E Incompatible value type: expected: <unknown>",
       "lbtype:TXT@\\sample"},
      {"a stream without a name",
       {named(kProject, "Sample"), kStream, {}, {string_value(kComment, "nameless")}},
       71,
       failed + "\nRequest failed in method WqRpc::make_stream with status 0",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const wqrpc_test::ErrorReply error =
        wqrpc_test::read_error_reply(call(kMakeResource, arguments(c.request)));
    EXPECT_TRUE(error.is_error);
    EXPECT_EQ(error.reason, c.reason);
    // Comparing from position 0 over the length of the expected text also fails cleanly when the
    // message is shorter than that text.
    EXPECT_EQ(error.message.compare(0, c.message_start.size(), c.message_start), 0) << error.message;
    EXPECT_TRUE(error.well_formed);
    if (c.selector != nullptr) {
      vcstore::close_site_connections();
      vob_vob_h_t vob = nullptr;
      vob_dbid_t dbid = 0, element = 0;
      int mtype = 0;
      // Asks for the exact status 1002 and not just any failure, so a lookup that breaks for
      // another cause does not pass as proof of absence.
      EXPECT_EQ(cmd_resolve_general(c.selector, 0, 0, 0, &vob, &dbid, &element, &mtype, nullptr, nullptr,
                                    nullptr, nullptr),
                1002);
    }
  }
  // A name holding a NUL is no text: the call's arguments are refused as undecodable and nothing is made.
  RpcReply reply;
  // The length 6 is given explicitly so that the NUL and the "ts" after it are sent; built from
  // the bare literal, the string would end at "Par". The connection is used directly because
  // call() expects SUCCESS.
  ASSERT_TRUE(connection_.call(
      ++xid_, kMakeResource,
      arguments({named(kFolder, "Products"), kFolder, {}, {string_value(kName, std::string("Par\0ts", 6))}}),
      reply));
  EXPECT_EQ(reply.accept_stat, wqrpc_test::GARBAGE_ARGS);
  SUM_Folder folder;
  vcstore::close_site_connections();
  // Looks for "Par", the name that would exist if the text had been cut at the NUL.
  EXPECT_EQ(SUM_Folder::construct_from_selector("folder:Par@\\samplepvob", SUM_Vob(), 0, folder), 1002);
}

// Without a site user acting (the process's own user under -nologin 1), the libraries refuse every creation.
TEST_F(MakeResourceOverTheWire, CreationsNeedASiteUser) {
  // The logon helper still runs with alice's name, but under this option no site user is in force
  // when the folder is made.
  start("alice", {"-nologin", "1"});
  const wqrpc_test::ErrorReply error = wqrpc_test::read_error_reply(call(
      kMakeResource, arguments({named(kFolder, "Products"), kFolder, {}, {string_value(kName, "Nobodys")}})));
  EXPECT_TRUE(error.is_error);
  EXPECT_EQ(error.reason, 45);
  // The creator's message for the folder sits inside the general wrapper, so the prefix checks
  // both layers and the quoted name.
  EXPECT_EQ(error.message.rfind("TXLSV0841E 'TXLSV0835E Error making folder: 'Nobodys'", 0), 0u)
      << error.message;
  // No connections are closed first, since this process has not looked into the site since start()
  // closed them.
  SUM_Folder folder;
  EXPECT_EQ(SUM_Folder::construct_from_selector("folder:Nobodys@\\samplepvob", SUM_Vob(), 0, folder), 1002);
}

}  // namespace

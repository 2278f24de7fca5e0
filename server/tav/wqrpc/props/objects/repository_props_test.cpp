// The providers of repositories, their types and replicas, elements, versions, branches and hyperlinks
// through the real program over a copy of the sample site: one table of fetches checked item by item, the
// puts of locks, permissions, names and comments by the object's owner and by another user, a lock whose
// event is gone, and an administrative chain that comes back to where it started.
#include "server/tav/wqrpc/props/repository_props_wire_support.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/types/vob_type.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace wqrpc_test;

// Target types, value types and property ids of the vocabulary used below.
enum : int32_t {
  // These are the numbers a request names its target with. References in the answers use others: a
  // file element is asked for as 21 but comes back as 20, a hyperlink as 24 and 23, a branch as 50
  // and 53. Take care not to use these names as the code of an object_item.
  kVob = 2,
  kDirElement = 18,
  kFileVersion = 22,
  kElementType = 20,
  kFileElement = 21,
  kHyperlink = 24,
  kLabelType = 25,
  kBranchType = 17,
  kAttributeType = 16,
  kReplica = 33,
  kBranch = 50,
  kHyperlinkType = 23,
  kTriggerType = 27,
};
// Codes of items in a reply. Errors and dates get their own comparison in expect_items.
constexpr int32_t kError = 100013, kXml = 100019, kDate = 100007;
// An empty answer still names the type its value would have had, so an empty resource list, 967,
// is not the same answer as an empty resource, 966.
constexpr int32_t kMptXml = 973, kMptResource = 966, kMptResourceList = 967, kMptStringList = 971;

// An expected answer; an error is matched by its reason and the start of its message.
struct Expect {
  // The id to ask for; it also labels a failed comparison.
  int32_t prop;
  Item item;
};

// For answers made of two texts, such as property 737, which gives the tag "/sample" together with
// the region "sample".
Item pair_item(int32_t code, const std::string& text, const std::string& text2) {
  Item item = make_item(code, text);
  item.text2 = text2;
  return item;
}

// The reason goes into the item's number and the start of the message into its text, where
// expect_items looks for them.
Item error_item(int32_t reason, const std::string& message_start) {
  Item item = make_item(kError, message_start, reason);
  return item;
}

// Compares by position, so the answers have to come in the order in which the properties were
// asked for.
void expect_items(const std::string& what, const std::vector<Expect>& expected,
                  const std::vector<Item>& got) {
  // The sizes must agree before the loop indexes both lists. ASSERT leaves this function only, so
  // a caller with a table goes on to its next case.
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    const Item& want = expected[i].item;
    // The wanted item, not the received one, picks the comparison. A property that should have
    // been a date but failed is therefore reported against the date code.
    if (want.code == kError) {
      EXPECT_EQ(got[i].code, kError) << what << " " << expected[i].prop << ": " << got[i];
      EXPECT_EQ(got[i].number, want.number) << what << " " << expected[i].prop << ": " << got[i];
      // Compares just as many characters as the expected start has; a message shorter than that
      // does not match.
      EXPECT_EQ(got[i].text.compare(0, want.text.size(), want.text), 0)
          << what << " " << expected[i].prop << ": " << got[i].text;
    } else if (want.code == kDate) {
      // The table gives no date, so it is enough that one is there.
      EXPECT_EQ(got[i].code, kDate) << what << " " << expected[i].prop;
      EXPECT_FALSE(got[i].text.empty()) << what << " " << expected[i].prop;
    } else {
      EXPECT_EQ(got[i], want) << what << " " << expected[i].prop;
    }
  }
}

// The request is made from the table of expected answers, which keeps the ids and their order the
// same in both.
std::vector<int32_t> ids_of(const std::vector<Expect>& expected) {
  std::vector<int32_t> ids;
  for (const Expect& e : expected) ids.push_back(e.prop);
  return ids;
}

// Puts the XML declaration in front, with nothing between it and the root element.
std::string xml_doc(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body; }

// The documents as the program writes them (its namespace prefix is N1).
std::string wq_doc(const std::string& root,
                   const std::vector<std::pair<std::string, std::string>>& children) {
  std::string text = "<N1:" + root + " xmlns:N1=\"http://tav.example.net/TEAM/WQ\">";
  for (const auto& child : children) {
    // A child without text is written as one closed tag: {"locked-on-date", ""} gives
    // <N1:locked-on-date/>. Texts are inserted as they are, so a table entry must not contain
    // characters that XML would need escaped.
    text += child.second.empty() ? "<N1:" + child.first + "/>"
                                 : "<N1:" + child.first + ">" + child.second + "</N1:" + child.first + ">";
  }
  return xml_doc(text + "</N1:" + root + ">");
}

// A document as a client sends it: no XML declaration, and the prefix w where the program writes
// N1. The puts below therefore show that the server goes by the namespace and not by the prefix.
std::string client_doc(const std::string& root,
                       const std::vector<std::pair<std::string, std::string>>& children) {
  std::string text = "<w:" + root + " xmlns:w=\"http://tav.example.net/TEAM/WQ\">";
  for (const auto& child : children)
    text += "<w:" + child.first + ">" + child.second + "</w:" + child.first + ">";
  return text + "</w:" + root + ">";
}

// Gives each test its own sample site and a server that runs for the user admin.
class RepositoryProps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The site is changed before the server starts, so that the server meets the changed data from
    // its first request.
    prepare_site();
    ASSERT_TRUE(admin_.start(site_, "admin"));
  }
  // Derived fixtures change the site here; by default it stays as it was built.
  virtual void prepare_site() {}

  // Declared before the server so that it is destroyed after it: the server must not outlive its
  // site.
  SampleSite site_;
  UserServer admin_;
};

// Ids are looked up first, then one table gives for each target the properties to ask for and
// their answers. The ids are taken from the site instead of being written into the table, apart
// from the one whose value matters.
TEST_F(RepositoryProps, FetchesOfEachKindOfRepositoryObject) {
  std::vector<uint32_t> sample, pvob, admin, bob_base;
  uint32_t hello = 0, v2 = 0, dev1 = 0, v0 = 0, trunk = 0, dev_branch = 0, dev_type = 0, text_file = 0,
           readme = 0, self_link = 0, far_link = 0, design_doc = 0, rel1 = 0, rel2 = 0, site_release = 0,
           never = 0, original = 0, remote = 0, directory = 0, file = 0, status_type = 0, component = 0,
           guide = 0;
  {
    // The block ends this object's use of the site before the server is asked for anything.
    SiteIds ids(site_.home());
    sample = ids.replica("\\sample");
    pvob = ids.replica("\\samplepvob");
    admin = ids.replica("\\sampleadmin");
    bob_base = ids.view_uuid("bob_base");
    // The last argument is the library's object kind, a numbering separate from both target types
    // and reference codes. The calls here use 5 for an element, 8 for a version, 11 for a branch,
    // 13 for an element type and 20 for a label type.
    hello = ids.dbid("\\sample", "src/hello.c", 5);
    // In these names "^^" separates the element's path from the path of the branch or version
    // inside it.
    v2 = ids.dbid("\\sample", "src/hello.c^^/trunk/2", 8);
    v0 = ids.dbid("\\sample", "src/hello.c^^/trunk/0", 8);
    dev1 = ids.dbid("\\sample", "src/hello.c^^/trunk/dev/1", 8);
    trunk = ids.dbid("\\sample", "src/hello.c^^/trunk", 11);
    dev_branch = ids.dbid("\\sample", "src/hello.c^^/trunk/dev", 11);
    dev_type = ids.dbid("\\sample", "dev", 14);
    text_file = ids.dbid("\\sample", "text_file", 13);
    directory = ids.dbid("\\sample", "directory", 13);
    file = ids.dbid("\\sample", "file", 13);
    readme = ids.dbid("\\sample", "README", 5);
    design_doc = ids.dbid("\\sample", "DesignDoc", 16);
    status_type = ids.dbid("\\sample", "Status", 15);
    rel1 = ids.dbid("\\sample", "REL1", 20);
    rel2 = ids.dbid("\\sample", "REL2", 20);
    // This id has its top bit set: 2147483653 is 2 to the power 31 plus 5. Property 385 answers it
    // as a signed integer, -2147483643, and property 576 as the unsigned text "2147483653". The
    // cast in the table turns the one into the other.
    site_release = ids.dbid("\\sampleadmin", "SITE_RELEASE", 20);
    never = ids.dbid("\\sampleadmin", "never_merged", 13);
    original = ids.dbid("\\sample", "original", 24);
    remote = ids.dbid("\\sample", "remote", 24);
    vob_vob_h_t vob = ids.vob("\\sample");
    // Passed to both hyperlink lookups, so it is deleted only after the second link's id has been
    // copied out of the array.
    stg_area_t area = stg_create_area(0);
    cmd_utl_hlink_t* links = nullptr;
    int count = 0;
    ASSERT_EQ(cmd_utl_get_hlinks(vob, readme, 0, 1, area, &links, &count), 0);
    // Exactly one hyperlink is expected, which makes links[0] the one meant. For the README it
    // starts and ends at the same element, and still it is counted once.
    ASSERT_EQ(count, 1);
    self_link = static_cast<uint32_t>(links[0].hlink);
    guide = ids.dbid("\\sample", "docs/guide.txt", 5);
    ASSERT_EQ(cmd_utl_get_hlinks(vob, guide, 0, 1, area, &links, &count), 0);
    ASSERT_EQ(count, 1);
    // The to end of this hyperlink lies in a repository the site cannot reach. Its properties 85
    // and 86 fail with reason 63, while the from end and the type still answer.
    far_link = static_cast<uint32_t>(links[0].hlink);
    stg_delete_area(area);
    vob_dbid_t found = 0;
    // The component is found by name in the project repository; the id is then narrowed to the 32
    // bits a reference carries.
    ASSERT_EQ(vob_resolve_sum_activity(ids.vob("\\samplepvob"), 38, "sample", 1, &found), 0);
    component = static_cast<uint32_t>(found);
  }
  // A target with id 0 names the repository itself, as the administrative case below does. A link
  // that was not found has to stop the test here, or its case would ask about the wrong object.
  ASSERT_NE(self_link, 0u);

  struct Case {
    const char* what;
    int32_t type;
    std::string target;
    // The uuid of the view the target is seen through; empty means no view.
    std::vector<uint32_t> view;
    std::vector<Expect> expected;
  };
  // Property 151 lists the administrative repositories from the nearest on: "\sample" has
  // "\samplepvob", which in turn has "\sampleadmin". The type lists 120 and 71 gather types along
  // that chain. They are ordered by name and not by repository, so never_merged of the
  // administrative repository stands between file and text_file of the source repository.
  const Case cases[] = {
      {"a plain repository with a chain of two administrative repositories",
       kVob,
       vob_tag_target("/sample"),
       {},
       {{59, empty_item(kMptResourceList)},
        {169, empty_item(kMptResource)},
        {151, list_item(1, {object_item(1, pvob, 0), object_item(1, admin, 0)})},
        {120, list_item(24, {object_item(24, sample, rel1), object_item(24, sample, rel2),
                             object_item(24, admin, site_release)})},
        {71, list_item(19, {object_item(19, sample, directory), object_item(19, sample, file),
                            object_item(19, admin, never), object_item(19, sample, text_file)})},
        {192, empty_item(kMptResourceList)},
        {167, list_item(26, {object_item(26, sample, original), object_item(26, sample, remote)})},
        {106, bool_item(false)},
        {510, bool_item(true)},
        {170, int_item(1)},
        {737, pair_item(2, "/sample", "sample")},
        {1147, bool_item(false)},
        {1061, text_item("sample")},
        {735, object_item(1, sample, 0)},
        {137, empty_item(kMptXml)},
        {155, make_item(kXml, wq_doc("wq-permissions", {{"permissions_uname", "admin"},
                                                        {"permissions_gname", "developers"},
                                                        {"permissions_umask", "---"},
                                                        {"permissions_omask", "---"},
                                                        {"permissions_gmask", "---"}}))},
        {375, text_item("admin")},
        {1044, text_item("A small source tree")},
        {1056, make_item(kDate)}}},
      {"the project repository",
       kVob,
       vob_tag_target("/samplepvob"),
       {},
       {{59, list_item(10, {object_item(10, pvob, component)})},
        {151, list_item(1, {object_item(1, admin, 0)})},
        {106, bool_item(true)}}},
      {"the administrative repository, without one of its own",
       kVob,
       dbid_target(admin, 0),
       {},
       {{151, empty_item(kMptResourceList)}, {120, list_item(24, {object_item(24, admin, site_release)})}}},
      {"a file element without a view",
       kFileElement,
       name_target("/sample", "src/hello.c"),
       {},
       {{557, text_item("hello.c")},
        {1061, error_item(71, "TXLSV0841E 'TXLSV0965E Cannot evaluate this property without a view context")},
        {72, error_item(71, "TXLSV0841E 'TXLSV0965E Cannot evaluate this property without a view context")},
        {69, object_item(19, sample, text_file)},
        {385, int_item(static_cast<int32_t>(hello))}}},
      {"a file element in a view",
       kFileElement,
       name_target("/sample", "src/hello.c"),
       bob_base,
       {{1061, text_item("hello.c")}, {72, text_item("sample/src/hello.c")}}},
      {"the root directory, a component's root",
       kDirElement,
       name_target("/sample", "."),
       bob_base,
       {{1061, text_item("sample")}, {72, text_item("sample")}, {557, text_item(".")}}},
      {"a version with labels, a predecessor and a merge",
       kFileVersion,
       name_target("/sample", "src/hello.c^^/trunk/3"),
       bob_base,
       {{119, list_item(100001, {text_item("REL2")})},
        {161, object_item(21, sample, v2)},
        {141, list_item(7, {object_item(21, sample, dev1)})},
        {196, object_item(20, sample, hello)},
        {1110, text_item("/trunk/3")},
        {1138, object_item(53, sample, trunk)},
        {197, text_item("sample/src/hello.c^^/trunk/3")},
        {1061, text_item("3")},
        {299, empty_item(kMptResource)},
        {34, empty_item(kMptXml)}}},
      {"a first version: no labels, predecessor or activity",
       kFileVersion,
       name_target("/sample", "src/hello.c^^/trunk/0"),
       {},
       {{119, empty_item(kMptStringList)},
        {161, empty_item(kMptResource)},
        {299, empty_item(kMptResource)},
        {197, error_item(71, "TXLSV0841E 'TXLSV0965E")},
        {1110, text_item("/trunk/0")}}},
      {"a branch",
       kBranch,
       name_target("/sample", "src/hello.c^^/trunk/dev"),
       {},
       {{578, text_item("/trunk/dev")},
        {1061, text_item("/trunk/dev")},
        {557, text_item("dev")},
        {1137, object_item(16, sample, dev_type)}}},
      {"an element named as a branch gets an empty branch",
       kBranch,
       dbid_target(sample, hello),
       {},
       {{1137, error_item(71, "TXLSV0841E '")}}},
      {"a hyperlink from an object to itself",
       kHyperlink,
       dbid_target(sample, self_link),
       {},
       {{83, object_item(20, sample, readme)},
        {85, object_item(20, sample, readme)},
        {84, text_item("see the top")},
        {86, empty_item(970)},
        {87, object_item(22, sample, design_doc)},
        {1061, text_item("DesignDoc")},
        {90, empty_item(kMptResourceList)}}},
      {"a hyperlink into a repository this site cannot reach",
       kHyperlink,
       dbid_target(sample, far_link),
       {},
       {{85, error_item(63, "TXLSV0841E '")},
        {86, error_item(63, "TXLSV0841E '")},
        {83, object_item(20, sample, guide)},
        {87, object_item(22, sample, design_doc)},
        {578, text_item("DesignDoc")}}},
      {"the element the self-link starts and ends at lists it once",
       kFileElement,
       dbid_target(sample, readme),
       {},
       {{90, list_item(23, {object_item(23, sample, self_link)})}}},
      {"a label type whose id has the top bit set",
       kLabelType,
       dbid_target(admin, site_release),
       {},
       {{385, int_item(static_cast<int32_t>(site_release))},
        {576, text_item("2147483653")},
        {557, text_item("SITE_RELEASE")},
        {93, enum_item(97)},
        {739, enum_item(740)}}},
      {"a global label type with shared mastership",
       kLabelType,
       name_target("/sample", "REL2"),
       {},
       {{82, bool_item(true)}, {93, enum_item(95)}, {739, enum_item(740)}, {137, empty_item(kMptXml)}}},
      {"an element type that never merges",
       kElementType,
       dbid_target(admin, never),
       {},
       {{142, enum_item(145)},
        {193, text_item("binary_delta")},
        {82, bool_item(false)},
        {739, enum_item(740)}}},
      {"an element type of the repository",
       kElementType,
       name_target("/sample", "text_file"),
       {},
       {{142, enum_item(143)},
        {193, text_item("text_file_delta")},
        {93, enum_item(96)},
        {739, enum_item(742)}}},
      {"a branch type",
       kBranchType,
       name_target("/sample", "dev"),
       {},
       {{82, bool_item(false)}, {739, enum_item(742)}, {557, text_item("dev")}}},
      {"an attribute type",
       kAttributeType,
       name_target("/sample", "Status"),
       {},
       {{82, bool_item(false)},
        {93, enum_item(96)},
        {1061, text_item("Status")},
        {140, object_item(26, sample, original)}}},
      {"a hyperlink type",
       kHyperlinkType,
       name_target("/sample", "DesignDoc"),
       {},
       {{557, text_item("DesignDoc")}, {739, enum_item(742)}}},
      {"a replica kept at the west site",
       kReplica,
       name_target("/sample", "remote"),
       {},
       {{557, text_item("remote")}, {1139, bool_item(true)}, {34, empty_item(kMptXml)}}},
  };
  (void)dev_branch;
  (void)status_type;
  (void)v0;
  // All properties of a case go out in one fetch, so the table also shows that a failed property
  // does not end the reply. For the file element without a view, 1061 and 72 fail with reason 71,
  // and 69 and 385 after them still answer.
  for (const Case& c : cases) {
    expect_items(c.what, c.expected, admin_.fetch(c.type, c.target, ids_of(c.expected), c.view));
  }
}

// The steps build on each other: the element is locked, unlocked and given to bob, and later steps
// pick their targets accordingly. Keep the order when adding a put.
TEST_F(RepositoryProps, PutsByTheOwnerAndRefusalsForOthers) {
  UserServer bob;
  // A second server over the same site, so that bob's puts and admin's meet the same objects.
  ASSERT_TRUE(bob.start(site_, "bob"));
  const std::string element = name_target("/sample", "src/hello.c");
  // Two values are there to be disregarded: the user name, since the lock is reported as admin's,
  // and the word "true", which is not read as obsolete.
  const std::string lock = client_doc("lock-info", {{"locked-by-user", "ignored"},
                                                    {"locked-obsolete", "true"},
                                                    {"lock-description", "Release freeze"},
                                                    {"lock-excluded-user", "alice"},
                                                    {"lock-excluded-user", "bob"}});
  // Bob tries while the element is still unlocked. A locked object is refused with reason 45 as
  // well, so after the lock this answer would not show that ownership was the cause.
  EXPECT_EQ(bob.put(kFileElement, element, {xml_value(137, lock)}).reasons, std::vector<int32_t>{45})
      << "bob owns neither the element nor its repository";
  PutOutcome locked = admin_.put(kFileElement, element, {xml_value(137, lock)});
  EXPECT_TRUE(locked.well_formed);
  EXPECT_EQ(locked.reasons, std::vector<int32_t>{0});
  const Item info = admin_.fetch_one(kFileElement, element, 137);
  ASSERT_EQ(info.code, kXml) << info;
  // The document is matched in two pieces around the date of the lock, which changes with the day
  // of the run; the first piece ends with the "20" that begins the year.
  for (const char* part :
       {"<N1:lock-info "
        "xmlns:N1=\"http://tav.example.net/TEAM/WQ\"><N1:locked-by-user>admin</N1:locked-by-user>"
        "<N1:locked-on-date>20",
        "</N1:locked-on-date><N1:locked-obsolete>0</N1:locked-obsolete>"
        "<N1:lock-description>Release freeze</N1:lock-description><N1:lock-excluded-user>alice"
        "</N1:lock-excluded-user><N1:lock-excluded-user>bob</N1:lock-excluded-user></N1:lock-info>"}) {
    EXPECT_NE(info.text.find(part), std::string::npos)
        << "a word other than 1 is not obsolete: " << info.text;
  }
  // This also makes way for the steps below, which go on with the same element.
  EXPECT_EQ(admin_.put(kFileElement, element, {empty_value(137)}).reasons, std::vector<int32_t>{0});
  EXPECT_EQ(admin_.fetch_one(kFileElement, element, 137), empty_item(kMptXml)) << "an empty value unlocks";

  // Permissions: a round trip, then an unknown owner changes nothing.
  const std::string permissions = client_doc("wq-permissions", {{"permissions_uname", "bob"},
                                                                {"permissions_gname", "integrators"},
                                                                {"permissions_umask", "rwx"},
                                                                {"permissions_gmask", "r-x"},
                                                                {"permissions_omask", "---"}});
  // The client sends the group's mask before the others' mask, and the program writes them the
  // other way round. Its order is fixed and does not follow the document it was given.
  const Item shown = make_item(kXml, wq_doc("wq-permissions", {{"permissions_uname", "bob"},
                                                               {"permissions_gname", "integrators"},
                                                               {"permissions_umask", "rwx"},
                                                               {"permissions_omask", "---"},
                                                               {"permissions_gmask", "r-x"}}));
  EXPECT_EQ(admin_.put(kFileElement, element, {xml_value(155, permissions)}).reasons,
            std::vector<int32_t>{0});
  EXPECT_EQ(admin_.fetch_one(kFileElement, element, 155), shown);
  // The unknown owner stands between a valid mask and a valid group. If the parts were applied one
  // by one, the mask would already have changed when the owner is refused, and the fetch after the
  // put would show it.
  const std::string unknown = client_doc("wq-permissions", {{"permissions_umask", "r--"},
                                                            {"permissions_uname", "nobody_here"},
                                                            {"permissions_gname", "developers"}});
  PutOutcome refused = admin_.put(kFileElement, element, {xml_value(155, unknown)});
  ASSERT_EQ(refused.reasons.size(), 1u);
  // Which reason is given is left open; the put just must not succeed.
  EXPECT_NE(refused.reasons[0], 0);
  EXPECT_EQ(admin_.fetch_one(kFileElement, element, 155), shown) << "nothing changed";

  // Names: a version keeps its own and the put succeeds; a type is renamed by its owner only.
  const std::string version = name_target("/sample", "src/hello.c^^/trunk/2");
  EXPECT_EQ(admin_.put(kFileVersion, version, {string_value(557, "renamed")}).reasons,
            std::vector<int32_t>{0});
  // Reason 0 alone would not show that the new name was ignored, so the name is read back.
  EXPECT_EQ(admin_.fetch_one(kFileVersion, version, 557), text_item("2"));
  const std::string label = name_target("/sample", "REL1");
  // Bob's attempt has to come before admin's, because after the rename there is no REL1 to name.
  EXPECT_EQ(bob.put(kLabelType, label, {string_value(557, "REL1_final")}).reasons, std::vector<int32_t>{45});
  // The new name is put as the display name, 1061, and read back as 557, so the two properties
  // reach the same name.
  EXPECT_EQ(admin_.put(kLabelType, label, {string_value(1061, "REL1_final")}).reasons,
            std::vector<int32_t>{0});
  // The target is looked up by the new name, so the fetch shows that the type can also be found
  // under it.
  EXPECT_EQ(admin_.fetch_one(kLabelType, name_target("/sample", "REL1_final"), 557), text_item("REL1_final"));

  // Comments: the owner's lands; on a locked object even the owner is refused (1021, reason 45).
  // (the element is bob's since the permission put above: the README is still admin's)
  const std::string readme = name_target("/sample", "README");
  EXPECT_EQ(bob.put(kFileElement, readme, {string_value(1044, "bob's word")}).reasons,
            std::vector<int32_t>{45});
  EXPECT_EQ(admin_.put(kFileElement, readme, {string_value(1044, "Read me first")}).reasons,
            std::vector<int32_t>{0});
  EXPECT_EQ(admin_.fetch_one(kFileElement, readme, 1044), text_item("Read me first"));
  // The guide is locked in the sample site itself; no step of this test locks it.
  PutOutcome frozen =
      admin_.put(kFileElement, name_target("/sample", "docs/guide.txt"), {string_value(1044, "x")});
  // The reasons are asserted before the first message is read. Bob's refusals also gave 45, so the
  // text is what tells a lock from missing ownership.
  ASSERT_EQ(frozen.reasons, std::vector<int32_t>{45});
  EXPECT_NE(frozen.messages[0].find("Object is locked"), std::string::npos) << frozen.messages[0];

  // Values of the wrong kind and without a value.
  EXPECT_EQ(admin_.put(kFileElement, element, {string_value(137, "not xml")}).reasons,
            std::vector<int32_t>{40});
  // Written word by word: a property id followed by code 100015 and no value. The put carries two
  // such properties and each gets its own reason, in the order sent: 31 for 137 and 64 for 2.
  EXPECT_EQ(admin_
                .put(kFileElement, element,
                     {XdrWriter().i32(137).i32(100015).bytes(), XdrWriter().i32(2).i32(100015).bytes()})
                .reasons,
            (std::vector<int32_t>{31, 64}));
  // Property 385 is the object's id, which a put cannot set.
  EXPECT_EQ(admin_.put(kFileElement, element, {string_value(385, "7")}).reasons, std::vector<int32_t>{9});
}

// The source repository's label type REL1 is mastered by the replica kept at the west site: nobody renames
// it here, and a lock may not leave out more users than the libraries list.
class MasteredElsewhere : public RepositoryProps {
 protected:
  // Runs in the test's own process before the server starts, with the libraries pointed at this
  // test's copy of the site.
  void prepare_site() override {
    // Connections kept from an earlier site are dropped before the home changes, or the calls
    // below could still reach that site.
    vcstore::close_site_connections();
    vcstore::set_home(site_.home());
    {
      // Held for the whole change and released at the end of the block, before the connections are
      // closed.
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::VobRecord r;
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", r));
      // Mastership moves to the replica "remote". The type's owner stays the same, so a refusal
      // for admin comes from mastership.
      vcstore::set_master(r, vcstore::find_type(r, vcstore::kMtypeLabelType, "REL1"), "remote");
    }
    // Nothing of this process stays connected to the site when the server opens it, and the home
    // is cleared so that later library calls do not use it by accident.
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
};

TEST_F(MasteredElsewhere, ARenameIsRefusedAndAnOverlongExclusionListIsRefusedBeforeAnything) {
  // Reason 45 is shared with missing ownership and with locks, so the message is checked as well.
  PutOutcome renamed =
      admin_.put(kLabelType, name_target("/sample", "REL1"), {string_value(557, "REL1_west")});
  ASSERT_EQ(renamed.reasons, std::vector<int32_t>{45});
  EXPECT_NE(renamed.messages[0].find("Object is not mastered at this replica"), std::string::npos)
      << renamed.messages[0];
  // The type still answers under its old name, so the refused put left it alone.
  EXPECT_EQ(admin_.fetch_one(kLabelType, name_target("/sample", "REL1"), 557), text_item("REL1"));

  std::vector<std::pair<std::string, std::string>> users;
  // The bound is inclusive: i runs from 0 to 4096 and gives 4097 entries. They all name the same
  // user, so the refusal also shows that repeated names are counted and not merged.
  for (int i = 0; i <= 4096; ++i) users.emplace_back("lock-excluded-user", "alice");
  const std::string element = name_target("/sample", "src/hello.c");
  EXPECT_EQ(admin_.put(kFileElement, element, {xml_value(137, client_doc("lock-info", users))}).reasons,
            std::vector<int32_t>{71});
  // An empty lock value after the refusal means that the list was checked before the lock was
  // made.
  EXPECT_EQ(admin_.fetch_one(kFileElement, element, 137), empty_item(kMptXml)) << "not locked";
}

// The lock of the sample's guide lost its lock event: the lock is still reported, with an empty user, date
// and description.
class LockWithoutItsEvent : public RepositoryProps {
 protected:
  // Follows the same steps as the fixture above: drop connections, choose the site, change it
  // under the mutex, then let go of it again.
  void prepare_site() override {
    vcstore::close_site_connections();
    vcstore::set_home(site_.home());
    {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::VobRecord r;
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", r));
      // Deletes the events and leaves the lock itself in place, so the object is still locked but
      // nothing tells by whom, when or why.
      vcstore::vob_meta_db(r.storage).exec_script("DELETE FROM event WHERE kind = 5;");
    }
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
};

TEST_F(LockWithoutItsEvent, ReportsTheLockWithEmptyUserDateAndDescription) {
  // With no date in it the document can be compared whole. The three lost values appear as empty
  // elements and are not left out, while the excluded user is kept with the lock and is still
  // reported.
  EXPECT_EQ(admin_.fetch_one(kFileElement, name_target("/sample", "docs/guide.txt"), 137),
            make_item(kXml, wq_doc("lock-info", {{"locked-by-user", ""},
                                                 {"locked-on-date", ""},
                                                 {"locked-obsolete", "0"},
                                                 {"lock-description", ""},
                                                 {"lock-excluded-user", "alice"}})));
}

// The administrative repository names the source repository as its own: the chain comes back to where it
// started.
class AdminChainCycle : public RepositoryProps {
 protected:
  // Prepares the site as the fixtures above do, but has to write the row directly.
  void prepare_site() override {
    vcstore::close_site_connections();
    vcstore::set_home(site_.home());
    {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::VobRecord sample, admin;
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", sample));
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\sampleadmin", admin));
      // (a link the site builder refuses to make: written as a damaged site would hold it)
      vcstore::SqliteStmt q(vcstore::site_db().handle(),
                            "INSERT OR REPLACE INTO vob_admin (replica_uuid, admin_replica_uuid, made) "
                            "VALUES (?1, ?2, 99)");
      // The first value is the repository that gets an administrator and the second the
      // administrator. Here "\sampleadmin" gets "\sample", which closes the chain "\sample",
      // "\samplepvob", "\sampleadmin" into a ring.
      q.bind_utf8(1, admin.replica_uuid).bind_utf8(2, sample.replica_uuid).run();
    }
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
};

// From "\sample" the walk lists "\samplepvob" and "\sampleadmin", meets "\sample" again and stops.
// From "\sampleadmin" it lists "\sample" and "\samplepvob". The repository that was asked counts
// as seen from the start, so it is not in its own list.
TEST_F(AdminChainCycle, TheListStopsAtARepositoryAlreadyListed) {
  std::vector<uint32_t> sample, pvob, admin;
  uint32_t site_release = 0, rel1 = 0, rel2 = 0;
  {
    SiteIds ids(site_.home());
    rel1 = ids.dbid("\\sample", "REL1", 20);
    rel2 = ids.dbid("\\sample", "REL2", 20);
    sample = ids.replica("\\sample");
    pvob = ids.replica("\\samplepvob");
    admin = ids.replica("\\sampleadmin");
    site_release = ids.dbid("\\sampleadmin", "SITE_RELEASE", 20);
  }
  // The label types are gathered along the same chain, so a repository visited twice would show
  // here as a label type listed twice.
  expect_items("from the source repository",
               {{151, list_item(1, {object_item(1, pvob, 0), object_item(1, admin, 0)})},
                {120, list_item(24, {object_item(24, sample, rel1), object_item(24, sample, rel2),
                                     object_item(24, admin, site_release)})}},
               admin_.fetch(kVob, vob_tag_target("/sample"), {151, 120}));
  expect_items("from the administrative repository",
               {{151, list_item(1, {object_item(1, sample, 0), object_item(1, pvob, 0)})}},
               admin_.fetch(kVob, dbid_target(admin, 0), {151}));
}

// The source repository gains a trigger type: listed among the repository's trigger types, and answered by
// its provider with no scope, no shared mastership and no instance constraint.
class TriggerType : public RepositoryProps {
 protected:
  // The trigger type is made through the library before the server starts, since the sample site
  // has none: its property 192 is empty in the table of fetches.
  void prepare_site() override {
    vcstore::close_site_connections();
    vcstore::set_home(site_.home());
    {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::VobRecord sample;
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", sample));
      vcstore::make_trigger_type(sample, "NO_CHECKIN", VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_PRE,
                                 VOB_TRTYPE_REFUSE, "");
    }
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
};

TEST_F(TriggerType, IsListedAndAnswersNoScopeMastershipOrConstraint) {
  std::vector<uint32_t> sample;
  uint32_t trigger = 0;
  {
    SiteIds ids(site_.home());
    sample = ids.replica("\\sample");
    // Kind 17 is the library's number for a trigger type; the same object is 27 as a target and 28
    // as a reference.
    trigger = ids.dbid("\\sample", "NO_CHECKIN", 17);
  }
  // Without this check a failed lookup would turn the second fetch into one of the repository,
  // which is what id 0 names.
  ASSERT_NE(trigger, 0u);
  expect_items("the repository", {{192, list_item(28, {object_item(28, sample, trigger)})}},
               admin_.fetch(kVob, vob_tag_target("/sample"), {192}));
  // Property 142 belongs to element types, where it tells how versions merge. A trigger type
  // answers it with the item for an unsupported property, which is neither an error nor an empty
  // value.
  expect_items("the trigger type",
               {{739, enum_item(742)},
                {82, bool_item(false)},
                {93, enum_item(96)},
                {557, text_item("NO_CHECKIN")},
                {385, int_item(static_cast<int32_t>(trigger))},
                {142, unsupported_item()}},
               admin_.fetch(kTriggerType, dbid_target(sample, trigger), {739, 82, 93, 557, 385, 142}));
}

}  // namespace

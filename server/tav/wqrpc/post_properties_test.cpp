// The property, naming and history requests of the web library through the real program, over a copy of the
// sample site: log in, post the request, read its multipart response (each one also through Python's mail
// parser). Expected ids, names and paths are read from the site copy through the stand-in.
#include "server/tav/wqrpc/post_test_support.h"

#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

using wqrpc_test::get;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::url_encoded;
using wqweb_test::mail_parser_problems;
using wqweb_test::response_parts;
using wqweb_test::ResponsePart;

// Runs requests for properties, ids, names, history and base versions against the started program
// and compares the answers with the site copy. A test builds its argument lines, sends them
// through `ask`, which returns the parts with "Status" last, and checks part names, headers and
// bodies. Expected ids come from the same copy, which `on_site` opens inside the test process, so
// no id is written into the tables. The fixtures derived from `PropertyRequests` either alter the
// copy in `prepare_site`, which must happen before the base `SetUp`, or add a failure setting to
// the environment.
const char k_wq[] = "WQW_WQase::get_wq_properties_rpc";
const char k_element[] = "WQW_WQase::get_element_properties_rpc";
const char k_version[] = "WQW_WQase::get_version_properties_rpc";
const char k_vob[] = "WQW_WQase::get_vob_properties_rpc";
const char k_family[] = "WQW_WQase::get_vob_family_rpc";
const char k_oid[] = "WQW_WQase::get_oid_rpc";
const char k_proj_root[] = "WQW_WQase::get_wq_proj_root_rpc";
const char k_separator[] = "WQW_WQase::get_version_separator_rpc";
const char k_history[] = "WQW_WQase::get_history_rpc";
const char k_base[] = "WQW_WQase::get_base_version_rpc";

using Headers = std::vector<std::pair<std::string, std::string>>;

// The result is compared with a whole Status body, so the quotes and the closing newline count as
// part of the expected text.
std::string invalid(const std::string& name) { return "An invalid argument was used for \"" + name + "\"\n"; }

// A part's headers from the `from`-th one on (the first three are Content-ID, Content-Type and
// Content-Length), up to `to` (all when 0).
Headers headers_of(const ResponsePart& part, size_t from = 3, size_t to = 0) {
  // `to` is exclusive and is cut back to the real number of headers, so a part with too few
  // headers gives a shorter list and a failed comparison, not a read past the end. With `from` 3
  // and `to` 7 the result is the four headers at positions 3 to 6.
  const size_t end = to == 0 || to > part.headers.size() ? part.headers.size() : to;
  // When `from` is at or beyond the end the answer is an empty list; without this check the first
  // iterator could lie past the end of the vector.
  return from < end ? Headers(part.headers.begin() + static_cast<long>(from),
                              part.headers.begin() + static_cast<long>(end))
                    : Headers();
}

// Common base of the tests below. It holds the request path (`ask`), the in-process reading of the
// copy (`on_site` and the id helpers on top of it) and small lookups over the returned parts.
// Subclasses hook in through `prepare_site` or `environment`.
class PropertyRequests : public PostOverTheWire {
 protected:
  // The order is fixed: the copy is altered first, then the base class sets up, then the session
  // is opened that the requests need. A fatal assertion inside `prepare_site` returns only from
  // that function, so the steps after it still run.
  void SetUp() override {
    prepare_site();
    PostOverTheWire::SetUp();
    login();
  }
  // Changes to the site copy before the server starts.
  virtual void prepare_site() {}

  // The parts of the response to the request (without rpcargs when `rpcargs` is NULL), its last part the
  // "Status" part.
  std::vector<ResponsePart> ask(const char* rpc, const char* rpcargs) {
    std::string query = std::string("rpc=") + url_encoded(rpc);
    // A NULL pointer leaves the parameter out of the query altogether, while an empty string still
    // sends "rpcargs=" with nothing after it. The separator test depends on the two being
    // different requests.
    if (rpcargs != nullptr) query += "&rpcargs=" + url_encoded(rpcargs);
    const std::string text = post(get(query), {}, 4096).text;
    // These are EXPECT checks because the ASSERT macros return without a value and cannot be used
    // in a function that returns the parts. A bad response is reported here and the test carries
    // on.
    EXPECT_EQ(mail_parser_problems(text), "") << text;
    std::vector<ResponsePart> parts = response_parts(text);
    EXPECT_FALSE(parts.empty()) << text;
    // Callers use `parts.back()` and `parts[0]` straight away, which would be undefined on an
    // empty vector. The blank part keeps those accesses valid after the failure has already been
    // recorded.
    if (parts.empty()) parts.emplace_back();
    EXPECT_EQ(parts.back().header("Content-ID"), "Status") << text;
    return parts;
  }
  // Lets tests pass joined strings. A `const char*` that may be NULL, as in the refusal table of
  // the family request, must keep going to the other overload, since a std::string cannot be made
  // from NULL.
  std::vector<ResponsePart> ask(const char* rpc, const std::string& rpcargs) {
    return ask(rpc, rpcargs.c_str());
  }

  // Ends with a newline so that it can be joined between other argument lines in any position.
  std::string uuid_line(const char* tag) { return "ViewUuid=" + wqrpc_test::view_uuid(site_, tag) + "\n"; }
  std::string root(const char* tag) const { return site_.home() + "/views/" + tag; }

  // Runs `body` with the stand-in over the site copy, as the test process reads it.
  void on_site(const std::function<void()>& body) {
    // The variable is set for the whole test process, so it is removed again after the body. Idle
    // handles are closed while it still points at the copy. No site lock is taken here: bodies
    // that call the `vcstore` tables directly lock `site_mutex` themselves. A failed ASSERT in the
    // body leaves only the lambda, so the two closing steps still run.
    setenv("VCSTORE_HOME", site_.home().c_str(), 1);
    body();
    vob_ob_close_idle();
    unsetenv("VCSTORE_HOME");
  }
  // The dotted texts of the replica uuid and family uuid of a repository, and the oid of an object at a path.
  std::string replica_uuid(const char* tag) {
    // The text leaves the lambda by reference because ASSERT needs a function returning void. If a
    // lookup fails, the failure is recorded and the result stays empty.
    std::string text;
    on_site([&] {
      vob_vob_h_t vob = nullptr;
      tbs_uuid_t uuid;
      char buffer[TBS_UUID_STR_SIZE];
      ASSERT_EQ(vob_ob_tag_to_vobh(tag, &vob), 0);
      ASSERT_EQ(vob_ob_get_replica_uuid(vob, &uuid), 0);
      text = tbs_uuid_to_str(&uuid, buffer);
    });
    return text;
  }
  std::string oid_of(const std::string& name, bool dense = false) {
    // Takes any name the resolver accepts: a path ending in "^^" gives the element, the plain path
    // of a file in a view gives what the view shows there. `dense` selects the other text form,
    // which the tests send as ObjectOid; the default form is the one compared with the Oid header.
    std::string text;
    on_site([&] {
      vob_vob_h_t vob = nullptr;
      vob_dbid_t dbid = 0;
      tbs_oid_t oid;
      char buffer[TBS_UUID_STR_SIZE];
      ASSERT_EQ(vob_resolve_vob_obj(name.c_str(), 0, 0, &vob, &dbid), 0) << name;
      ASSERT_EQ(vob_obj_get_oid(vob, dbid, &oid), 0);
      text = dense ? tbs_oid_to_dstr(&oid, buffer) : tbs_oid_to_str(&oid, buffer);
    });
    return text;
  }

  // Keeps order and duplicates, so a comparison with the result checks the sequence of the parts
  // and how often each one occurs, such as "Replicas" twice for two replicas.
  static std::vector<std::string> ids(const std::vector<ResponsePart>& parts) {
    std::vector<std::string> out;
    for (const ResponsePart& p : parts) out.push_back(p.header("Content-ID"));
    return out;
  }
  // The first part of that name, or an empty one.
  static ResponsePart part(const std::vector<ResponsePart>& parts, const char* name) {
    for (const ResponsePart& p : parts) {
      if (p.header("Content-ID") == name) return p;
    }
    return ResponsePart();
  }
};

// Each operation sends its groups in its own order, whatever the order of their bits.
TEST_F(PropertyRequests, GroupsComeInTheOrderOfTheirOperation) {
  const std::string bob = uuid_line("bob_base");
  const std::string sample_uuid = "VobUuid=" + replica_uuid("\\sample") + "\n";
  const std::string pvob_uuid = "VobUuid=" + replica_uuid("\\samplepvob") + "\n";
  const std::string hello = "Scope=sample/src/hello.c\n" + bob;
  // WhichCategories is a bit mask. For the repository operation 33 is 32 + 1: the general part and
  // one "Replicas" part for each of the two replicas. For the general operation 112 is 64 + 32 +
  // 16, which lies wholly outside the 15 of the next case and so gives no part. One bit can give
  // several parts: the four bits of 15 give five.
  struct Case {
    const char* title;
    const char* rpc;
    std::string rpcargs;
    std::vector<std::string> parts;  // before "Status", which says 0
  } cases[] = {
      {"no group", k_wq, hello + "WhichCategories=0\n", {}},
      {"bits no group has", k_wq, hello + "WhichCategories=112\n", {}},
      {"general, labels, protection, custom",
       k_wq,
       hello + "WhichCategories=15\n",
       {"WQGeneralProperties", "WQLabel", "WQProtectionProperties", "WQCustomAttributes", "WQCustomHlinks"}},
      {"the element's groups in bit order",
       k_element,
       hello + "WhichCategories=31\n",
       {"ElementGeneralProps", "ElementMastershipProps", "ElementProtectionProps", "ElementCustomAttrList",
        "ElementCustomHLinkList", "ElementLockProps"}},
      {"a version with a label and a merge arrow",
       k_version,
       hello + "WhichCategories=31\nUseVersionString=0\n",
       {"GeneralProps", "VersionLabelValue", "ProtectionProps", "CustomHLinkList", "VersionHandle"}},
      {"a version with an attribute",
       k_version,
       hello + "WhichCategories=31\nUseVersionString=1\nVersionString=/trunk/2\n",
       {"GeneralProps", "ProtectionProps", "CustomAttrTypeValue", "VersionHandle"}},
      {"a replicated repository",
       k_vob,
       sample_uuid + "WhichCategories=63\n",
       {"GeneralProps", "VobTag", "LockProps", "Mastership", "Replicas", "Replicas"}},
      {"a repository without replicas",
       k_vob,
       pvob_uuid + "WhichCategories=63\n",
       {"GeneralProps", "VobTag", "LockProps", "Mastership"}},
      {"a repository by a path in a view",
       k_vob,
       "Scope=sample/src\n" + bob + "WhichCategories=33\n",
       {"GeneralProps", "Replicas", "Replicas"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // "Status" is appended here so that the tables list just the groups. The full lists are
    // compared, which means a group with nothing to send must be absent: version /trunk/2 has an
    // attribute but no label, so its list has no "VersionLabelValue".
    std::vector<std::string> expected = c.parts;
    expected.push_back("Status");
    const std::vector<ResponsePart> parts = ask(c.rpc, c.rpcargs);
    EXPECT_EQ(ids(parts), expected);
    EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  }
}

TEST_F(PropertyRequests, FileGroupsCarryTheirValues) {
  const std::string bob = uuid_line("bob_base");
  const std::string alice = uuid_line("alice_Sample_dev");

  // The version a view selects, and the view: an Oxa view names its project and stream.
  std::vector<ResponsePart> parts = ask(k_wq, "Scope=sample/src/hello.c\n" + bob + "WhichCategories=1\n");
  // The request names only the path, and the version is the one the view selects, /trunk/3. The
  // whole header list is compared, so an added, missing or reordered header fails the test; for
  // the Oxa view only the three headers that differ are looked at.
  const Headers general = {{"Name", root("bob_base") + "/sample/src/hello.c^^/trunk/3"},
                           {"Kind", "version"},
                           {"HasPredecessor", "true"},
                           {"Predecessor", "/trunk/2"},
                           {"HasActivity", "false"},
                           {"Tag", "bob_base"},
                           {"IsOxaView", "false"}};
  EXPECT_EQ(headers_of(parts[0]), general);
  parts = ask(k_wq, "Scope=sample/src/hello.c\n" + alice + "WhichCategories=1\n");
  EXPECT_EQ(parts[0].header("IsOxaView"), "true");
  EXPECT_EQ(parts[0].header("Project"), "Sample");
  EXPECT_EQ(parts[0].header("Stream"), "alice_Sample_dev");

  // IsDir: "true"/"false" but in the element operation.
  struct Dir {
    const char* rpc;
    const char* scope;
    const char* part;
    const char* is_dir;
  } dirs[] = {
      {k_wq, "sample/src", "WQProtectionProperties", "true"},
      {k_wq, "sample/src/hello.c", "WQProtectionProperties", "false"},
      {k_element, "sample/src", "ElementProtectionProps", "1"},
      {k_element, "sample/src/hello.c", "ElementProtectionProps", "0"},
      {k_version, "sample/src", "ProtectionProps", "true"},
      {k_version, "sample/src/hello.c", "ProtectionProps", "false"},
  };
  for (const Dir& d : dirs) {
    SCOPED_TRACE(std::string(d.rpc) + " " + d.scope);
    // This compares addresses, not text. It works because the table stores the constant
    // `k_version` itself; a row with an equal string literal in its place would not be sure to
    // match and could lose its UseVersionString line.
    const std::string tail = d.rpc == k_version ? "UseVersionString=0\n" : "";
    // The mask 6 is 4 + 2 and asks for more than the protection group, so the part is picked by
    // name and not by position.
    const ResponsePart p =
        part(ask(d.rpc, std::string("Scope=") + d.scope + "\n" + bob + "WhichCategories=6\n" + tail), d.part);
    EXPECT_EQ(p.header("IsDir"), d.is_dir);
    EXPECT_EQ(p.header("Owner"), "admin");
    EXPECT_EQ(p.header("Group"), "developers");
  }

  // A lock, with the user it exempts; an element that is not locked still gets its lock part.
  parts = ask(k_element, "Scope=sample/docs/guide.txt\n" + bob + "WhichCategories=16\n");
  // The exempted user comes in a part of its own after the lock. The assertion is fatal because
  // `parts[1]` is read below.
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"ElementLockProps", "ElementLockExcludedUser", "Status"}));
  EXPECT_EQ(parts[0].header("LockState"), "1");
  EXPECT_EQ(parts[0].header("LockedBy"), "admin.vcsadmins");
  // The lock time is only required to differ from "-1", the value sent for an element without a
  // lock.
  EXPECT_NE(parts[0].header("LockedOn"), "-1");
  EXPECT_EQ(parts[0].header("Description"), "Documentation freeze");
  EXPECT_EQ(parts[1].header("ExcludedUser"), "alice");
  parts = ask(k_element, "Scope=sample/src/hello.c\n" + bob + "WhichCategories=16\n");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"ElementLockProps", "Status"}));
  const Headers unlocked = {{"LockState", "0"}, {"LockedBy", ""}, {"LockedOn", "-1"}, {"Description", ""}};
  EXPECT_EQ(headers_of(parts[0]), unlocked);

  // A repository root is described through its "." element.
  const ResponsePart root_element =
      part(ask(k_element, "Scope=\\sample\n" + bob + "WhichCategories=1\n"), "ElementGeneralProps");
  // The "^^" with nothing after it names the element itself and not one of its versions, and the
  // "." stands for the root directory inside the repository.
  EXPECT_EQ(root_element.header("Name"), root("bob_base") + "/sample/.^^");
  EXPECT_EQ(root_element.header("Kind"), "directory element");
  EXPECT_EQ(root_element.header("ElType"), "directory");
  EXPECT_EQ(root_element.header("User"), "admin");
}

TEST_F(PropertyRequests, VersionsTellTheirCheckoutPredecessorAndHandle) {
  const std::string bob = uuid_line("bob_base");
  const std::string alice = uuid_line("alice_Sample_dev");
  struct Case {
    const char* title;
    std::string rpcargs;
    Headers headers;  // after the creation headers
  } cases[] = {
      {"a checkout in its view",
       "Scope=sample/src/Makefile\n" + bob + "WhichCategories=1\nUseVersionString=0\n",
       {{"HasPredecessor", "true"},
        {"Predecessor", "/trunk/1"},
        {"HasActivity", "false"},
        {"IsCheckedOut", "true"},
        {"CheckoutReserved", "true"},
        {"CheckoutViewName", "bob_base"}}},
      {"the same checkout named from another view",
       "Scope=sample/src/Makefile\n" + alice +
           "WhichCategories=1\nUseVersionString=1\nVersionString=/trunk/CHECKEDOUT\n",
       {{"HasPredecessor", "true"},
        {"Predecessor", "/trunk/1"},
        {"HasActivity", "false"},
        {"IsCheckedOut", "true"},
        {"CheckoutReserved", "true"},
        {"CheckoutViewName", "bob_base"}}},
      {"a first version",
       "Scope=sample/src/hello.c\n" + bob + "WhichCategories=1\nUseVersionString=1\nVersionString=/trunk/0\n",
       {{"HasPredecessor", "false"}, {"HasActivity", "false"}, {"IsCheckedOut", "false"}}},
      {"a version on a branch",
       "Scope=sample/src/hello.c\n" + bob +
           "WhichCategories=1\nUseVersionString=1\nVersionString=/trunk/dev/1\n",
       {{"HasPredecessor", "true"},
        {"Predecessor", "/trunk/dev/0"},
        {"HasActivity", "false"},
        {"IsCheckedOut", "false"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_version, c.rpcargs);
    ASSERT_EQ(ids(parts), (std::vector<std::string>{"GeneralProps", "Status"})) << parts.back().body;
    // Positions 0 to 2 are the content headers and 3 to 8 the creation headers, so the comparison
    // starts at 9. Fewer than nine headers would make that offset meaningless.
    ASSERT_GE(parts[0].headers.size(), 9u);
    // Comparing the whole tail also proves absence: /trunk/0 must have no "Predecessor" header at
    // all, and a version that is not checked out must have none of the checkout headers.
    EXPECT_EQ(headers_of(parts[0], 9), c.headers);
  }
  // Asks for the Makefile checkout again to look at two of the creation headers that the loop
  // skips.
  const ResponsePart checkout = part(ask(k_version, cases[0].rpcargs), "GeneralProps");
  EXPECT_EQ(checkout.header("User"), "bob");
  EXPECT_EQ(checkout.header("Description"), "Add a clean target");

  // With the version-string switch off, a version string line is not read and changes nothing.
  const std::vector<ResponsePart> handle =
      ask(k_version, "Scope=sample/src/hello.c\n" + bob +
                         "WhichCategories=16\nUseVersionString=0\nVersionString=/trunk/0\n");
  ASSERT_EQ(ids(handle), (std::vector<std::string>{"VersionHandle", "Status"}));
  EXPECT_EQ(handle[0].header("Uuid"), replica_uuid("\\sample"));
  std::string dbid;
  // The expected dbid is that of /trunk/3, the version the view selects. Had the
  // "VersionString=/trunk/0" line been followed, the handle would carry the dbid of the first
  // version.
  on_site([&] {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t version = 0;
    ASSERT_EQ(vob_resolve_vob_obj("\\sample\\src\\hello.c^^/trunk/3", 0, 0, &vob, &version), 0);
    dbid = std::to_string(version);
  });
  EXPECT_EQ(handle[0].header("Dbid"), dbid);
}

TEST_F(PropertyRequests, RepositoryGroupsAndTheReplicaFamily) {
  std::vector<ResponsePart> parts =
      ask(k_vob, "VobUuid=" + replica_uuid("\\sample") + "\nWhichCategories=63\n");
  // Seven parts: general, tag, lock, mastership, two replicas and Status. The fixed indexes 3, 4
  // and 5 below rely on this count and order.
  ASSERT_EQ(parts.size(), 7u);
  const Headers general = {
      {"Name", "\\sample"}, {"Kind", "repository"}, {"User", "admin"}, {"Group", "vcsadmins"}};
  EXPECT_EQ(headers_of(parts[0], 3, 7), general);
  EXPECT_EQ(parts[0].header("Description"), "A small source tree");
  EXPECT_EQ(parts[0].header("DbSchemaVersion"), "1");
  // The Host value is taken from the answer itself, so the list comparison holds for any host; the
  // separate check after it only demands that the name is not empty.
  const Headers tag = {{"Tag", "\\sample"},
                       {"Region", "sample"},
                       {"Host", parts[1].header("Host")},
                       {"HostPath", site_.home() + "/vobs/sample"},
                       {"GlobalPath", "<no-gpath>"},
                       {"MountAccess", "public"},
                       {"MountOptions", ""},
                       {"Description", "A small source tree"}};
  EXPECT_EQ(headers_of(parts[1]), tag);
  EXPECT_NE(parts[1].header("Host"), "");
  EXPECT_EQ(parts[3].header("CurrentReplica"), "original");
  EXPECT_EQ(parts[3].header("MasterReplica"), "original");
  EXPECT_EQ(parts[3].header("IsReplicated"), "true");
  EXPECT_EQ(parts[3].header("HasMaster"), "true");
  EXPECT_EQ(parts[4].header("ReplicaName"), "original");
  EXPECT_EQ(parts[5].header("ReplicaName"), "remote");
  EXPECT_EQ(parts[5].header("ReplicaDeleted"), "false");
  parts = ask(k_vob, "VobUuid=" + replica_uuid("\\samplepvob") + "\nWhichCategories=16\n");
  EXPECT_EQ(part(parts, "Mastership").header("IsReplicated"), "false");

  // The family: two replicas, the first tagged in two regions, the other in one; tags with "/".
  std::string family;
  std::string remote;
  on_site([&] {
    vob_vob_h_t vob = nullptr;
    tbs_oid_t oid;
    char text[TBS_UUID_STR_SIZE];
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
    ASSERT_EQ(vob_ob_get_vob_oid(vob, &oid), 0);
    family = tbs_oid_to_dstr(&oid, text);
    // The replica rows are read directly from the site tables, which `on_site` does not lock. The
    // guard lasts to the end of the lambda and is released before the idle handles are closed.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    remote = vcstore::all_vob_replica_rows().at(0).replica_uuid;
  });
  const std::string own = replica_uuid("\\sample");
  parts = ask(k_family, "VobFamilyUuid=" + family + "\n");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"ReplicaFound", "ReplicaFound", "ReplicaFound", "Status"}));
  // `Headers` is reused here as a plain list of uuid and tag pairs. The first pair is expected
  // twice because the replica is reported once for each region its tag is in, and the tag stored
  // as "\sample" comes back as "/sample".
  const Headers found = {{parts[0].header("Uuid"), parts[0].header("Replica")},
                         {parts[1].header("Uuid"), parts[1].header("Replica")},
                         {parts[2].header("Uuid"), parts[2].header("Replica")}};
  EXPECT_EQ(found, (Headers{{own, "/sample"}, {own, "/sample"}, {remote, "/sample_remote"}}));
  EXPECT_EQ(parts.back().header("Status"), "0");

  // A well-formed uuid that matches nothing is not an error: the answer is status 0 with an empty
  // body and no "ReplicaFound" part. Only a malformed or absent argument gives 1001, each with its
  // own message.
  struct Refusal {
    const char* title;
    const char* rpcargs;
    const char* status;
    std::string body;
  } refusals[] = {
      {"a family nobody has", "VobFamilyUuid=0123456789abcdef0123456789abcdef\n", "0", ""},
      {"a text that is no uuid", "VobFamilyUuid=not-a-uuid\n", "1001", invalid("VobFamilyUuid")},
      {"no rpcargs", nullptr, "1001",
       "\n\nMalformed Request Args: premature end of arg list.\nProblem parsing request args for arg "
       "\"VobFamilyUuid\".\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.title);
    parts = ask(k_family, r.rpcargs);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].header("Status"), r.status);
    EXPECT_EQ(parts[0].body, r.body);
  }
}

TEST_F(PropertyRequests, ObjectIdsAndNamesByIdInAView) {
  const std::string bob = uuid_line("bob_base");
  const std::string hello = root("bob_base") + "/sample/src/hello.c";
  std::string vob_oid;
  std::string replica_oid;
  on_site([&] {
    vob_vob_h_t vob = nullptr;
    tbs_oid_t oid;
    char text[TBS_UUID_STR_SIZE];
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
    ASSERT_EQ(vob_ob_get_vob_oid(vob, &oid), 0);
    vob_oid = tbs_oid_to_str(&oid, text);
    ASSERT_EQ(vob_ob_get_replica_oid(vob, &oid), 0);
    replica_oid = tbs_oid_to_str(&oid, text);
  });
  // The spelling of OidType matters. "VOB" gives the repository's id, while "Vob" gives the id of
  // the object the path shows in the view. "VERSION" gives the same id as "Element". For the path
  // of the repository root the element is its "." directory.
  struct Case {
    const char* type;
    std::string path;
    std::string oid;
  } cases[] = {
      {"VOB", "\\sample\\src\\hello.c", vob_oid},
      {"VOB_Replica", "\\sample\\src\\hello.c", replica_oid},
      {"Element", "\\sample\\src\\hello.c", oid_of(hello + "^^")},
      {"VERSION", "\\sample\\src\\hello.c", oid_of(hello + "^^")},
      {"Vob", "\\sample\\src\\hello.c", oid_of(hello)},
      {"Element", "/sample", oid_of(root("bob_base") + "/sample/.^^")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.path);
    const std::vector<ResponsePart> parts =
        ask(k_oid, bob + "ElementPathname=" + c.path + "\nOidType=" + c.type + "\n");
    ASSERT_EQ(ids(parts), (std::vector<std::string>{"Oid", "Status"})) << parts.back().body;
    EXPECT_EQ(parts[0].header("Oid"), c.oid);
  }

  // An object named by its id in a repository root as the view shows it.
  struct Root {
    std::string oid;
    const char* tag;
    const char* status;
    std::string name;
  } roots[] = {
      {oid_of(root("bob_base") + "/sample/.^^", true), "\\sample", "0", root("bob_base") + "/sample"},
      {oid_of(hello + "^^", true), "/sample", "0", hello},
      {"nonsense", "\\sample", "1001", ""},
      {oid_of(hello + "^^", true), "\\sample", "0", hello},
  };
  // The tag may be written with either slash; the name comes back as a path in the view in both
  // cases. The root's own element is answered as ".../sample", without the "/." that was used to
  // find its id.
  for (const Root& r : roots) {
    SCOPED_TRACE(r.oid);
    const std::vector<ResponsePart> parts =
        ask(k_proj_root, bob + "ObjectOid=" + r.oid + "\nVobTag=" + r.tag + "\n");
    EXPECT_EQ(parts.back().header("Status"), r.status) << parts.back().body;
    // `status` is a `const char*`, so it is turned into a std::string to compare the text and not
    // the pointers.
    if (std::string(r.status) == "0") {
      ASSERT_EQ(parts.size(), 2u);
      EXPECT_EQ(parts[0].header("WQProjRoot"), r.name);
    } else {
      EXPECT_EQ(parts.back().body, invalid("ObjectOid"));
    }
  }
  // A selector beyond its 256 bytes is refused, not cut.
  const std::vector<ResponsePart> long_tag =
      ask(k_proj_root,
          bob + "ObjectOid=" + oid_of(hello + "^^", true) + "\nVobTag=\\" + std::string(240, 'x') + "\n");
  // The tag sent is 241 characters, a backslash and 240 letters, which is under 256 by itself; the
  // limit is passed by the whole selector. Status is the only part, so no shortened name is
  // answered.
  ASSERT_EQ(long_tag.size(), 1u);
  EXPECT_EQ(long_tag[0].header("Status"), "1072");

  // The naming separator needs no arguments.
  for (const char* rpcargs : {static_cast<const char*>(nullptr), ""}) {
    // The cast on the NULL entry of the list above gives both entries the type `const char*`,
    // without which the loop's element type could not be deduced.
    const std::vector<ResponsePart> parts = ask(k_separator, rpcargs);
    ASSERT_EQ(ids(parts), (std::vector<std::string>{"Separator", "Status"}));
    EXPECT_EQ(parts[0].header("Separator"), "^^");
    EXPECT_EQ(parts[1].header("Status"), "0");
  }
}

// Paths that would leave the view are refused before anything is resolved; a link out of the copy area
// counts.
class PathsLeavingTheView : public PropertyRequests {
 protected:
  // The link sits inside the view but points at the file system root, so "sample/outside/etc"
  // looks harmless as text and still leads to /etc. A check of the ".." steps alone would let it
  // through.
  void prepare_site() override { ASSERT_EQ(symlink("/", (root("bob_base") + "/sample/outside").c_str()), 0); }
};

TEST_F(PathsLeavingTheView, AreRefusedAsInvalidArguments) {
  const std::string bob = uuid_line("bob_base");
  // The ".." rows climb above the view root: "sample/../.." ends one level above it and
  // "sample/../../.." two. Backslash paths are counted in the same way. The expected body names
  // the argument at fault, which is "ElementPathname" for the id request.
  struct Case {
    const char* rpc;
    std::string rpcargs;
    std::string body;  // of the Status part
    const char* status;
  } cases[] = {
      {k_wq, "Scope=sample/../../..\n" + bob + "WhichCategories=15\n", invalid("Scope"), "1001"},
      {k_wq, "Scope=sample/outside/etc\n" + bob + "WhichCategories=15\n", invalid("Scope"), "1001"},
      {k_element, "Scope=sample\\..\\..\n" + bob + "WhichCategories=31\n", invalid("Scope"), "1001"},
      {k_version, "Scope=sample/outside\n" + bob + "WhichCategories=31\nUseVersionString=0\n",
       invalid("Scope"), "1001"},
      {k_vob, "Scope=sample/../..\n" + bob + "WhichCategories=63\n", invalid("Scope"), "1001"},
      {k_history, "Scope=sample/outside/tmp\n" + bob, invalid("Scope"), "1001"},
      {k_oid, bob + "ElementPathname=\\sample\\..\\..\nOidType=VOB\n", invalid("ElementPathname"), "1001"},
      // A misnamed line of the general and element operations is refused without a message.
      {k_wq, "scope=sample/src\n" + bob + "WhichCategories=15\n", "", "1001"},
      {k_element, "Scope=sample/src\n" + bob + "Which=15\n", "", "1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rpc) + " " + c.rpcargs);
    const std::vector<ResponsePart> parts = ask(c.rpc, c.rpcargs);
    ASSERT_EQ(parts.size(), 1u) << "no part but Status";
    EXPECT_EQ(parts[0].header("Status"), c.status);
    EXPECT_EQ(parts[0].body, c.body);
  }
}

// An element with 450 events: its history comes whole, newest first, every comment without carriage returns.
class LongHistory : public PropertyRequests {
 protected:
  void prepare_site() override {
    on_site([&] {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::VobRecord vob;
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", vob));
      vob_vob_h_t handle = nullptr;
      vob_dbid_t readme = 0;
      ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &handle), 0);
      ASSERT_EQ(vob_resolve_vob_obj("\\sample\\README^^", 0, 0, &handle, &readme), 0);
      // Events already recorded on the element, its branch and its versions are counted first,
      // since all of them appear in the history. If there were 10, then 440 would be added,
      // numbered 0 to 439, for a total of 450.
      const int existing = static_cast<int>(vcstore::events_of(vob, static_cast<long long>(readme)).size()) +
                           own_events_of_versions(vob, readme);
      added_ = 450 - existing;
      for (int i = 0; i < added_; ++i) {
        // Each comment has a carriage return before the newline and another at the very end, so
        // both places are covered when the answer is checked for having none.
        vcstore::add_event(vob, static_cast<long long>(readme), vcstore::kEventModify,
                           "event " + std::to_string(i) + "\r\nsecond line\r");
      }
    });
  }
  // The events of the element's branches and versions, which its history lists too.
  static int own_events_of_versions(const vcstore::VobRecord& vob, vob_dbid_t element) {
    // The names listed are the branch and the versions counted for README; one that does not
    // resolve is skipped, and one that resolves to the element itself is not counted again. If the
    // sample file gets further versions, they must be added here, or the total will exceed 450.
    int count = 0;
    for (const char* id : {"/trunk", "/trunk/0", "/trunk/1"}) {
      vob_vob_h_t handle = nullptr;
      vob_dbid_t dbid = 0;
      const std::string name = std::string("\\sample\\README^^") + id;
      if (vob_resolve_vob_obj(name.c_str(), 0, 0, &handle, &dbid) == 0 && dbid != element) {
        count += static_cast<int>(vcstore::events_of(vob, static_cast<long long>(dbid)).size());
      }
    }
    return count;
  }
  // Set while the copy is prepared and read by the test to tell the added events from the older
  // ones.
  int added_ = 0;
};

TEST_F(LongHistory, ComesWholeNewestFirst) {
  // Stays 0 if an assertion stopped the preparation early, so this also ends the test when the
  // long history was never built.
  ASSERT_GT(added_, 400);
  const std::vector<ResponsePart> parts = ask(k_history, "Scope=sample/README\n" + uuid_line("bob_base"));
  // 450 events at two parts each, "History" and "HistoryComment", make 900, and Status is the last
  // one.
  ASSERT_EQ(parts.size(), 901u) << parts.back().body;
  EXPECT_EQ(parts.back().header("Status"), "0");
  // Steps over pairs. The condition stops before Status at index 900, so the last pair read is 898
  // and 899.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    SCOPED_TRACE(i);
    ASSERT_EQ(parts[i].header("Content-ID"), "History");
    ASSERT_EQ(parts[i + 1].header("Content-ID"), "HistoryComment");
    EXPECT_EQ(parts[i + 1].body.find('\r'), std::string::npos);
    EXPECT_EQ(parts[i].header("Object"), "/sample/README");
    const size_t n = i / 2;
    // `n` is the event's place counted from the newest. The added events come first in reverse
    // order of their numbers: place 0 holds "event " followed by `added_` - 1. The events after
    // them were in the sample already, so their kinds and texts are not compared here.
    if (n < static_cast<size_t>(added_)) {
      EXPECT_EQ(parts[i].header("Kind"), "modify");
      EXPECT_EQ(parts[i + 1].body,
                "event " + std::to_string(added_ - 1 - static_cast<int>(n)) + "\nsecond line");
      EXPECT_EQ(parts[i].header("Version"), "");
    }
  }
  // Index 898 is the header part of the last pair and therefore the oldest event, the creation.
  EXPECT_EQ(parts[898].header("Kind"), "create");
}

TEST_F(PropertyRequests, BaseVersionsOverMergeArrows) {
  const std::string bob = uuid_line("bob_base");
  const std::string hello = root("bob_base") + "/sample/src/hello.c";
  // The request describes two versions. /trunk/3 has a merge from /trunk/dev/1, so that version is
  // the base; /trunk/2 has none, so the base with /trunk/dev/1 is /trunk/1. In the third case the
  // second version is left to the view, which selects /trunk/3, and its base with /trunk/2 is
  // /trunk/2 itself. Status 1001 marks bad arguments and 1072 a text too long for its buffer.
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* status;
    std::string answer;  // the path, or the Status part's body
  } cases[] = {
      {"two versions of the element: the merged one is the ancestor",
       bob + "ElemPath=sample\\src\\hello.c\nVersionTag=\\trunk\\3\nVersionTag=\\trunk\\dev\\1\nLoaded="
             "1\nLoaded=0\n",
       "0", hello + "^^/trunk/dev/1"},
      {"versions on two branches",
       bob +
           "ElemPath=sample/src/hello.c\nVersionTag=/trunk/2\nVersionTag=/trunk/dev/1\nLoaded=1\nLoaded=1\n",
       "0", hello + "^^/trunk/1"},
      {"the element from a selector, the view's version for the second",
       bob + "VersionSelector=" + hello + "^^\\trunk\\2\nOid=" + replica_uuid("\\sample") +
           "\nCheckedOut=0\nHijacked=0\nLoaded=1\nLoaded=1\n",
       "0", hello + "^^/trunk/2"},
      {"no element to take the versions from",
       bob + "VersionTag=\\trunk\\3\nVersionTag=\\trunk\\2\nLoaded=1\nLoaded=1\n", "1001",
       "Missing RPC argument: \"ElemPath\".\n"},
      {"a description of no known form",
       bob + "ElemPath=sample\\src\\hello.c\nVersion=\\trunk\\3\nVersionTag=\\trunk\\2\n", "1001",
       invalid("WQW_GetBaseVersionRpc")},
      {"a version path beyond its buffer",
       bob + "ElemPath=sample\\src\\hello.c\nVersionTag=\\" + std::string(1100, 'x') +
           "\nVersionTag=\\trunk\\2\nLoaded=1\nLoaded=1\n",
       "1072", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_base, c.rpcargs);
    EXPECT_EQ(parts.back().header("Status"), c.status) << parts.back().body;
    if (std::string(c.status) == "0") {
      ASSERT_EQ(ids(parts), (std::vector<std::string>{"VersionExtendedPathname", "Status"}));
      EXPECT_EQ(parts[0].header("VersionExtendedPathname"), c.answer);
    } else {
      // On failure Status must stand alone, and `answer` then holds its message, which is empty
      // for the overlong version path.
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_EQ(parts[0].body, c.answer);
    }
  }
}

// A search that finds no ancestor (dbid 0) is a failure, not an answer.
class NoAncestor : public PropertyRequests {
 protected:
  // Makes the ancestor search come back with nothing for a pair of versions that otherwise has a
  // base, so the outcome is due to the search and not to the arguments.
  std::vector<std::string> environment() const override {
    return site_.environment({"VCSTORE_FAIL=vob_ver_find_anc_ver.none"});
  }
};

TEST_F(NoAncestor, GivesNoPart) {
  const std::vector<ResponsePart> parts = ask(
      k_base, uuid_line("bob_base") + "ElemPath=sample\\src\\hello.c\nVersionTag=\\trunk\\3\nVersionTag=" +
                  "\\trunk\\dev\\1\nLoaded=1\nLoaded=1\n");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].header("Status"), "1001");
}

// A group that fails ends the operation with the library's code; the groups before it stay.
class FailingLock : public PropertyRequests {
 protected:
  // Makes reading the lock fail with 1038. The number is chosen to be recognised again in the
  // Status part.
  std::vector<std::string> environment() const override {
    return site_.environment({"VCSTORE_FAIL=vob_obj_get_lock=1038"});
  }
};

TEST_F(FailingLock, EndsTheOperationAfterTheGroupsBeforeIt) {
  const std::vector<ResponsePart> parts =
      ask(k_element, "Scope=sample/src/hello.c\n" + uuid_line("bob_base") + "WhichCategories=31\n");
  // The mask 31 asks for all the element's groups, and the lock group is the last of them. The
  // list is thus the full one without "ElementLockProps": what was written before the failure is
  // still sent, and Status carries the code.
  EXPECT_EQ(ids(parts), (std::vector<std::string>{"ElementGeneralProps", "ElementMastershipProps",
                                                  "ElementProtectionProps", "ElementCustomAttrList",
                                                  "ElementCustomHLinkList", "Status"}));
  EXPECT_EQ(parts.back().header("Status"), "1038");
}

}  // namespace

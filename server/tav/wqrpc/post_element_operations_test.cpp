// Labels, attributes and branch types, versions to compare or merge, merge candidates and file descriptions
// through the real program, over a copy of the sample site: log in, post the request, read its multipart
// response (each one also through Python's mail parser). Expected ids are read from the site copy through the
// stand-in.
#include "server/tav/wqrpc/post_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "lib/mgrs/compare_merge/ddiff_listing.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_record.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/types/vob_brtype.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_resolve.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

using wqrpc_test::get;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::url_encoded;
using wqweb_test::mail_parser_problems;
using wqweb_test::response_parts;
using wqweb_test::ResponsePart;

const char k_label[] = "WQW_WQase::apply_label_rpc";
const char k_attribute[] = "WQW_WQase::apply_attribute_rpc";
const char k_branch_type[] = "WQW_WQase::make_branch_type_rpc";
const char k_compare[] = "WQW_WQase::compare_rpc";
const char k_merge[] = "WQW_WQase::new_merge_rpc";
const char k_findmerge[] = "WQW_WQase::find_merge_candidates_rpc";
const char k_describe[] = "WQW_WQase::describe_files_rpc";

// These texts must equal the bytes of the site's versions exactly: they are compared with whole
// VersData bodies, and the length of the first with a Size header.
const char k_hello_3[] = "#include <stdio.h>\nint main(void) { puts(\"hello, world!\"); return 0; }\n";
const char k_hello_1[] = "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n";
const char k_makefile_1[] = "hello: hello.c\n\tcc -o hello hello.c\n";
// This text can accompany Status 0: a merge request that ends before its base still answers the
// version it chose.
const char k_premature[] = "Malformed Request Args: premature end of arg list.\n";

std::string invalid(const std::string& name) { return "An invalid argument was used for \"" + name + "\"\n"; }

std::vector<std::string> ids(const std::vector<ResponsePart>& parts) {
  std::vector<std::string> out;
  // The ids keep the order of the response, so comparing the lists checks the sequence of the
  // parts and not just their presence.
  for (const ResponsePart& p : parts) out.push_back(p.header("Content-ID"));
  return out;
}

class ElementOperations : public PostOverTheWire {
 protected:
  void SetUp() override {
    // The order matters. The variable leads this process to the site copy while prepare_site()
    // runs, idle handles are then closed, and the variable is cleared again before the base class
    // goes on. login() comes last because it needs the running server.
    setenv("VCSTORE_HOME", site_.home().c_str(), 1);
    prepare_site();
    vob_ob_close_idle();
    unsetenv("VCSTORE_HOME");
    PostOverTheWire::SetUp();
    login();
  }
  // Changes to the site copy before the server starts (VCSTORE_HOME names the copy meanwhile).
  virtual void prepare_site() {}

  // The parts of the response (without rpcargs when `rpcargs` is NULL), its last part the "Status" part.
  std::vector<ResponsePart> ask(const char* rpc, const char* rpcargs) {
    // Both values are URL-encoded, so the line breaks, "=" and "&" inside the argument text do not
    // split the query.
    std::string query = std::string("rpc=") + url_encoded(rpc);
    if (rpcargs != nullptr) query += "&rpcargs=" + url_encoded(rpcargs);
    const std::string text = post(get(query), {}, 65536).text;
    EXPECT_EQ(mail_parser_problems(text), "") << text.substr(0, 2000);
    std::vector<ResponsePart> parts = response_parts(text);
    EXPECT_FALSE(parts.empty()) << text.substr(0, 2000);
    // An empty part is added after the failure was recorded, so callers may use parts.back()
    // without a check of their own.
    if (parts.empty()) parts.emplace_back();
    EXPECT_EQ(parts.back().header("Content-ID"), "Status") << text.substr(0, 2000);
    return parts;
  }
  std::vector<ResponsePart> ask(const char* rpc, const std::string& rpcargs) {
    // The text is passed as a C string and so ends at its first NUL.
    return ask(rpc, rpcargs.c_str());
  }

  std::string uuid_line(const char* tag) { return "ViewUuid=" + wqrpc_test::view_uuid(site_, tag) + "\n"; }
  std::string root(const char* tag) const { return site_.home() + "/views/" + tag; }

  // Runs `body` with the stand-in over the site copy, as the test process reads it, under the site lock.
  void on_site(const std::function<void()>& body) {
    // Calls must not be nested: the inner call would clear VCSTORE_HOME while the outer body still
    // needs it. Helpers such as version_of() call on_site() themselves, so they belong outside a
    // body. An ASSERT failing in the body leaves the body alone, not the test.
    setenv("VCSTORE_HOME", site_.home().c_str(), 1);
    {
      // The inner block releases the lock before the idle handles are closed. The mutex is
      // recursive, so code called by the body may take it again.
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      body();
    }
    vob_ob_close_idle();
    unsetenv("VCSTORE_HOME");
  }
  // The repository record of \sample (call inside on_site).
  static const vcstore::VobRecord& sample() {
    vob_vob_h_t vob = nullptr;
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
    return vcstore::vob_handle_record(vob);
  }
  // The dbid of an element of \sample, and of a version of one.
  long long element_of(const char* path) {
    long long out = 0;
    on_site([&] { out = vcstore::element_by_path(sample(), path); });
    return out;
  }
  long long version_of(const char* path, const char* id) {
    // A result of 0 means that the body did not get as far as setting it.
    long long out = 0;
    on_site([&] { out = vcstore::version_by_id(sample(), vcstore::element_by_path(sample(), path), id); });
    return out;
  }
  std::string sample_replica_uuid() {
    std::string text;
    on_site([&] { text = sample().replica_uuid; });
    return text;
  }
  // The version id the label type labels on the element, "" when none.
  std::string labelled(const char* path, const char* label) {
    std::string out;
    on_site([&] {
      const vcstore::VobRecord& r = sample();
      long long type = vcstore::find_type(r, vcstore::kMtypeLabelType, label);
      long long v = vcstore::labelled_version(r, vcstore::element_by_path(r, path), type);
      // A version of 0 means that the type labels no version of this element, and it becomes the
      // empty text instead of being looked up.
      out = v ? vcstore::version_id(r, v) : "";
    });
    return out;
  }
  // "<type>=<value>" of each attribute of the object.
  std::vector<std::string> attributes(long long object) {
    std::vector<std::string> out;
    on_site([&] {
      // Values are read as stored, not as sent: a request with Value="reviewed" in quotes shows up
      // here as Status=reviewed.
      const vcstore::VobRecord& r = sample();
      for (const vcstore::AttributeRow& a : vcstore::attributes_of(r, object))
        out.push_back(vcstore::object_row(r, a.type).name + "=" + a.value);
    });
    return out;
  }
  static std::string read_file(const std::string& path) {
    // A file that cannot be opened reads as an empty text, so a comparison with expected contents
    // fails rather than the read.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// ---- moves

// alice's web view, whose README has no server copy (as after each check-in in a web view): the copy area
// holds it in its record alone.
class MovesInAWebView : public ElementOperations {
 protected:
  // The file goes before the server starts, so the server finds a record without a file from its
  // first request on.
  void prepare_site() override { std::filesystem::remove(root("alice_Sample_dev") + "/sample/README"); }

  std::vector<ResponsePart> mv(const char* from, const char* to) {
    return ask("WQW_WQase::mv_rpc",
               uuid_line("alice_Sample_dev") + "Comment=\nSrcScope=" + from + "\nDstScope=" + to + "\n");
  }
  // The copy area's record below sample/ as "<path> <element>" (the element's path in the repository, or
  // "?" for one it does not have there), then its notes of moves not settled, as the next opening finds
  // them.
  std::vector<std::string> record() {
    std::vector<std::string> out;
    on_site([&] {
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(root("alice_Sample_dev").c_str(), 0, &area), 0);
      {
        // Both statements live in this inner block, so they are gone before ws_free_handle() lets
        // go of the area whose database they read. The pattern leaves out the row of "sample"
        // itself.
        storecommon::SqliteStmt q(
            vcstore::ws_area_db(area).handle(),
            "SELECT path, element_oid FROM loaded WHERE path LIKE 'sample/%' ORDER BY path");
        while (q.step()) {
          vcstore::VobRecord vob;
          long long element = 0;
          // A path is marked only when it does not lead to the element whose oid the record holds.
          // After a move that left the record behind, the old path would still be listed but would
          // carry the "?".
          const bool named = vcstore::resolve_area_path(q.utf8(0), vob, element) &&
                             vcstore::object_row(vob, element).oid == q.utf8(1);
          out.push_back(q.utf8(0) + (named ? "" : " ?"));
        }
        // A note that remains after a finished move would appear as an extra "note" entry and
        // break the comparison with the expected list.
        storecommon::SqliteStmt notes(vcstore::ws_area_db(area).handle(),
                                      "SELECT to_path FROM pending_rename");
        while (notes.step()) out.push_back("note " + notes.utf8(0));
      }
      ws_free_handle(area);
      // Connections are closed while VCSTORE_HOME still names the copy, so the next call of
      // record() opens the data afresh.
      vcstore::close_site_connections();
    });
    return out;
  }
};

// A file moved away with no server copy takes its name in the record along; a folder moved onto its old name
// afterwards answers its success, leaves no note, and the record holds what the repository holds, after a
// restart too.
TEST_F(MovesInAWebView, TheRecordFollowsAMoveOfAFileWithoutItsServerCopy) {
  std::vector<ResponsePart> parts = mv("sample/README", "sample/README.old");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  parts = mv("sample/docs", "sample/README");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  // The list is in byte order: "README.old" comes before "README/guide.txt" because "." is 0x2E
  // and "/" is 0x2F, and "Makefile" comes before "current" because capitals sort first. README is
  // now the former docs folder, which its child guide.txt shows.
  const std::vector<std::string> expected = {
      "sample/README",       "sample/README.old",  "sample/README/guide.txt", "sample/src",
      "sample/src/Makefile", "sample/src/current", "sample/src/hello.c"};
  EXPECT_EQ(record(), expected);
  EXPECT_TRUE(std::filesystem::is_regular_file(root("alice_Sample_dev") + "/sample/README/guide.txt"));
  // With the server stopped, the second reading can rest only on what was written to disk.
  ASSERT_TRUE(server_.shut_down());
  EXPECT_EQ(record(), expected) << "after a restart";
}

// ---- labels, attributes and branch types

TEST_F(ElementOperations, LabelsGoOnTheListedVersionsAndAMovedLabelAnswersItsFormerVersion) {
  const std::string bob = uuid_line("bob_base");
  // REL1 on two listed elements, the versions the view shows.
  std::vector<ResponsePart> parts =
      ask(k_label, bob +
                       "Selector=lbtype:REL1@\\sample\nFollow=0\nRecurse=0\nReplace=0\nComment=first\n"
                       "NumElements=1\nPerElementList=/sample/docs/guide.txt\n");
  EXPECT_EQ(ids(parts), std::vector<std::string>{"Status"});
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(labelled("docs/guide.txt", "REL1"), "/trunk/1");
  // REL2 sits on /trunk/3 of hello.c: moving it needs Replace, and answers the version it left. With Follow
  // the link names its target, so the two names are one element.
  auto move = [&](const char* replace) {
    // The two replace values give otherwise equal requests, so a different outcome is due to that
    // line alone. Two names are listed, the file and the link to it.
    return bob + "Selector=lbtype:REL2@\\sample\nVersionString=\\trunk\\2\nFollow=1\nRecurse=0\nReplace=" +
           replace +
           "\nComment=\nNumElements=2\nPerElementList=/sample/src/hello.c\nPerElementList=/sample/src/"
           "current\n";
  };
  parts = ask(k_label, move("0"));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].header("Status"), "1001");
  EXPECT_NE(parts[0].body.find("Label type \"REL2\" could not be applied to one or more Wiqmar versions.\n"),
            std::string::npos)
      << parts[0].body;
  // The refused request must change nothing: the label is still where it was.
  EXPECT_EQ(labelled("src/hello.c", "REL2"), "/trunk/3");
  parts = ask(k_label, move("1"));
  // Two names were listed but one VersionHandle comes back, since the link was followed to the
  // same element. Its Dbid is that of /trunk/3, the version the label left, while the label itself
  // is now on /trunk/2.
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"VersionHandle", "Status"})) << parts.back().body;
  EXPECT_EQ(parts[0].header("Uuid"), sample_replica_uuid());
  EXPECT_EQ(parts[0].header("Dbid"), std::to_string(version_of("src/hello.c", "/trunk/3")));
  EXPECT_EQ(parts.back().header("Status"), "0");
  EXPECT_EQ(labelled("src/hello.c", "REL2"), "/trunk/2");
  EXPECT_EQ(labelled("README", "REL2"), "/trunk/1") << "an element not listed keeps its label";

  // Replace=1 on an element that never carried the label answers no VersionHandle, because no
  // version lost it. The path with ".." climbs from views/bob_base/sample to views and down into
  // alice_snapshot, and is refused by the name of its argument before any label is applied.
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* status;
    std::string text;  // found in the Status part's body
  } cases[] = {
      {"no elements",
       bob + "Selector=lbtype:REL1@\\sample\nFollow=0\nRecurse=0\nReplace=1\nComment=\nNumElements=0\n", "0",
       ""},
      {"a listed element without the label",
       bob + "Selector=lbtype:REL1@\\sample\nFollow=0\nRecurse=0\nReplace=1\nComment=\nNumElements=1\n"
             "PerElementList=/sample/src\n",
       "0", ""},
      {"an element path leaving the view",
       bob + "Selector=lbtype:REL1@\\sample\nFollow=0\nRecurse=0\nReplace=0\nComment=\nNumElements=1\n"
             "PerElementList=/sample/../../alice_snapshot/sample/README\n",
       "1001", invalid("PerElementList")},
      {"a label type that does not exist",
       bob + "Selector=lbtype:NOPE@\\sample\nFollow=0\nRecurse=0\nReplace=0\nComment=\nNumElements=0\n",
       "1002", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    parts = ask(k_label, c.rpcargs);
    EXPECT_EQ(ids(parts), std::vector<std::string>{"Status"});
    EXPECT_EQ(parts.back().header("Status"), c.status) << parts.back().body;
    EXPECT_NE(parts.back().body.find(c.text), std::string::npos) << parts.back().body;
  }
}

TEST_F(ElementOperations, AttributesReachTheirObjectByPathOrSelector) {
  const std::string bob = uuid_line("bob_base");
  // This is a printf format, so %%0A comes out as %0A, the encoded form of a line break. The
  // comment's two lines thus stay on one argument line.
  const std::string flags = "Default=%s\nRecurse=0\nReplace=%s\nComment=a%%0Areview\n";
  auto args = [&](const std::string& head, const char* use_default, const char* replace,
                  const std::string& tail) {
    char text[256];
    // Only the flag lines pass through the buffer, about fifty characters of its 256. Head and
    // tail, which may hold long paths, are joined outside it and cannot be cut off.
    std::snprintf(text, sizeof text, flags.c_str(), use_default, replace);
    return head + text + tail;
  };
  // This is the version bob's view shows. Requests that name hello.c without a version put their
  // attribute on it.
  const long long hello_3 = version_of("src/hello.c", "/trunk/3");
  std::vector<ResponsePart> parts = ask(k_attribute, args("TypeName=Status\nValue=\"reviewed\"\n", "0", "0",
                                                          bob + "Elem=/sample/src/hello.c\n"));
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(attributes(hello_3), std::vector<std::string>{"Status=reviewed"});
  // Default ignores the value sent.
  parts = ask(k_attribute,
              args("TypeName=Status\nValue=\"ignored\"\n", "1", "1", bob + "Elem=/sample/src/hello.c\n"));
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(attributes(hello_3), std::vector<std::string>{"Status=draft"});
  // A repository named by its uuid reaches the command as its tag; without a view, Elem is taken as sent.
  parts = ask(k_attribute, args("TypeName=Status\nValue=open\n", "0", "0",
                                "Selector=vobuuid:" + sample_replica_uuid() + "\n"));
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  vob_dbid_t vob_object = 0;
  // The selector named the repository as a whole, so the attribute is looked for on the
  // repository's own object rather than on an element or version.
  on_site([&] { vob_ob_get_wk_obj(vcstore::vob_handle_of(sample()), 1, &vob_object); });
  EXPECT_EQ(attributes(vob_object), std::vector<std::string>{"Status=open"});
  parts = ask(k_attribute, args("TypeName=ReviewCount\nValue=5\nVersionString=/trunk/1\n", "0", "0",
                                "Elem=" + root("bob_base") + "/sample/src/hello.c\n"));
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(attributes(version_of("src/hello.c", "/trunk/1")), std::vector<std::string>{"ReviewCount=5"});
  // The type named by its selector, as its own repository names it.
  parts = ask(k_attribute, args("TypeName=attype:Status@\\sample\nValue=final\n", "0", "1",
                                bob + "Elem=/sample/src/hello.c\n"));
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(attributes(hello_3), std::vector<std::string>{"Status=final"});

  // The cases rely on the state left above: hello.c already has Status=final, so setting it
  // without Replace is refused. The two selector cases send Replace=1, which shows that their
  // failure comes from the type and not from the value already held.
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* status;
    std::string text;
  } cases[] = {
      {"a value held without Replace",
       args("TypeName=Status\nValue=x\n", "0", "0", bob + "Elem=/sample/src/hello.c\n"), "1001",
       "Attribute \"Status\" is already on"},
      {"an element path leaving the view",
       args("TypeName=Status\nValue=x\n", "0", "0",
            bob + "Elem=/sample/../../alice_snapshot/sample/README\n"),
       "1001", invalid("Elem")},
      {"no value and no default", args("TypeName=Status\n", "0", "0", bob + "Elem=/sample/README\n"), "1072",
       "No value was given for the attribute \"Status\"\n"},
      {"a type selector of another repository",
       args("TypeName=attype:Status@\\samplepvob\nValue=x\n", "0", "1", bob + "Elem=/sample/src/hello.c\n"),
       "1002", "Attribute type \"attype:Status@\\samplepvob\" not found in \"\\sample\""},
      {"a selector of another kind",
       args("TypeName=lbtype:Status@\\sample\nValue=x\n", "0", "1", bob + "Elem=/sample/src/hello.c\n"),
       "1002", "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    parts = ask(k_attribute, c.rpcargs);
    EXPECT_EQ(ids(parts), std::vector<std::string>{"Status"});
    EXPECT_EQ(parts.back().header("Status"), c.status) << parts.back().body;
    EXPECT_NE(parts.back().body.find(c.text), std::string::npos) << parts.back().body;
  }
}

TEST_F(ElementOperations, BranchTypesAreMadeInTheRepositoryNamedWithTheirRangesChecked) {
  // The first argument is a complete line, either VobTag or VobUuid, so the same request can name
  // its repository in both ways.
  auto make = [&](const std::string& vob, const char* name, int globalness, int occurrence) {
    return ask(k_branch_type, vob + "Name=" + name +
                                  "\nComment=for fixes\nGlobalness=" + std::to_string(globalness) +
                                  "\nAcquire=1\nOccurrence=" + std::to_string(occurrence) + "\n");
  };
  std::vector<ResponsePart> parts = make("VobTag=\\sample\n", "fixes", 1, 2);
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  parts = make("VobUuid=" + sample_replica_uuid() + "\n", "hotfixes", 0, 3);
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  on_site([&] {
    vob_vob_h_t vob = vcstore::vob_handle_of(sample());
    struct {
      const char* name;
      int globalness, occurrence;
    } made[] = {{"fixes", 1, 2}, {"hotfixes", 0, 3}};
    for (const auto& m : made) {
      vob_dbid_t type = 0;
      // The starting values differ from the ones expected below, so a getter that reports success
      // without setting its result cannot pass.
      int globalness = -1, occurrence = 0, acquire = 0;
      ASSERT_EQ(vob_obj_resolve(vob, m.name, vcstore::kMtypeBranchType, &type), 0) << m.name;
      ASSERT_EQ(vob_type_get_globalness(vob, type, &globalness), 0);
      ASSERT_EQ(vob_brtype_get_occurrence(vob, type, &occurrence, &acquire), 0);
      EXPECT_EQ(globalness, m.globalness);
      EXPECT_EQ(occurrence, m.occurrence);
      EXPECT_EQ(acquire, 1);
    }
  });
  // The first two cases each put one number out of range and keep the other valid, so the message
  // shows which check refused. The last case needs the type "fixes" made above.
  struct Case {
    const char* title;
    std::string vob;
    const char* name;
    int globalness, occurrence;
    const char* status;
    std::string text;  // the Status part's body
  } cases[] = {
      {"occurrence 0", "VobTag=\\sample\n", "x1", 0, 0, "1001",
       "Invalid value specified for occurrence : 0.\n"},
      {"globalness 3", "VobTag=\\sample\n", "x2", 3, 1, "1001",
       "Invalid value specified for globalness : 3.\n"},
      {"no such repository", "VobTag=\\nothing\n", "x3", 0, 1, "1002",
       "Invalid VOB tag specified : \"\\nothing\".\n"},
      {"a name taken", "VobTag=\\sample\n", "fixes", 0, 1, "1072", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    parts = make(c.vob, c.name, c.globalness, c.occurrence);
    EXPECT_EQ(ids(parts), std::vector<std::string>{"Status"});
    EXPECT_EQ(parts.back().header("Status"), c.status);
    // The whole body is compared here, so the empty text of the last case means that no message is
    // sent with 1072.
    EXPECT_EQ(parts.back().body, c.text);
  }
}

// ---- versions to compare and merge

TEST_F(ElementOperations, CompareAndMergeSendWhatTheClientDoesNotHold) {
  const std::string bob = uuid_line("bob_base");
  const std::string hello = bob + "ElemPath=/sample/src/hello.c\nNumItems=1\n";
  // The path is sent with backslashes, while the expected DirContext has forward slashes: the
  // answer does not depend on the client's separator.
  const std::string makefile = bob + "ElemPath=\\sample\\src\\Makefile\nNumItems=1\n";
  // Loaded=1 tells the server that the client holds the element, so /trunk/3 comes without
  // VersData, and Loaded=0 brings the bytes. Some choices send bytes in spite of Loaded=1:
  // PrevFlag=1 and PRED(). For a checkout PrevFlag=1 means the predecessor, /trunk/1 of Makefile;
  // for a hijacked copy it means the version itself, /trunk/3.
  struct Case {
    const char* title;
    const char* rpc;
    std::string rpcargs;
    // The expected list tells how far a request got. A failing choice leaves DirContext without
    // VersInfo, and arguments refused at the start leave nothing. In the merge without Loaded
    // lines, the base line is used up as the Loaded line, so no second DirContext follows.
    std::vector<std::string> parts;  // before Status: id, and for VersInfo its VerId, for VersData its body
    const char* status;
    std::string text;  // found in the Status part's body
  } cases[] = {
      {"a loaded element in its version",
       k_compare,
       hello + "Dbid=0\nLoaded=1\n",
       {"DirContext /sample/src", "VersInfo hello.c /trunk/3"},
       "0",
       ""},
      {"an element not loaded gets its bytes",
       k_compare,
       hello + "Dbid=0\nLoaded=0\n",
       {"DirContext /sample/src", "VersInfo hello.c /trunk/3", std::string("VersData ") + k_hello_3},
       "0",
       ""},
      {"a checked-out element with prev: its predecessor",
       k_compare,
       makefile + "Oid=0\nCheckedOut=1\nHijacked=0\nPrevFlag=1\nLoaded=1\n",
       {"DirContext /sample/src", "VersInfo Makefile /trunk/1", std::string("VersData ") + k_makefile_1},
       "0",
       ""},
      {"a checked-out element: CHECKEDOUT, not sent",
       k_compare,
       makefile + "Oid=0\nCheckedOut=1\nHijacked=0\nPrevFlag=0\nLoaded=1\n",
       {"DirContext /sample/src", "VersInfo Makefile CHECKEDOUT"},
       "0",
       ""},
      {"a hijacked copy with prev: the version itself, sent",
       k_compare,
       hello + "Oid=0\nCheckedOut=0\nHijacked=1\nPrevFlag=1\nLoaded=1\n",
       {"DirContext /sample/src", "VersInfo hello.c /trunk/3", std::string("VersData ") + k_hello_3},
       "0",
       ""},
      {"a version by tag with PRED(): sent",
       k_compare,
       hello + "VersionTag=PRED(\\trunk\\2)\nLoaded=1\n",
       {"DirContext /sample/src", "VersInfo hello.c /trunk/1", std::string("VersData ") + k_hello_1},
       "0",
       ""},
      {"a version by selector without ElemPath",
       k_compare,
       bob + "NumItems=1\nVersionSelector=/sample/src/hello.c^^/trunk/dev/1\nPrevFlag=0\nCSLatestFlag=0\n"
             "CSPredFlag=0\nLoaded=1\n",
       {"DirContext /sample/src", "VersInfo hello.c /trunk/dev/1"},
       "0",
       ""},
      {"a merge without base",
       k_merge,
       hello + "Dbid=0\nLoaded=1\n",
       {"DirContext /sample/src", "VersInfo hello.c /trunk/3"},
       "0",
       k_premature},
      {"a merge with a base",
       k_merge,
       hello + "Dbid=0\nLoaded=1\nVersionTag=\\trunk\\1\n",
       {"DirContext /sample/src", "VersInfo hello.c /trunk/3", "DirContext /sample/src",
        "VersInfo hello.c /trunk/1", std::string("VersData ") + k_hello_1},
       "0",
       ""},
      {"a merge whose Loaded lines are left out: the base line is taken for one",
       k_merge,
       hello + "Dbid=0\nVersionTag=\\trunk\\1\n",
       {"DirContext /sample/src", "VersInfo hello.c /trunk/3", std::string("VersData ") + k_hello_3},
       "0",
       ""},
      {"a failing choice is not hidden by a base that works",
       k_merge,
       bob +
           "ElemPath=/sample/src/hello.c\nNumItems=1\nVersionTag=/trunk/99\nLoaded=1\nVersionTag=/trunk/1\n",
       {"DirContext /sample/src"},
       "1002",
       "The internal operation \"resolve_vob_obj\" failed.\n"},
      {"CS-LATEST(x) followed by another line",
       k_compare,
       hello + "VersionTag=CS-LATEST(x)\nLoaded=1\n",
       {},
       "1001",
       "Missing RPC args parameter.\n"},
      {"neither element path nor version selector",
       k_compare,
       bob + "NumItems=1\nDbid=0\nLoaded=1\n",
       {},
       "1001",
       invalid("ElemPath")},
      {"an element path leaving the view",
       k_compare,
       bob + "ElemPath=/sample/../../alice_snapshot/sample/README\nNumItems=1\nDbid=0\nLoaded=1\n",
       {},
       "1001",
       invalid("ElemPath")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(c.rpc, c.rpcargs);
    std::vector<std::string> got;
    // The bound leaves out the last part, which is the Status part and is checked separately
    // below.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const ResponsePart& p = parts[i];
      const std::string id = p.header("Content-ID");
      if (id == "DirContext") got.push_back(id + " " + p.header("Pname"));
      if (id == "VersInfo") {
        got.push_back(id + " " + p.header("Leaf") + " " + p.header("VerId"));
        EXPECT_EQ(p.header("VerStr"), "text_file_delta");
      }
      if (id == "VersData") {
        got.push_back(id + " " + p.body);
        EXPECT_EQ(p.header("Content-Type"), "application/octet-stream");
      }
    }
    EXPECT_EQ(got, c.parts);
    EXPECT_EQ(parts.back().header("Status"), c.status) << parts.back().body;
    // This looks for a fragment, so a case with an empty text makes no statement about the
    // message.
    EXPECT_NE(parts.back().body.find(c.text), std::string::npos) << parts.back().body;
  }
  // Without rpcargs the arguments read as an empty text.
  const std::vector<ResponsePart> parts = ask(k_compare, nullptr);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].header("Status"), "1001");
  // The message names ViewUuid, the first argument the operation asks for, which shows that the
  // missing text was read as a list without entries.
  EXPECT_NE(parts[0].body.find("\"ViewUuid\""), std::string::npos) << parts[0].body;
}

// The server's temporary folder is one of the test's own; src gets a version /trunk/1 holding its names.
class ElementOperationsWithOwnTmp : public ElementOperations {
 protected:
  void prepare_site() override {
    // The folder must exist before the server starts, because environment() hands its path over as
    // TMPDIR.
    std::filesystem::create_directory(tmp());
    // prepare_site() does not run through on_site(), so it takes the site lock itself.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& r = sample();
    const long long src = vcstore::element_by_path(r, "src");
    // The names are deliberately not in sorted order here, and the reader below expects them back
    // in the same order.
    vcstore::add_version(r, vcstore::main_branch(r, src), "", 0, {"hello.c", "Makefile", "current"}, 100);
  }
  std::vector<std::string> environment() const override { return site_.environment({"TMPDIR=" + tmp()}); }
  std::string tmp() const { return site_.home() + "/tmp"; }
};

TEST_F(ElementOperationsWithOwnTmp, AFolderVersionGoesAsAListingTheDdiffReaderReads) {
  const std::vector<ResponsePart> parts =
      ask(k_compare,
          uuid_line("bob_base") + "ElemPath=/sample/src\nNumItems=1\nVersionTag=\\trunk\\1\nLoaded=1\n");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"DirContext", "VersInfo", "VersData", "Status"}))
      << parts.back().body;
  EXPECT_EQ(parts[1].header("VerStr"), "directory");
  EXPECT_EQ(parts[3].header("Status"), "0") << parts[3].body;
  // ddiff_open() reads from a named file, so the body is first written to one made by mkstemp,
  // outside the server's temporary folder.
  char name[] = "/tmp/listing_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, parts[2].body.data(), parts[2].body.size()),
            static_cast<ssize_t>(parts[2].body.size()));
  close(fd);
  stg_area_t area = stg_create_area(0);
  char* header = nullptr;
  ddiff_listing* listing = nullptr;
  ASSERT_EQ(ddiff_open(name, area, 0, &header, &listing), 0);
  // The header joins the path and the version as the client wrote it, with its backslashes.
  EXPECT_STREQ(header, "/sample/src^^\\trunk\\1");
  std::vector<std::string> names;
  // A null entry can mean the end or an error, so the status is checked after the loop to tell the
  // two apart.
  int status = 0;
  while (ddiff_entry* entry = ddiff_read_entry(listing, area, &status)) names.push_back(entry->name);
  EXPECT_EQ(status, DDIFF_ENTRY_END);
  EXPECT_EQ(names, (std::vector<std::string>{"hello.c", "Makefile", "current"}));
  // The names were copied into strings above, so the listing and the area its entries came from
  // can go, the listing first.
  ddiff_close(listing);
  stg_delete_area(area);
  unlink(name);
  // The listing file is gone from the server's temporary folder once sent (a null call answered first: the
  // server finishes what it does after a reply before it reads the next call).
  EXPECT_EQ(call(0, "").accept_stat, 0u);
  for (const auto& entry : std::filesystem::directory_iterator(tmp())) {
    // rfind with position 0 gives 0 exactly for names that begin with "ddiff", so other files in
    // the folder do not matter.
    EXPECT_NE(entry.path().filename().string().rfind("ddiff", 0), 0u) << entry.path();
  }
}

// The first look-up of each request's cleartext fails, so that the element's file is looked at.
class ElementOperationsWithoutCleartext : public ElementOperations {
 protected:
  std::vector<std::string> environment() const override {
    // The numbers count calls over the whole test. The first request uses calls 1 and 2, failing
    // and then succeeding after the file was made; the other three fail at calls 3, 4 and 5 and
    // make no second try. Adding, removing or reordering a request shifts these numbers.
    return site_.environment(
        {"VCSTORE_FAIL=view_cltxt_get_handle@1,view_cltxt_get_handle@3,"
         "view_cltxt_get_handle@4,view_cltxt_get_handle@5"});
  }
};

TEST_F(ElementOperationsWithoutCleartext, OnlyAFileMadeForTheLookUpIsRemoved) {
  // alice's own view: she may make a file in it.
  const std::string view = uuid_line("alice_snapshot");
  const std::string element = root("alice_snapshot") + "/sample/src/hello.c";
  const std::string request = view + "ElemPath=/sample/src/hello.c\nNumItems=1\nDbid=0\nLoaded=0\n";
  // Nothing at the element's path: an empty file is made for the second look-up and removed after it.
  ASSERT_EQ(unlink(element.c_str()), 0);
  std::vector<ResponsePart> parts = ask(k_compare, request);
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  // Four parts are DirContext, VersInfo, VersData and Status, so index 2 holds the bytes.
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[2].body, k_hello_3);
  struct stat st;
  // lstat looks at the name itself and not through a link, so a link left dangling would also be
  // noticed.
  EXPECT_NE(lstat(element.c_str(), &st), 0) << "the file made was left behind";
  // A link leading nowhere: nothing is made through it and the link stays.
  const std::string target = root("bob_base") + "/sample/src/made-through-link";
  ASSERT_EQ(symlink(target.c_str(), element.c_str()), 0);
  parts = ask(k_compare, request);
  EXPECT_EQ(parts.back().header("Status"), "1001");
  EXPECT_NE(parts.back().body.find("The internal operation \"get_cleartext\" failed.\n"), std::string::npos)
      << parts.back().body;
  EXPECT_EQ(lstat(element.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(lstat(target.c_str(), &st), 0);
  // A file the server may not read keeps its bytes.
  ASSERT_EQ(unlink(element.c_str()), 0);
  std::ofstream(element) << "local work\n";
  // Mode 0200 lets the owner write but not read. A server that took "cannot read" for "not there"
  // could empty or remove the file, and the text read back below would differ.
  ASSERT_EQ(chmod(element.c_str(), 0200), 0);
  parts = ask(k_compare, request);
  EXPECT_EQ(parts.back().header("Status"), "1001");
  // Reading must be allowed again before the test can compare the contents.
  chmod(element.c_str(), 0644);
  EXPECT_EQ(read_file(element), "local work\n");
  // In bob's view, which she may only read, nothing is made: the look-up fails.
  const std::string bobs = root("bob_base") + "/sample/src/hello.c";
  // The name is free, as in the first request, so the difference in outcome is due to the view
  // being bob's.
  ASSERT_EQ(unlink(bobs.c_str()), 0);
  parts =
      ask(k_compare,
          (uuid_line("bob_base") + "ElemPath=/sample/src/hello.c\nNumItems=1\nDbid=0\nLoaded=0\n").c_str());
  EXPECT_EQ(parts.back().header("Status"), "1001") << parts.back().body;
  EXPECT_NE(lstat(bobs.c_str(), &st), 0) << "a file was made in bob's view";
}

// ---- merge candidates

// hello.c gets /trunk/dev/2 after /trunk/dev/1 was merged into /trunk/3, labelled FIX; alice's activity
// fix_greeting checks in a version of hello.c in her view; bob keeps a file the repository does not know.
class MergeCandidates : public ElementOperations {
 protected:
  void prepare_site() override {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    // The identity is set first, so that the new version, the checkout and the check-in below are
    // all alice's.
    vcstore::set_process_identity("alice");
    const vcstore::VobRecord& r = sample();
    const long long hello = vcstore::element_by_path(r, "src/hello.c");
    const long long dev2 = vcstore::add_text_version(r, vcstore::branch_by_path(r, hello, "/trunk/dev"),
                                                     "int main(void) { return 2; }\n");
    vcstore::set_label(r, dev2, vcstore::make_type(r, vcstore::kMtypeLabelType, "FIX"));
    const std::string alice_hello = root("alice_Sample_dev") + "/sample/src/hello.c";
    // The checkout comes before the write, and the check-in then stores the new contents as a
    // version.
    ASSERT_EQ(vcstore::checkout_path(alice_hello), 0);
    std::ofstream(alice_hello, std::ios::trunc) << "int main(void) { return 1; }\n";
    // Braces set all other fields to zero or null; the kind must then be filled in, as for the
    // other command arguments.
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.path = alice_hello.c_str();
    ASSERT_EQ(cmd_checkin(&ci), 0);
    // The file lies inside the view without being an element, which gives the later tests a path
    // that brings a warning.
    std::ofstream(root("bob_base") + "/sample/src/notes.txt") << "mine\n";
  }

  // Every selection is tried in bob's view, where hello.c is at /trunk/3, so one expected item can
  // serve several sources.
  std::string candidates(const std::string& selection) { return uuid_line("bob_base") + selection; }
  // "<ToVersion> <FromVersion> <BaseVersion> <flags>" of each MergeItem, and its body.
  static std::vector<std::string> items(const std::vector<ResponsePart>& parts) {
    std::vector<std::string> out;
    for (const ResponsePart& p : parts) {
      // Other parts are skipped, so the size of the result is the number of candidates and not of
      // parts.
      if (p.header("Content-ID") != "MergeItem") continue;
      out.push_back(p.header("ToVersion") + " " + p.header("FromVersion") + " " + p.header("BaseVersion") +
                    " dir=" + p.header("IsDir") + " trivial=" + p.header("IsTrivial") +
                    " co=" + p.header("CoType") + " msg=" + p.header("MsgType") + " " +
                    p.header("ElementMergeType") + " | " + p.body);
    }
    return out;
  }
};

TEST_F(MergeCandidates, EachSourceGivesOneItemPerElementWithItsMessages) {
  // The base is /trunk/dev/1 because that version was already merged into /trunk/3; what is new on
  // the branch is /trunk/dev/2. ToVersion is the plain path, while the other two carry a version
  // id after "^^".
  const std::string hello_from_dev =
      "/sample/src/hello.c /sample/src/hello.c^^/trunk/dev/2 /sample/src/hello.c^^/trunk/dev/1 dir=0 "
      "trivial=0 co=0 msg=0 Auto | Needs Merge \"" +
      root("bob_base") + "/sample/src/hello.c\" [to /trunk/3 from /trunk/dev/2 base /trunk/dev/1]\n";
  // DirOnly=no counts as true, so the file hello.c is no candidate and the list is empty. The
  // kinds are case-sensitive: "br" is not "Br", and FIX is then looked up as a label. The kinds
  // that name dev, FIX and \trunk\dev\2 all lead to the same version.
  struct Case {
    const char* title;
    std::string selection;
    std::vector<std::string> items;
  } cases[] = {
      {"a branch, the whole view", "SelKind=Br\nVerSel=dev\nNumElems=0\n", {hello_from_dev}},
      {"a branch, DirOnly \"no\" is true", "DirOnly=no\nSelKind=Br\nVerSel=dev\nNumElems=0\n", {}},
      {"a label, one folder",
       "DirOnly=0\nFollow=0\nSelKind=Lb\nVerSel=FIX\nNumElems=1\nElem=/sample/src\n",
       {hello_from_dev}},
      {"a version, backslashes",
       "SelKind=Vs\nVerSel=\\trunk\\dev\\2\nNumElems=1\nElem=sample/src/hello.c\n",
       {hello_from_dev}},
      {"an unknown kind passes the selector as a label",
       "SelKind=br\nVerSel=FIX\nNumElems=0\n",
       {hello_from_dev}},
      {"no activities", "SelKind=Ac\nNumActs=0\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_findmerge, candidates(c.selection));
    EXPECT_EQ(items(parts), c.items);
    EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  }
  // The activity's version, from the element's own branch of the stream.
  const std::vector<ResponsePart> parts =
      ask(k_findmerge, candidates("SelKind=Ac\nNumActs=1\nAct=activity:fix_greeting@/samplepvob\n"));
  ASSERT_EQ(items(parts).size(), 1u) << parts.back().body;
  const ResponsePart& item = parts[0];
  EXPECT_EQ(item.header("ToVersion"), "/sample/src/hello.c");
  // The start and the end of the path are checked separately, so the test does not fix what may
  // stand between /trunk/ and the stream's branch.
  EXPECT_EQ(item.header("FromVersion").rfind("/sample/src/hello.c^^/trunk/", 0), 0u)
      << item.header("FromVersion");
  EXPECT_NE(item.header("FromVersion").find("/alice_Sample_dev/1"), std::string::npos)
      << item.header("FromVersion");
  EXPECT_EQ(item.header("IsCmpnVOB"), "1");
  // The lambda is called on the spot to fetch the expected oid from the site, as object ids are
  // not written into the test.
  EXPECT_EQ(item.header("ElementOid"), [&] {
    std::string text;
    on_site(
        [&] { text = vcstore::object_row(sample(), vcstore::element_by_path(sample(), "src/hello.c")).oid; });
    return text;
  }());
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
}

// The compare operation's change-set forms read alice's activity, which checked in one version of hello.c.
TEST_F(MergeCandidates, ChangeSetChoicesNameTheActivitysLatestAndStartingVersions) {
  // Each choice consists of a VersionTag line and its ActivitySelector line. The two Loaded lines
  // follow after both choices, one for each item.
  const std::string request = uuid_line("alice_Sample_dev") +
                              "ElemPath=/sample/src/hello.c\nNumItems=2\n"
                              "VersionTag=CS-LATEST()\nActivitySelector=activity:fix_greeting@\\samplepvob\n"
                              "VersionTag=CS-PRED()\nActivitySelector=activity:fix_greeting@\\samplepvob\n"
                              "Loaded=1\nLoaded=1\n";
  const std::vector<ResponsePart> parts = ask(k_compare, request);
  std::vector<std::string> versions;
  for (const ResponsePart& p : parts) {
    if (p.header("Content-ID") == "VersInfo") versions.push_back(p.header("VerId"));
  }
  ASSERT_EQ(versions.size(), 2u) << parts.back().body;
  EXPECT_EQ(versions[0], "/trunk/alice_Sample_dev/1");
  std::string started;
  // The starting version is taken from the predecessor of the latest one, so the test does not
  // depend on where alice's branch was started.
  on_site([&] {
    const vcstore::VobRecord& r = sample();
    const long long hello = vcstore::element_by_path(r, "src/hello.c");
    const long long latest = vcstore::version_by_id(r, hello, versions[0]);
    started = vcstore::version_id(r, vcstore::version_row(r, latest).pred);
  });
  EXPECT_EQ(versions[1], started);
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  // cs latest sends the bytes, as cs pred does, though the client has the element loaded.
  EXPECT_EQ(ids(parts), (std::vector<std::string>{"DirContext", "VersInfo", "VersData", "DirContext",
                                                  "VersInfo", "VersData", "Status"}));
}

TEST_F(MergeCandidates, MessagesOutsideTheItemsSettleTheStatus) {
  const std::string hello = "Elem=/sample/src/hello.c\n";
  const std::string from_dev = "SelKind=Br\nVerSel=dev\n";
  // Notes and warnings leave Status at 0 and appear in its body; errors set it to 1002. An error
  // on one element does not stop the others: with missing.c listed first, hello.c still gives its
  // one item.
  struct Case {
    const char* title;
    std::string selection;
    size_t items;
    const char* status;
    std::string text;  // the Status part's body
  } cases[] = {
      {"nothing outside the items", from_dev + "NumElems=1\n" + hello, 1, "0", ""},
      {"a note", "SelKind=Lb\nVerSel=REL2\nNumElems=1\n" + hello, 0, "0",
       "No merge candidates were found.\n"},
      {"a warning", from_dev + "NumElems=2\nElem=/sample/src/notes.txt\n" + hello, 1, "0",
       "\"" + root("bob_base") +
           "/sample/src/notes.txt\" is not an element of a repository; it is passed over.\n"},
      {"an error", from_dev + "NumElems=2\nElem=/sample/src/missing.c\n" + hello, 1, "1002",
       "Unable to access \"" + root("bob_base") + "/sample/src/missing.c\": Not found\n\nNot found"},
      {"an element path leaving the view",
       from_dev + "NumElems=1\nElem=/sample/../../alice_snapshot/sample\n", 0, "1001", invalid("Elem")},
      // A source nothing knows is the look-up's failure, not a run without candidates.
      {"an unknown branch type", "SelKind=Br\nVerSel=nowhere\nNumElems=1\n" + hello, 0, "1002",
       "Branch type \"nowhere\" not found: Not found\n\nNot found"},
      {"an unknown label", "SelKind=Lb\nVerSel=NOWHERE\nNumElems=0\n", 0, "1002",
       "Label type \"NOWHERE\" not found: Not found\n\nNot found"},
      {"an unknown view", "SelKind=Vw\nVerSel=nobody_view\nNumElems=1\n" + hello, 0, "1002",
       "Unable to find the view \"nobody_view\": Not found\n\nNot found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_findmerge, candidates(c.selection));
    EXPECT_EQ(items(parts).size(), c.items);
    EXPECT_EQ(parts.back().header("Status"), c.status);
    // The full body is compared, so a message that belongs to an item must not be repeated in the
    // Status part.
    EXPECT_EQ(parts.back().body, c.text);
  }
}

// The command fails with 1038 after its report, each time.
class FailingMergeCandidates : public MergeCandidates {
 protected:
  std::vector<std::string> environment() const override {
    // There is one entry for each of the four cases below, since each sends one request that runs
    // the command once. A further case needs an entry @5.
    return site_.environment(
        {"VCSTORE_FAIL=cmd_findmerge@1=1038,cmd_findmerge@2=1038,cmd_findmerge@3=1038,"
         "cmd_findmerge@4=1038"});
  }
};

TEST_F(FailingMergeCandidates, AFailedCommandKeepsItsCodeUnlessOnlyNotesWerePrinted) {
  const std::string hello = "Elem=/sample/src/hello.c\n";
  const std::string from_dev = "SelKind=Br\nVerSel=dev\n";
  // The line break separates the command's own error text from the messages before it. Without
  // messages the body is the bare error text, as the first case expects.
  const std::string failed = std::string("\n") + tbs_strerror(1038);
  struct Case {
    const char* title;
    std::string selection;
    size_t items;
    const char* status;
    // The second case is the exception: when notes are all that was printed, Status is 0 although
    // the command returned 1038, and the error text still stands in the body. A warning, an error
    // or an item without messages keeps 1038.
    std::string text;
  } cases[] = {
      {"nothing outside the items", from_dev + "NumElems=1\n" + hello, 1, "1038", tbs_strerror(1038)},
      {"a note", "SelKind=Lb\nVerSel=REL2\nNumElems=1\n" + hello, 0, "0",
       "No merge candidates were found.\n" + failed},
      {"a warning", from_dev + "NumElems=2\nElem=/sample/src/notes.txt\n" + hello, 1, "1038",
       "\"" + root("bob_base") +
           "/sample/src/notes.txt\" is not an element of a repository; it is passed over.\n" + failed},
      {"an error", from_dev + "NumElems=2\nElem=/sample/src/missing.c\n" + hello, 1, "1038",
       "Unable to access \"" + root("bob_base") + "/sample/src/missing.c\": Not found\n" + failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_findmerge, candidates(c.selection));
    EXPECT_EQ(items(parts).size(), c.items);
    EXPECT_EQ(parts.back().header("Status"), c.status);
    EXPECT_EQ(parts.back().body, c.text);
  }
}

TEST_F(MergeCandidates, TheWorkingFolderAndTheMessageOutputAreTheServersAgainAfterwards) {
  // readlink adds no terminating NUL. Filling the buffer with zeros and offering one byte less
  // than its size leaves the text terminated.
  char before[4096] = "";
  // On Linux this link leads to the process's current folder, so the server's own working folder
  // can be read from outside it.
  const std::string cwd_link = "/proc/" + std::to_string(server_.pid()) + "/cwd";
  ASSERT_GT(readlink(cwd_link.c_str(), before, sizeof before - 1), 0);
  std::vector<ResponsePart> parts = ask(k_findmerge, candidates("SelKind=Br\nVerSel=dev\nNumElems=0\n"));
  EXPECT_EQ(parts.back().header("Status"), "0");
  char after[4096] = "";
  ASSERT_GT(readlink(cwd_link.c_str(), after, sizeof after - 1), 0);
  EXPECT_STREQ(after, before);
  // A message of the next request reaches its Status part through the facade again.
  parts = ask(k_compare, uuid_line("bob_base") + "ElemPath=/sample/src/hello.c\nNumItems=1\nDbid=0\n");
  EXPECT_EQ(parts.back().header("Status"), "0");
  EXPECT_NE(parts.back().body.find(k_premature), std::string::npos) << parts.back().body;
}

// ---- file descriptions

TEST_F(ElementOperations, FilesAreDescribedOperandByOperand) {
  // Another client checks in a newer hello.c: bob's copy area still has /trunk/3 loaded.
  on_site([&] {
    // The check-in is alice's and goes through her own view, so nothing touches bob's copy area
    // and its record falls behind the repository.
    vcstore::set_process_identity("alice");
    const std::string file = root("alice_snapshot") + "/sample/src/hello.c";
    ASSERT_EQ(vcstore::checkout_path(file), 0);
    std::ofstream(file, std::ios::trunc) << "int main(void) { return 4; }\n";
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.path = file.c_str();
    ASSERT_EQ(cmd_checkin(&ci), 0);
  });
  std::string request = uuid_line("bob_base") + "NumOperands=5\n";
  // The missing file comes first, so the test also shows that a failed operand does not end the
  // request for those after it.
  for (const char* scope : {"/sample/src/missing.c", "/sample/src/Makefile", "/sample/src/hello.c",
                            "/sample/src/current", "/sample/src"}) {
    request += std::string("BeginOperand=\nScope=") + scope + "\nEndOperand=\n";
  }
  const std::vector<ResponsePart> parts = ask(k_describe, request);
  ASSERT_EQ(parts.size(), 6u) << parts.back().body;
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  // The frozen version is what bob has loaded, /trunk/3, and the unfrozen one is what his rules
  // select now, /trunk/4. A checkout has no frozen version and the rule CHECKEDOUT. The link is
  // described by its target's versions plus its own text. Error 1052 belongs to its operand alone,
  // as the request's Status is 0.
  struct Expected {
    const char* scope;
    const char* status;
    const char* is_dir;
    const char* frozen;
    const char* unfrozen;
    const char* rule;
    const char* slink;
    const char* checked_out;
  } expected[] = {
      {"\\sample\\src\\missing.c", "1052", "0", "", "", "", "(none)", "(none)"},
      {"\\sample\\src\\Makefile", "0", "0", "", "/trunk/1", "CHECKEDOUT", "(none)", "1"},
      {"\\sample\\src\\hello.c", "0", "0", "/trunk/3", "/trunk/4", "select * latest /trunk", "(none)",
       "(none)"},
      {"\\sample\\src\\current", "0", "0", "/trunk/3", "/trunk/4", "select * latest /trunk", "hello.c",
       "(none)"},
      {"\\sample\\src", "0", "1", "/trunk/0", "/trunk/0", "select * latest /trunk", "(none)", "(none)"},
  };
  for (size_t i = 0; i < 5; ++i) {
    const ResponsePart& p = parts[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.scope);
    EXPECT_EQ(p.header("Content-ID"), "OperandDescription");
    // Scopes were sent with forward slashes and are answered with backslashes.
    EXPECT_EQ(p.header("OperandScope"), e.scope);
    EXPECT_EQ(p.header("OperandStatus"), e.status);
    EXPECT_EQ(p.header("Isdir"), e.is_dir);
    EXPECT_EQ(p.header("FrozenVersion"), e.frozen);
    EXPECT_EQ(p.header("UnfrozenVersion"), e.unfrozen);
    EXPECT_EQ(p.header("ConfigSpecRule"), e.rule);
    EXPECT_EQ(p.header("SlinkText"), e.slink);
    EXPECT_EQ(p.header("CheckedOut"), e.checked_out);
    EXPECT_EQ(p.header("Replicated"), "(none)");
  }
  EXPECT_EQ(parts[1].header("Reserved"), "1");
  EXPECT_NE(parts[2].header("FrozenVersionOid"), parts[2].header("UnfrozenVersionOid"));
  // The size is that of the loaded bytes, not of the newer and shorter text alice checked in.
  EXPECT_EQ(parts[2].header("Size"), std::to_string(std::string(k_hello_3).size()));
}

TEST_F(ElementOperations, AScopeLeavingTheViewOrTooLongIsRefusedBeforeAnyPart) {
  const std::string too_long = "/sample/" + std::string(1024, 'a');
  for (const std::string& scope : {std::string("/sample/../../alice_snapshot"), too_long}) {
    SCOPED_TRACE(scope.substr(0, 40));
    // A good operand stands before the refused one. That no description of README arrives shows
    // that the scopes of all operands are checked before the first part is written.
    const std::vector<ResponsePart> parts =
        ask(k_describe, uuid_line("bob_base") +
                            "NumOperands=2\nBeginOperand=\nScope=/sample/README\nEndOperand=\n" +
                            "BeginOperand=\nScope=" + scope + "\nEndOperand=\n");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].header("Status"), "1001");
    EXPECT_EQ(parts[0].body, invalid("Scope"));
  }
}

}  // namespace

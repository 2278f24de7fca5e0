// Views, file-system handles and view names over a copy of the sample site in this process: path
// resolution by kind, the checked join of client paths, dynamic views, name look-ups, directory readers and
// the handle's wire form.
#include "server/tav/wqrpc/views/view.h"

#include "lib/pellutil/tav_exception.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/wqrpc/string_helpers.h"
#include "server/tav/wqrpc/targets/target_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using wqrpc_test::decoded;
using wqrpc_test::encoded;
using wqrpc_test::identifier;
using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;
using namespace WqRpc;

std::string utf8(const Kesh::UString& text) { return text.utf8_str().std_str(); }

// Runs the body and turns a raised TAVException into its reason code and message text. A body that
// raises nothing gives {0, ""}, so a check for reason 53 or 71 also fails when no exception came.
// Exceptions of other types pass through.
std::pair<int, std::string> raised(const std::function<void()>& body) {
  try {
    body();
  } catch (const Kesh::TAVException& e) {
    return {e.tav_reason_code(), utf8(e.msg())};
  }
  return {0, ""};
}

// rfind with position 0 can match only at the very start, so this is a prefix test. The checks use
// it where the library may add more text after the part that matters.
bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Decodes a view name from its wire bytes. The expectation does not stop the test, so a name that
// failed to decode is still returned and the failure shows up beside that of the caller.
ViewName view_name(const std::string& bytes) {
  ViewName name;
  EXPECT_TRUE(decoded(bytes, [&](XDR* xdrs) { return name.xdr(xdrs) != 0; }));
  return name;
}

// The leading word selects the form of the name: 0 is followed by a tag, 1 by a uuid (see
// ViewsByNameAndDynamicViews), and 2 does not decode.
ViewName by_tag(const std::string& tag) { return view_name(XdrWriter().u32(0).string(tag).bytes()); }

class ViewTest : public wqrpc_test::SiteHomeTest {
 protected:
  // What the library resolves a path of bob's view to.
  struct Resolved {
    vob_dbid_t dbid = 0, element = 0;
    int mtype = 0;
  };
  // Asks the library directly, without going through View, so the ids that a handle is compared
  // with come from an independent look-up. A path that does not resolve is reported but does not
  // end the test.
  Resolved library(const std::string& rel) {
    Resolved r;
    vob_vob_h_t vob = nullptr;
    const std::string path = view_root("bob_base") + "/" + rel;
    EXPECT_EQ(cmd_resolve_obj_long(path.c_str(), 1, 0, &vob, &r.dbid, &r.element, &r.mtype, 0, nullptr), 0)
        << rel;
    return r;
  }
};

// Each row is resolved through the view and compared with the library's own answer for `same_as`.
// The link sample/src/current has two rows: unfollowed it is an FSO_SLINK with its own ids,
// followed it is an FSO_FILE with the ids of hello.c.
TEST_F(ViewTest, PathsResolveToHandlesOfEachKind) {
  struct Case {
    const char* path;
    bool follow;
    int kind;
    const char* same_as;  // the path whose object the handle names
    // Expected text of the link, filled only when a link was really followed: "hello.c" for
    // current with follow set, empty for the same path without it and for a plain file with it.
    const char* link_text;
    // The version part is dropped here: sample/src/hello.c^^/trunk/2 gives sample/src/hello.c, and
    // sample/src/.^^/trunk/0 gives sample/src, without the "/." as well.
    const char* relative;  // the handle's view-relative path
  } cases[] = {
      {"sample/src/hello.c", false, FSO_FILE, "sample/src/hello.c", "", "sample/src/hello.c"},
      {"sample/src/Makefile", false, FSO_FILE, "sample/src/Makefile", "", "sample/src/Makefile"},
      {"sample/src", false, FSO_DIRECTORY, "sample/src", "", "sample/src"},
      {"sample", false, FSO_DIRECTORY, "sample", "", "sample"},
      {"sample/src/current", false, FSO_SLINK, "sample/src/current", "", "sample/src/current"},
      {"sample/src/current", true, FSO_FILE, "sample/src/hello.c", "hello.c", "sample/src/hello.c"},
      {"sample/src/hello.c", true, FSO_FILE, "sample/src/hello.c", "", "sample/src/hello.c"},
      {"sample/src/hello.c^^/trunk/2", false, FSO_FILE_VERSION, "sample/src/hello.c^^/trunk/2", "",
       "sample/src/hello.c"},
      {"sample/src/.^^/trunk/0", false, FSO_DIRECTORY_VERSION, "sample/src/.^^/trunk/0", "", "sample/src"},
      {"sample/src/hello.c^^/trunk/dev", false, FSO_BRANCH, "sample/src/hello.c^^/trunk/dev", "",
       "sample/src/hello.c"},
  };
  View view(by_tag("bob_base"));
  EXPECT_FALSE(view.is_dynamic());
  EXPECT_EQ(std::string(view.root().string()), view_root("bob_base"));
  for (const Case& c : cases) {
    FsoHandle handle;
    // Filled beforehand so that the rows expecting "" prove that resolve_path empties the buffer
    // when there is no link text, not merely that it leaves it alone.
    char link_text[1024] = "left over";
    view.resolve_path(c.path, c.follow, handle, link_text);
    EXPECT_EQ(handle.fso_type(), c.kind) << c.path;
    EXPECT_STREQ(link_text, c.link_text) << c.path;
    const Resolved expected = library(c.same_as);
    EXPECT_EQ(handle.resident().dbid, expected.dbid) << c.path;
    EXPECT_EQ(handle.resident().element_dbid, expected.element) << c.path;
    EXPECT_EQ(handle.resident().generation, 1);
    EXPECT_STREQ(handle.view_relative_path().string(), c.relative) << c.path;
    SUM_String path;
    // The full path is the view root joined with the view-relative path, so a handle on a version
    // or a branch also answers the path of its element as seen in the view.
    handle.pathname(path);
    EXPECT_EQ(std::string(path.string()), view_root("bob_base") + "/" + c.relative) << c.path;
    EXPECT_TRUE(handle.view() == view.sum_view());
  }
  FsoHandle makefile, hello;
  view.resolve_path("sample/src/Makefile", false, makefile, nullptr);
  view.resolve_path("sample/src/hello.c", false, hello, nullptr);
  EXPECT_TRUE(makefile.is_checked_out()) << "bob's checkout";
  EXPECT_FALSE(hello.is_checked_out());

  // Elements are file-system objects only when a version-extended path named them; a bare "^^" carries no
  // version id, so it names the element without one.
  FsoHandle element;
  view.resolve_path("sample/src/hello.c^^", false, element, nullptr);
  // Resolving the bare "^^" path succeeds; the failure comes only when the kind is asked for.
  auto unknown = raised([&] { element.fso_type(); });
  EXPECT_EQ(unknown.first, 71);
  EXPECT_TRUE(starts_with(unknown.second, "TXLSV0841E 'TXLSV0846E Unknown MTYPE.")) << unknown.second;
  SUM_VobObject object;
  // The repository is taken from the element handle just resolved, so that handles can be built by
  // hand below. A failure here must end the test, because all of them need `vob`.
  element.resident().vob_object(object);
  SUM_Vob vob;
  ASSERT_EQ(SUM_Vob::construct_from_handle(object.vob(), vob), 0);
  const uint32_t file_element = static_cast<uint32_t>(library("sample/src/hello.c").element);
  const uint32_t directory_element = static_cast<uint32_t>(library("sample/src").element);
  // An element handle carries the same id as object and as element. With the last argument 1 its
  // kind is known; the same ids with 2 raise reason 71.
  EXPECT_EQ(ViewFsoHandle(vob, file_element, file_element, 1).fso_type(), FSO_FILE_ELEMENT);
  EXPECT_EQ(ViewFsoHandle(vob, directory_element, directory_element, 1).fso_type(), FSO_DIRECTORY_ELEMENT);
  EXPECT_EQ(raised([&] { ViewFsoHandle(vob, file_element, file_element, 2).fso_type(); }).first, 71)
      << "only the flag value 1 marks a version path";
}

TEST_F(ViewTest, ClientPathsLeavingTheViewNameNothingAndReachNoLibraryCall) {
  // A link in the copy area leading out of it, as a user could make one.
  ASSERT_EQ(symlink("/etc", (view_root("bob_base") + "/sample/src/out").c_str()), 0);
  View view(by_tag("bob_base"));
  // Some of these would lead back into the view if they were normalised, such as
  // ../bob_base/sample/src/hello.c and sample/../sample/src, and are refused all the same. The
  // link `out` is refused both as a step on the way and as the last name, though
  // sample/src/current, which stays inside, resolves.
  const std::string refused[] = {"../x",
                                 "../bob_base/sample/src/hello.c",
                                 "/etc/passwd",
                                 "\\sample\\src",
                                 "C:sample",
                                 "sample//src",
                                 "sample/src/",
                                 "sample/../sample/src",
                                 "sample/src/hello.c^^/../../x",
                                 "sample/src/out/passwd",
                                 "sample/src/out",
                                 std::string(1100, 'a')};
  // Goes into the setting so that its text differs for every path: round@1, round@2 and so on.
  int round = 0;
  for (const std::string& path : refused) {
    // The next call of the path resolution fails: a refusal that reached the library would be reason 71.
    setenv("VCSTORE_FAIL", ("cmd_resolve_general=1084,round@" + std::to_string(++round)).c_str(), 1);
    FsoHandle handle;
    auto refusal = raised([&] { view.resolve_path(path.c_str(), false, handle, nullptr); });
    // Reason 53 is the ordinary "not found", so a client cannot tell a refused path from one that
    // names nothing.
    EXPECT_EQ(refusal.first, 53) << path;
    EXPECT_TRUE(starts_with(refusal.second, "TXLSV0841E 'TXLSV0605E Object '" + path +
                                                "' not found in view 'bob_base'Not found\n"))
        << path << ": " << refusal.second;
    // An allowed path now runs into the prepared failure. This shows that it was armed and that
    // the refusal before it did not use it up; without this check the loop would also pass if the
    // setting had no effect.
    auto armed = raised([&] { view.resolve_path("sample/src/hello.c", false, handle, nullptr); });
    EXPECT_EQ(armed.first, 71) << path << ": " << armed.second;
  }
  // Must come before the next look-up, which needs the library's own answer and not a prepared
  // failure.
  unsetenv("VCSTORE_FAIL");
  // A path that is allowed but names nothing is the same failure, from the library.
  FsoHandle handle;
  auto missing = raised([&] { view.resolve_path("sample/src/nosuch", false, handle, nullptr); });
  EXPECT_EQ(missing.first, 53);
  EXPECT_TRUE(starts_with(missing.second,
                          "TXLSV0841E 'TXLSV0605E Object 'sample/src/nosuch' not found in view "
                          "'bob_base'Not found\n"))
      << missing.second;
  // An empty path counts as a missing argument and raises an internal error, unlike the paths
  // above, which are reported as not found.
  auto empty = raised([&] { view.resolve_path("", false, handle, nullptr); });
  EXPECT_EQ(empty.second, "TXLSV0814E Internal error: illegal null arg to View::resolve_path");
}

TEST_F(ViewTest, ViewsByNameAndDynamicViews) {
  SUM_View bob;
  ASSERT_EQ(SUM_View::construct_from_tag("bob_base", bob), 0);
  SUM_Uuid uuid;
  ASSERT_EQ(bob.uuid(uuid), 0);
  XdrWriter by_uuid;
  // The uuid was read from the view found by its tag, so the name sent by uuid must lead back to
  // the same tag, bob_base.
  by_uuid.u32(1);
  identifier(by_uuid, uuid.uuid());
  View view(view_name(by_uuid.bytes()));
  EXPECT_STREQ(view.tag().string(), "bob_base");
  EXPECT_STREQ(view.name().string(), "bob_base");

  struct Case {
    const char* name;
    std::string bytes;
    int reason;
    std::string text;
  } cases[] = {
      {"unknown tag", XdrWriter().u32(0).string("nosuch").bytes(), 53, "TXLSV0841E 'Not found\n"},
      {"tag too long", XdrWriter().u32(0).string(std::string(1100, 'v')).bytes(), 53,
       "TXLSV0841E 'Not found\n"},
      {"empty tag", XdrWriter().u32(0).string("").bytes(), 40,
       "TXLSV0814E Internal error: Incorrect access to ViewName instance"},
      {"nil uuid", XdrWriter().u32(1).u32(0).u32(0).u32(0).u32(0).bytes(), 40,
       "TXLSV0814E Internal error: Incorrect access to ViewName instance"},
  };
  for (const Case& c : cases) {
    // Decoding and construction both run inside the capture. The empty tag and the nil uuid are
    // expected to decode and still end in reason 40, while a tag that is unknown or 1100
    // characters long ends in reason 53.
    auto refusal = raised([&] { View v(view_name(c.bytes)); });
    EXPECT_EQ(refusal.first, c.reason) << c.name;
    EXPECT_TRUE(starts_with(refusal.second, c.text)) << c.name << ": " << refusal.second;
  }
  // An unknown form is turned down earlier than the names above: decoding itself answers false,
  // and no View is made.
  ViewName bad;
  EXPECT_FALSE(
      decoded(XdrWriter().u32(2).string("x").bytes(), [&](XDR* xdrs) { return bad.xdr(xdrs) != 0; }));

  // Constructing a dynamic view succeeds and is_dynamic can be asked. Only the calls that need its
  // files, root and resolve_path, raise, both with the same text.
  View dynamic(by_tag("bob_dynamic"));
  EXPECT_TRUE(dynamic.is_dynamic());
  const std::string zvfs =
      "TXLSV0841E 'TXLSV0606E Dynamic view 'bob_dynamic' cannot be started because the server does not have "
      "ZVFS running\n";
  auto root = raised([&] { dynamic.root(); });
  EXPECT_EQ(root.first, 71);
  EXPECT_TRUE(starts_with(root.second, zvfs)) << root.second;
  FsoHandle handle;
  EXPECT_TRUE(
      starts_with(raised([&] { dynamic.resolve_path("sample", false, handle, nullptr); }).second, zvfs));
}

TEST_F(ViewTest, DirectoryReadersAndNameLookUps) {
  View view(by_tag("bob_base"));
  FsoHandle src, branch, file, version;
  view.resolve_path("sample/src", false, src, nullptr);
  // A version of the same directory that `src` names, kept to show below that it is not listed.
  view.resolve_path("sample/src/.^^/trunk/0", false, version, nullptr);
  view.resolve_path("sample/src/hello.c", false, file, nullptr);

  // A name checked out in the view (Makefile, flagged 0x20 by the view library) is listed like the others.
  View::ChildMap map;
  view.child_map(src, map);
  std::vector<std::string> names;
  for (auto& entry : map) names.push_back(entry.first.string());
  // The map is walked in key order, and Makefile comes first because capitals sort before small
  // letters.
  EXPECT_EQ(names, (std::vector<std::string>{"Makefile", "current", "hello.c"}));
  EXPECT_EQ(map["Makefile"].fso_type(), FSO_FILE);
  EXPECT_TRUE(map["Makefile"].is_checked_out());
  EXPECT_EQ(map["hello.c"].fso_type(), FSO_FILE);
  EXPECT_EQ(map["current"].fso_type(), FSO_SLINK);
  EXPECT_EQ(map["hello.c"].resident().dbid, file.resident().dbid);
  EXPECT_STREQ(map["hello.c"].view_relative_path().string(), "sample/src/hello.c");

  std::vector<SUM_String> name_list;
  view.child_name_list(src, name_list);
  EXPECT_EQ(name_list.size(), 3u);
  std::vector<FsoHandle> list;
  view.child_list(src, list);
  EXPECT_EQ(list.size(), 3u);

  // Only a directory as the view shows it is read.
  for (FsoHandle* not_shown : {&version, &file}) {
    View::ChildMap none;
    // For these handles the reader raises nothing and leaves the map empty, so a caller cannot
    // tell them from an empty directory by the result.
    view.child_map(*not_shown, none);
    EXPECT_TRUE(none.empty());
  }

  ViewFsoHandle found;
  view.lookup_name(src, "hello.c", found);
  EXPECT_EQ(found.dbid, file.resident().dbid);
  // The name is joined to the directory's view-relative path for the message, hence
  // sample/src/nosuch.
  auto missing = raised([&] { view.lookup_name(src, "nosuch", found); });
  EXPECT_EQ(missing.first, 53);
  EXPECT_TRUE(starts_with(
      missing.second,
      "TXLSV0841E 'TXLSV0605E Object 'sample/src/nosuch' not found in view 'bob_base'Not found\n"))
      << missing.second;
  // The parent name is not treated as a missing entry: it gives reason 71, not 53.
  EXPECT_EQ(raised([&] { view.lookup_name(src, "..", found); }).first, 71);
}

TEST_F(ViewTest, AHandleGoesToTheClientAndComesBackWithoutItsVersionPath) {
  View view(by_tag("bob_base"));
  SUM_Uuid view_uuid = view.uuid();
  struct Case {
    const char* path;
    bool element_oid;  // whether the element's oid follows (not for a link)
  } cases[] = {{"sample/src/hello.c^^/trunk/dev", true}, {"sample/src/current", false}};
  for (const Case& c : cases) {
    FsoHandle handle;
    view.resolve_path(c.path, false, handle, nullptr);
    // The wire form is read back in order: view uuid, replica uuid, object id and element id each
    // followed by a zero word, generation, a reserved word, then the oids of the object and its
    // element. That makes 16 + 16 + 8 + 8 + 4 + 4 + 16 + 16 = 88 bytes.
    const std::string bytes = encoded([&](XDR* xdrs) { return handle.xdr_encode(xdrs) != 0; });
    XdrReader in(bytes);
    uint32_t words[4];
    for (uint32_t& w : words) w = in.u32();
    tbs_uuid_t uuid;
    std::memcpy(&uuid, words, sizeof uuid);
    EXPECT_EQ(tbs_uuid_eq(&uuid, &view_uuid.uuid()), 1) << c.path;
    for (uint32_t& w : words) w = in.u32();
    std::memcpy(&uuid, words, sizeof uuid);
    EXPECT_EQ(tbs_uuid_eq(&uuid, &handle.resident().replica_uuid), 1) << c.path;
    EXPECT_EQ(in.u32(), handle.resident().dbid);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u32(), handle.resident().element_dbid);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.i32(), 1);  // generation
    EXPECT_EQ(in.i32(), 0);  // reserved
    SUM_VobObject object;
    handle.resident().vob_object(object);
    tbs_oid_t oid;
    ASSERT_EQ(vob_obj_get_oid(object.vob(), object.dbid(), &oid), 0);
    for (uint32_t& w : words) w = in.u32();
    EXPECT_EQ(std::memcmp(words, &oid, sizeof oid), 0) << c.path;
    // Stays null for the link, whose handle is sent with a null element oid; for the branch it is
    // replaced by the real one.
    tbs_oid_t element_oid = TBS_OID_NULL;
    if (c.element_oid) {
      ASSERT_EQ(vob_obj_get_oid(object.vob(), handle.resident().element_dbid, &element_oid), 0);
    }
    for (uint32_t& w : words) w = in.u32();
    EXPECT_EQ(std::memcmp(words, &element_oid, sizeof element_oid), 0) << c.path;
    // Nothing may follow the second oid, and no read may have run past the end.
    EXPECT_TRUE(in.at_end() && !in.failed()) << c.path;

    // What the client sends back (the five items) decodes into a handle without its version path.
    const std::string back = bytes.substr(0, bytes.size() - 32);
    FsoHandle returned;
    ASSERT_TRUE(decoded(back, [&](XDR* xdrs) { return returned.xdr_decode(xdrs) != 0; }));
    EXPECT_FALSE(returned.resident().version_path);
    EXPECT_TRUE(returned.view() == view.sum_view());
    // A branch is recognised only through its version path. Once that flag is lost on the way, its
    // kind is unknown, as for the bare "^^" element; the link keeps its kind.
    if (handle.fso_type() == FSO_BRANCH) {
      auto unknown = raised([&] { returned.fso_type(); });
      EXPECT_EQ(unknown.first, 71);
      EXPECT_TRUE(starts_with(unknown.second, "TXLSV0841E 'TXLSV0846E Unknown MTYPE.")) << unknown.second;
    } else {
      EXPECT_EQ(returned.fso_type(), handle.fso_type());
    }
  }
  FsoHandle empty;
  EXPECT_EQ(raised([&] { empty.view(); }).second,
            "TXLSV0814E Internal error: FsoHandle not yet initialized fully");
  // Here xdr_decode is handed a stream that is encoding, and it raises instead of answering false.
  EXPECT_TRUE(
      starts_with(raised([&] { encoded([&](XDR* xdrs) { return empty.xdr_decode(xdrs) != 0; }); }).second,
                  "TXLSV0814E Internal error: FsoHandle::xdr_decode not called to decode"));
}

// Runs of separators give no empty tokens ("a,,b;c" becomes a, b, c), double quotes hold a token
// together and are removed, a backslash is an ordinary character, and an empty text gives no
// tokens.
TEST(StringHelpers, TokensStrippedTextsAndReplacedCharacters) {
  struct Case {
    const char* text;
    const char* separators;
    std::vector<std::string> tokens;
  } cases[] = {{"load \\sample\\src  load x", " ", {"load", "\\sample\\src", "load", "x"}},
               {"a,,b;c", ",;", {"a", "b", "c"}},
               {"\"a b\" c", " ", {"a b", "c"}},
               {"", " ", {}}};
  for (const Case& c : cases) {
    // The old entry must be gone afterwards: the tokens replace the list and are not appended to
    // it.
    std::vector<std::string> tokens{"left over"};
    tokenize_to_list(tokens, c.text, c.separators);
    EXPECT_EQ(tokens, c.tokens) << c.text;
  }
  // Only the ends are stripped; the blank between the two words stays.
  EXPECT_EQ(strip_whitespace(" \t load x \n"), "load x");
  EXPECT_EQ(strip_whitespace(""), "");
  EXPECT_EQ(replace_char("\\sample\\src", '\\', '/'), "/sample/src");
}

}  // namespace

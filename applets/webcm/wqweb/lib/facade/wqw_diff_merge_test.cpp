/*
 * Checks the multipart reply of WQW_DiffMerge by flattening each part into one readable line and
 * comparing the whole list, in order, with an expected list. The tests climb in layers: text
 * sessions over scratch files, directory sessions over hand-made listings, then whole runs that
 * resolve version names in a copy of the sample site. Successful table cases also pass through
 * Python's mail parser, a second opinion on the framing that does not share the splitting code
 * here. The fixture for whole runs changes process-wide settings (site home, TMPDIR), which its
 * teardown puts back or clears, so those tests cannot run side by side in one process.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_diff_merge.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "lib/mgrs/compare_merge/dcl_session_test_support.h"
#include "lib/mgrs/compare_merge/dcl_status.h"
#include "lib/pellutil/test_support.h"
#include "platform/vcstore/base/date_fmt.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/view_cltxt.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

// A part as one line: content id, description, the protocol's own headers in order, and the body with its
// line ends shown.
std::string summary(const std::string& part) {
  // The first blank line ends the headers. Later blank lines belong to the body, as in a directory
  // entry whose link target is empty.
  const std::size_t split = part.find("\r\n\r\n");
  std::istringstream headers(part.substr(0, split));
  std::string body = part.substr(split + 4);
  std::string id, description, rest;
  for (std::string line; std::getline(headers, line);) {
    // getline stops at the LF and leaves the CR of the header line behind; it has to go or it
    // would end up in the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(": ");
    const std::string name = line.substr(0, colon), value = line.substr(colon + 2);
    if (name == "Content-ID") {
      id = value;
    } else if (name == "Content-Description") {
      description = value;
    } else if (name.compare(0, 8, "Content-") != 0) {
      // The order of these headers is kept, so the expected strings also pin the order in which
      // the driver writes them. Other "Content-" headers are dropped, and a change in them goes
      // unnoticed here.
      rest += " " + name + "=" + value;
    }
  }
  std::string shown;
  // Showing CR and LF separately keeps a part on one line and tells the two line ends apart: text
  // bodies keep the file's own LF, while directory bodies and the path part end their lines with
  // CRLF.
  for (char c : body) shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
  // A part with an empty body still gets the separator, which is why the expected strings of
  // padding and deleted parts end in " : ".
  return id + " " + description + rest + " : " + shown;
}

// Cuts the reply at each boundary line and summarises what lies between. Output without a boundary
// gives an empty list, and text before the first boundary is ignored.
std::vector<std::string> parts_of(const std::string& out) {
  // The CRLF belongs to the search text, so a closing delimiter, which has "--" after the
  // boundary, does not start another part.
  const std::string boundary = std::string("--") + WQW_MULTIPART_BOUNDARY + "\r\n";
  std::vector<std::string> parts;
  std::size_t at = out.find(boundary);
  while (at != std::string::npos) {
    const std::size_t start = at + boundary.size();
    const std::size_t next = out.find(boundary, start);
    std::string part = out.substr(start, next == std::string::npos ? std::string::npos : next - start);
    part.resize(part.size() - 2);  // the CRLF after the body
    parts.push_back(summary(part));
    at = next;
  }
  return parts;
}

// Python's mail package reads the parts framed as a response; its exit status tells whether it found a
// defect.
const char k_checker[] = R"PY(
import sys, email, email.policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
problems = [repr(d) for part in msg.walk() for d in part.defects]
if not msg.is_multipart() or len(msg.get_payload()) != int(sys.argv[2]):
    problems.append('wrong number of parts')
print('\n'.join(problems))
sys.exit(1 if problems else 0)
)PY";

// Adds what the driver leaves to its caller, the multipart header in front and the closing
// delimiter behind, and lets the script parse the result. The script fails on a parser defect or a
// part count other than `parts`, so a boundary that is badly placed shows up even if parts_of
// would split it the same way.
void expect_mail_parser_accepts(const kesh_test::ScratchDir& scratch, const std::string& out,
                                std::size_t parts, const char* what) {
  const std::string response = std::string("Content-Type: multipart/mixed; boundary=") +
                               WQW_MULTIPART_BOUNDARY + "\r\n\r\n" + out + "--" + WQW_MULTIPART_BOUNDARY +
                               "--\r\n";
  { std::ofstream(scratch.path() + "/check.py") << k_checker; }
  { std::ofstream(scratch.path() + "/response.bin", std::ios::binary) << response; }
  // The single quotes keep a scratch path with spaces in one argument. The part count goes in as
  // the script's second argument.
  const std::string cmd = std::string(kesh_test::python3()) + " '" + scratch.path() + "/check.py' '" +
                          scratch.path() + "/response.bin' " + std::to_string(parts);
  // The script prints the problems it found before it exits with 1, so the reason stands in the
  // test log next to this failure.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << what;
}

// The number of versions picks the form of the driver: three make a merge, two a compare. A null
// `view_path` means that no path part is written or expected.
struct TextCase {
  const char* what;
  std::vector<std::string> versions;  // merge: base, from, to; compare: from, to
  const char* view_path;
  std::vector<std::string> parts;
};

// Each case pins how a region is told to the reader. In the compare of a, b, c, d with a, d,
// region 0 holds b and c: the from part carries both lines, and the to part has an empty body with
// Num-lines=2 to stand for them. In a text merge the result part holds the placeholder even when
// Merge-choice names a side, except that a chosen deletion has an empty body and a line count.
TEST(WqwDiffMerge, TextParts) {
  const TextCase cases[] = {
      {"a compare of identical versions with a view-relative path",
       {"a\nb\n", "a\nb\n"},
       "src\\lib\\a.c",
       {"from_ver view_rel_pname : src/lib/a.c\\r\\n", "common common : a\\nb\\n"}},
      {"a merge in which the from version alone replaced one line",
       {"a\nb\nc\n", "a\nB\nc\n", "a\nb\nc\n"},
       nullptr,
       {"common common : a\\n", "base_ver nochange Diff-region=0 : b\\n",
        "from_ver changed Diff-region=0 : B\\n", "to_ver nochange Diff-region=0 : b\\n",
        "result merged Merge-choice=from_ver Diff-region=0 : <<< merge needed >>>", "common common : c\\n"}},
      {"a merge with a conflict",
       {"a\nb\nc\n", "a\nB\nc\n", "a\nX\nc\n"},
       nullptr,
       {"common common : a\\n", "base_ver nochange Diff-region=0 : b\\n",
        "from_ver changed Diff-region=0 : B\\n", "to_ver changed Diff-region=0 : X\\n",
        "result merging Diff-region=0 : <<< merge needed >>>", "common common : c\\n"}},
      {"a compare whose to version deleted two lines",
       {"a\nb\nc\nd\n", "a\nd\n"},
       nullptr,
       {"common common : a\\n", "from_ver nochange Diff-region=0 : b\\nc\\n",
        "to_ver deleted Diff-region=0 Num-lines=2 : ", "common common : d\\n"}},
      {"a compare whose to version inserted a line",
       {"a\nb\n", "a\nx\nb\n"},
       nullptr,
       {"common common : a\\n", "from_ver padding Diff-region=0 Num-lines=1 : ",
        "to_ver inserted Diff-region=0 : x\\n", "common common : b\\n"}},
      {"a merge in which the to version deleted a line",
       {"a\nb\nc\n", "a\nb\nc\n", "a\nc\n"},
       nullptr,
       {"common common : a\\n", "base_ver nochange Diff-region=0 : b\\n",
        "from_ver nochange Diff-region=0 : b\\n", "to_ver deleted Diff-region=0 Num-lines=1 : ",
        "result merged Merge-choice=to_ver Diff-region=0 Num-lines=1 : ", "common common : c\\n"}},
  };
  for (const TextCase& c : cases) {
    kesh_test::ScratchDir scratch;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.versions.size(); ++i) {
      // The index in the file name is the input number of the session, so the files must be pushed
      // in the same order as the names given to the driver: base, from, to, or from, to.
      paths.push_back(scratch.path() + "/v" + std::to_string(i));
      // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
      // before the driver opens the file.
      std::ofstream(paths.back(), std::ios::binary) << c.versions[i];
    }
    std::ostringstream out;
    {
      // The inner block ends the driver's life before the reply is examined.
      const bool merge = c.versions.size() == 3;
      // The class cannot be copied. This compiles because both branches are temporaries of the
      // same type, from which C++17 builds `driver` directly, without a copy.
      WQW_DiffMerge driver = merge ? WQW_DiffMerge(out, "base@@/main/1", "from@@/main/2", "to@@/main/b/1")
                                   : WQW_DiffMerge(out, "from@@/main/1", "to@@/main/2");
      driver.set_file_paths(paths);
      // do_text_diff does not write the path part, which is the job of run_diff and run_merge, so
      // the test writes it here. It must come first, as the expected lists have it.
      if (c.view_path != nullptr) driver.write_view_rel_pname(merge ? "base_ver" : "from_ver", c.view_path);
      WCM_Status status;
      driver.do_text_diff(status);
      EXPECT_EQ(status.status(), 0) << c.what << ": " << status.text();
    }
    EXPECT_EQ(parts_of(out.str()), c.parts) << c.what;
    expect_mail_parser_accepts(scratch, out.str(), c.parts.size(), c.what);
  }
}

// Both inputs are absent, so the session fails before the first block. The reply must stay empty
// and the error must reach the caller through the status alone.
TEST(WqwDiffMerge, TextSessionFailureWritesNoPart) {
  kesh_test::ScratchDir scratch;
  std::ostringstream out;
  WQW_DiffMerge driver(out, "from", "to");
  const std::string missing = scratch.path() + "/missing";
  driver.set_file_paths({missing, missing});
  WCM_Status status;
  driver.do_text_diff(status);
  EXPECT_EQ(status.status(), DCL_MISSING_INPUT);
  EXPECT_EQ(out.str(), "");
}

// All entries get the same time, so versions in these tests differ by name, object id, kind or
// link target and not by date.
DCL_DirItem entry(const std::string& name, const std::string& oid, int kind, const std::string& slink = "") {
  return dcl_test::dir_entry(name, oid, kind, 1797159438, slink);
}

// Writes a listing that the driver will remove after its run. A failed write is recorded but does
// not stop the test, and the path is returned either way.
std::string listing(const kesh_test::ScratchDir& scratch, const std::string& name,
                    const std::vector<DCL_DirItem>& items) {
  const std::string path = scratch.path() + "/" + name;
  EXPECT_TRUE(dcl_test::write_listing(path, items));
  return path;
}

// The body of a directory entry's part as the summary shows it.
std::string entry_body(const DCL_DirItem& item) {
  // The expected times are computed and not written out, because "%x.%X" depends on the locale and
  // localtime_r on the time zone of the machine.
  std::time_t t = static_cast<std::time_t>(item.time);
  std::tm tm{};
  localtime_r(&t, &tm);
  // In the C locale the text has the form "MM/DD/YY.HH:MM:SS", 17 characters and the terminator,
  // which fits in 24.
  char local[24];
  std::strftime(local, sizeof local, "%x.%X", &tm);
  char library[64];
  date_fmt_token_date_time(item.time, library, sizeof library);
  std::string shown;
  // Six lines come out for every entry. One that is no link has an empty target, which leaves a
  // blank line between user and oid and does not shift the oid up.
  for (const std::string& line :
       {item.name, std::string(local), std::string(library), item.user, item.slink, item.oid}) {
    shown += line + "\\r\\n";
  }
  return shown;
}

// An empty part says little about the entry it stands for: when the to version adds a symlink, the
// padding on the from side still has Dir-item-kind=file. Unlike a text merge, a resolved directory
// region carries the chosen entry itself in its result part; a conflict has the kind "padding" and
// the placeholder.
TEST(WqwDiffMerge, DirectoryParts) {
  // `b`, `b2` and `b3` share one name but have different object ids, and `b2` is also a directory.
  // Putting them in different versions makes the conflict, because entries are matched by name and
  // then differ by object.
  const DCL_DirItem a = entry("a", "oid-a", DCL_ITEM_FILE), b = entry("b", "oid-b", DCL_ITEM_FILE),
                    c = entry("c", "oid-c", DCL_ITEM_FILE), l = entry("l", "oid-l", DCL_ITEM_SYMLINK, "a"),
                    b2 = entry("b", "oid-b2", DCL_ITEM_DIR), b3 = entry("b", "oid-b3", DCL_ITEM_FILE);
  const std::string common_a = "common common Dir-item-kind=file : " + entry_body(a);
  struct Case {
    const char* what;
    std::vector<std::vector<DCL_DirItem>> versions;
    std::vector<std::string> parts;
  } cases[] = {
      {"a compare where the to version added a link",
       {{a}, {a, l}},
       {common_a, "from_ver padding Dir-item-kind=file Diff-region=0 Num-lines=1 : ",
        "to_ver inserted Dir-item-kind=symlink Diff-region=0 : " + entry_body(l)}},
      {"a compare where the to version removed two entries",
       {{a, b, c}, {a}},
       // Two regions with no common entry between them: each list writes both in one round.
       {common_a, "from_ver nochange Dir-item-kind=file Diff-region=0 : " + entry_body(b),
        "from_ver nochange Dir-item-kind=file Diff-region=1 : " + entry_body(c),
        "to_ver deleted Dir-item-kind=file Diff-region=0 Num-lines=1 : ",
        "to_ver deleted Dir-item-kind=file Diff-region=1 Num-lines=1 : "}},
      {"a merge in which the from version added an entry",
       {{a}, {a, c}, {a}},
       {common_a, "base_ver padding Dir-item-kind=file Diff-region=0 Num-lines=1 : ",
        "from_ver inserted Dir-item-kind=file Diff-region=0 : " + entry_body(c),
        "to_ver padding Dir-item-kind=file Diff-region=0 Num-lines=1 : ",
        "result merged Dir-item-kind=file Merge-choice=from_ver Diff-region=0 : " + entry_body(c)}},
      {"a merge with a conflict: both versions put another object under one name",
       {{a, b}, {a, b2}, {a, b3}},
       {common_a, "base_ver nochange Dir-item-kind=file Diff-region=0 : " + entry_body(b),
        "from_ver diffobjid Dir-item-kind=dir Diff-region=0 : " + entry_body(b2),
        "to_ver diffobjid Dir-item-kind=file Diff-region=0 : " + entry_body(b3),
        "result merging Dir-item-kind=padding Diff-region=0 : <<< merge needed >>>"}},
      {"a merge in which the to version deleted an entry",
       {{a, b}, {a, b}, {a}},
       {common_a, "base_ver nochange Dir-item-kind=file Diff-region=0 : " + entry_body(b),
        "from_ver nochange Dir-item-kind=file Diff-region=0 : " + entry_body(b),
        "to_ver deleted Dir-item-kind=file Diff-region=0 Num-lines=1 : ",
        "result merged Dir-item-kind=file Merge-choice=to_ver Diff-region=0 Num-lines=1 : "}},
  };
  for (const Case& k : cases) {
    kesh_test::ScratchDir scratch;
    std::vector<std::string> listings;
    for (std::size_t i = 0; i < k.versions.size(); ++i) {
      // Version i becomes listing i, so the order base, from, to of the case is the order of the
      // session's inputs.
      listings.push_back(listing(scratch, "v" + std::to_string(i), k.versions[i]));
    }
    std::ostringstream out;
    {
      const bool merge = k.versions.size() == 3;
      WQW_DiffMerge driver =
          merge ? WQW_DiffMerge(out, "base", "from", "to") : WQW_DiffMerge(out, "from", "to");
      WCM_Status status;
      // This overload takes finished listings and resolves no names, so plain words will do as
      // version names above.
      driver.do_dir_diff(listings, status);
      EXPECT_EQ(status.status(), 0) << k.what << ": " << status.text();
    }
    EXPECT_EQ(parts_of(out.str()), k.parts) << k.what;
    // The run takes over the listings and has to remove them; access fails with a nonzero result
    // once a file is gone.
    for (const std::string& path : listings)
      EXPECT_NE(access(path.c_str(), F_OK), 0) << "listing left: " << path;
    expect_mail_parser_accepts(scratch, out.str(), k.parts.size(), k.what);
  }
}

TEST(WqwDiffMerge, TimeWithoutCalendarDateGivesEmptyTimeLines) {
  kesh_test::ScratchDir scratch;
  // INT64_MAX seconds lie some 292 billion years ahead, and that year does not fit the int of a
  // std::tm, so no local date can be made.
  const DCL_DirItem far = dcl_test::dir_entry("far", "oid-f", DCL_ITEM_FILE, INT64_MAX);
  std::vector<std::string> listings = {listing(scratch, "v0", {}), listing(scratch, "v1", {far})};
  std::ostringstream out;
  WQW_DiffMerge driver(out, "from", "to");
  WCM_Status status;
  driver.do_dir_diff(listings, status);
  EXPECT_EQ(status.status(), 0) << status.text();
  // The body keeps its six lines: "far", two empty times, "alice", an empty link target and
  // "oid-f". A reader that finds fields by line number therefore still works. With an empty first
  // listing there is no common part either.
  EXPECT_EQ(parts_of(out.str()),
            (std::vector<std::string>{"from_ver padding Dir-item-kind=file Diff-region=0 Num-lines=1 : ",
                                      "to_ver inserted Dir-item-kind=file Diff-region=0 : "
                                      "far\\r\\n\\r\\n\\r\\nalice\\r\\n\\r\\noid-f\\r\\n"}));
}

TEST(WqwDiffMerge, FailedDirectoryRunLeavesNoListing) {
  kesh_test::ScratchDir scratch;
  const std::string first = listing(scratch, "v0", {entry("a", "1", DCL_ITEM_FILE)});
  std::ostringstream out;
  WQW_DiffMerge driver(out, "from", "to");
  WCM_Status status;
  // The first listing exists and the second does not, so the session cannot open. The first must
  // be removed all the same, or each failed request would leave a file behind.
  driver.do_dir_diff({first, scratch.path() + "/missing"}, status);
  EXPECT_EQ(status.status(), DCL_ENGINE_OPEN);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(access(first.c_str(), F_OK), 0);
}

TEST(WqwDiffMerge, Names) {
  const char* contributors[] = {"common", "to_ver", "from_ver", "base_ver", "result"};
  // The index is the contributor code itself, so this also pins the numbers of the CONTRIB_
  // values.
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(WQW_DiffMerge::contrib_type_to_str(i), contributors[i]);
  EXPECT_EQ(WQW_DiffMerge::contrib_type_to_str(5), nullptr);
  // The position is the engine's block type number. The null at 9 is a type without a reply name,
  // and 12 below is the first number past the table.
  const char* types[] = {"common",      "nochange",    "changed", "inserted", "deleted", "diffobjid",
                         "insertmoved", "deletemoved", "padding", nullptr,    "merged",  "merging"};
  for (int t = 0; t < 12; ++t) {
    const char* got = WQW_DiffMerge::block_type_to_str(t);
    if (types[t] == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      EXPECT_STREQ(got, types[t]);
    }
  }
  EXPECT_EQ(WQW_DiffMerge::block_type_to_str(12), nullptr);
  const char* kinds[] = {"file", "dir", "symlink", "padding", "UNKNOWN"};
  // Kind 4 lies past the known kinds and stands for any unknown number.
  for (int k = 0; k < 5; ++k) EXPECT_STREQ(WQW_DiffMerge::dir_item_type_to_str(k), kinds[k]);
  EXPECT_EQ(WQW_DiffMerge::str_to_dir_item_type("file"), 0);
  EXPECT_EQ(WQW_DiffMerge::str_to_dir_item_type("dir"), 1);
  EXPECT_EQ(WQW_DiffMerge::str_to_dir_item_type("symlink"), 2);
  // The two mappings are not full inverses: 3 comes back for "padding" but also for null and for
  // text that is not recognised.
  EXPECT_EQ(WQW_DiffMerge::str_to_dir_item_type("padding"), 3);
  EXPECT_EQ(WQW_DiffMerge::str_to_dir_item_type(nullptr), 3);
}

// Whole runs over versions of a copy of the sample site: its "\sample" has src/hello.c with /trunk/0-3 and
// /trunk/dev/1, and the test adds two versions of the folder src: /trunk/1 (Makefile, current, hello.c) and
// /trunk/2 (Makefile, hello.c). Listings go to a temporary folder of the test.
class WqwDiffMergeRun : public ::testing::Test {
 protected:
  // Works on a copy because the versions added below would otherwise change the shared sample. If
  // an ASSERT stops the setup halfway, TearDown still runs, so the old TMPDIR is noted before it
  // is replaced and before the first ASSERT.
  void SetUp() override {
    home_ = scratch_.path() + "/home";
    tmp_ = scratch_.path() + "/tmp";
    std::filesystem::create_directories(tmp_);
    std::filesystem::copy(
        VCSTORE_SAMPLE_HOME, home_,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    vcstore::set_home(home_);
    vcstore::close_site_connections();
    vcstore::set_process_identity("alice");
    const char* old = std::getenv("TMPDIR");
    // Unset and empty are different states of the variable, so a flag records which one to
    // restore. The value is copied because setenv may invalidate the pointer from getenv.
    had_tmpdir_ = old != nullptr;
    old_tmpdir_ = had_tmpdir_ ? old : "";
    setenv("TMPDIR", tmp_.c_str(), 1);
    vob_vob_h_t vob = nullptr;
    vob_dbid_t folder = 0;
    ASSERT_EQ(cmd_resolve_general("\\sample\\src^^", 0, 0, 0, &vob, &folder, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr),
              0);
    // Held to the end of the setup, so the lookups and both additions happen under one lock.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
    const long long branch = vcstore::main_branch(r, static_cast<long long>(folder));
    // The order of the two additions gives the version numbers: the list with "current" becomes
    // /trunk/1, the one without it /trunk/2. Swapping them would turn the expected deletion into
    // an insertion.
    vcstore::add_version(r, branch, "", 0, {"Makefile", "current", "hello.c"}, 100);
    vcstore::add_version(r, branch, "", 0, {"Makefile", "hello.c"}, 200);
    // The expected entries are read from the store, so no owner, oid or time is hard-coded. The
    // tests use the positions: items_[0] is Makefile, items_[1] the link "current", items_[2]
    // hello.c.
    for (const char* name : {"Makefile", "current", "hello.c"}) {
      const long long child = vcstore::find_child(r, static_cast<long long>(folder), name);
      const vcstore::ObjectRow row = vcstore::object_row(r, child);
      vcstore::EventRow made;
      // The time shown for an entry is that of the object's creation event, not that of the folder
      // version which lists it.
      ASSERT_TRUE(vcstore::find_event(r, child, vcstore::kEventCreate, made));
      const bool link = row.mtype == vcstore::kMtypeSymlink;
      DCL_DirItem item;
      // The 64-bit time is passed as its low and high 32-bit halves. A time of 1797159438 is below
      // 4294967296, so its high half is 0.
      item.set(name, link ? DCL_ITEM_SYMLINK : DCL_ITEM_FILE, row.owner,
               static_cast<std::uint32_t>(made.time), static_cast<std::int32_t>(made.time >> 32),
               link ? "hello.c" : "");
      item.oid = row.oid;
      items_.push_back(item);
    }
  }
  void TearDown() override {
    // The handles are freed while the site home is still set, before the connections are closed.
    // The loop takes references because the call needs the address of each stored handle.
    for (view_cltxt_handle_t& handle : handles_) view_cltxt_free_handle(&handle);
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    // Covers a test that ends before it clears the variable itself; a leftover value would make
    // later tests fail.
    unsetenv("VCSTORE_FAIL");
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
  // The cleartext file of a version, as the facade hands it to the driver.
  std::string cleartext(const std::string& name) {
    // The handle stays open in `handles_` until TearDown, so the file is there while the driver
    // reads it. If no handle is given, the failure is recorded and an empty path returned.
    view_cltxt_handle_t handle = nullptr;
    EXPECT_EQ(view_cltxt_get_handle(name.c_str(), &handle), 0) << name;
    if (handle == nullptr) return "";
    const char* path = nullptr;
    EXPECT_EQ(view_cltxt_get_pname(handle, nullptr, &path), 0);
    std::string copy = path != nullptr ? path : "";
    handles_.push_back(handle);
    return copy;
  }
  // Looks at the whole temporary folder, so a leftover file of any name makes it false.
  bool no_listing_left() const { return std::filesystem::is_empty(tmp_); }

  kesh_test::ScratchDir scratch_;
  std::string home_, tmp_, old_tmpdir_;
  bool had_tmpdir_ = false;
  std::vector<DCL_DirItem> items_;  // Makefile, current, hello.c
  std::vector<view_cltxt_handle_t> handles_;
  WCM_MemPool pool_;
};

// Ends in "^^", after which the tests append a version path such as "/trunk/3".
const char k_hello[] = "\\sample\\src\\hello.c^^";

TEST_F(WqwDiffMergeRun, TextVersionsCompareAndMerge) {
  {
    std::ostringstream out;
    WQW_DiffMerge driver(out, (std::string(k_hello) + "/trunk/1").c_str(),
                         (std::string(k_hello) + "/trunk/3").c_str());
    driver.set_file_paths(
        {cleartext(std::string(k_hello) + "/trunk/1"), cleartext(std::string(k_hello) + "/trunk/3")});
    WCM_Status status;
    // The status starts with an old error to show that the run clears it; without that step the
    // check for 0 below would fail.
    status.set_status(1001);
    driver.run_diff("sample\\src\\hello.c", status, pool_);
    EXPECT_EQ(status.status(), 0) << status.text();
    EXPECT_EQ(
        parts_of(out.str()),
        (std::vector<std::string>{
            "from_ver view_rel_pname : sample/src/hello.c\\r\\n", "common common : #include <stdio.h>\\n",
            "from_ver nochange Diff-region=0 : int main(void) { puts(\"hello\"); return 0; }\\n",
            "to_ver changed Diff-region=0 : int main(void) { puts(\"hello, world!\"); return 0; }\\n"}));
  }
  {
    std::ostringstream out;
    // /trunk/1 is the base, and both other versions changed its second line in different ways. The
    // region stays a conflict, so its result is "merging" and has no Merge-choice.
    WQW_DiffMerge driver(out, (std::string(k_hello) + "/trunk/1").c_str(),
                         (std::string(k_hello) + "/trunk/dev/1").c_str(),
                         (std::string(k_hello) + "/trunk/3").c_str());
    driver.set_file_paths({cleartext(std::string(k_hello) + "/trunk/1"),
                           cleartext(std::string(k_hello) + "/trunk/dev/1"),
                           cleartext(std::string(k_hello) + "/trunk/3")});
    WCM_Status status;
    // Without a view-relative path the reply starts directly with the first data part.
    driver.run_merge(nullptr, status, pool_);
    EXPECT_EQ(status.status(), 0) << status.text();
    EXPECT_EQ(
        parts_of(out.str()),
        (std::vector<std::string>{
            "common common : #include <stdio.h>\\n",
            "base_ver nochange Diff-region=0 : int main(void) { puts(\"hello\"); return 0; }\\n",
            "from_ver changed Diff-region=0 : int main(void) { puts(\"hello from dev\"); return 0; }\\n",
            "to_ver changed Diff-region=0 : int main(void) { puts(\"hello, world!\"); return 0; }\\n",
            "result merging Diff-region=0 : <<< merge needed >>>"}));
  }
}

// No file paths are set: for directory versions the run makes its own listings in TMPDIR, and the
// checks at the end of both blocks show that it removes them.
TEST_F(WqwDiffMergeRun, DirectoryVersionsCompareAndMergeLeavingNoListing) {
  const std::string common_makefile = "common common Dir-item-kind=file : " + entry_body(items_[0]);
  const std::string common_hello = "common common Dir-item-kind=file : " + entry_body(items_[2]);
  {
    std::ostringstream out;
    WQW_DiffMerge driver(out, "\\sample\\src^^/trunk/1", "\\sample\\src^^/trunk/2");
    WCM_Status status;
    driver.run_diff("sample/src", status, pool_);
    EXPECT_EQ(status.status(), 0) << status.text();
    // The engine puts the entries every version shares first.
    EXPECT_EQ(parts_of(out.str()),
              (std::vector<std::string>{
                  "from_ver view_rel_pname : sample/src\\r\\n", common_makefile, common_hello,
                  "from_ver nochange Dir-item-kind=symlink Diff-region=0 : " + entry_body(items_[1]),
                  "to_ver deleted Dir-item-kind=file Diff-region=0 Num-lines=1 : "}));
    EXPECT_TRUE(no_listing_left());
  }
  {
    std::ostringstream out;
    WQW_DiffMerge driver(out, "\\sample\\src^^/trunk/0", "\\sample\\src^^/trunk/1",
                         "\\sample\\src^^/trunk/2");
    WCM_Status status;
    driver.run_merge(nullptr, status, pool_);
    EXPECT_EQ(status.status(), 0) << status.text();
    // The base lists what the folder held when it was made; the from version kept the link and the to
    // version removed it: the one region merges by itself, taking the removal.
    const std::vector<std::string> expected = {
        common_makefile,
        common_hello,
        "base_ver nochange Dir-item-kind=symlink Diff-region=0 : " + entry_body(items_[1]),
        "from_ver nochange Dir-item-kind=symlink Diff-region=0 : " + entry_body(items_[1]),
        "to_ver deleted Dir-item-kind=file Diff-region=0 Num-lines=1 : ",
        "result merged Dir-item-kind=file Merge-choice=to_ver Diff-region=0 Num-lines=1 : "};
    EXPECT_EQ(parts_of(out.str()), expected);
    expect_mail_parser_accepts(scratch_, out.str(), expected.size(), "directory merge");
    EXPECT_TRUE(no_listing_left());
  }
}

TEST_F(WqwDiffMergeRun, DirectoryVersionsOfTwoRepositoriesAreEachListedFromTheirOwn) {
  // The project repository's root folder has no entry: compared with it, every entry of src/trunk/2 is
  // deleted. The listing of src/trunk/2 must come from its own repository, not the last one resolved.
  std::ostringstream out;
  WQW_DiffMerge driver(out, "\\sample\\src^^/trunk/2", "\\samplepvob\\.^^/trunk/0");
  WCM_Status status;
  driver.run_diff(nullptr, status, pool_);
  EXPECT_EQ(status.status(), 0) << status.text();
  // The other folder is empty, so nothing is common. Makefile and hello.c become regions 0 and 1,
  // and the to side answers each with an empty deleted part.
  EXPECT_EQ(parts_of(out.str()),
            (std::vector<std::string>{
                "from_ver nochange Dir-item-kind=file Diff-region=0 : " + entry_body(items_[0]),
                "from_ver nochange Dir-item-kind=file Diff-region=1 : " + entry_body(items_[2]),
                "to_ver deleted Dir-item-kind=file Diff-region=0 Num-lines=1 : ",
                "to_ver deleted Dir-item-kind=file Diff-region=1 Num-lines=1 : "}));
  EXPECT_TRUE(no_listing_left());
}

// In each case the run fails after the path part is written and before any data, so the reply
// holds just that part. The error code and the message text are both compared in full.
TEST_F(WqwDiffMergeRun, Failures) {
  // The file versions are given by name without local files, which is enough because mixed types
  // are refused before a text session starts.
  const std::string hello3 = std::string(k_hello) + "/trunk/3";
  struct Case {
    const char* what;
    std::vector<std::string> names;  // merge: base, from, to; compare: from, to
    const char* fail;                // VCSTORE_FAIL, or none
    int code;
    std::string text;
  } cases[] = {
      {"a version that does not exist",
       {"\\sample\\src^^/trunk/1", "\\sample\\src^^/trunk/7"},
       nullptr,
       1002,
       "Unable to determine the VOB pathname in \"\\sample\\src^^/trunk/7\": Not found\n\n"},
      {"a directory version merged with two file versions",
       {"\\sample\\src^^/trunk/1", hello3, hello3},
       nullptr,
       1001,
       "Cannot merge versions of different types!\n"},
      {"a file version compared with a directory version",
       {hello3, "\\sample\\src^^/trunk/1"},
       nullptr,
       1001,
       "Cannot merge versions of different types!\n"},
      {"the second listing cannot be made",
       {"\\sample\\src^^/trunk/1", "\\sample\\src^^/trunk/2"},
       "vob_utl_construct_ddiff_files@2=5",
       5,
       "Unable to compare directories.\nCannot create temporary DIFF file: I/O error\n"},
  };
  // In the last case the second listing fails with 5, and that code becomes the status. The first
  // listing has been made by then and must not stay in the temporary folder.
  for (const Case& c : cases) {
    if (c.fail != nullptr) setenv("VCSTORE_FAIL", c.fail, 1);
    std::ostringstream out;
    WCM_Status status;
    if (c.names.size() == 3) {
      WQW_DiffMerge driver(out, c.names[0].c_str(), c.names[1].c_str(), c.names[2].c_str());
      driver.run_merge("sample/src", status, pool_);
    } else {
      WQW_DiffMerge driver(out, c.names[0].c_str(), c.names[1].c_str());
      driver.run_diff("sample/src", status, pool_);
    }
    // Cleared right after the run, so the setting cannot reach the next case.
    unsetenv("VCSTORE_FAIL");
    EXPECT_EQ(status.status(), c.code) << c.what;
    EXPECT_EQ(std::string(status.text()), c.text) << c.what;
    const std::string path_part =
        std::string(c.names.size() == 3 ? "base_ver" : "from_ver") + " view_rel_pname : sample/src\\r\\n";
    EXPECT_EQ(parts_of(out.str()), std::vector<std::string>{path_part}) << c.what << ": no data part";
    EXPECT_TRUE(no_listing_left()) << c.what;
  }
}

}  // namespace

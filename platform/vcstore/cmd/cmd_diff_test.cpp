/*
 * Checks cmd_diff and vob_utl_rectify_dir against the sample copy area by their result codes and
 * by the text they print. The fixture redirects the message layer into its own members, so a test
 * makes a call and then reads what was printed. One test compares pairs of versions, a version
 * with its predecessor and an edited checkout; the other writes a listing to disk and lets it
 * replace a checked-out folder's names.
 */
#include "platform/vcstore/cmd/cmd_diff.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/area_test_support.h"
#include "platform/vcstore/vob/vob_namespace.h"
#include "platform/vcstore/vob/content/vob_utl_rectify.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vcstore {
namespace {

class CmdDiff : public SampleArea {
 protected:
  // The procedures are captureless lambdas, so they reach the fixture through `self`, the `this`
  // handed over with the table. Kinds without an entry keep a null procedure.
  void SetUp() override {
    SampleArea::SetUp();
    imsg_output_proc_t procs[IMSG_KIND_COUNT] = {};
    procs[IMSG_KIND_PLAIN] = [](void* self, char* text) { static_cast<CmdDiff*>(self)->out_ += text; };
    procs[IMSG_KIND_ERROR] = [](void* self, char* text) {
      static_cast<CmdDiff*>(self)->errors_.push_back(text);
    };
    imsg_set_redirect_procs(procs, IMSG_KIND_COUNT, this);
  }
  // `names` is a copy that lives until the call returns, which keeps the pointers in `paths`
  // valid. Emptying `out_` lets a test compare the whole output of one comparison.
  int diff(std::vector<std::string> names, bool predecessor) {
    std::vector<const char*> paths;
    for (const std::string& n : names) paths.push_back(n.c_str());
    cmd_diff_args_t d{};
    d.kind = CMD_DIFF_KIND;
    d.paths = paths.data();
    d.count = static_cast<int>(paths.size());
    d.predecessor = predecessor ? 1 : 0;
    d.output = 5;
    out_.clear();
    return cmd_diff(&d);
  }
  std::string out_;
};

TEST_F(CmdDiff, ComparisonsBeginWithTheBannerAndNameTheChangedLines) {
  ASSERT_EQ(diff({file_ + "^^/trunk/1", file_ + "^^/trunk/dev/1"}, false), 0);
  EXPECT_EQ(out_, "****************\n<<< file 1: " + file_ + "^^/trunk/1\n>>> file 2: " + file_ +
                      "^^/trunk/dev/1\n****************\n5c5\n< e\n---\n> E\n");
  // A version with its predecessor.
  ASSERT_EQ(diff({file_ + "^^/trunk/2"}, true), 0);
  EXPECT_NE(out_.find("1c1\n< a\n---\n> A\n"), std::string::npos) << out_;
  // A checkout's file with the version it started from.
  ASSERT_EQ(checkout(file_), 0);
  std::ofstream(file_, std::ios::trunc) << "A\nb\nc\nd\ne\nf\n";
  ASSERT_EQ(diff({file_}, true), 0);
  EXPECT_EQ(out_.rfind("****************\n", 0), 0u);
  EXPECT_NE(out_.find("5a6\n> f\n"), std::string::npos) << out_;
  ASSERT_EQ(diff({file_ + "^^/trunk/1", file_ + "^^/trunk/1"}, false), 0);
  EXPECT_EQ(out_, "Files are identical\n");
  // One name without the predecessor flag, a version number the branch lacks, and a folder set
  // against a file.
  EXPECT_EQ(diff({file_}, false), TBS_ST_INVALID);
  EXPECT_EQ(diff({file_ + "^^/trunk/9", file_}, false), TBS_ST_NOT_FOUND);
  EXPECT_EQ(diff({root_ + "/sample/src^^/trunk/0", file_}, false), TBS_ST_INVALID);
}

TEST_F(CmdDiff, ASavedListingGivesACheckedOutFolderItsNames) {
  std::string hello_oid, listing = home_ + "/listing.txt";
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    hello_oid = object_row(vob_handle_record(vobh_), hello_).oid;
  }
  // Writes a field as its length, a colon, the text and a space: "h.c" becomes "3:h.c " and an
  // empty text "0: ".
  auto f = [](const std::string& s) { return std::to_string(s.size()) + ":" + s + " "; };
  std::ofstream(listing) << "DDIFF_Format: 1\n"
                         << f("merged") << "\n"
                         << f("h.c") << f(hello_oid) << f("0") << f("") << f("5") << f("alice") << "\n";
  std::string src = root_ + "/sample/src";
  // The same call fails while the folder is not checked out, and later for a view tag that is not
  // the checkout's.
  EXPECT_EQ(vob_utl_rectify_dir(nullptr, listing.c_str(), src.c_str(), "alice_v"), TBS_ST_ERROR);
  ASSERT_EQ(errors_.size(), 1u);
  ASSERT_EQ(checkout(src), 0);
  EXPECT_EQ(vob_utl_rectify_dir(nullptr, listing.c_str(), src.c_str(), "other_v"), TBS_ST_INVALID);
  ASSERT_EQ(vob_utl_rectify_dir(nullptr, listing.c_str(), src.c_str(), "alice_v"), 0);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    // The old names are gone: the listing replaces the folder's names and does not add to them.
    EXPECT_EQ(folder_names(vob_handle_record(vobh_), src_), std::vector<std::string>{"h.c"});
  }
  // Lengths that run past their line, an unknown oid, no header.
  const char* bad[] = {"DDIFF_Format: 1\n6:merged \n99:h.c \n",
                       "DDIFF_Format: 1\n1:x \n1:a 3:zzz 1:0 0: 0: 0: \n", "nothing\n"};
  int codes[] = {TBS_ST_INVALID, TBS_ST_NOT_FOUND, TBS_ST_INVALID};
  for (int i = 0; i < 3; ++i) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // call reads it.
    std::ofstream(listing, std::ios::trunc) << bad[i];
    EXPECT_EQ(vob_utl_rectify_dir(nullptr, listing.c_str(), src.c_str(), "alice_v"), codes[i]) << bad[i];
  }
}

}  // namespace
}  // namespace vcstore

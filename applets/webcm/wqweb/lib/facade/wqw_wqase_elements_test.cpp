// The facade's element tests, checkouts, cleartext, file information and chosen properties over a copy of
// the listing site (and of the sample site for an activity's checkouts).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_site_test_support.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_model.h"

namespace {

// Runs the facade's read calls against a listing site on disk and compares answers, status codes
// and texts with what that site is known to hold. The site starts with src/b.c checked out in
// alice_view, and tests needing more state add it through the helpers here, switching to bob with
// act_as and back before asking as alice. Results that come as lists are allocated from the
// fixture's pool_, so the tests free none of them. The last test uses another fixture, since
// activities need the sample site.
class WqwWQaseElements : public wqw_test::ListingSite {
 protected:
  // Checks a file out in a view and (with `checkin`) in again, as the identity in force.
  static int checkout(const std::string& path, bool reserved = true) {
    return vcstore::checkout_path(path, reserved);
  }
  static int checkin(const std::string& path) {
    // Zeroed first, so every argument other than kind and path stays null or zero, including those
    // this helper does not mention.
    cmd_checkin_args_t args{};
    args.kind = CMD_CHECKIN_KIND;
    args.path = path.c_str();
    return cmd_checkin(&args);
  }
  // A merge arrow from one version to another of \proj.
  static void merge_arrow(const WQW_WQase::VobObjectInfo& from, const WQW_WQase::VobObjectInfo& to) {
    // Held across the lookup and the insertion so that the record found is still the one being
    // linked. The mutex is recursive, so taking it again on this thread does not deadlock.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::VobRecord r;
    // A failed ASSERT returns from this helper only; the calling test goes on without its arrow
    // and then fails at its next expectation.
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\proj", r));
    vcstore::add_hyperlink(r, vcstore::find_type(r, vcstore::kMtypeHyperlinkType, "Merge"), from.dbid,
                           to.dbid, "", "");
  }
};

TEST_F(WqwWQaseElements, PathTestsTellKindsOfEveryPath) {
  // Written straight to the disk and never made an element, so it exists in the view yet must
  // answer false to all the questions below.
  std::ofstream(view_root() + "/proj/src/private.txt") << "mine\n";
  struct Case {
    const char* path;
    bool directory, slink, element, vob_root;
  } cases[] = {
      {"/proj", true, false, true, true},
      {"/proj/src", true, false, true, false},
      {"/proj/src/A.c", false, false, true, false},
      {"/proj/src/b.c", false, false, true, false},
      {"/proj/src/alink", true, true, true, false},
      {"/proj/src/flink", false, true, true, false},
      {"/proj/src/private.txt", false, false, false, false},
      {"/proj/nothere", false, false, false, false},
  };
  // Each case is asked with the view root and the path below it apart, and again with the two
  // joined where a call takes a full path.
  const std::string root = view_root();
  for (const Case& c : cases) {
    WCM_Status status;
    EXPECT_EQ(facade_.is_element(root.c_str(), c.path, status), c.element) << c.path;
    EXPECT_TRUE(status.is_ok()) << c.path << ": " << status.text();
    WCM_Status dir_status;
    EXPECT_EQ(facade_.is_directory(root.c_str(), c.path, dir_status), c.directory) << c.path;
    // Told from the object the path resolves to (none for a path that resolves to nothing), the same.
    const std::string full = root + c.path;
    // Zeroed because /proj/nothere resolves to nothing; the overload below is then handed an empty
    // object and must still agree with the plain one.
    WQW_WQase::VobObjectInfo resolved{};
    WCM_Status resolve_status;
    WQW_WQase::resolve_vob_obj(full.c_str(), true, resolved, resolve_status);
    WCM_Status told_status;
    EXPECT_EQ(facade_.is_directory(root.c_str(), c.path, full.c_str(), resolved, told_status), c.directory)
        << c.path;
    // The answers alone are not enough: both overloads must also report the same status code, for
    // paths that exist and for those that do not.
    EXPECT_EQ(told_status.status(), dir_status.status()) << c.path;
    WCM_Status link_status;
    EXPECT_EQ(facade_.is_slink(root.c_str(), c.path, link_status), c.slink) << c.path;
    WCM_Status root_status;
    EXPECT_EQ(facade_.is_vob_root(root.c_str(), c.path, root_status), c.vob_root) << c.path;
    WCM_Status fast;
    // The fast form does not count a link to a folder as a folder. For alink, is_directory is
    // expected true but this one false; for /proj/src both are true.
    EXPECT_EQ(facade_.is_directory_fast((root + c.path).c_str(), fast) != 0, c.directory && !c.slink)
        << c.path;
  }
}

TEST_F(WqwWQaseElements, ACopyAreaThatDisagreesWithTheDiskIsNoElementAndSaysSo) {
  // The copy area loaded src/A.c as a file; a folder now stands in its place.
  const std::string file = view_root() + "/proj/src/A.c";
  ::chmod(file.c_str(), 0644);
  // The file has to go first, as create_directories cannot make a folder where a regular file has
  // the same name.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  std::filesystem::create_directories(file + "/inner");
  WCM_Status status;
  // The path asked about lies below A.c, so answering means walking through a name loaded as a
  // file that is now a folder. The false comes with an error status, unlike the plain false for a
  // private file.
  EXPECT_FALSE(facade_.is_element(view_root().c_str(), "/proj/src/A.c/inner", status));
  EXPECT_EQ(status.status(), 1007);
  EXPECT_NE(std::strstr(status.text(), "disagrees with the disk"), nullptr) << status.text();
}

TEST_F(WqwWQaseElements, CheckoutNeedsAMergeOnlyWhileTheBranchHasANewerVersionNotMergedIn) {
  const std::string alice_b = view_root() + "/proj/src/b.c";
  WCM_Status status;
  EXPECT_TRUE(facade_.is_checked_out(view_root().c_str(), "/proj/src/b.c", status));
  EXPECT_FALSE(facade_.is_checked_out(view_root().c_str(), "/proj/src/A.c", status));
  // A checkout belongs to one view: b.c is checked out for alice, and the same path seen through
  // bob_view is not.
  EXPECT_FALSE(facade_.is_checked_out(view_root("bob_view").c_str(), "/proj/src/b.c", status));
  EXPECT_FALSE(WQW_WQase::needs_latest_merge(alice_b.c_str(), nullptr, status)) << status.text();

  act_as("bob");
  const std::string bob_b = view_root("bob_view") + "/proj/src/b.c";
  // Possible beside alice's checkout because hers is unreserved, so bob can hold the reserved one
  // on the same branch.
  ASSERT_EQ(checkout(bob_b), 0);
  std::ofstream(bob_b) << "b two\n";
  ASSERT_EQ(checkin(bob_b), 0);
  act_as("alice");
  // Alice's checkout started from /trunk/1 and bob's checkin has made /trunk/2, so the branch has
  // moved past her predecessor.
  EXPECT_TRUE(WQW_WQase::needs_latest_merge(alice_b.c_str(), nullptr, status)) << status.text();

  // The arrow runs from the newer version to alice's checked-out one. Her file's contents are not
  // touched, so the recorded arrow alone turns the answer back to false.
  merge_arrow(object(bob_b + "^^/trunk/2"), object(alice_b));
  EXPECT_FALSE(WQW_WQase::needs_latest_merge(alice_b.c_str(), nullptr, status)) << status.text();
}

TEST_F(WqwWQaseElements, CheckoutsWithAndWithoutAPath) {
  act_as("bob");
  ASSERT_EQ(checkout(view_root("bob_view") + "/proj/docs/guide.txt"), 0);
  // Back to alice before listing, so bob's checkout is seen as another user's in another view.
  act_as("alice");
  struct Case {
    const char* root;
    const char* path;
    bool this_view_only;
    std::vector<std::string> listed;  // path, view tag, flags
  } cases[] = {
      {"alice_view", "", false, {"/proj/src/b.c alice_view 0"}},
      {"bob_view", "", false, {"/proj/docs/guide.txt bob_view 2"}},
      {"alice_view",
       "/proj",
       false,
       {"/proj/src/b.c alice_view 0", "/views/bob_view/proj/docs/guide.txt bob_view 2"}},
      {"alice_view", "/proj/src", true, {"/proj/src/b.c alice_view 0"}},
      {"alice_view", "/proj/docs", true, {}},
  };
  // An empty path lists only the checkouts of the view given as root, even with this_view_only
  // false. A path such as /proj widens the list to other views, unless this_view_only is set.
  // Paths in the root's own view come relative to it, those in another view in full.
  for (const Case& c : cases) {
    WQW_WQase::CheckoutInfo* list = nullptr;
    int count = -1;
    WCM_Status status;
    facade_.get_checkouts(view_root(c.root).c_str(), c.path, nullptr, c.this_view_only, false, pool_, &list,
                          count, status);
    EXPECT_EQ(status.status(), 0) << c.root << " " << c.path << ": " << status.text();
    std::vector<std::string> listed;
    for (int i = 0; i < count; ++i) {
      std::string path = list[i].path;
      // True only when the path starts with home_. Cutting that prefix turns bob's full path into
      // /views/bob_view/proj/docs/guide.txt, so the expected rows do not depend on where the site
      // was copied.
      if (path.rfind(home_, 0) == 0) {
        path = path.substr(home_.size());
      }
      listed.push_back(path + " " + (list[i].view_tag != nullptr ? list[i].view_tag : "-") + " " +
                       std::to_string(list[i].flags));
      ASSERT_NE(list[i].object, nullptr);
      EXPECT_NE(list[i].object->dbid, 0u);
      EXPECT_NE(list[i].object->pred_dbid, 0u);
    }
    // The order of the list is not part of what is tested. Expected rows must therefore be written
    // in sorted order, /proj before /views.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.listed) << c.root << " " << c.path;
  }
}

TEST_F(WqwWQaseElements, DescribeCheckoutNamesThePredecessorOrNothing) {
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_view", view), 0);
  WCM_Status status;
  const WQW_FsoDescription::Checkout* none =
      facade_.describe_checkout((view_root() + "/proj/src/A.c").c_str(), view, pool_, status);
  // Null with status 0 means the file is not checked out; callers need the status to tell that
  // from a failure.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(status.status(), 0) << status.text();
  const WQW_FsoDescription::Checkout* b =
      facade_.describe_checkout((view_root() + "/proj/src/b.c").c_str(), view, pool_, status);
  ASSERT_NE(b, nullptr) << status.text();
  EXPECT_EQ(b->reserved, 0);
  EXPECT_EQ(b->needs_merge, 0);
  // This is the version the merge test relies on: once /trunk/2 exists, a checkout made from
  // /trunk/1 is behind.
  EXPECT_STREQ(b->predecessor_version, "/trunk/1");
  EXPECT_EQ(b->predecessor_size, 6);
  EXPECT_GT(b->predecessor_mtime, 0);
  EXPECT_FALSE(b->predecessor_oid.is_null());
}

TEST_F(WqwWQaseElements, CleartextOfAFileAndNoneOfAFolder) {
  void* handle = nullptr;
  WCM_Status status;
  const char* path = facade_.get_cleartext(view_root().c_str(), "/proj/src/A.c", &handle, status);
  ASSERT_NE(path, nullptr) << status.text();
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "A one\n");
  // Freed only after the text has been read, since the handle stands for the cleartext that path
  // names.
  facade_.free_cleartext(handle);
  WCM_Status folder;
  EXPECT_EQ(facade_.get_cleartext(view_root().c_str(), "/proj/src", &handle, folder), nullptr);
  // A folder gives a code with an empty text, so a caller has only the code to go by.
  EXPECT_EQ(folder.status(), 1071);
  EXPECT_STREQ(folder.text(), "");
  // The same variable served the earlier call, so this shows that a refused call leaves no handle
  // to free.
  EXPECT_EQ(handle, nullptr);
}

TEST_F(WqwWQaseElements, FileInfoChoosesTheTypeByNameThenByContents) {
  const std::string text_file = home_ + "/notes.txt";
  std::ofstream(text_file) << "plain text\n";
  const std::string binary_file = home_ + "/data.bin";
  {
    std::ofstream out(binary_file, std::ios::binary);
    // The length is given because the data holds a zero byte, at which a plain string insertion
    // would stop after one byte.
    out.write("\x01\x00\x02", 3);
  }
  struct Case {
    const char* name;
    std::string local;
    uint32_t size;
    const char* eltype;
  } cases[] = {
      {"new.txt", text_file, 11, "text_file"},
      {"new.bin", binary_file, 3, "file"},
      {"new.any", "", 0, "file"},
      {"new.c", "", 0, "file"},  // no repository to ask
  };
  // An empty local path means no contents to look at: size 0 and the type "file". With contents,
  // the text decides: the 11 bytes of notes.txt give text_file, the 3 bytes with a zero among them
  // give file.
  for (const Case& c : cases) {
    WQW_WQase::FileInfo info{};
    WCM_Status status;
    facade_.get_file_info(c.name, c.local.c_str(), nullptr, pool_, info, status);
    EXPECT_EQ(status.status(), 0) << c.name << ": " << status.text();
    EXPECT_EQ(info.size, c.size) << c.name;
    EXPECT_STREQ(info.eltype, c.eltype) << c.name;
  }
  // A name in a copy area takes its repository's name rules, before the contents and with none.
  for (const std::string& local : {std::string(), text_file}) {
    WQW_WQase::FileInfo info{};
    WCM_Status status;
    // The path lies in a view, so the repository's rule for the name applies. With notes.txt as
    // contents the answer is still c_source, where new.txt above got text_file from the same
    // contents.
    facade_.get_file_info((view_root() + "/proj/src/new.c^^").c_str(), local.c_str(), nullptr, pool_, info,
                          status);
    EXPECT_EQ(status.status(), 0) << status.text();
    EXPECT_STREQ(info.eltype, "c_source");
  }
  WQW_WQase::FileInfo missing{};
  WCM_Status status;
  // A local path that is given but does not exist is an error, unlike the empty one above, which
  // is accepted.
  facade_.get_file_info("x", (home_ + "/none").c_str(), nullptr, pool_, missing, status);
  EXPECT_EQ(status.status(), 1002);
  EXPECT_NE(std::strstr(status.text(), "Unable to obtain file information"), nullptr) << status.text();
}

TEST_F(WqwWQaseElements, AllPropertiesOfAVersionInOrder) {
  WQW_WQase::Property* list = nullptr;
  int count = 0;
  WCM_Status status;
  // A null list of wanted properties with count 0 asks for all of them.
  facade_.get_properties(view_root().c_str(), "/proj/src/A.c", false, nullptr, 0, pool_, &list, count,
                         status);
  ASSERT_EQ(status.status(), 0) << status.text();
  ASSERT_EQ(count, 14);
  for (int i = 0; i < count; ++i) {
    // Each entry sits at the index equal to its type, which is what lets the checks below pick
    // properties by position.
    EXPECT_EQ(static_cast<int>(list[i].type), i);
  }
  EXPECT_STREQ(list[0].value, "A.c^^/trunk/1");
  EXPECT_STREQ(list[1].value, "admin");
  // Compares up to the first zero byte only; is_list marks this value as a list rather than a
  // single string.
  EXPECT_EQ(std::string(list[4].value, std::strlen(list[4].value)), "Status=\"ok\"");
  EXPECT_EQ(list[4].is_list, 1);
  EXPECT_STREQ(list[5].value, "REL1");
  EXPECT_STREQ(list[7].value, "text_file");
  EXPECT_STREQ(list[8].value, "A.c^^/trunk/0");
  EXPECT_STREQ(list[9].value, "admin");
  EXPECT_STREQ(list[11].value, "dev");
  EXPECT_STREQ(list[12].value, "6");

  // The element itself: no labels, no predecessor.
  facade_.get_properties(view_root().c_str(), "/proj/src/A.c", true, nullptr, 0, pool_, &list, count, status);
  // Still fourteen entries: a property the element lacks keeps its place with a null value, so
  // positions hold but values must be checked before use.
  ASSERT_EQ(count, 14) << status.text();
  EXPECT_EQ(list[5].value, nullptr);
  EXPECT_EQ(list[8].value, nullptr);
}

TEST_F(WqwWQaseElements, PathNamesOfObjectsCarryNoVersionExtension) {
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_view", view), 0);
  struct Case {
    const char* object;
    const char* path;
  } cases[] = {{"/proj/src/A.c^^", "/proj/src/A.c"}, {"/proj/src^^", "/proj/src"}};
  for (const Case& c : cases) {
    const WQW_WQase::VobObjectInfo info = object(view_root() + c.object);
    SUM_String path;
    WCM_Status status;
    // The object is rebuilt from its repository and dbid alone, so the path has to be worked out
    // through the view and cannot be the input with its ending cut off.
    facade_.fso_to_pathname(SUM_FileSystemObject(info.vob, info.dbid), view, 2818, path, status);
    EXPECT_EQ(status.status(), 0) << c.object << ": " << status.text();
    EXPECT_EQ(std::string(path.string()), view_root() + c.path) << c.object;
  }
}

class WqwWQaseActivityCheckouts : public wqweb_test::WqwSampleSite {};

TEST_F(WqwWQaseActivityCheckouts, FilesComeBeforeFoldersWithTheirViews) {
  const std::string root = view_root("alice_Sample_dev");
  // The folder is checked out first and also sorts first by name, so finding hello.c first in the
  // list below shows that files are put before folders.
  for (const char* path : {"/sample/src", "/sample/src/hello.c"}) {
    cmd_checkout_args_t args{};
    args.kind = CMD_CHECKOUT_KIND;
    // Named rather than temporary because args.path points into it until cmd_checkout returns.
    const std::string full = root + path;
    args.path = full.c_str();
    args.reserved = 1;
    args.no_callback = 1;
    args.comment = "greeting";
    ASSERT_EQ(cmd_checkout(&args), 0) << path;
  }
  SUM_Vob pvob;
  ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, pvob), 0);
  SUM_Activity activity;
  ASSERT_EQ(SUM_Activity::construct_from_selector("activity:fix_greeting@\\samplepvob", pvob, 0, activity),
            0);
  WQW_WQase::CheckoutInfo* list = nullptr;
  int count = 0;
  WCM_Status status;
  facade_.get_activity_checkouts(activity, pool_, &list, count, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  ASSERT_EQ(count, 2);
  // Paths here are full, where get_checkouts shortens those in the root's own view.
  EXPECT_EQ(std::string(list[0].path), root + "/sample/src/hello.c");
  EXPECT_EQ(list[0].flags, 0u);
  EXPECT_EQ(std::string(list[1].path), root + "/sample/src");
  EXPECT_EQ(list[1].flags, 1u);
  for (int i = 0; i < count; ++i) {
    EXPECT_STREQ(list[i].view_tag, "alice_Sample_dev");
    // This listing leaves object null, while get_checkouts fills it, so code shared by the two
    // must not rely on it.
    EXPECT_EQ(list[i].object, nullptr);
  }
}

}  // namespace

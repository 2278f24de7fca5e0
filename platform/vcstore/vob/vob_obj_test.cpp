/*
 * Tests the object queries of a repository against one small model that SetUp builds anew for each
 * test. The fixture writes the model directly while it holds the site mutex, and the tests then
 * read it back through the C calls with the handle vobh_ and the area area_. They cover version
 * ancestry, labels, attributes and hyperlinks, history scans, locks and events, and stored
 * contents. The last test damages the parent links on purpose and expects an error where a walk
 * would otherwise go round for ever. Tests that touch the model themselves take the mutex again.
 */
#include "platform/vcstore/vob/vob_obj.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace vcstore {
namespace {

// One file element "src/hello.c" with versions /trunk/0..2 and /trunk/dev/0..1, a merge arrow from
// /trunk/dev/1 to /trunk/2, a label, two attributes and a hyperlink.
class VobObj : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    ASSERT_TRUE(make_test_vob("\\src", &vobh_));
    area_ = stg_create_area(0);
    // Held to the end of SetUp, while the model is written directly.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    long long top = ensure_model(r);
    long long folder = make_element(r, top, "src", kMtypeDirElement, "alice", "dev", 0775);
    element_ = make_element(r, folder, "hello.c", kMtypeFileElement, "alice", "dev", 0664);
    main_ = main_branch(r, element_);
    // Must be read before the loop below adds versions: at this point the latest version of the
    // trunk is still /trunk/0.
    v0_ = latest_version(r, main_);
    // The versions added are /trunk/1 and /trunk/2, so the index is one behind the version number:
    // trunk_[0] is /trunk/1 and trunk_[1] is /trunk/2.
    for (const char* text : {"one\n", "two\n"}) {
      StoredContent c = store_content_bytes(r.storage, text);
      trunk_.push_back(add_version(r, main_, c.hash, c.size, {}, 100));
    }
    long long dev_type = make_type(r, kMtypeBranchType, "dev");
    // The branch leaves the trunk at /trunk/1 and comes with its own version 0, so the version
    // added next is /trunk/dev/1.
    dev_ = make_branch(r, trunk_[0], dev_type);
    dev1_ = add_version(r, dev_, store_content_bytes(r.storage, "dev\n").hash, 4, {}, 100);
    // The arrow runs from dev1_ to trunk_[1]; the direction matters to the ancestor and merge
    // tests. The Merge type is looked up, not made, unlike the types below.
    merge_ = add_hyperlink(r, find_type(r, kMtypeHyperlinkType, "Merge"), dev1_, trunk_[1], "", "");
    set_label(r, trunk_[1], make_type(r, kMtypeLabelType, "REL1"));
    set_attribute(r, element_, make_type(r, kMtypeAttributeType, "Status", 4), "ready");
    set_attribute(r, element_, make_type(r, kMtypeAttributeType, "Count", 1), "3");
    add_hyperlink(r, make_type(r, kMtypeHyperlinkType, "DesignDoc"), element_, folder, "spec", "");
  }
  void TearDown() override {
    // The area was made after the base SetUp, so it goes before the base TearDown.
    stg_delete_area(area_);
    SiteTest::TearDown();
  }
  vob_vob_h_t vobh_ = nullptr;
  stg_area_t area_ = nullptr;
  long long element_ = 0, main_ = 0, v0_ = 0, dev_ = 0, dev1_ = 0, merge_ = 0;
  std::vector<long long> trunk_;
};

// Uses EXPECT_EQ because the ASSERT macros of GoogleTest return without a value and so do not
// compile in a function that returns a string.
std::string idstr(vob_vob_h_t vobh, vob_dbid_t version) {
  char text[256];
  EXPECT_EQ(vob_ver_get_idstr(vobh, version, sizeof text, text), 0);
  return text;
}

TEST_F(VobObj, VersionsBranchesAncestorsAndMergeArrows) {
  vob_dbid_t pred = 0, latest = 0, anc = 0, merge = 0, branch = 0;
  ASSERT_EQ(vob_ver_get_pred_ver(vobh_, trunk_[1], &pred), 0);
  EXPECT_EQ(idstr(vobh_, pred), "/trunk/1");
  // The predecessor of dev/1 is dev/0 on the same branch, not the trunk version the branch started
  // from.
  ASSERT_EQ(vob_ver_get_pred_ver(vobh_, dev1_, &pred), 0);
  EXPECT_EQ(idstr(vobh_, pred), "/trunk/dev/0");
  // The first version of the trunk has no predecessor, which is reported as a status of its own.
  EXPECT_EQ(vob_ver_get_pred_ver(vobh_, v0_, &pred), TBS_ST_NOT_FOUND);
  ASSERT_EQ(vob_branch_get_latest_ver(vobh_, main_, &latest), 0);
  EXPECT_EQ(idstr(vobh_, latest), "/trunk/2");
  ASSERT_EQ(vob_branch_get_latest_ver(vobh_, dev_, &latest), 0);
  EXPECT_EQ(idstr(vobh_, latest), "/trunk/dev/1");
  ASSERT_EQ(vob_ver_get_branch(vobh_, dev1_, &branch), 0);
  char path[64];
  ASSERT_EQ(vob_branch_get_pname(vobh_, branch, sizeof path, path), 0);
  EXPECT_STREQ(path, "/trunk/dev");
  // The path needs 11 bytes with its terminator; a buffer of 4 is refused, not filled with a
  // shortened path.
  EXPECT_EQ(vob_branch_get_pname(vobh_, branch, 4, path), TBS_ST_INVALID);

  struct Case {
    long long a, b;
    const char* ancestor;
  } cases[] = {{trunk_[1], dev1_, "/trunk/dev/1"},  // the merge arrow makes dev/1 an ancestor of trunk/2
               {trunk_[0], dev1_, "/trunk/1"},
               {v0_, dev1_, "/trunk/0"}};
  // The answer may be one of the pair itself. dev leaves the trunk at /trunk/1, so for /trunk/1
  // and dev/1 it is /trunk/1, and for /trunk/0 and dev/1 it is /trunk/0.
  for (const Case& c : cases) {
    vob_dbid_t pair[2] = {static_cast<vob_dbid_t>(c.a), static_cast<vob_dbid_t>(c.b)};
    ASSERT_EQ(vob_ver_find_anc_ver(vobh_, pair, 2, 1, &anc), 0);
    EXPECT_EQ(idstr(vobh_, anc), c.ancestor);
  }
  ASSERT_EQ(vob_ver_find_merge(vobh_, dev1_, trunk_[1], &merge), 0);
  EXPECT_EQ(static_cast<long long>(merge), merge_);
  // With the ends exchanged there is no arrow. `merge` still holds the id from the call before, so
  // the zero expected next shows that a failed search clears its output.
  EXPECT_EQ(vob_ver_find_merge(vobh_, trunk_[1], dev1_, &merge), TBS_ST_NOT_FOUND);
  EXPECT_EQ(merge, 0u);
}

TEST_F(VobObj, LabelsAttributesAndHyperlinksAreListed) {
  vob_dbid_t* labels = nullptr;
  int n = 0;
  ASSERT_EQ(cmd_utl_get_labels(vobh_, trunk_[1], -1, area_, &labels, &n), 0);
  ASSERT_EQ(n, 1);
  char name[64];
  ASSERT_EQ(vob_obj_get_name(vobh_, labels[0], sizeof name, name), 0);
  EXPECT_STREQ(name, "REL1");
  // A version without labels gives a status of its own, not success with a count of 0.
  EXPECT_EQ(cmd_utl_get_labels(vobh_, trunk_[0], -1, area_, &labels, &n), TBS_ST_LIST_NOT_FOUND);

  cmd_utl_attr_t* attrs = nullptr;
  ASSERT_EQ(cmd_utl_get_attrs(vobh_, element_, 0, -1, area_, &attrs, &n), 0);
  ASSERT_EQ(n, 2);
  std::string shown;
  for (int i = 0; i < n; ++i) {
    char* text = nullptr;
    ASSERT_EQ(vob_obj_get_name(vobh_, attrs[i].type, sizeof name, name), 0);
    ASSERT_EQ(vob_val_value_to_str(&attrs[i].value, 0, area_, &text), 0);
    shown += std::string(name) + "=" + text + ";";
  }
  // Count comes first although SetUp sets Status first, so the order is not that of setting. The
  // quotes are added by the formatting: the value was stored as a bare word.
  EXPECT_EQ(shown, "Count=3;Status=\"ready\";");

  cmd_utl_hlink_t* links = nullptr;
  ASSERT_EQ(cmd_utl_get_hlinks(vobh_, element_, 0, 1, area_, &links, &n), 0);
  // The Merge arrow joins two versions, so the element itself has just the DesignDoc link.
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(links[0].from.text, "spec");
  char* formatted = nullptr;
  ASSERT_EQ(cmd_print_fmt_hlink(&links[0], 0, "hello.c", 1, area_, &formatted), 0);
  // rfind with position 0 tests for a prefix; what follows the "@" is left open.
  EXPECT_EQ(std::string(formatted).rfind("DesignDoc@", 0), 0u) << formatted;
  EXPECT_NE(std::string(formatted).find("hello.c -> src"), std::string::npos) << formatted;
  // Differs from the call above in one argument, 2 in place of 1: the link that starts at this
  // element is then not found.
  EXPECT_EQ(cmd_utl_get_hlinks(vobh_, element_, 0, 2, area_, &links, &n), TBS_ST_LIST_NOT_FOUND);
}

TEST_F(VobObj, HistoryComesInBatchesAndTheScanCloses) {
  cmd_lshistory_args_t request{};
  request.kind = CMD_LSHISTORY_KIND;
  request.area = area_;
  const char* names[] = {"\\src\\src\\hello.c"};
  request.names = names;
  request.name_count = 1;
  request.pname = 1;
  cmd_scan_t* scan = nullptr;
  int events = 0, batches = 0;
  std::string kinds;
  // `scan` starts null, is set by the first call and carries the position between calls; it turns
  // null again when the events are used up. Each pass takes up to two events.
  do {
    for (int i = 0; i < 2; ++i) {
      const char* name = nullptr;
      vob_vob_h_t vob = nullptr;
      vob_event_h_t event = 0;
      ASSERT_EQ(cmd_lshistory_next_event(&request, &scan, &name, &vob, &event, 0), 0);
      // The end shows in `scan`, not in the return value, which is still 0. The break leaves just
      // the inner loop, so the pass that meets the end is counted as well.
      if (!scan) {
        EXPECT_EQ(event, 0);
        break;
      }
      ASSERT_NE(event, 0);
      EXPECT_STREQ(name, "\\src\\src\\hello.c");
      vob_event_info_t info;
      ASSERT_EQ(vob_event_get_info(vob, event, area_, &info), 0);
      EXPECT_STREQ(info.user, "alice");
      kinds += vob_utl_evkind_to_str(info.kind)[0];
      ++events;
    }
    ++batches;
  } while (scan);
  // The element, two versions on the trunk, the branch and its version: five creations, newest first.
  EXPECT_EQ(events, 5);
  EXPECT_EQ(kinds, "ccccc");
  // Five events in passes of two: 2, 2, then 1 and the end.
  EXPECT_EQ(batches, 3);
}

TEST_F(VobObj, AVersionExtendedNameGivesTheHistoryOfItsElement) {
  cmd_lshistory_args_t request{};
  request.kind = CMD_LSHISTORY_KIND;
  request.area = area_;
  // The name picks out one version, yet the scan must report the plain element name and the same
  // five events as the test above.
  const char* names[] = {"\\src\\src\\hello.c^^/trunk/1"};
  request.names = names;
  request.name_count = 1;
  request.pname = 1;
  cmd_scan_t* scan = nullptr;
  int events = 0;
  do {
    const char* name = nullptr;
    vob_vob_h_t vob = nullptr;
    vob_event_h_t event = 0;
    ASSERT_EQ(cmd_lshistory_next_event(&request, &scan, &name, &vob, &event, 0), 0);
    // The last call returns 0 with a null scan and no event, so it is not counted.
    if (scan) {
      EXPECT_STREQ(name, "\\src\\src\\hello.c");
      ++events;
    }
  } while (scan);
  EXPECT_EQ(events, 5);
}

TEST_F(VobObj, LocksEventsAndKinds) {
  vob_lock_info_t* lock = nullptr;
  // An object without a lock is reported as not found; the same call succeeds once the lock is set
  // below.
  EXPECT_EQ(vob_obj_get_lock(vobh_, element_, 0, area_, &lock), TBS_ST_NOT_FOUND);
  {
    std::lock_guard<std::recursive_mutex> guard(site_mutex());
    LockRow row;
    row.by = "alice";
    row.comment = "frozen";
    row.exempt = {"bob"};
    // Setting the lock also records an event with the lock's comment, which the search for
    // kEventLock below relies on.
    set_lock(vob_handle_record(vobh_), element_, row);
  }
  ASSERT_EQ(vob_obj_get_lock(vobh_, element_, 0, area_, &lock), 0);
  EXPECT_STREQ(lock->locked_by, "alice");
  ASSERT_EQ(lock->exempt_count, 1);
  EXPECT_STREQ(lock->exempt_users[0], "bob");
  vob_event_info_t event;
  ASSERT_EQ(vob_obj_find_event(vobh_, element_, kEventLock, area_, &event), 0);
  EXPECT_STREQ(event.comment, "frozen");
  EXPECT_STREQ(vob_utl_mtype_to_str(5), "file element");
  EXPECT_STREQ(vob_utl_mtype_to_str(99), "unknown");
  // `dir` starts at 1, so the 0 expected for a file element must have been written by the call.
  int mtype = 0, dir = 1;
  ASSERT_EQ(vob_obj_get_mtype(vobh_, trunk_[0], &mtype), 0);
  EXPECT_EQ(mtype, kMtypeFileVersion);
  ASSERT_EQ(vob_obj_is_dir(vobh_, element_, &dir), 0);
  EXPECT_EQ(dir, 0);
  tbs_oid_t oid;
  vob_dbid_t back = 0;
  ASSERT_EQ(vob_obj_get_oid(vobh_, element_, &oid), 0);
  // Goes from database id to object id and back, and must end at the same element.
  ASSERT_EQ(vob_obj_oid_to_dbid(vobh_, &oid, &back), 0);
  EXPECT_EQ(static_cast<long long>(back), element_);
  // No object has this id. event.user serves here and below merely as a text buffer.
  EXPECT_EQ(vob_obj_get_name(vobh_, 999999, sizeof event.user, event.user), TBS_ST_NOT_FOUND);
  vob_event_h_t handle = 0;
  ASSERT_EQ(vob_obj_find_eventh(vobh_, element_, kEventCreate, &handle), 0);
  ASSERT_EQ(vob_event_get_info(vobh_, handle, area_, &event), 0);
  EXPECT_EQ(event.kind, kEventCreate);
  vob_fstat_t fstat;
  ASSERT_EQ(vob_obj_get_fstat_db(vobh_, element_, 0, &fstat), 0);
  EXPECT_STREQ(fstat.owner, "alice");
  EXPECT_EQ(fstat.mode, 0664u);
  vob_dbid_t type = 0, gtype = 0;
  vob_vob_h_t gvob = nullptr;
  ASSERT_EQ(vob_obj_get_type(vobh_, dev_, &type), 0);
  ASSERT_EQ(vob_type_get_name(vobh_, type, sizeof event.user, event.user), 0);
  EXPECT_STREQ(event.user, "dev");
  ASSERT_EQ(vob_type_find_gtype(vobh_, type, &gvob, &gtype), 0);
  // For this type the search gives back the type itself.
  EXPECT_EQ(gtype, type);
  // The element exists but is not a type: that is invalid, where the unknown id above was not
  // found.
  EXPECT_EQ(vob_type_get_name(vobh_, element_, sizeof event.user, event.user), TBS_ST_INVALID);
}

TEST_F(VobObj, ContentsAreReadOnlyAndAMissingOneIsAFailure) {
  std::lock_guard<std::recursive_mutex> guard(site_mutex());
  const VobRecord& r = vob_handle_record(vobh_);
  VersionRow v = version_row(r, trunk_[1]);
  std::string path = content_path(r.storage, v.content);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask strips the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(read_content(r.storage, v.content), "two\n");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  try {
    read_content(r.storage, v.content);
    // Reached when the read returns normally: a lost content must throw, not pass for an empty or
    // shortened one. Catching the exception by hand lets the test look at its code.
    FAIL() << "a missing content was read";
  } catch (const VcsError& e) {
    EXPECT_EQ(e.code(), TBS_ST_IO_ERROR);
  }
}

TEST_F(VobObj, AWalkThatMeetsAnObjectTwiceEndsInsteadOfLooping) {
  // The view is there for vob_obj_to_pname below, which is given its tag.
  ASSERT_EQ(make_view("v", home_ + "/views/v"), 0);
  long long folder = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    folder = element_by_path(r, "src");
    // A damaged model: the folder claims its own file as its parent.
    SqliteStmt q(vob_meta_db(r.storage).handle(), "UPDATE element SET parent = ?1 WHERE dbid = ?2");
    // hello.c is already a child of src, so the two are now each other's parent and neither leads
    // up to the root.
    q.bind(1, element_).bind(2, folder).run();
  }
  char text[1024];
  // The way up from the version runs from hello.c to src and back to hello.c; it must end in an
  // error when it meets the file again.
  EXPECT_EQ(vob_obj_to_pname(vobh_, trunk_[0], "v", 0, 1, sizeof text, text), TBS_ST_ERROR);
  cmd_lshistory_args_t request{};
  request.kind = CMD_LSHISTORY_KIND;
  request.area = area_;
  const char* names[] = {"\\src"};
  request.names = names;
  request.name_count = 1;
  request.whole_vob = 1;
  cmd_scan_t* scan = nullptr;
  vob_event_h_t event = 0;
  // The root's history is still there; the damaged folder is out of its reach.
  ASSERT_EQ(cmd_lshistory_next_event(&request, &scan, nullptr, nullptr, &event, 0), 0);
  // Ends the scan before its events are used up and sets `scan` to null, so the call further down
  // starts a new one.
  cmd_utl_end_scan(&scan);
  EXPECT_EQ(scan, nullptr);
  {
    std::lock_guard<std::recursive_mutex> guard(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    // Now the loop is reachable from the root: the root's first folder is a child of the file below it.
    SqliteStmt q(vob_meta_db(r.storage).handle(), "UPDATE element SET parent = ?1 WHERE dbid = ?2");
    q.bind(1, root_element(r)).bind(2, folder).run();
    // Together the two updates close a ring: src is below the root, hello.c below src, and the
    // root below hello.c. A walk down from the root comes back to it.
    SqliteStmt loop(vob_meta_db(r.storage).handle(), "UPDATE element SET parent = ?1 WHERE dbid = ?2");
    loop.bind(1, element_).bind(2, root_element(r)).run();
  }
  EXPECT_EQ(cmd_lshistory_next_event(&request, &scan, nullptr, nullptr, &event, 0), TBS_ST_ERROR);
  // A first call that fails leaves no scan open, so there is nothing to end here.
  EXPECT_EQ(scan, nullptr);
}

}  // namespace
}  // namespace vcstore

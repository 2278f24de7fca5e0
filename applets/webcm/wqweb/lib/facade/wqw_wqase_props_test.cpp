// The facade's object properties over a copy of the listing site: locks, protection, comments, attributes,
// hyperlinks and mastership, and who may change them.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_site_test_support.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

// Runs the facade's property methods against objects of the listing site and reads the changes
// back through the facade's getters. lock_of and protection_of gather a getter's output parameters
// in one struct, and set_lock wraps the setter. The user set with act_as stays in force for the
// calls that follow. Failures of library calls are brought about through an environment variable,
// which has to be cleared again before later calls, and the replicated cases change the site's
// records directly.
class WqwWQaseProps : public wqw_test::ListingSite {
 protected:
  // The plain "^^" ending names the element; with "/trunk/1" after it, as in a later test, it
  // names a version.
  std::string b_c() const { return view_root() + "/proj/src/b.c^^"; }
  struct Lock {
    int state = -1;
    std::string by;
    long on = 0;
    // Points to text outside this struct, taken from the fixture's pool, and is null for an
    // unlocked object.
    const char* description = nullptr;
    std::vector<std::string> exempt;
    int code = -1;
  };
  Lock lock_of(const WQW_WQase::VobObjectInfo& info) {
    Lock out;
    // The stray text and the -1 count show whether getLockProperties clears its outputs itself: an
    // unlocked object must give an empty name and no exempt users, not these values.
    char by[256] = "x";
    char(*exempt)[256] = nullptr;
    int exempt_count = -1;
    WCM_Status status;
    facade_.getLockProperties(info, pool_, out.state, by, out.on, const_cast<char*&>(out.description),
                              exempt_count, &exempt, status);
    out.by = by;
    out.code = status.status();
    for (int i = 0; i < exempt_count; ++i) {
      out.exempt.push_back(exempt[i]);
    }
    return out;
  }
  // A null comment means that none is given at all. An empty exempt list goes with a count of 0,
  // so its data pointer may be null.
  int set_lock(WQW_WQase::VobObjectInfo info, int state, std::vector<const char*> exempt,
               const char* comment) {
    WCM_Status status;
    char tag[] = "\\proj";
    facade_.setLockProperties(&info, tag, pool_, state, static_cast<int>(exempt.size()), exempt.data(),
                              comment != nullptr, comment, status);
    return status.status();
  }
  struct Protection {
    std::string owner, group;
    unsigned long mode = 0;
    bool is_dir = false;
  };
  Protection protection_of(const WQW_WQase::VobObjectInfo& info) {
    Protection out;
    char* owner = nullptr;
    char* group = nullptr;
    WCM_Status status;
    facade_.getProtectionProperties(info, out.is_dir, &owner, &group, out.mode, status);
    EXPECT_EQ(status.status(), 0) << status.text();
    // The texts belong to a record that the next getProtectionProperties call overwrites, so they
    // are copied. This is what lets a test compare the state before and after a change.
    out.owner = owner != nullptr ? owner : "";
    out.group = group != nullptr ? group : "";
    return out;
  }
};

TEST_F(WqwWQaseProps, UnlockedObjectGivesTheEmptyLock) {
  const Lock lock = lock_of(object(b_c()));
  EXPECT_EQ(lock.code, 0);
  EXPECT_EQ(lock.state, 0);
  EXPECT_EQ(lock.by, "");
  EXPECT_EQ(lock.on, -1);
  EXPECT_EQ(lock.description, nullptr);
  EXPECT_TRUE(lock.exempt.empty());
}

TEST_F(WqwWQaseProps, ObsoleteLockWithExemptUsersReadsBackAndUnlocks) {
  const WQW_WQase::VobObjectInfo info = object(b_c());
  // State 2 asks for an obsolete lock. The description keeps its carriage return, since
  // setLockProperties passes the comment on as it is, while setGeneralProperties drops them.
  ASSERT_EQ(set_lock(info, 2, {"bob", "admin"}, "frozen\r\nfor release"), 0);
  Lock lock = lock_of(info);
  EXPECT_EQ(lock.code, 0);
  EXPECT_EQ(lock.state, 2);
  EXPECT_EQ(lock.by, "alice.dev");
  EXPECT_GT(lock.on, 0);
  EXPECT_EQ(std::string(lock.description != nullptr ? lock.description : "(null)"), "frozen\r\nfor release");
  EXPECT_EQ(lock.exempt, (std::vector<std::string>{"bob", "admin"}));
  // The object is still locked here: locking again replaces state 2 by 1 with no unlock between.
  // With no comment given, the description reads back as empty text, not null.
  ASSERT_EQ(set_lock(info, 1, {}, nullptr), 0);
  lock = lock_of(info);
  EXPECT_EQ(lock.state, 1);
  EXPECT_STREQ(lock.description, "");
  ASSERT_EQ(set_lock(info, 0, {}, nullptr), 0);
  EXPECT_EQ(lock_of(info).state, 0);
  EXPECT_EQ(set_lock(info, 0, {}, nullptr), 1002) << "nothing left to unlock";
  EXPECT_EQ(set_lock(info, 1, {"nobody"}, nullptr), 1002) << "an exempt user must be a site user";
}

TEST_F(WqwWQaseProps, ALockOnATypeIsFoundThroughItsGlobalType) {
  act_as("admin");
  const WQW_WQase::VobObjectInfo label = object("lbtype:REL1@\\proj");
  ASSERT_EQ(set_lock(label, 1, {}, "labels frozen"), 0);
  // The type's own lock event is not found: the global type's is used.
  setenv("VCSTORE_FAIL", "vob_obj_find_eventh=1002", 1);
  // The lock itself is found, but the look-up of its event fails, which sends getLockProperties to
  // vob_type_find_gtype. User, time and comment then come from the event found there.
  const Lock lock = lock_of(label);
  unsetenv("VCSTORE_FAIL");
  EXPECT_EQ(lock.code, 0);
  EXPECT_EQ(lock.state, 1);
  EXPECT_EQ(lock.by, "admin.ops");
  EXPECT_STREQ(lock.description, "labels frozen");
}

TEST_F(WqwWQaseProps, ChangesBelongToTheOwnersAndAdministrators) {
  const WQW_WQase::VobObjectInfo info = object(b_c());
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_view", view), 0);
  struct Case {
    const char* user;
    int code;
  } cases[] = {{"bob", 1006}, {"alice", 0}, {"admin", 0}};
  for (const Case& c : cases) {
    act_as(c.user);
    WQW_WQase::VobObjectInfo target = info;
    WCM_Status owner;
    // The new owner is the present one, so the call tests the permission and still leaves the
    // object fit for the next user.
    facade_.setProtectionProperties(&target, view, pool_, true, "alice", false, nullptr, false, 0, owner);
    EXPECT_EQ(owner.status(), c.code) << c.user << ": " << owner.text();
    EXPECT_EQ(set_lock(info, 1, {}, nullptr), c.code) << c.user;
    if (c.code == 0) {
      // Unlocks again so that the comment change and the next user start from an unlocked object.
      EXPECT_EQ(set_lock(info, 0, {}, nullptr), 0);
    }
    WCM_Status comment;
    facade_.setGeneralProperties(&target, view, pool_, "why", comment);
    EXPECT_EQ(comment.status(), c.code) << c.user;
  }
  act_as("bob");
  EXPECT_EQ(protection_of(info).owner, "alice") << "bob's refused change left the owner";
}

TEST_F(WqwWQaseProps, ProtectionChangesOwnerGroupAndModeApart) {
  WQW_WQase::VobObjectInfo info = object(b_c());
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_view", view), 0);
  const Protection before = protection_of(info);
  EXPECT_EQ(before.owner, "alice");
  EXPECT_FALSE(before.is_dir);
  WCM_Status status;
  // The mode is changed first, while alice still owns the object; the call after it gives the
  // object to bob.
  facade_.setProtectionProperties(&info, view, pool_, false, nullptr, false, nullptr, true, 0640, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  Protection after = protection_of(info);
  EXPECT_EQ(after.owner, before.owner);
  EXPECT_EQ(after.group, before.group);
  EXPECT_EQ(after.mode, 0640u);
  facade_.setProtectionProperties(&info, view, pool_, true, "bob", true, "ops", false, 0, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  after = protection_of(info);
  EXPECT_EQ(after.owner, "bob");
  EXPECT_EQ(after.group, "ops");
  EXPECT_EQ(after.mode, 0640u);
  WCM_Status unknown;
  // The name look-up fails before a change is tried, so 1002 comes back although alice no longer
  // owns the object. setProtectionProperties stores this status without naming a call, which is
  // why the text is empty.
  facade_.setProtectionProperties(&info, view, pool_, true, "nosuchuser", false, nullptr, false, 0, unknown);
  EXPECT_EQ(unknown.status(), 1002);
  EXPECT_STREQ(unknown.text(), "");
  EXPECT_TRUE(protection_of(object(view_root() + "/proj/src^^")).is_dir);
}

TEST_F(WqwWQaseProps, CommentIsStoredWithLineFeedsAndReadAsTheCreationEvent) {
  WQW_WQase::VobObjectInfo info = object(b_c());
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_view", view), 0);
  WCM_Status status;
  // removeCR drops both carriage returns, and both line feeds stay, the one at the end too.
  facade_.setGeneralProperties(&info, view, pool_, "line one\r\nline two\r\n", status);
  ASSERT_EQ(status.status(), 0) << status.text();
  char name[1024];
  char* kind = nullptr;
  vob_event_info_t creation;
  facade_.getGeneralProperties(info, view, pool_, name, &kind, creation, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_STREQ(creation.comment, "line one\nline two\n");
  EXPECT_STREQ(kind, "file element");
  EXPECT_NE(std::strstr(name, "src/b.c"), nullptr) << name;
  char* none = WQW_WQase::removeCR(nullptr, pool_);
  EXPECT_EQ(none, nullptr);
}

TEST_F(WqwWQaseProps, CustomPropertiesListAttributesAndHyperlinksOnce) {
  const std::string a_c = view_root() + "/proj/src/A.c";
  int attribute_count = -1;
  char(*names)[256] = nullptr;
  char(*values)[256] = nullptr;
  int hyperlink_count = -1;
  char** hyperlinks = nullptr;
  WCM_Status status;
  // The attribute sits on version 1, not on the element. The second call reuses the same variables
  // for the element, so it must set the count back to 0.
  facade_.getCustomProperties(object(a_c + "^^/trunk/1"), const_cast<char*>("A.c"), pool_, attribute_count,
                              &names, &values, hyperlink_count, hyperlinks, status);
  ASSERT_EQ(attribute_count, 1) << status.text();
  EXPECT_STREQ(names[0], "Status");
  EXPECT_STREQ(values[0], "\"ok\"");
  EXPECT_EQ(hyperlink_count, 0);

  facade_.getCustomProperties(object(a_c + "^^"), const_cast<char*>("A.c"), pool_, attribute_count, &names,
                              &values, hyperlink_count, hyperlinks, status);
  EXPECT_TRUE(status.is_ok()) << status.text();
  EXPECT_EQ(attribute_count, 0);
  ASSERT_EQ(hyperlink_count, 2) << "the link from the object to itself is listed once";
  for (int i = 0; i < hyperlink_count; ++i) {
    EXPECT_EQ(std::string(hyperlinks[i]).rfind("Ref ", 0), 0u) << hyperlinks[i];
  }
  EXPECT_NE(std::strstr(hyperlinks[0], "see") != nullptr ? hyperlinks[0] : hyperlinks[1], nullptr);

  // A type that cannot be named shows "?".
  setenv("VCSTORE_FAIL", "vob_obj_get_name=1002", 1);
  // The element has no attributes, so the failing name look-up meets just the hyperlinks, which
  // are still listed. In the attribute loop the same failure would end the method.
  facade_.getCustomProperties(object(a_c + "^^"), const_cast<char*>("A.c"), pool_, attribute_count, &names,
                              &values, hyperlink_count, hyperlinks, status);
  unsetenv("VCSTORE_FAIL");
  ASSERT_EQ(hyperlink_count, 2);
  EXPECT_EQ(std::string(hyperlinks[0]).rfind("? ", 0), 0u) << hyperlinks[0];
}

TEST_F(WqwWQaseProps, ARepositoryThatIsNotReplicatedMastersEverythingHere) {
  const WQW_WQase::VobObjectInfo info = object(b_c());
  WCM_Status status;
  EXPECT_TRUE(facade_.has_local_mastership(info, status));
  char current[1024];
  char master[1024];
  int replicated = -1;
  int has_master = -1;
  facade_.getMastershipProperties(info, current, master, replicated, has_master, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(replicated, 0);
  EXPECT_EQ(has_master, 1);
  EXPECT_STREQ(current, "original");
  EXPECT_STREQ(master, "original");
}

TEST_F(WqwWQaseProps, InAReplicatedRepositoryTheBranchMasterDecides) {
  // The element is judged by its main branch and the version by the branch it lies on. Here that
  // is the same branch, so one change of master below turns both answers.
  const WQW_WQase::VobObjectInfo element = object("\\far\\x.c^^");
  const WQW_WQase::VobObjectInfo version = object("\\far\\x.c^^/trunk/0");
  WCM_Status status;
  EXPECT_TRUE(facade_.has_local_mastership(element, status)) << status.text();
  EXPECT_TRUE(facade_.has_local_mastership(version, status)) << status.text();
  {
    // Held for the look-up and the change together, and released at the end of the block, before
    // the facade is asked again.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\far", r));
    vcstore::set_master(r, vcstore::main_branch(r, element.element_dbid), "remote");
  }
  EXPECT_FALSE(facade_.has_local_mastership(element, status));
  EXPECT_FALSE(facade_.has_local_mastership(version, status));
  // Status 0 shows that false is the answer and not a failed look-up.
  EXPECT_EQ(status.status(), 0) << status.text();
  char current[1024];
  char master[1024];
  int replicated = -1;
  int has_master = -1;
  facade_.getMastershipProperties(element, current, master, replicated, has_master, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(replicated, 1);
  EXPECT_STREQ(current, "original");
}

// A branch type answers by its own master replica, not by the replica the question is asked at.
TEST_F(WqwWQaseProps, ABranchTypeIsMasteredWhereItsMasterReplicaIs) {
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\far", r));
    vcstore::make_type(r, vcstore::kMtypeBranchType, "west_dev");
    vcstore::make_type(r, vcstore::kMtypeBranchType, "east_dev");
    // Just west_dev gets another master; east_dev keeps the one it was made with, so the two
    // answers differ by that alone.
    vcstore::set_master(r, vcstore::find_type(r, vcstore::kMtypeBranchType, "west_dev"), "remote");
  }
  WCM_Status status;
  EXPECT_FALSE(facade_.has_local_mastership(object("brtype:west_dev@\\far"), status));
  EXPECT_EQ(status.status(), 0) << status.text();
  EXPECT_TRUE(facade_.has_local_mastership(object("brtype:east_dev@\\far"), status));
  EXPECT_EQ(status.status(), 0) << status.text();
}

}  // namespace

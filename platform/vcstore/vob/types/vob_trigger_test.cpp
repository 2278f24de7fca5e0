/*
 * Drives triggers through checkout and check-in calls on the sample copy area and judges them by
 * what is left behind. Trigger types are written straight into the repository's metadata under the
 * site mutex; the commands then run, and the tests look at the return code, the messages in
 * errors_, and the checkout and attribute rows. One test instead lists trigger types through the C
 * calls and reads their details. The last needs no repository: it hands made-up version names to
 * the findmerge checkout action.
 */
#include "platform/vcstore/vob/types/vob_trigger.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/cmd_findmerge.h"
#include "platform/vcstore/view/area_test_support.h"
#include "platform/vcstore/view/copy_area_confine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vcstore {
namespace {

class Triggers : public SampleArea {
 protected:
  // The mutex is recursive, so a caller already holding it may call this too. The id returned is
  // the trigger type's dbid, which the first test uses to delete the row again.
  long long trigger(const char* name, unsigned flags, int kind, int behaviour, const std::string& argument) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    return make_trigger_type(vob_handle_record(vobh_), name, flags, kind, behaviour, argument);
  }
};

TEST_F(Triggers, CheckoutTriggersRefuseRewriteAndSetAttributes) {
  {
    // The inner block holds the mutex just for the metadata call and drops it before the commands
    // run. The attribute type comes first because the "stamp" trigger below names it in its
    // argument.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    make_type(vob_handle_record(vobh_), kMtypeAttributeType, "Stamp", 4);
  }
  long long refuse = trigger("no_checkouts", VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_PRE, VOB_TRTYPE_REFUSE, "");
  EXPECT_EQ(checkout(file_), TBS_ST_ERROR);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("no_checkouts"), std::string::npos);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    // A refusal before the checkout must leave no checkout row behind, not just return an error.
    EXPECT_TRUE(checkouts_of(r, hello_).empty());
    // Without this delete the refusing trigger would still be in force and the second checkout
    // below could not succeed.
    SqliteStmt q(vob_meta_db(r.storage).handle(), "DELETE FROM trigger_type WHERE dbid = ?1");
    q.bind(1, refuse).run();
  }
  // The argument is the attribute type and its value joined by "=": "Stamp=checked out" ends as
  // one attribute on hello_ with the value "checked out".
  trigger("stamp", VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_POST, VOB_TRTYPE_SET_ATTRIBUTE, "Stamp=checked out");
  trigger("header", VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_POST, VOB_TRTYPE_REWRITE, "// rewritten\n");
  // Made before the checkout on purpose: the checkout still returns 0, so a check-in trigger does
  // not act on it.
  trigger("at_checkin", VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_PRE, VOB_TRTYPE_REFUSE, "");
  ASSERT_EQ(checkout(file_), 0);
  // The whole content equals the argument, so the rewrite replaces the file's text and does not
  // put the line in front of it.
  EXPECT_EQ(read(file_), "// rewritten\n");
  // The check-in trigger refuses; the checkout stays.
  cmd_checkin_args_t ci{};
  ci.kind = CMD_CHECKIN_KIND;
  ci.path = file_.c_str();
  EXPECT_EQ(cmd_checkin(&ci), TBS_ST_ERROR);
  EXPECT_NE(errors_.back().find("at_checkin"), std::string::npos);
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  EXPECT_EQ(checkouts_of(vob_handle_record(vobh_), hello_).size(), 1u);
  std::vector<AttributeRow> attrs = attributes_of(vob_handle_record(vobh_), hello_);
  ASSERT_EQ(attrs.size(), 1u);
  EXPECT_EQ(attrs[0].value, "checked out");
}

// An atomic check-in runs the check-in triggers for every path, and reads the trigger types afresh for each
// command: one made after a check-in acts on the next.
TEST_F(Triggers, AnAtomicCheckinRunsTheTriggersForEveryPathAndTheNextSeesNewTypes) {
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    make_type(vob_handle_record(vobh_), kMtypeAttributeType, "Stamp", 4);
  }
  trigger("stamp", VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_POST, VOB_TRTYPE_SET_ATTRIBUTE, "Stamp=checked in");
  const std::string other = root_ + "/sample/src/other.c";
  // Checks both files out, then checks them in with one command. Neither file is edited in
  // between, hence CMD_CHECKIN_IDENTICAL. A second call can check out again because the first
  // ended both checkouts.
  auto checkin_both = [&]() {
    for (const std::string& path : {file_, other}) EXPECT_EQ(checkout(path), 0) << path;
    // These pointers borrow from file_ and other, which outlive the command.
    const char* paths[] = {file_.c_str(), other.c_str()};
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.flags = CMD_CHECKIN_ATOMIC | CMD_CHECKIN_IDENTICAL;
    ci.paths = paths;
    ci.path_count = 2;
    return cmd_checkin(&ci);
  };
  ASSERT_EQ(checkin_both(), 0) << (errors_.empty() ? "" : errors_.back());
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    // Both elements must carry the stamp; looking at one would not show that the trigger ran for
    // the second path.
    for (long long element : {hello_, other_}) {
      std::vector<AttributeRow> attrs = attributes_of(vob_handle_record(vobh_), element);
      ASSERT_EQ(attrs.size(), 1u) << element;
      EXPECT_EQ(attrs[0].value, "checked in");
    }
  }
  // The check-in before this succeeded, so the refusal that follows can come only from a type read
  // after it was made.
  trigger("no_checkins", VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_PRE, VOB_TRTYPE_REFUSE, "");
  EXPECT_EQ(checkin_both(), TBS_ST_ERROR);
  ASSERT_FALSE(errors_.empty());
  EXPECT_NE(errors_.back().find("no_checkins"), std::string::npos);
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  // The checkouts made by the second call are both still there, one row each: the refused atomic
  // check-in ended neither.
  EXPECT_EQ(checkouts_of(vob_handle_record(vobh_), hello_).size(), 1u);
  EXPECT_EQ(checkouts_of(vob_handle_record(vobh_), other_).size(), 1u);
}

// The program a trigger's question runs may change anything: a folder of the copy area it swaps for a link
// that leads out is seen by the checks that follow, in the same step of the server.
TEST_F(Triggers, AFolderSwappedForALinkByAQuestionsProgramIsSeenByTheChecksAfterIt) {
  namespace fs = std::filesystem;
  // This folder lies inside the copy area at root_, while "outside" lies under home_ and is where
  // the link will lead.
  const std::string folder = root_ + "/made";
  fs::create_directories(folder);
  fs::create_directories(home_ + "/outside");
  const std::string program = home_ + "/swap.sh";
  // The temporary stream closes at the end of the statement, so the script is complete before it
  // is made executable and run. The single quotes keep paths with spaces whole, and the link is
  // made only if the removal worked.
  std::ofstream(program) << "#!/bin/sh\nrm -r '" << folder << "' && ln -s '" << home_ << "/outside' '"
                         << folder << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  // The environment belongs to the whole process, so the variable is unset after the checkout to
  // keep the script out of later tests. The checks in between are EXPECTs, which do not return
  // early.
  setenv("VCSTORE_TRIGGER_PROGRAM", program.c_str(), 1);
  trigger("ask", VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_PRE, VOB_TRTYPE_ASK, "Sure?");
  // Lives to the end of the test, so both path checks and the checkout between them fall in one
  // step. Ending it earlier would no longer test what the step remembers.
  const ConfinedPathsStep step;
  // Asked before the swap so that an answer exists which could be wrongly reused. The same
  // question must give true afterwards; x.c itself is never made, so the folder above it decides.
  EXPECT_FALSE(path_leaves_copy_area(folder + "/x.c", root_));
  EXPECT_EQ(checkout(file_), 0);
  unsetenv("VCSTORE_TRIGGER_PROGRAM");
  EXPECT_TRUE(fs::is_symlink(folder));
  EXPECT_TRUE(path_leaves_copy_area(folder + "/x.c", root_));
}

TEST_F(Triggers, TypesAreListedWithTheirFlagsAndKinds) {
  // Made in the reverse of name order: "a_pre" comes second here but is names[0] below, so the
  // list is sorted by name. Ids and names share an index, which makes types[1] "b_post".
  trigger("b_post", VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_POST, VOB_TRTYPE_REWRITE, "x");
  trigger("a_pre", VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_PRE, VOB_TRTYPE_ASK, "Sure?");
  stg_area_t area = stg_create_area(0);
  vob_dbid_t* types = nullptr;
  char** names = nullptr;
  // Starts at a value no list can have, so the 2 below must come from the call.
  int count = -1;
  ASSERT_EQ(cmd_utl_get_types(area, vobh_, 17, 0, &types, &names, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names[0], "a_pre");
  vob_trtype_info_t info{};
  ASSERT_EQ(vob_trtype_get_info(vobh_, types[1], area, &info), 0);
  // Written as numbers, not constants, to pin the values callers see: 0x200 and 2 for a trigger
  // after checkout, 0x1000 and 1 for one before check-in.
  EXPECT_EQ(info.flags, 0x200u);
  EXPECT_EQ(info.kind, 2);
  EXPECT_STREQ(info.name, "b_post");
  ASSERT_EQ(vob_trtype_get_info(vobh_, types[0], area, &info), 0);
  EXPECT_EQ(info.flags, 0x1000u);
  EXPECT_EQ(info.kind, 1);
  // A type of another kind is no trigger type; an unknown kind is refused.
  vob_dbid_t* branch_types = nullptr;
  ASSERT_EQ(cmd_utl_get_types(area, vobh_, 14, 0, &branch_types, &names, &count), 0);
  ASSERT_GE(count, 1);
  EXPECT_EQ(vob_trtype_get_info(vobh_, branch_types[0], area, &info), TBS_ST_INVALID);
  EXPECT_EQ(cmd_utl_get_types(area, vobh_, 3, 0, &types, &names, &count), TBS_ST_INVALID);
  // Deleted only after the last use of the lists and of info, which were filled from this area.
  stg_delete_area(area);
}

// The result is an index into the candidates: of 2, 7 and CHECKEDOUT the highest number is 7, at
// index 1.
TEST(FindMerge, TheCheckoutActionTakesTheHighestNumberOfTheBranch) {
  cmd_co_candidate_t c[3] = {};
  c[0].version_id = "/trunk/dev/2";
  c[1].version_id = "/trunk/dev/7";
  c[2].version_id = "/trunk/dev/CHECKEDOUT";
  EXPECT_EQ(cmd_findmerge_co_action_handler("e", nullptr, 3, c, nullptr, nullptr, nullptr), 1);
  // Passes just the CHECKEDOUT entry. It has no number to compare, so the answer is -2, the same
  // as for an empty list.
  EXPECT_EQ(cmd_findmerge_co_action_handler("e", nullptr, 1, c + 2, nullptr, nullptr, nullptr), -2);
  EXPECT_EQ(cmd_findmerge_co_action_handler("e", nullptr, 0, nullptr, nullptr, nullptr, nullptr), -2);
}

}  // namespace
}  // namespace vcstore

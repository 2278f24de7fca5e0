// Mastership requests on a copy of the sample site, whose replica "remote" masters the branch type west_dev.
#include "platform/vcstore/cmd/cmd_reqmaster.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcstore {
namespace {

const char kWestDev[] = "brtype:west_dev@\\sample";

// What the status callback heard of one entry.
struct Heard {
  std::string replica, object, host, message;
  // A plain copy of the record: its host and blocking_locks pointers are not valid after the
  // callback, so tests read `host` and `locks` here instead.
  cmd_rfm_status_t status{};
  std::vector<std::string> locks;
};

// `user` is the fixture's heard_ vector. Texts and lock ids are turned into owned strings at once,
// because the originals last only until this function returns.
void record(void* user, const char* replica, const char* object, const cmd_rfm_status_t* status,
            const char* message) {
  Heard h;
  h.replica = replica;
  h.object = object;
  h.host = status->host;
  h.message = message;
  h.status = *status;
  for (int i = 0; i < status->blocking_lock_count; ++i) {
    char text[TBS_UUID_STR_SIZE];
    h.locks.push_back(tbs_oid_to_str(&status->blocking_locks[i], text));
  }
  static_cast<std::vector<Heard>*>(user)->push_back(h);
}

class CmdReqmaster : public SampleHomeTest {
 protected:
  // The tests start as a user who may change refusals; those about other users switch identity
  // themselves.
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("admin");
    cmd_rfm_set_status_callback(&heard_, record);
  }
  // The callback slot belongs to the process and points at this fixture's heard_, so it is emptied
  // before the fixture goes away.
  void TearDown() override {
    cmd_rfm_set_status_callback(nullptr, nullptr);
    SampleHomeTest::TearDown();
  }

  // `flag` means `preview` for a request and `instances` for the other types. The entries are
  // taken by value, so the array behind args.entries lives through the call.
  static int reqmaster(int type, std::vector<const char*> entries, int flag = 0) {
    cmd_reqmaster_args_t args{};
    args.version = CMD_REQMASTER_VERSION;
    args.entries = entries.data();
    args.count = static_cast<int>(entries.size());
    args.type = type;
    args.preview = type == CMD_RFM_REQUEST ? flag : 0;
    args.instances = type == CMD_RFM_REQUEST ? 0 : flag;
    args.comment = "mastership for the test";
    return cmd_reqmaster(&args);
  }
  // Gives 1 or 0 as the object layer reports it, independently of the status records; -1 is left
  // if the query fills in nothing.
  static int mastered_here(const char* selector) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    EXPECT_EQ(vob_resolve_vob_obj(selector, 0, 0, &vob, &dbid), 0) << selector;
    int answer = -1;
    EXPECT_EQ(SUM_VobObject(vob, dbid).has_local_mastership(&answer), 0);
    return answer;
  }
  static std::string oid_of(const char* selector) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    EXPECT_EQ(vob_resolve_vob_obj(selector, 0, 0, &vob, &dbid), 0) << selector;
    tbs_oid_t oid;
    EXPECT_EQ(vob_obj_get_oid(vob, dbid, &oid), 0);
    char text[TBS_UUID_STR_SIZE];
    return tbs_oid_to_str(&oid, text);
  }
  // The sample's main branch type, mastered by the replica "remote" for the test.
  static void trunk_mastered_remotely() {
    // The lookup and the change of master go straight to the repository layer, not through a
    // command, so the helper takes the site lock itself. A failed ASSERT_EQ leaves only this
    // helper, not the calling test.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    ASSERT_EQ(vob_resolve_vob_obj("brtype:trunk@\\sample", 0, 0, &vob, &dbid), 0);
    set_master(vob_handle_record(vob), static_cast<long long>(dbid), "remote");
  }

  // Grows by one element per answered entry, so tests clear it before a call whose answers they
  // count.
  std::vector<Heard> heard_;
};

TEST_F(CmdReqmaster, ARequestMovesMastershipHereOnceAndReportsEachEntry) {
  EXPECT_EQ(mastered_here(kWestDev), 0);
  // The last argument makes this a preview: the full check runs and names the master, but
  // mastership stays with "remote", as the 0 from mastered_here below confirms.
  ASSERT_EQ(reqmaster(CMD_RFM_REQUEST, {kWestDev}, 1), 0);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].replica, "remote");
  EXPECT_EQ(heard_[0].object, kWestDev);
  EXPECT_EQ(heard_[0].host, "west.example.net");
  EXPECT_EQ(heard_[0].status.status, 0);
  EXPECT_EQ(heard_[0].status.blockers, 0);
  EXPECT_EQ(heard_[0].status.oplog_id, 0u) << "a preview changes nothing";
  EXPECT_EQ(mastered_here(kWestDev), 0);

  heard_.clear();
  ASSERT_EQ(reqmaster(CMD_RFM_REQUEST, {kWestDev}), 0);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_NE(heard_[0].status.oplog_id, 0u);
  EXPECT_EQ(mastered_here(kWestDev), 1);

  // Asked again, the request has nothing left to move.
  heard_.clear();
  EXPECT_EQ(reqmaster(CMD_RFM_REQUEST, {kWestDev}), TBS_ST_ERROR);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].status.blockers, 1);
  EXPECT_EQ(heard_[0].status.not_mastered, CMD_RFM_NOT_MASTERED_HERE);
  // The master reported is now this replica itself, under its own name.
  EXPECT_EQ(heard_[0].replica, "original");

  // Every entry is answered; the result is the first failure's.
  heard_.clear();
  // The three entries fail in three ways: no such object, a blocked request and an object of the
  // wrong kind. The first code is returned although the other two entries are still answered.
  EXPECT_EQ(reqmaster(CMD_RFM_REQUEST, {"brtype:nosuch@\\sample", "lbtype:REL2@\\sample", "vob:\\sample"}),
            TBS_ST_NOT_FOUND);
  ASSERT_EQ(heard_.size(), 3u);
  EXPECT_EQ(heard_[0].status.status, TBS_ST_NOT_FOUND);
  EXPECT_EQ(heard_[1].status.not_mastered, CMD_RFM_NOT_MASTERED_FIXED) << "REL2 has shared mastership";
  EXPECT_EQ(heard_[2].status.status, TBS_ST_INVALID) << "a repository carries no mastership of its own";

  // Without a callback nobody hears of the entries.
  cmd_rfm_set_status_callback(&heard_, nullptr);
  heard_.clear();
  // The entry still fails, since this replica has mastered it since the second request; only the
  // report is missing.
  EXPECT_EQ(reqmaster(CMD_RFM_REQUEST, {kWestDev}), TBS_ST_ERROR);
  EXPECT_TRUE(heard_.empty());
}

// Each condition the master replica looks at blocks the request, and its taking back unblocks it.
TEST_F(CmdReqmaster, EachConditionBlocksUntilItIsTakenBack) {
  // A null `condition` marks a case in which the request must go through. The step type + 1 works
  // because each refusal is numbered just before its reversal: 0 and 1, 2 and 3.
  struct Case {
    const char* what;
    int type;  // the refusal, taken back by type + 1
    const char* entry;
    int instances;
    int32_t cmd_rfm_status_t::*condition;
  } cases[] = {
      {"refused for the object", CMD_RFM_DENY, kWestDev, 0, &cmd_rfm_status_t::denied_by_object},
      {"refused at the replica", CMD_RFM_DISABLE, "vob:\\sample", 0, &cmd_rfm_status_t::disabled_at_replica},
      {"a refusal for the type's instances does not refuse the type", CMD_RFM_DENY, kWestDev, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(reqmaster(c.type, {c.entry}, c.instances), 0);
    heard_.clear();
    // Only previews are used in this loop, so mastership stays with "remote" and each case starts
    // from the same state.
    ASSERT_EQ(reqmaster(CMD_RFM_REQUEST, {kWestDev}, 1), c.condition ? TBS_ST_ERROR : 0);
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(heard_[0].status.blockers, c.condition ? 1 : 0);
    if (c.condition) {
      EXPECT_EQ(heard_[0].status.*c.condition, 1);
    }
    // The same `instances` value is passed again, so that the flag cleared is the one that was
    // set.
    ASSERT_EQ(reqmaster(c.type + 1, {c.entry}, c.instances), 0);
    heard_.clear();
    EXPECT_EQ(reqmaster(CMD_RFM_REQUEST, {kWestDev}, 1), 0);
  }

  // A lock on the type blocks, and names the type's id.
  const char* objects[] = {kWestDev};
  cmd_lock_args_t lock{};
  lock.kind = CMD_LOCK_KIND;
  lock.objects = objects;
  lock.count = 1;
  ASSERT_EQ(cmd_lock(&lock), 0);
  heard_.clear();
  // This is a real request, not a preview, so the check of mastered_here below shows that a
  // blocked request moves nothing.
  EXPECT_EQ(reqmaster(CMD_RFM_REQUEST, {kWestDev}), TBS_ST_ERROR);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].status.something_is_locked, 1);
  // Exactly one id is expected: the lock is on the type alone, and the repository adds none.
  EXPECT_EQ(heard_[0].locks, std::vector<std::string>{oid_of(kWestDev)});
  EXPECT_EQ(mastered_here(kWestDev), 0);

  // bob's checkout on the main branch blocks the mastership of the main branch type.
  trunk_mastered_remotely();
  heard_.clear();
  // The entry is a type, so the checkout is found through the branches of that type rather than on
  // the entry itself.
  EXPECT_EQ(reqmaster(CMD_RFM_REQUEST, {"brtype:trunk@\\sample"}, 1), TBS_ST_ERROR);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].status.checked_out, 1);
}

TEST_F(CmdReqmaster, RefusalsBelongToTheRepositorysOwnerAndBadRecordsAreRefused) {
  act_as("alice");
  EXPECT_EQ(reqmaster(CMD_RFM_DENY, {kWestDev}), TBS_ST_PERMISSION_DENIED);
  EXPECT_EQ(reqmaster(CMD_RFM_DISABLE, {"vob:\\sample"}), TBS_ST_PERMISSION_DENIED);
  // An unknown type is turned down before any entry is resolved or ownership checked, hence the
  // different code for the same user.
  EXPECT_EQ(reqmaster(5, {kWestDev}), TBS_ST_INVALID);
  cmd_reqmaster_args_t args{};
  args.version = CMD_REQMASTER_VERSION;
  args.type = CMD_RFM_REQUEST;
  args.count = -1;
  EXPECT_EQ(cmd_reqmaster(&args), TBS_ST_INVALID);
  // args was zero-initialised, so `entries` is still null while the count now claims one.
  args.count = 1;
  EXPECT_EQ(cmd_reqmaster(&args), TBS_ST_INVALID) << "a count without entries";
  // The count goes back to 0, so that the version is what this call is refused for.
  args.version = 2;
  args.count = 0;
  EXPECT_EQ(cmd_reqmaster(&args), TBS_ST_INVALID);
  // None of the calls above got through the request loop, so the callback was not called.
  EXPECT_TRUE(heard_.empty());
  // Anyone may ask.
  EXPECT_EQ(reqmaster(CMD_RFM_REQUEST, {kWestDev}), 0);
  // A request has no ownership check, so mastership moves for a user who was denied the refusals
  // above.
  EXPECT_EQ(mastered_here(kWestDev), 1);
}

}  // namespace
}  // namespace vcstore

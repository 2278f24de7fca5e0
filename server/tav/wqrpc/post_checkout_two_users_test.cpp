// Two users' checkouts of one site at once: alice's in this process, bob's through his own real program. A
// checkout decides what it may do from the repository as it stands once the checkout holds it, whatever the
// other process changed while alice's checkout waited for her trigger's question to be answered.
#include "server/tav/wqrpc/post_checkouts_test_support.h"

#include "platform/vcstore/base/tbs_status_codes.h"
#include "platform/vcstore/base/vcs_clock.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/vob/types/vob_trigger.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

using wqrpc_test::CheckoutsOverTheWire;
using wqweb_test::ResponsePart;

const char k_checkout[] = "WQW_WQase::checkout_rpc";

// A reserved checkout of one scope of the view, the client claiming no version.
std::string reserved_checkout_args(const std::string& view_uuid, const std::string& scope) {
  return "ViewUuid=" + view_uuid +
         "\nNonlatestOption=0\nUseHijack=0\nUnreserved=0\nFallbackToUnreserved=0\nNotMasterOk=0\n"
         "CheckReplicationOnServer=0\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=1\n"
         "BeginItem=\nScope=" +
         scope + "\nCurVerId=\nIsHijacked=0\nComment=two users\nActivity=\nEndItem=\n";
}

class TwoUsersCheckOut : public CheckoutsOverTheWire {
 protected:
  void TearDown() override {
    unsetenv("VCSTORE_TRIGGER_PROGRAM");
    CheckoutsOverTheWire::TearDown();
  }

  // Every checkout of \sample asks its question first.
  void ask_before_checkouts() {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::make_trigger_type(vcstore::vob_handle_record(sample()), "ASK_CHECKOUT", VOB_TRTYPE_ON_CHECKOUT,
                               VOB_TRTYPE_PRE, VOB_TRTYPE_ASK, "May this element be checked out?");
  }

  // A trigger program that says it was asked (the file `asked`), then answers once the file `answer` is
  // there (within a minute).
  void answer_when_told() {
    const std::string program = tmp_ + "/answer_when_told.sh";
    std::ofstream(program) << "#!/bin/sh\ntouch '" << asked() << "'\ni=0\nwhile [ ! -e '" << answer()
                           << "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\nexit 0\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    setenv("VCSTORE_TRIGGER_PROGRAM", program.c_str(), 1);
  }
  std::string asked() const { return tmp_ + "/asked"; }
  std::string answer() const { return tmp_ + "/answer"; }
  // Waits (a minute of the scaled clock at most) until the file exists.
  static bool wait_for(const std::string& path) {
    const double end = vcstore_clock_seconds() + 60;
    while (!std::filesystem::exists(path)) {
      if (vcstore_clock_seconds() > end) return false;
      vcstore_sleep(0.01);
    }
    return true;
  }

  // The reserved checkouts of \sample's src/hello.c.
  size_t reserved_checkouts_of_hello() {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& r = vcstore::vob_handle_record(sample());
    size_t reserved = 0;
    for (const vcstore::CheckoutRow& c : vcstore::checkouts_of(r, vcstore::element_by_path(r, "src/hello.c")))
      reserved += c.reserved ? 1 : 0;
    return reserved;
  }
};

// alice's reserved checkout of hello.c waits for her trigger's answer; meanwhile bob's server checks the
// element out reserved on the same branch. Answered, alice's checkout finds bob's reservation and is refused:
// one reserved checkout of the branch.
TEST_F(TwoUsersCheckOut, AReservationMadeWhileAQuestionWaitedIsSeenOnceAnswered) {
  ask_before_checkouts();
  const std::string bob_view = uuid_of("bob_base");
  start("bob", {"VCSTORE_TRIGGER_PROGRAM=/bin/true"});
  answer_when_told();
  vcstore::set_process_identity("alice");
  const std::string hello = file("alice_snapshot", "src/hello.c");
  std::future<int> alice = std::async(std::launch::async, [&] { return vcstore::checkout_path(hello); });
  ASSERT_TRUE(wait_for(asked()));
  const std::vector<ResponsePart> parts =
      post(k_checkout, reserved_checkout_args(bob_view, "sample/src/hello.c"));
  EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
  std::ofstream(answer()) << "Message\n";
  EXPECT_EQ(alice.get(), TBS_ST_CHECKOUTS_IN_THE_WAY);
  EXPECT_EQ(reserved_checkouts_of_hello(), 1u);
}

// A list checkout reads in one snapshot of the site. alice's list had read hello.c's checkouts (none) when
// bob's server checked the element out reserved; her batched checkout of it then holds the repository and
// reads the checkouts again: refused, one reserved checkout of the branch.
TEST_F(TwoUsersCheckOut, AReservationMadeAfterAListReadTheElementIsSeenByItsBatchedCheckout) {
  const std::string bob_view = uuid_of("bob_base");
  start("bob");
  vcstore::set_process_identity("alice");
  const std::string hello = file("alice_snapshot", "src/hello.c");
  {
    CmdChangeBatch batch;
    EXPECT_EQ(reserved_checkouts_of_hello(), 0u);
    const std::vector<ResponsePart> parts =
        post(k_checkout, reserved_checkout_args(bob_view, "sample/src/hello.c"));
    EXPECT_EQ(status_of(parts).header("Status"), "0") << status_of(parts).body;
    EXPECT_EQ(vcstore::checkout_path(hello), TBS_ST_CHECKOUTS_IN_THE_WAY);
    std::vector<int> results;
    EXPECT_EQ(batch.commit(results), 0);
    EXPECT_TRUE(results.empty());
  }
  EXPECT_EQ(reserved_checkouts_of_hello(), 1u);
}

}  // namespace

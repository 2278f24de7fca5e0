// Mastership requests, version moves between activities and saved directory merges through the real
// program, over a copy of the sample site whose replica "remote" masters the branch type west_dev.
#include "server/tav/wqrpc/post_test_support.h"

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

using wqrpc_test::OperationsOverTheWire;
using wqweb_test::ResponsePart;
using Fields = std::vector<std::pair<std::string, std::string>>;

const char k_rfm[] = "WQW_WQase::request_for_mastership_rpc";
const char k_move[] = "WQW_WQase::move_version_to_activity_rpc";
const char k_save[] = "WQW_WQase::new_save_dir_merge_rpc";
const char k_creds[] = "WQW_WQase::set_zr_credentials_rpc";

// The expected body for a refused argument. The name may be an argument's name, as in
// invalid("NumItems"), or the refused value itself, as in invalid("..\\elsewhere").
std::string invalid(const std::string& name) { return "An invalid argument was used for \"" + name + "\"\n"; }

// The object a name resolves to in the site, made a SUM_VobObject (under the caller's on_site).
SUM_VobObject object_named(const std::string& name) {
  // The null handle and the 0 id stay in place when the name does not resolve; the failure is
  // recorded with the name and the caller still gets an object.
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  EXPECT_EQ(vob_resolve_vob_obj(name.c_str(), 0, 0, &vob, &dbid), 0) << name;
  return SUM_VobObject(vob, dbid);
}

// Fixture for the mastership requests. Its setup leaves dev mastered elsewhere and locked, while
// west_dev is mastered elsewhere without a lock, so a test picks a blocked or a free object by its
// name.
class Mastership : public OperationsOverTheWire {
 protected:
  void prepare_site() override {
    // The branch dev of hello.c and the branch type dev are mastered by the replica "remote"; the type is
    // locked.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    // Both names are resolved before anything is changed. "^^" separates the element's path from
    // the branch within it, so this is the branch dev of hello.c and the next line is the branch
    // type of that name.
    const SUM_VobObject branch = object_named("\\sample\\src\\hello.c^^/trunk/dev");
    const SUM_VobObject type = object_named("brtype:dev@\\sample");
    const vcstore::VobRecord& r = vcstore::vob_handle_record(branch.vob());
    vcstore::set_master(r, static_cast<long long>(branch.dbid()), "remote");
    vcstore::set_master(r, static_cast<long long>(type.dbid()), "remote");
    // Set before cmd_lock so that the lock is taken as admin; the test that removes the lock runs
    // its unlock as admin too.
    vcstore::set_process_identity("admin");
    const char* objects[] = {"brtype:dev@\\sample"};
    // Zero-initialised so that the fields not named below have a defined value. The struct points
    // at the local array, which has to outlive the cmd_lock call.
    cmd_lock_args_t locking{};
    locking.kind = CMD_LOCK_KIND;
    locking.objects = objects;
    locking.count = 1;
    ASSERT_EQ(cmd_lock(&locking), 0);
  }
  int mastered_here(const std::string& name) {
    // Starts at -1, which is neither answer, so a call that leaves it unset cannot pass for 0
    // (mastered by another replica) or 1 (mastered here).
    int answer = -1;
    on_site([&] { EXPECT_EQ(object_named(name).has_local_mastership(&answer), 0); });
    return answer;
  }
  // Gives an object's id as text, for comparing with answers that name an object by id. The text
  // is copied into a std::string before the site is released.
  std::string oid_text(const std::string& name) {
    std::string text;
    on_site([&] {
      SUM_Oid oid;
      SUM_String out;
      EXPECT_EQ(object_named(name).oid(oid), 0);
      oid.string(out);
      text = out.string();
    });
    return text;
  }
};

// Type 7 with extended status: each entry's answer in parts, and the branch type mastered here afterwards;
// asked again, the answer names what blocks it.
TEST_F(Mastership, ARequestReportsEachEntryAndMovesMastershipHere) {
  // Checks the starting point, without which the 1 expected after the request would prove nothing.
  ASSERT_EQ(mastered_here("brtype:west_dev@\\sample"), 0);
  // The selector is written with "/sample" while the answer's descriptor has "\sample", so this
  // request also covers the conversion of the repository tag.
  const std::string request =
      "RFMOperationType=7\nComment=for the west%0Abranch\nRFMPreview=0\n"
      "RFMExtendedStatus=1\nNumItems=1\nSelectorList=brtype:west_dev@/sample\n";
  std::vector<ResponsePart> parts = ask(k_rfm, request);
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"RFMData", "RFMStatusEnd", "Status"})) << last_response_;
  const Fields data = fields(parts[0]);
  // Stops the test unless there are six fields, since the checks below index them by position.
  ASSERT_EQ(data.size(), 6u);
  EXPECT_EQ(data[0], (std::pair<std::string, std::string>{"RFMReplicaName", "remote"}));
  EXPECT_EQ(data[1],
            (std::pair<std::string, std::string>{"RFMObjectDescriptor", "brtype:west_dev@\\sample"}));
  EXPECT_EQ(data[2], (std::pair<std::string, std::string>{"RFMStatus", "0"}));
  // For the message and the log id the names are fixed but the values are not: the message is left
  // open, and the id just has to differ from "0", the value a blocked entry carries.
  EXPECT_EQ(data[3].first, "RFMStatusMsg");
  EXPECT_EQ(data[4].first, "RFMOplogId");
  EXPECT_NE(data[4].second, "0");
  EXPECT_EQ(data[5], (std::pair<std::string, std::string>{"RFMHostname", "west.example.net"}));
  EXPECT_EQ(fields(parts[1]), Fields());
  EXPECT_EQ(parts[2].header("Status"), "0") << parts[2].body;
  EXPECT_EQ(mastered_here("brtype:west_dev@\\sample"), 1);

  // The same request cannot succeed twice: the first one moved the type here, so there is nothing
  // left to ask for. The answer shows this as the required blocker set to 1 while the conditional
  // blockers stay 0.
  parts = ask(k_rfm, request);
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"RFMData", "RFMRequiredBlockers", "RFMConditionalBlockers",
                                                  "RFMStatusEnd", "Status"}))
      << last_response_;
  EXPECT_EQ(parts[0].header("RFMStatus"), "1001");
  EXPECT_EQ(parts[0].header("RFMOplogId"), "0");
  EXPECT_EQ(fields(parts[1]), (Fields{{"RFMIsNotMastered", "1"}}));
  EXPECT_EQ(fields(parts[2]), (Fields{{"RFMRequesterDeleteInProg", "0"},
                                      {"RFMRequesterMarkRemoved", "0"},
                                      {"RFMSomethingIsLocked", "0"},
                                      {"RFMDisabledAtReplica", "0"},
                                      {"RFMDeniedByType", "0"},
                                      {"RFMDeniedByObject", "0"},
                                      {"RFMCheckedOut", "0"}}));
  // The request's own status follows its single entry, which failed.
  EXPECT_EQ(parts[4].header("Status"), "1001");
}

// A lock blocks a request and names the locked object; without extended status nothing is written; a type
// the library does not take calls nothing at all.
TEST_F(Mastership, LocksBlockAndOnlyExtendedStatusWrites) {
  // This type is still mastered by "remote", so the required blocker stays 0 and the lock from
  // prepare_site is the one conditional blocker reported.
  std::vector<ResponsePart> parts = ask(k_rfm,
                                        "RFMOperationType=7\nRFMExtendedStatus=1\nNumItems=1\n"
                                        "SelectorList=brtype:dev@\\sample\n");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"RFMData", "RFMRequiredBlockers", "RFMConditionalBlockers",
                                                  "RFMBlockingLock", "RFMStatusEnd", "Status"}))
      << last_response_;
  EXPECT_EQ(parts[1].header("RFMIsNotMastered"), "0");
  EXPECT_EQ(parts[2].header("RFMSomethingIsLocked"), "1");
  // The blocking object is named by its id and not by its selector, hence oid_text.
  EXPECT_EQ(fields(parts[3]), (Fields{{"RFMBlockingLock", oid_text("brtype:dev@\\sample")}}));
  EXPECT_EQ(parts[5].header("Status"), "1001");
  EXPECT_EQ(mastered_here("brtype:dev@\\sample"), 0);

  // The cases share one site and run in order. The last one moves west_dev here, so the cases
  // expecting 0 have to come before it. "NumItems=many" is no number, and the status 0 shows that
  // it was not read.
  struct Case {
    const char* what;
    std::string rpcargs;
    const char* status;
    int west_dev_here;
  } cases[] = {
      {"type 5 reads nothing after Comment and calls nothing",
       "RFMOperationType=5\nComment=x\nNumItems=many\nSelectorList=brtype:west_dev@\\sample\n", "0", 0},
      {"type 5 alone", "RFMOperationType=5\n", "0", 0},
      // The earlier request's status callback went with its operation: nothing writes through it now.
      {"type 7 without extended status",
       "RFMOperationType=7\nNumItems=1\nSelectorList=brtype:west_dev@\\sample\n", "0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    parts = ask(k_rfm, c.rpcargs);
    // One part means the Status part alone: without extended status no RFMData is sent, even when
    // mastership moves.
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status) << parts[0].body;
    EXPECT_EQ(mastered_here("brtype:west_dev@\\sample"), c.west_dev_here);
  }
}

// The per-element form: each entry is the branch's version-extended path in the view, "\." after a
// repository root; NumItems bounds nothing beyond the lines sent, and a path must stay in the view.
TEST_F(Mastership, PerElementEntriesAreBranchPathsInTheView) {
  // The lock on the branch type would block its branches too.
  on_site(
      [] {
        // The array lives inside the lambda together with the struct that points at it, so both
        // last until cmd_unlock returns.
        const char* objects[] = {"brtype:dev@\\sample"};
        cmd_unlock_args_t unlocking{};
        unlocking.kind = CMD_UNLOCK_KIND;
        unlocking.objects = objects;
        unlocking.count = 1;
        ASSERT_EQ(cmd_unlock(&unlocking), 0);
      },
      "admin");
  const std::string view = uuid_line("alice_snapshot");
  // The local variable is already in scope within its own initializer and hides the member
  // function of the same name, so this-> is needed.
  const std::string root = this->root("alice_snapshot");
  // The lists are matched by position: the second path, sample/src/hello.c, goes with the second
  // branch, /trunk/dev. RFMIsVobRoot has two lines for three entries; the first marks sample as a
  // root, and README, which has no line, is treated as an ordinary element.
  std::vector<ResponsePart> parts =
      ask(k_rfm,
          "RFMOperationType=7\nRFMExtendedStatus=1\nNumItems=3\nPerElementList=sample\n"
          "PerElementList=sample/src/hello.c\nPerElementList=sample/README\nBranchList=/trunk\n"
          "BranchList=/trunk/dev\nBranchList=/trunk\n" +
              view + "RFMIsVobRoot=1\nRFMIsVobRoot=0\n");
  std::vector<std::string> descriptors;
  std::vector<std::string> statuses;
  for (const ResponsePart& p : parts) {
    if (p.header("Content-ID") == "RFMData") {
      descriptors.push_back(p.header("RFMObjectDescriptor"));
      statuses.push_back(p.header("RFMStatus"));
    }
  }
  // The view's root and the element path keep their forward slashes, while the branch path comes
  // back with backslashes. Just the entry marked as a root gets "\." before "^^".
  EXPECT_EQ(descriptors, (std::vector<std::string>{root + "/sample\\.^^\\trunk",
                                                   root + "/sample/src/hello.c^^\\trunk\\dev",
                                                   root + "/sample/README^^\\trunk"}))
      << last_response_;
  EXPECT_EQ(statuses, (std::vector<std::string>{"1001", "0", "1001"})) << "only the dev branch was remote's";
  // One failed entry is enough for a failing request status, yet the entry that succeeded keeps
  // its effect, as the next check shows.
  EXPECT_EQ(parts.back().header("Status"), "1001");
  EXPECT_EQ(mastered_here("\\sample\\src\\hello.c^^/trunk/dev"), 1);

  // Unlike the request above, these ask for no extended status, so one Status part is expected.
  // The refused path comes back with a backslash: "../elsewhere" is reported as "..\elsewhere".
  struct Case {
    const char* what;
    std::string rpcargs;
    const char* status;
    std::string text;
  } cases[] = {
      {"a path leaving the view",
       "RFMOperationType=7\nNumItems=1\nPerElementList=../elsewhere\nBranchList=/trunk\n" + view, "1072",
       invalid("..\\elsewhere")},
      {"a count beyond the lines sent", "RFMOperationType=7\nNumItems=50\nPerElementList=sample\n" + view,
       "1001", invalid("NumItems")},
      {"a count below 0: only ViewUuid", "RFMOperationType=7\nNumItems=-1\n" + view, "0", ""},
      {"a count of 0 in the selector form: its line is dropped",
       "RFMOperationType=7\nNumItems=0\nSelectorList=brtype:nosuch@\\sample\n", "0", ""},
      {"a refusal for the type belongs to the repository's owner",
       "RFMOperationType=0\nRFMInstances=1\nNumItems=1\nSelectorList=brtype:west_dev@\\sample\n", "1006", ""},
      {"so does a refusal at the replica", "RFMOperationType=2\nVobSelector=vob:/sample\n", "1006", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    parts = ask(k_rfm, c.rpcargs);
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
    // An empty text means that the body is not compared, so the last cases are judged by status
    // alone.
    if (!c.text.empty()) {
      EXPECT_EQ(parts[0].body, c.text);
    }
  }
}

// Runs with an admin login in place of the fixture's usual one. The refusal types answer 1006 to
// the usual login before looking at the list; with this login the entries themselves decide the
// answer.
class MastershipOfTheRepositoryOwner : public Mastership {
 protected:
  std::string login_call() const override {
    return wqrpc_test::login_arguments({"admin", "sample-admin", "", ""});
  }
};

// A list of refusals is checked whole: an entry that cannot take a refusal refuses the list, and the entries
// before it stay open to requests.
TEST_F(MastershipOfTheRepositoryOwner, ARefusalListWithOneBadEntryRefusesNone) {
  // The valid entry stands first and the bad one last. Were refusals applied as the list is read,
  // west_dev would already be closed to requests when the bad entry is met.
  struct Case {
    const char* what;
    const char* last_entry;
    const char* status;
  } cases[] = {
      {"an entry that names nothing", "brtype:nosuch@\\sample", "1002"},
      {"an entry that carries no mastership", "vob:\\sample", "1072"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ResponsePart> parts =
        ask(k_rfm, std::string("RFMOperationType=0\nNumItems=2\nSelectorList=brtype:west_dev@\\sample\n") +
                       "SelectorList=" + c.last_entry + "\n");
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
  }
  // Proves through a real request that the failed lists left no refusal on west_dev: the answer
  // has no blocker parts and mastership moves.
  const std::vector<ResponsePart> parts = ask(
      k_rfm, "RFMOperationType=7\nRFMExtendedStatus=1\nNumItems=1\nSelectorList=brtype:west_dev@\\sample\n");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"RFMData", "RFMStatusEnd", "Status"})) << last_response_;
  EXPECT_EQ(parts[0].header("RFMStatus"), "0");
  EXPECT_EQ(mastered_here("brtype:west_dev@\\sample"), 1);
}

// Versions move between the change sets of alice's activities: by the element's path and version, or by a
// selector; a change-request record without an Oxa activity cannot take one.
class VersionMoves : public OperationsOverTheWire {
 protected:
  // Produces the version the tests move: it sets up alice's view, loads it, then checks out, edits
  // and checks in hello.c. That leaves version 1 on her branch, held by the change set of
  // fix_greeting.
  void prepare_site() override {
    cmd_setcs_args_t cs{};
    cs.kind = CMD_SETCS_KIND;
    cs.tag = "alice_Sample_dev";
    cs.mode = 3;
    ASSERT_EQ(cmd_setcs(&cs), 0);
    {
      // The block limits the lock to the load; it is released before the check-out and check-in
      // below.
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::load_copy_area(root("alice_Sample_dev"));
    }
    const std::string path = root("alice_Sample_dev") + "/sample/src/hello.c";
    ASSERT_EQ(vcstore::checkout_path(path), 0);
    // The stream is a temporary, destroyed at the end of this statement, so the new text is
    // flushed and the file closed before the check-in reads it.
    std::ofstream(path, std::ios::trunc) << "int main(void) { return 3; }\n";
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.path = path.c_str();
    ASSERT_EQ(cmd_checkin(&ci), 0);
  }
  // The version ids of an activity's change set.
  std::vector<std::string> change_set(const char* activity) {
    // An assertion inside the lambda leaves just the lambda, so a failed lookup returns an empty
    // list. The failure is already recorded by then, so the empty list cannot turn into a pass.
    std::vector<std::string> out;
    on_site([&] {
      SUM_Activity a;
      SUM_VersionList set;
      ASSERT_EQ(SUM_Activity::construct_from_selector(activity, SUM_Vob(), 0, a), 0);
      ASSERT_EQ(a.change_set(set), 0);
      for (const SUM_Version& v : set) {
        SUM_String id;
        EXPECT_EQ(v.id_string(id), 0);
        out.push_back(id.string());
      }
    });
    return out;
  }
  // Puts the arguments in the order the operation expects: view, version lines, source,
  // destination. The caller's version lines must end in a newline, or SrcActivityScope would run
  // into the last value.
  std::string move(const std::string& version_lines, const char* from, const char* to) {
    return uuid_line("alice_Sample_dev") + version_lines + "SrcActivityScope=" + from +
           "\nDestActivityScope=" + to + "\n";
  }
};

const char k_fix[] = "activity:fix_greeting@\\samplepvob";
const char k_tidy[] = "activity:tidy_docs@\\samplepvob";
// The version that the check-in in prepare_site creates on alice's branch.
const char k_version[] = "/trunk/alice_Sample_dev/1";

// The second move starts where the first one ended, so the order matters. The first also writes
// the target activity with "/samplepvob", the second uses the backslash form.
TEST_F(VersionMoves, AVersionMovesByPathOrSelector) {
  const std::vector<std::string> moved = {k_version};
  ASSERT_EQ(change_set(k_fix), moved);
  std::vector<ResponsePart> parts =
      ask(k_move, move("ElemPath=sample/src/hello.c\nVersionTag=" + std::string(k_version) + "\n", k_fix,
                       "activity:tidy_docs@/samplepvob"));
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0") << parts[0].body;
  // A move has to take the version out of the source as well as add it to the target, so both
  // change sets are checked.
  EXPECT_TRUE(change_set(k_fix).empty());
  EXPECT_EQ(change_set(k_tidy), moved);

  parts = ask(k_move, move("VersionSelector=\\sample\\src\\hello.c^^" + std::string(k_version) + "\n", k_tidy,
                           k_fix));
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0") << parts[0].body;
  EXPECT_EQ(change_set(k_fix), moved);
  EXPECT_TRUE(change_set(k_tidy).empty());
}

TEST_F(VersionMoves, RefusalsChangeNoChangeSet) {
  const std::string selector = "\\sample\\src\\hello.c^^" + std::string(k_version);
  // The record DEFCT00000002 is bound to no activity; alice's change-request login comes first.
  const std::vector<ResponsePart> login =
      ask(k_creds, "userDb=DEFCT\ndbSet=SAMPL\nuserName=alice\npassword=sample-alice\nvalidate=1\n");
  ASSERT_EQ(login.back().header("Status"), "0") << login.back().body;
  // With neither form given, VersionSelector is the argument reported. With both, the selector is
  // accepted and ElemPath is then met where SrcActivityScope is expected, which makes the request
  // malformed.
  struct Case {
    const char* what;
    std::string rpcargs;
    const char* status;
    std::string text;  // the Status part's body; "*" for any
  } cases[] = {
      {"neither selector nor path", move("VersionTag=/trunk/1\n", k_fix, k_tidy), "1001",
       invalid("VersionSelector")},
      {"both selector and path",
       move("VersionSelector=" + selector + "\nElemPath=sample/src/hello.c\n", k_fix, k_tidy), "1001",
       "\n\nMalformed Request Args.  Expected arg \"SrcActivityScope\".  Got arg \"ElemPath\".\n"},
      {"a path leaving the view", move("ElemPath=../x\nVersionTag=/trunk/1\n", k_fix, k_tidy), "1072",
       invalid("..\\x")},
      {"a version the source does not hold",
       move("VersionSelector=\\sample\\src\\hello.c^^/trunk/1\n", k_fix, k_tidy), "1002", ""},
      {"a record without an Oxa activity",
       move("VersionSelector=" + selector + "\n", k_fix,
            "<id=DEFCT00000002;type=Defect;userdb=DEFCT;dbset=>"),
       "1002", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ResponsePart> parts = ask(k_move, c.rpcargs);
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status) << parts[0].body;
    // Here an empty text is compared like the others and requires an empty body; "*" is what skips
    // the check.
    if (c.text != "*") {
      EXPECT_EQ(parts[0].body, c.text);
    }
    // Checked after each case, so a refused request that had already taken the version out of its
    // source would be caught at that case.
    EXPECT_EQ(change_set(k_fix), std::vector<std::string>{k_version});
  }
  // The record's headline names it, and no other text goes with it.
  const std::vector<ResponsePart> parts = ask(k_move, cases[4].rpcargs);
  const std::string& text = parts.back().body;
  const std::string start = "The target activity with headline \"";
  const std::string end =
      "\" is enabled for Zelvor but not for OXA.  You must perform a \"Work On\" action on "
      "the target activity in Zelvor before a version can be moved to it.\n";
  // Strictly greater, so at least one character of headline lies between the two fixed texts and
  // they cannot overlap.
  ASSERT_GT(text.size(), start.size() + end.size()) << text;
  EXPECT_EQ(text.compare(0, start.size(), start), 0) << text;
  EXPECT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0) << text;
  // The first newline is also the last character, so the body is a single line with nothing added
  // before or after it.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

// A saved directory merge through the operation: refused for a folder that is not checked out, applied to
// a checked-out one, whose new names follow as update parts.
class SavedDirectoryMerge : public OperationsOverTheWire {
 protected:
  // Logs in as bob because the request works in his view, bob_base.
  std::string login_call() const override {
    return wqrpc_test::login_arguments({"bob", "sample-bob", "", ""});
  }
  void prepare_site() override {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vob_vob_h_t vob = nullptr;
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
    const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
    // Reads the id of the existing hello.c, because the request has to refer to that element by
    // id.
    hello_oid_ = vcstore::object_row(r, vcstore::element_by_path(r, "src/hello.c")).oid;
  }
  // Filled by prepare_site and sent as Oid, so that the new name greeting.c refers to the element
  // already known as hello.c.
  std::string hello_oid_;
};

// The same arguments are sent twice. The check-out of the folder in between is the one difference,
// so it alone accounts for the change from refusal to success.
TEST_F(SavedDirectoryMerge, AMergedFolderTakesItsNewNames) {
  const std::string args = uuid_line("bob_base") +
                           "ToVersion=sample/src\nBeginDirItem=\nName=greeting.c\nKind=file\nTime=100\n"
                           "User=bob\nSlink=\nOid=" +
                           hello_oid_ + "\nEndDirItem=\n";
  std::vector<ResponsePart> parts = ask(k_save, args);
  ASSERT_EQ(ids(parts), std::vector<std::string>{"Status"}) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1001");
  // rfind with position 0 can match just at the start, so this tests a prefix and leaves open what
  // follows the first line.
  EXPECT_EQ(parts[0].body.rfind("LIB ERROR: Unable to rectify merge.\n", 0), 0u) << parts[0].body;

  // Done as bob and in his view, the view the request names, so that the folder counts as checked
  // out there.
  on_site([&] { ASSERT_EQ(vcstore::checkout_path(root("bob_base") + "/sample/src"), 0); }, "bob");
  parts = ask(k_save, args);
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  // The number and order of the update parts are left open; one part with the new leaf name is
  // enough.
  bool named = false;
  for (const ResponsePart& p : parts) named = named || p.header("Leaf") == "greeting.c";
  EXPECT_TRUE(named) << last_response_;
  // Looks the name up in the site itself, so the merge must have reached the repository's data and
  // not just the response.
  on_site([] {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    EXPECT_EQ(vob_resolve_vob_obj("\\sample\\src\\greeting.c", 0, 0, &vob, &dbid), 0);
  });
}

}  // namespace

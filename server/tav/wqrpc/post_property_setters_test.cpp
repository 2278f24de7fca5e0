// The property setters and the type and attribute operations through the real program over a copy of the
// sample site, as the site's administrator (and, where refusals are checked, as bob): post the request, read
// its multipart response (each one also through Python's mail parser), and read the site copy through the
// stand-in to see what changed.
#include "server/tav/wqrpc/post_test_support.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using wqrpc_test::OperationsOverTheWire;
using wqweb_test::ResponsePart;

// These names go unchanged into the rpc field of a request. The zero-byte test also appends to
// k_activity, so the part of the name before the zero is still one the program knows.
const char k_element[] = "WQW_WQase::set_element_properties_rpc";
const char k_vob[] = "WQW_WQase::set_vob_properties_rpc";
const char k_activity[] = "WQW_WQase::set_activity_properties_rpc";
const char k_stream[] = "WQW_WQase::set_stream_properties_rpc";
const char k_baseline[] = "WQW_WQase::set_baseline_properties_rpc";
const char k_version[] = "WQW_WQase::set_version_properties_rpc";
const char k_label_type[] = "WQW_WQase::make_label_type_rpc";
const char k_remove_type[] = "WQW_WQase::remove_metadata_type_rpc";
const char k_remove_attribute[] = "WQW_WQase::remove_attribute_rpc";

using Fields = std::vector<std::pair<std::string, std::string>>;

// The helpers read what is stored, not what a response claims. Each reader enters on_site, takes
// the site mutex, and copies its result into a local string, list or number, so the checks run
// after the mutex is released.
class PropertySetters : public OperationsOverTheWire {
 protected:
  // The bob fixtures below override this again, so the same helpers and requests run under another
  // user's rights.
  std::string login_call() const override {
    return wqrpc_test::login_arguments({"admin", "sample-admin", "", ""});
  }

  // The repository record of a tag (call inside on_site).
  static const vcstore::VobRecord& vob(const char* tag) {
    // A tag that cannot be resolved is reported by name, but the function goes on: gtest's ASSERT
    // macros return without a value and so cannot be used in a function that returns a reference.
    vob_vob_h_t handle = nullptr;
    EXPECT_EQ(vob_ob_tag_to_vobh(tag, &handle), 0) << tag;
    return vcstore::vob_handle_record(handle);
  }
  // The lock of an object of \sample (by path) as the stand-in keeps it; "unlocked" when it has none.
  std::string lock_of(const char* path) {
    std::string out = "unlocked";
    on_site([&] {
      // Held across all the lookups below, so they see one state of the site. The mutex is
      // recursive: a callee that takes it again on this thread does not deadlock.
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::LockRow row;
      if (vcstore::find_lock(vob("\\sample"), vcstore::element_by_path(vob("\\sample"), path), row)) {
        // The comment is quoted even when empty, so a lock without one still reads differently
        // from no lock. An obsolete lock by admin with no comment gives "admin obsolete ''"; one
        // that exempts alice ends in " -alice".
        out = row.by + (row.obsolete ? " obsolete" : "") + " '" + row.comment + "'";
        for (const std::string& user : row.exempt) out += " -" + user;
      }
    });
    return out;
  }
  // The attributes of an object of \sample (an element by path, or one of its versions), "type=value".
  std::vector<std::string> attributes_of(const char* path, const char* version = nullptr) {
    std::vector<std::string> out;
    on_site([&] {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      const vcstore::VobRecord& r = vob("\\sample");
      // Without a version the element's own attributes are read. With one, the element's id only
      // serves to find the version, whose id then replaces it, so attributes of the two are never
      // mixed.
      long long object = vcstore::element_by_path(r, path);
      if (version != nullptr) object = vcstore::version_by_id(r, object, version);
      // An attribute row holds the id of its type, not the name, so the name takes a second
      // lookup. A result looks like "Status=reviewed".
      for (const vcstore::AttributeRow& a : vcstore::attributes_of(r, object))
        out.push_back(vcstore::object_row(r, a.type).name + "=" + a.value);
    });
    return out;
  }
  // Hands back what find_type gives; the tests take 0 to mean that the repository has no such
  // type.
  long long type_of(const char* tag, int mtype, const char* name) {
    long long out = 0;
    on_site([&] {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      out = vcstore::find_type(vob(tag), mtype, name);
    });
    return out;
  }
  // Works on a copy and keeps the order of the fields, so a whole part can be compared with a
  // literal list. A LockedOn of "-1" or an empty one becomes "none", any other value "set".
  static Fields lock_fields(const ResponsePart& part) {
    Fields all = fields(part);
    // LockedOn is a time: only whether it is there is checked.
    for (auto& f : all)
      if (f.first == "LockedOn") f.second = f.second == "-1" || f.second.empty() ? "none" : "set";
    return all;
  }
  // The program reads its arguments in a fixed order, so the masks must come before the values
  // they select. Both texts are joined as they are: each line in them has to end with its own
  // newline.
  std::string element_args(const std::string& masks, const std::string& rest = std::string()) {
    return "Scope=sample/src/hello.c\n" + uuid_line("Sample_Integration") + masks + rest;
  }
};

// The steps share one site copy and build on each other: each starts from the lock the step before
// it left. Reordering them or dropping one changes what the later ones must expect.
TEST_F(PropertySetters, AnElementsLockMovesOnlyWhereItsMaskSays) {
  struct Step {
    const char* what;
    std::string rest;  // after Scope and ViewUuid
    // Names of the response's parts in order. Status closes the list, and a lock part comes before
    // it only when LockMask selects something.
    std::vector<std::string> ids;
    Fields part;  // the lock part's fields, when there is one
    // What lock_of must print after the step, read from the site copy.
    std::string kept;
  };
  // LockMask adds up 1 for the state, 2 for the description and 4 for the excluded users, so 7
  // sends all three and 5 leaves the description out. Setting a state makes the lock anew: the
  // third step sends no description and "Still frozen" is gone. In a request %0A is a newline; in
  // the response header the same text comes as a MIME encoded word, with =0A for the newline and _
  // for the space.
  const Step steps[] = {
      {"lock with a description and an excluded user",
       "GeneralMask=0\nProtectionMask=0\nLockMask=7\nLockState=1\nLockDescription=Frozen%0Afor now\n"
       "LockExcludedUserCount=1\nLockExcludedUser=alice\n",
       {"ElementLockProps", "Status"},
       {{"LockState", "1"},
        {"LockedBy", "admin.vcsadmins"},
        {"LockedOn", "set"},
        {"Description", "=?UTF-8?q?Frozen=0Afor_now?="}},
       "admin 'Frozen\nfor now' -alice"},
      {"the description alone keeps the lock and its excluded user",
       "GeneralMask=0\nProtectionMask=0\nLockMask=2\nLockDescription=Still frozen\n",
       {"ElementLockProps", "Status"},
       {{"LockState", "1"},
        {"LockedBy", "admin.vcsadmins"},
        {"LockedOn", "set"},
        {"Description", "Still frozen"}},
       "admin 'Still frozen' -alice"},
      {"state 2 locks as obsolete; a negative count reads no names and clears the excluded users",
       "GeneralMask=0\nProtectionMask=0\nLockMask=5\nLockState=2\nLockExcludedUserCount=-3\n",
       {"ElementLockProps", "Status"},
       {{"LockState", "2"}, {"LockedBy", "admin.vcsadmins"}, {"LockedOn", "set"}, {"Description", ""}},
       "admin obsolete ''"},
      {"nothing selected changes nothing",
       "GeneralMask=0\nProtectionMask=0\nLockMask=0\n",
       {"Status"},
       {},
       "admin obsolete ''"},
      {"state 0 unlocks",
       "GeneralMask=0\nProtectionMask=0\nLockMask=1\nLockState=0\n",
       {"ElementLockProps", "Status"},
       {{"LockState", "0"}, {"LockedBy", ""}, {"LockedOn", "none"}, {"Description", ""}},
       "unlocked"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    std::vector<ResponsePart> parts = ask(k_element, element_args(s.rest));
    EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
    // Checked with ASSERT, since the lines below index into the parts and a missing lock part
    // would make them compare the wrong one.
    ASSERT_EQ(ids(parts), s.ids);
    // A response of two parts has the lock part first. The step that selects nothing gets Status
    // alone and has no fields to compare.
    if (parts.size() == 2) {
      EXPECT_EQ(lock_fields(parts[0]), s.part);
    }
    // The response and the stored lock are checked separately, so a change that is reported but
    // not kept, or kept but not reported, fails the step.
    EXPECT_EQ(lock_of("src/hello.c"), s.kept);
  }
}

TEST_F(PropertySetters, AnElementsDescriptionAndProtectionComeBeforeItsLock) {
  // ProtectionMask 6 is 2 for the group plus 4 for the mode; the owner, bit 1, is not selected.
  // The values follow the masks in the order description, group, mode, lock state. The mode is
  // sent in decimal: 416 is octal 0640.
  std::vector<ResponsePart> parts =
      ask(k_element, element_args("GeneralMask=1\nProtectionMask=6\nLockMask=1\n",
                                  "GeneralDescription=The greeting%0Aprogram\nProtectionGroup=integrators\n"
                                  "ProtectionAccess=416\nLockState=1\n"));
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(ids(parts), (std::vector<std::string>{"ElementLockProps", "Status"}));
  std::string owner, group, comment;
  int mode = 0;
  on_site([&] {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& r = vob("\\sample");
    const long long element = vcstore::element_by_path(r, "src/hello.c");
    const vcstore::ObjectRow row = vcstore::object_row(r, element);
    owner = row.owner;
    group = row.group;
    // Keeps only the permission bits with setuid, setgid and sticky, so other bits in the stored
    // mode do not disturb the comparison with 416.
    mode = row.mode & 07777;
    vcstore::EventRow event;
    // An element's description is kept as the comment of its creation event. ASSERT inside a
    // lambda leaves only the lambda: if the event were missing, the test would go on with an empty
    // comment and the check below would fail too.
    ASSERT_TRUE(vcstore::find_event(r, element, vcstore::kEventCreate, event));
    comment = event.comment;
  });
  // No owner was sent, so the element stays with admin.
  EXPECT_EQ(owner, "admin");
  EXPECT_EQ(group, "integrators");
  EXPECT_EQ(mode, 416);
  EXPECT_EQ(comment, "The greeting\nprogram");
  // A lock state without a description gives a lock with an empty comment. The general description
  // is stored apart from it.
  EXPECT_EQ(lock_of("src/hello.c"), "admin ''");

  // A group the site does not know stops the request before the lock: the description stays changed.
  parts =
      ask(k_element, element_args("GeneralMask=1\nProtectionMask=2\nLockMask=1\n",
                                  "GeneralDescription=Again\nProtectionGroup=nobody_here\nLockState=0\n"));
  EXPECT_EQ(parts.back().header("Status"), "1002") << parts.back().body;
  // The lock part is missing because the request ended at the group.
  EXPECT_EQ(ids(parts), std::vector<std::string>{"Status"});
  // LockState=0 would have removed the lock, so finding it still here shows that the lock step was
  // not reached.
  EXPECT_EQ(lock_of("src/hello.c"), "admin ''");
}

// Bob owns hello.c and hands it to alice with a new mode: the owner and the mode change together, or not at
// all.
class PropertySettersOfAnOwner : public PropertySetters {
 protected:
  std::string login_call() const override {
    return wqrpc_test::login_arguments({"bob", "sample-bob", "", ""});
  }
  // Writes the owner and mode straight into the metadata database, without a request. Mode 436 is
  // octal 0664 and differs from the 416 the test asks for, so a mode that was not written would
  // show.
  void prepare_site() override {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& r = vob("\\sample");
    storecommon::SqliteStmt q(vcstore::vob_meta_db(r.storage).handle(),
                              "UPDATE object SET owner = 'bob', mode = 436 WHERE dbid = ?1");
    q.bind(1, vcstore::element_by_path(r, "src/hello.c")).run();
  }
  // Joins owner and mode, in decimal, into one text such as "alice 416", so a single comparison
  // catches a change of one without the other.
  std::string protection_of_hello() {
    std::string out;
    on_site([&] {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      const vcstore::VobRecord& r = vob("\\sample");
      const vcstore::ObjectRow row = vcstore::object_row(r, vcstore::element_by_path(r, "src/hello.c"));
      out = row.owner + " " + std::to_string(row.mode & 07777);
    });
    return out;
  }
};

TEST_F(PropertySettersOfAnOwner, AnOwnerWhoGivesTheElementAwaySetsItsModeInTheSameChange) {
  // ProtectionMask 5 is 1 for the owner plus 4 for the mode. Done as two changes, the first would
  // make the element alice's and bob would then have no right to the second, so both have to go in
  // one.
  const std::string args = "Scope=sample/src/hello.c\n" + uuid_line("bob_base") +
                           "GeneralMask=0\nProtectionMask=5\nLockMask=0\nProtectionOwner=alice\n"
                           "ProtectionAccess=416\n";
  std::vector<ResponsePart> parts = ask(k_element, args);
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(protection_of_hello(), "alice 416");
  // Now alice's: bob may change neither.
  parts = ask(k_element, args);
  // The same request again, now from someone who is no longer the owner. 1006 is also the status
  // bob gets further down for objects he does not own.
  EXPECT_EQ(parts.back().header("Status"), "1006") << parts.back().body;
  EXPECT_EQ(protection_of_hello(), "alice 416");
}

TEST_F(PropertySetters, ElementAndActivityLinesComeInTheirOrderAndCountsNeverSizeAnything) {
  struct Case {
    const char* what;
    const char* rpc;
    std::string rpcargs;
    // Looked for inside the response's body, which may hold more text around it.
    std::string body;
  };
  const std::string view = uuid_line("Sample_Integration");
  // For an element, all three masks are read before the first value; for an activity, both are.
  // The message names the argument that was due and the one that came instead. In the last case
  // the reader takes "alice", finds no second name and stops there, so the count of 1000000000 is
  // never more than a limit on the reading.
  const Case cases[] = {
      {"a description before the protection mask", k_element,
       "Scope=sample/src/hello.c\n" + view +
           "GeneralMask=1\nGeneralDescription=x\nProtectionMask=0\nLockMask=0\n",
       "Unexpected RPC arg encountered: Expected \"ProtectionMask\" argument, received "
       "\"GeneralDescription\" "
       "argument.\n"},
      {"an activity's headline before its lock mask", k_activity,
       "Scope=activity:fix_greeting@\\samplepvob\nGeneralMask=1\nGeneralHeadline=x\nLockMask=0\n",
       "Unexpected RPC arg encountered: Expected \"LockMask\" argument, received \"GeneralHeadline\" "
       "argument.\n"},
      {"a count of more names than follow", k_element,
       "Scope=sample/src/hello.c\n" + view +
           "GeneralMask=0\nProtectionMask=0\nLockMask=5\nLockState=1\nLockExcludedUserCount=1000000000\n"
           "LockExcludedUser=alice\n",
       "Malformed Request Args: premature end of arg list.\nProblem parsing request args for arg "
       "\"LockExcludedUser\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ResponsePart> parts = ask(c.rpc, c.rpcargs);
    EXPECT_EQ(ids(parts), std::vector<std::string>{"Status"});
    EXPECT_EQ(parts.back().header("Status"), "1001");
    EXPECT_NE(parts.back().body.find(c.body), std::string::npos) << parts.back().body;
  }
  // The last case had already given a valid LockState=1 and one name when it failed. The element
  // is still unlocked, so the arguments are read to the end before anything is changed.
  EXPECT_EQ(lock_of("src/hello.c"), "unlocked");
  // A scope that leaves the view is refused before anything is resolved, by every setter that takes one.
  const struct {
    // Both requests ask for a lock and have their remaining lines in order, so the scope is what
    // gets them refused.
    const char* rpc;
    std::string masks;
  } leaving[] = {
      {k_element, "GeneralMask=0\nProtectionMask=0\nLockMask=1\nLockState=1\n"},
      {k_vob, "GeneralMask=0\nLockMask=1\nLockState=1\n"},
  };
  for (const auto& c : leaving) {
    SCOPED_TRACE(c.rpc);
    std::vector<ResponsePart> parts = ask(c.rpc, "Scope=../../etc\n" + view + c.masks);
    EXPECT_EQ(parts.back().header("Status"), "1001");
    // The whole body is compared here, so no other message may come with this one.
    EXPECT_EQ(parts.back().body, "An invalid argument was used for \"Scope\"\n");
  }
}

// The root of a repository, in each form a client writes it, is the root.
TEST_F(PropertySetters, TheRepositoryRootInEachFormIsTheRoot) {
  const std::string view = uuid_line("Sample_Integration");
  // The name bare, with a leading slash or backslash, and with one or two trailing slashes. None
  // of these may be taken for a path below the root or for an unknown one.
  for (const char* scope : {"sample", "/sample", "\\sample", "sample/", "sample//"}) {
    SCOPED_TRACE(scope);
    std::vector<ResponsePart> parts =
        ask(k_element, std::string("Scope=") + scope + "\n" + view +
                           "GeneralMask=1\nProtectionMask=0\nLockMask=0\nGeneralDescription=The root\n");
    EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  }
  std::string described;
  on_site([&] {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& r = vob("\\sample");
    SUM_String text;
    // An empty path stands for the root element. Its id is cast to the type SUM_VobObject takes,
    // and description() returns 0 when it has filled in the text.
    ASSERT_EQ(
        SUM_VobObject(vcstore::vob_handle_of(r), static_cast<vob_dbid_t>(vcstore::element_by_path(r, "")))
            .description(text),
        0);
    described = text.string();
  });
  EXPECT_EQ(described, "The root");
}

TEST_F(PropertySetters, StreamsBaselinesActivitiesAndRepositories) {
  // A stream: renamed, described and locked through the lock commands, then unlocked.
  std::vector<ResponsePart> parts = ask(k_stream,
                                        "StreamSelector=stream:alice_Sample_dev@\\samplepvob\nGeneralMask=2\n"
                                        "LockMask=1\nGeneralDescription=Alice's work\nLockState=1\n");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"StreamLockProperties", "Status"}));
  // LockMask=1 sends only the state, so the lock's Description is empty. "Alice's work" belongs to
  // the stream itself: for streams GeneralMask 1 brings GeneralName and 2 brings
  // GeneralDescription.
  EXPECT_EQ(
      lock_fields(parts[0]),
      (Fields{
          {"LockState", "1"}, {"LockedBy", "admin.vcsadmins"}, {"LockedOn", "set"}, {"Description", ""}}));
  parts =
      ask(k_stream,
          "StreamSelector=stream:alice_Sample_dev@\\samplepvob\nGeneralMask=0\nLockMask=1\nLockState=0\n");
  // Unlocking also answers with a lock part, which then carries state 0.
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"StreamLockProperties", "Status"}));
  EXPECT_EQ(parts[0].header("LockState"), "0");
  parts = ask(k_stream, "StreamSelector=\nGeneralMask=1\nLockMask=0\nGeneralName=x\n");
  EXPECT_EQ(parts.back().header("Status"), "1072");

  // A baseline: a known promotion level, an unknown one, then locked as obsolete.
  parts = ask(k_baseline,
              "BaselineSelector=baseline:Sample_BL1@\\samplepvob\nGeneralMask=1\nLockMask=0\n"
              "PromotionLevel=C\n");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  parts = ask(k_baseline,
              "BaselineSelector=baseline:Sample_BL1@\\samplepvob\nGeneralMask=1\nLockMask=0\n"
              "PromotionLevel=NO_SUCH_LEVEL\n");
  EXPECT_EQ(parts.back().header("Status"), "1002");
  parts = ask(k_baseline,
              "BaselineSelector=baseline:Sample_BL1@\\samplepvob\nGeneralMask=0\nLockMask=3\n"
              "LockState=2\nLockDescription=Superseded\n");
  // LockMask=3 is the state plus the description, and both come back in the part.
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"BaselineLockProperties", "Status"}));
  EXPECT_EQ(parts[0].header("LockState"), "2");
  EXPECT_EQ(parts[0].header("Description"), "Superseded");
  std::string level;
  on_site([&] {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& pvob = vob("\\samplepvob");
    level =
        vcstore::baseline_promotion_level(pvob, vcstore::find_oxa(pvob, vcstore::kOxaBaseline, "Sample_BL1"));
  });
  // The level set by the first request. The refused NO_SUCH_LEVEL did not touch it, and neither
  // did locking the baseline as obsolete.
  EXPECT_EQ(level, "C");

  // An activity: headline and id, then locked through the facade.
  parts = ask(k_activity,
              "Scope=activity:fix_greeting@\\samplepvob\nGeneralMask=3\nLockMask=1\n"
              "GeneralHeadline=Greet%0Athe world\nGeneralID=greet_world\nLockState=1\n");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  // GeneralMask=3 sends the headline (1) and the id (2), headline first. The lock comes after the
  // rename in the same request and still finds its activity.
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"ActLockProperties", "Status"}));
  EXPECT_EQ(parts[0].header("LockState"), "1");
  std::string title;
  on_site([&] {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& pvob = vob("\\samplepvob");
    // Looked up by the new id, so a correct title also proves the rename; %0A in the headline has
    // become a real newline.
    title = vcstore::oxa_row(pvob, vcstore::find_oxa(pvob, vcstore::kOxaActivity, "greet_world")).title;
  });
  EXPECT_EQ(title, "Greet\nthe world");

  // A repository by a path in a view: described with the view's tag.
  parts = ask(k_vob, "Scope=sample/src\n" + uuid_line("Sample_Integration") +
                         "GeneralMask=1\nLockMask=0\nGeneralDescription=Through a view\n");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(ids(parts), std::vector<std::string>{"Status"});
  std::string described;
  on_site([&] {
    vob_vob_h_t handle = nullptr;
    vob_dbid_t object = 0;
    SUM_String text;
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &handle), 0);
    // The object comes from the repository's handle alone. The request named sample/src, so
    // finding the text here shows that the path only picks the repository and that the description
    // is not put on the directory.
    ASSERT_EQ(vob_ob_get_wk_obj(handle, 1, &object), 0);
    ASSERT_EQ(SUM_VobObject(handle, object).description(text), 0);
    described = text.string();
  });
  EXPECT_EQ(described, "Through a view");

  // A repository by its uuid: described without a view, then locked and unlocked.
  std::string replica;
  // Read from the site copy's own record, so the test does not depend on a fixed uuid. VobUuid
  // takes the place of both the Scope and the view line.
  on_site([&] { replica = vob("\\sample").replica_uuid; });
  parts = ask(k_vob, "VobUuid=" + replica +
                         "\nGeneralMask=1\nLockMask=1\nGeneralDescription=The tree\nLockState=1\n");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"LockProps", "Status"}));
  EXPECT_EQ(parts[0].header("LockState"), "1");
  parts = ask(k_vob, "VobUuid=" + replica + "\nGeneralMask=0\nLockMask=1\nLockState=0\n");
  // A request that only unlocks still puts LockProps first, so the state is read from there.
  EXPECT_EQ(parts[0].header("LockState"), "0");
}

TEST_F(PropertySetters, AVersionsCommentAndReservation) {
  // Gives the reserved flag of the first checkout row of src/Makefile, or -1 when the element has
  // none.
  auto reserved = [&] {
    int out = -1;
    on_site([&] {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      const vcstore::VobRecord& r = vob("\\sample");
      storecommon::SqliteStmt q(vcstore::vob_meta_db(r.storage).handle(),
                                "SELECT reserved FROM checkout WHERE element = ?1");
      q.bind(1, vcstore::element_by_path(r, "src/Makefile"));
      if (q.step()) out = q.int32(0);
    });
    return out;
  };
  const int before = reserved();
  // Without a checkout there is no flag to turn, so the test ends here.
  ASSERT_NE(before, -1);
  const std::string view = uuid_line("bob_base");
  // Asks for the opposite of what is stored, so the request always has something to change: from 1
  // it sends 0, from 0 it sends 1. GeneralMask 2 selects the reservation and 1 the description.
  // With UseVersionString=0 no version is named and the checkout is meant.
  std::vector<ResponsePart> parts =
      ask(k_version, "Scope=sample/src/Makefile\n" + view + "GeneralMask=2\nGeneralCheckoutReserved=" +
                         (before != 0 ? "0" : "1") + "\nUseVersionString=0\n");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(ids(parts), std::vector<std::string>{"Status"});
  EXPECT_EQ(reserved(), before != 0 ? 0 : 1);
  // A version named by its id gets the comment.
  parts =
      ask(k_version,
          "Scope=sample/src/hello.c\n" + view +
              "GeneralMask=1\nGeneralDescription=The second\nUseVersionString=1\nVersionString=/trunk/2\n");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  std::string comment;
  on_site([&] {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    const vcstore::VobRecord& r = vob("\\sample");
    vcstore::EventRow event;
    // A version's comment, like an element's description, is the comment of its creation event.
    // The path gives the element first, and /trunk/2 is then looked up within it.
    ASSERT_TRUE(vcstore::find_event(
        r, vcstore::version_by_id(r, vcstore::element_by_path(r, "src/hello.c"), "/trunk/2"),
        vcstore::kEventCreate, event));
    comment = event.comment;
  });
  EXPECT_EQ(comment, "The second");
  // A scope that leaves the view is refused before anything is resolved.
  parts = ask(k_version, "Scope=sample/../../bob_base/sample/src/Makefile\n" + view +
                             "GeneralMask=1\nGeneralDescription=x\nUseVersionString=0\n");
  // Going down into sample and up twice ends one level above the view's root. That is enough for a
  // refusal, although the path then goes down again by the name bob_base.
  EXPECT_EQ(parts.back().header("Status"), "1001");
  EXPECT_EQ(parts.back().body, "An invalid argument was used for \"Scope\"\n");
}

TEST_F(PropertySetters, LabelTypesAreMadeAndTypesRemoved) {
  // Writes the lines in the order the call reads them. Acquire stays 0; only the name and the
  // three numbers that are checked for range vary.
  auto make = [&](const std::string& name, int globalness, int occurrence, int master_kind) {
    return ask(k_label_type, "VobTag=\\sample\nName=" + name +
                                 "\nComment=for releases\nGlobalness=" + std::to_string(globalness) +
                                 "\nAcquire=0\nOccurrence=" + std::to_string(occurrence) +
                                 "\nMasterKind=" + std::to_string(master_kind) + "\n");
  };
  std::vector<ResponsePart> parts = make("REL3", 0, 1, 1);
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  // Status 0 alone would not show that the type exists, so it is looked up in the repository.
  EXPECT_NE(type_of("\\sample", vcstore::kMtypeLabelType, "REL3"), 0);
  struct Refused {
    const char* what;
    int globalness, occurrence, master_kind;
    std::string body;
  };
  // The first case has two bad values and gets one message, which shows that occurrence is checked
  // before globalness and that the first bad value ends the check. The other two have one bad
  // value each.
  const Refused refused[] = {
      {"occurrence 0 and globalness 5: only the first", 5, 0, 1,
       "Invalid value specified for occurrence : 0.\n"},
      {"globalness 3", 3, 1, 1, "Invalid value specified for globalness : 3.\n"},
      {"master kind 0", 0, 1, 0, "Invalid value specified for master kind : 0.\n"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    parts = make("REL4", r.globalness, r.occurrence, r.master_kind);
    EXPECT_EQ(parts.back().header("Status"), "1001");
    EXPECT_EQ(parts.back().body, r.body);
  }
  // Each refused request used the name REL4, so this one lookup covers them all.
  EXPECT_EQ(type_of("\\sample", vcstore::kMtypeLabelType, "REL4"), 0);

  struct Removal {
    const char* what;
    std::string rpcargs;
    const char* status;
    // Empty when only the status matters; the loop then does not compare the body.
    std::string body;
  };
  // Run in order on one site: REL1 must survive the refusal without All so that the next case can
  // remove it with All. All=1 takes a type's labels along, but it does not help a branch type that
  // has branches, which gets the same 1038. The Comment line may be left out.
  const Removal removals[] = {
      {"a label type without labels", "Selector=lbtype:REL3@\\sample\nComment=unused\n", "0", ""},
      {"a label type with labels, without All", "Selector=lbtype:REL1@\\sample\n", "1038", ""},
      {"a label type with labels, with All", "Selector=lbtype:REL1@\\sample\nAll=1\n", "0", ""},
      {"a branch type with branches", "Selector=brtype:dev@\\sample\nAll=1\n", "1038", ""},
      {"no type", "Selector=lbtype:NOPE@\\sample\n", "1002",
       "Could not determine metadata type of object \"lbtype:NOPE@\\sample\".\n"},
  };
  for (const Removal& r : removals) {
    SCOPED_TRACE(r.what);
    parts = ask(k_remove_type, r.rpcargs);
    EXPECT_EQ(parts.back().header("Status"), r.status) << parts.back().body;
    if (!r.body.empty()) {
      EXPECT_EQ(parts.back().body, r.body);
    }
  }
  EXPECT_EQ(type_of("\\sample", vcstore::kMtypeLabelType, "REL3"), 0);
  EXPECT_EQ(type_of("\\sample", vcstore::kMtypeLabelType, "REL1"), 0);
  // A locked type stays.
  on_site([&] {
    // The lock is put straight into the site copy, held by admin, who also sends the request
    // below. Neither being the holder nor All=1 gets past it: the answer is 1021 and the type
    // stays.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::LockRow row;
    row.by = "admin";
    vcstore::set_lock(vob("\\sample"), vcstore::find_type(vob("\\sample"), vcstore::kMtypeLabelType, "REL2"),
                      row);
  });
  parts = ask(k_remove_type, "Selector=lbtype:REL2@\\sample\nAll=1\n");
  EXPECT_EQ(parts.back().header("Status"), "1021") << parts.back().body;
  EXPECT_NE(type_of("\\sample", vcstore::kMtypeLabelType, "REL2"), 0);
  // The branch type that was refused with 1038 above is still there as well.
  EXPECT_NE(type_of("\\sample", vcstore::kMtypeBranchType, "dev"), 0);
}

TEST_F(PropertySetters, AttributesAreRemovedByPathInTheRepositoriesOrInAViewAndNeverByHostPath) {
  // Both attributes have to exist at the start, or the checks for empty lists further down would
  // pass without anything having been removed. The element and its version /trunk/2 carry
  // different ones.
  ASSERT_EQ(attributes_of("src/hello.c"), std::vector<std::string>{"Status=reviewed"});
  ASSERT_EQ(attributes_of("src/hello.c", "/trunk/2"), std::vector<std::string>{"ReviewCount=2"});
  struct Case {
    const char* what;
    std::string rpcargs;
    const char* status;
  };
  const std::string view = uuid_line("Sample_Integration");
  // The status tells the cases apart: 1072 for a path that climbs out of a given view, 1002 for a
  // host path looked up among the repositories, and 1001 for a path with ".." when there is no
  // view, even though it would lead back to hello.c.
  const Case refused[] = {
      {"a path that climbs out of the view",
       "TypeName=Status\nRecurse=0\nComment=\n" + view + "Elem=../x^^\n", "1072"},
      {"a host path into a copy area, without a view",
       "TypeName=Status\nRecurse=0\nComment=\nElem=" + root("Sample_Integration") + "/sample/src/hello.c^^\n",
       "1002"},
      {"a path that climbs, without a view",
       "TypeName=Status\nRecurse=0\nComment=\nElem=sample/../sample/src/hello.c^^\n", "1001"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    std::vector<ResponsePart> parts = ask(k_remove_attribute, c.rpcargs);
    EXPECT_EQ(parts.back().header("Status"), c.status) << parts.back().body;
  }
  // The refused requests all name the type Status, so one look after the loop shows whether any of
  // them removed it.
  EXPECT_EQ(attributes_of("src/hello.c"), std::vector<std::string>{"Status=reviewed"});

  // In the repositories' namespace; the Selector line after Elem is not read.
  std::vector<ResponsePart> parts =
      ask(k_remove_attribute,
          "TypeName=Status\nRecurse=0\nComment=no longer\nElem=\\sample\\src\\hello.c^^\nSelector=junk\n");
  // Status 0 in spite of "Selector=junk" shows that the line is not looked at once Elem is there.
  // The path is written with backslashes, starting at the repository's tag.
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_TRUE(attributes_of("src/hello.c").empty());
  // In a view, the version picked by its id.
  parts = ask(k_remove_attribute, "TypeName=ReviewCount\nVersionString=/trunk/2\nRecurse=0\nComment=\n" +
                                      view + "Elem=sample/src/hello.c\n");
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  // Here the path has no ^^ and VersionString picks the version, so the attribute goes from
  // /trunk/2 and not from the element.
  EXPECT_TRUE(attributes_of("src/hello.c", "/trunk/2").empty());
  // Without Elem a Selector is required.
  parts = ask(k_remove_attribute, "TypeName=Status\nRecurse=0\nComment=\n");
  EXPECT_EQ(parts.back().header("Status"), "1001");
}

// Bob owns none of these objects: the stand-in refuses his changes.
class PropertySettersAsBob : public PropertySetters {
 protected:
  std::string login_call() const override {
    return wqrpc_test::login_arguments({"bob", "sample-bob", "", ""});
  }
};

// A form text holding a zero byte is refused whole: the request is not run on the text before the zero, which
// here would have been a whole request of its own.
TEST_F(PropertySetters, AFormTextWithAZeroIsRefusedWholeAndChangesNothing) {
  // Complete and valid by itself: run as it stands, it would change the activity's headline to
  // "Cut".
  const std::string whole =
      "Scope=activity:tidy_docs@\\samplepvob\nGeneralMask=1\nLockMask=0\nGeneralHeadline=Cut\n";
  // The zero sits once in the arguments and once in the call's name, and in both cases the text
  // before it is valid. It is added as std::string(1, '\0') because a zero inside a plain literal
  // would end the string there.
  const struct {
    const char* what;
    std::string query;
  } cases[] = {
      {"rpcargs", "rpc=" + wqrpc_test::url_encoded(k_activity) +
                      "&rpcargs=" + wqrpc_test::url_encoded(whole + std::string(1, '\0') + "GeneralID=x\n")},
      {"rpc", "rpc=" + wqrpc_test::url_encoded(std::string(k_activity) + std::string(1, '\0') + "x") +
                  "&rpcargs=" + wqrpc_test::url_encoded(whole)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string response = post(wqrpc_test::get(c.query), {}, 4096).text;
    const std::vector<ResponsePart> parts = wqweb_test::response_parts(response);
    // The checks below read the last part, and back() on an empty list is undefined, so an
    // unreadable response has to end the test here.
    ASSERT_FALSE(parts.empty()) << response;
    // Any refusal will do; what counts is that the request did not succeed.
    EXPECT_NE(parts.back().header("Status"), "0") << response;
    std::string title;
    on_site([&] {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      const vcstore::VobRecord& pvob = vob("\\samplepvob");
      title = vcstore::oxa_row(pvob, vcstore::find_oxa(pvob, vcstore::kOxaActivity, "tidy_docs")).title;
    });
    // The title the activity had before. "Cut" here would mean that the text before the zero had
    // been run.
    EXPECT_EQ(title, "Tidy the guide");
  }
}

TEST_F(PropertySettersAsBob, ChangesOfObjectsHeDoesNotOwnAreRefused) {
  std::string replica;
  on_site([&] { replica = vob("\\sample").replica_uuid; });
  // Complete requests with their lines in order, so the refusal comes from who is asking and not
  // from how the request is written. The same baseline level was accepted from admin above.
  const struct {
    const char* what;
    const char* rpc;
    std::string rpcargs;
  } cases[] = {
      {"a lock of \\sample", k_vob, "VobUuid=" + replica + "\nGeneralMask=0\nLockMask=1\nLockState=1\n"},
      {"a baseline's level", k_baseline,
       "BaselineSelector=baseline:Sample_BL1@\\samplepvob\nGeneralMask=1\nLockMask=0\nPromotionLevel=C\n"},
      {"an activity's headline", k_activity,
       "Scope=activity:fix_greeting@\\samplepvob\nGeneralMask=1\nLockMask=0\nGeneralHeadline=mine\n"},
      {"a label type's removal", k_remove_type, "Selector=lbtype:REL2@\\sample\nAll=1\n"},
      {"an attribute's removal", k_remove_attribute,
       "TypeName=Status\nRecurse=0\nComment=\nElem=\\sample\\src\\hello.c^^\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ResponsePart> parts = ask(c.rpc, c.rpcargs);
    // Status alone, also for the lock request: a refused lock sends no LockProps part.
    EXPECT_EQ(ids(parts), std::vector<std::string>{"Status"});
    EXPECT_EQ(parts.back().header("Status"), "1006") << parts.back().body;
  }
  // The attribute and the label type are looked up in the site copy, so a removal carried out
  // despite the refusal would be found.
  EXPECT_EQ(attributes_of("src/hello.c"), std::vector<std::string>{"Status=reviewed"});
  EXPECT_NE(type_of("\\sample", vcstore::kMtypeLabelType, "REL2"), 0);
}

}  // namespace

// Label removal, element and hyperlink-type removal, merge arrows made by hand, and the trigger types that
// watch them (and label making, type removal and locks): each refuses before anything changes, and an "ask"
// behaviour's question reaches the registered listener before the operation.
#include "platform/vcstore/vob/vob_delete.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_mklabel.h"
#include "platform/vcstore/cmd/cmd_rmlabel.h"
#include "platform/vcstore/view/area_test_support.h"
#include "platform/vcstore/vob/types/vob_cb_trig.h"
#include "platform/vcstore/vob/types/vob_lbtype.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_obj_change.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// Filled by record_action. It is a global because the listener is registered as a plain function,
// which cannot carry a test's state; a test that counts actions clears it first.
std::vector<int> g_actions;
// What another user does while a trigger's question waits; empty for nothing.
std::function<void()> g_while_asked;

// The listener the asking tests register. It notes the action and removes the request file, so
// that the next question leaves a fresh one, and only then plays the other user, at a moment when
// the operation is still waiting for its answer.
void record_action(int action, const char* file) {
  g_actions.push_back(action);
  if (file != nullptr) ::unlink(file);
  if (g_while_asked) g_while_asked();
}

// Fixture for operations that triggers may refuse. A test adds a trigger type, sees the operation
// fail with nothing changed, drops the trigger and repeats the same call, so that the trigger is
// shown to be the only reason for the refusal. Helpers that go straight to the repository take the
// site lock; those that call an entry point do not.
class ChangeOperations : public SampleArea {
 protected:
  void TearDown() override {
    // Cleared first, because the function may hold references to a test's locals, gone by now if
    // an assertion ended the test early. The listener and the environment variable reach beyond
    // one test as well, so both are reset before the sample area goes.
    g_while_asked = nullptr;
    vob_cb_trig_action_listener_set(nullptr, nullptr, 0);
    unsetenv("VCSTORE_TRIGGER_PROGRAM");
    SampleArea::TearDown();
  }
  long long trigger(const char* name, unsigned flags, int behaviour, const std::string& argument = "") {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    // All triggers here are of the PRE kind, which run before the operation and can refuse it. The
    // id returned is what drop_trigger needs.
    return make_trigger_type(vob_handle_record(vobh_), name, flags, VOB_TRTYPE_PRE, behaviour, argument);
  }
  // Takes the row out of the table directly, so no trigger watching type removal is run by the
  // clean-up itself.
  void drop_trigger(long long type) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    SqliteStmt q(vob_meta_db(vob_handle_record(vobh_).storage).handle(),
                 "DELETE FROM trigger_type WHERE dbid = ?1");
    q.bind(1, type).run();
  }
  long long type_named(int mtype, const char* name) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    long long found = find_type(r, mtype, name);
    // Makes the type only when it is not there, so a test can name it without knowing whether the
    // sample already has it.
    return found ? found : make_type(r, mtype, name);
  }
  int mklabel(const char* type) {
    // The arguments only point at this array and at file_, which both outlive the call.
    const char* names[] = {file_.c_str()};
    cmd_mklabel_args_t args{};
    args.kind = CMD_MKLABEL_KIND;
    args.names = names;
    args.count = 1;
    args.label_type = type;
    return cmd_mklabel(&args);
  }
  int rmlabel(const char* type) {
    const char* names[] = {file_.c_str()};
    cmd_rmlabel_args_t args{};
    args.kind = CMD_RMLABEL_KIND;
    args.names = names;
    args.count = 1;
    args.label_type = type;
    return cmd_rmlabel(&args);
  }
  std::vector<long long> labels_on_hello() {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    // Looks at the newest version of the main branch, the one the tests expect mklabel to have
    // labelled; a label on an older version does not show here.
    return labels_of(r, latest_version(r, main_branch(r, hello_)));
  }
  // Finds the type by its well-known number, not its name, and gives 0 when the repository has
  // none.
  long long merge_type() {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    SqliteStmt q(vob_meta_db(vob_handle_record(vobh_).storage).handle(),
                 "SELECT dbid FROM object WHERE wk = 13");
    return q.step() ? q.int64(0) : 0;
  }
  static vob_event_info_t event() {
    vob_event_info_t e{};
    // The comment must not be left null for callers that read it as text; the cast only fits the
    // literal to the field, and the text must not be written to.
    e.comment = const_cast<char*>("");
    return e;
  }
  // A refusal's text carries the trigger's name, so this tells a refusal by the expected trigger
  // from some other failure with the same code.
  bool last_error_names(const char* what) const {
    return !errors_.empty() && errors_.back().find(what) != std::string::npos;
  }
};

TEST_F(ChangeOperations, LabelsAreRemovedAndTheirTriggersRefuseFirst) {
  const long long rel = type_named(kMtypeLabelType, "REL");
  // Watches label making only; the removal below needs a trigger of its own.
  long long refuse_make = trigger("no_labels", VOB_TRTYPE_ON_MKLABEL, VOB_TRTYPE_REFUSE);
  EXPECT_EQ(mklabel("REL"), TBS_ST_ERROR);
  EXPECT_TRUE(last_error_names("no_labels"));
  EXPECT_TRUE(labels_on_hello().empty());
  drop_trigger(refuse_make);
  // The same call as the refused one, now without the trigger: only the trigger stood in its way.
  ASSERT_EQ(mklabel("REL"), 0);
  EXPECT_EQ(labels_on_hello(), std::vector<long long>{rel});

  long long refuse_remove = trigger("keep_labels", VOB_TRTYPE_ON_RMLABEL, VOB_TRTYPE_REFUSE);
  EXPECT_EQ(rmlabel("REL"), TBS_ST_ERROR);
  EXPECT_TRUE(last_error_names("keep_labels"));
  EXPECT_EQ(labels_on_hello(), std::vector<long long>{rel});
  drop_trigger(refuse_remove);
  ASSERT_EQ(rmlabel("REL"), 0);
  EXPECT_TRUE(labels_on_hello().empty());
  // Nothing left to remove, or no such type: not found, nothing changes.
  EXPECT_EQ(rmlabel("REL"), TBS_ST_NOT_FOUND);
  // REL still exists as a type but is on no version, while NOPE is not a type at all; both give
  // the same code.
  EXPECT_EQ(rmlabel("NOPE"), TBS_ST_NOT_FOUND);
  cmd_rmlabel_args_t bad{};
  // The kind of the other operation's arguments is refused before names or label type matter, both
  // of which are empty here.
  bad.kind = CMD_MKLABEL_KIND;
  EXPECT_EQ(cmd_rmlabel(&bad), TBS_ST_INVALID);
}

TEST_F(ChangeOperations, AnAskingTriggerPutsItsQuestionToTheListenerBeforeTheLabel) {
  type_named(kMtypeLabelType, "REL");
  const std::string request = home_ + "/request.msg";
  // The listener must be registered before the question is asked, and must watch the same path the
  // trigger gets as its argument below.
  ASSERT_EQ(vob_cb_trig_action_listener_set(record_action, request.c_str(), 5), 0);
  // The stand-in's trigger program is given the question; this one leaves the request file the listener
  // watches, as a question sent through the channel would.
  trigger("ask_first", VOB_TRTYPE_ON_MKLABEL, VOB_TRTYPE_ASK, request);
  // touch is run with the trigger's argument, the request path, and so creates the file the
  // listener waits for; it succeeds, which lets the label be made.
  setenv("VCSTORE_TRIGGER_PROGRAM", "/usr/bin/touch", 1);
  // Other tests in the same process may have left actions behind, and the size is compared with 1
  // below.
  g_actions.clear();
  ASSERT_EQ(mklabel("REL"), 0);
  ASSERT_EQ(g_actions.size(), 1u);
  // Either code will do: the test is about the question arriving once, not about how the listener
  // came upon the file.
  EXPECT_TRUE(g_actions[0] == VOB_CB_TRIG_ACTION_REQUEST || g_actions[0] == VOB_CB_TRIG_ACTION_LEFT_BEHIND);
  EXPECT_EQ(labels_on_hello().size(), 1u);
  // An answer other than "Message" (the program fails) refuses the removal.
  trigger("ask_again", VOB_TRTYPE_ON_RMLABEL, VOB_TRTYPE_ASK, "Remove it?");
  // false fails whatever it is given, so the question counts as answered with a refusal and the
  // label made above stays.
  setenv("VCSTORE_TRIGGER_PROGRAM", "/bin/false", 1);
  EXPECT_EQ(rmlabel("REL"), TBS_ST_ERROR);
  EXPECT_TRUE(last_error_names("ask_again"));
  EXPECT_EQ(labels_on_hello().size(), 1u);
}

// The label is looked at again once the repository is held, after its triggers' question was answered:
// moved to another version or removed meanwhile, it is not on the version named any more (1002), and
// nothing changes.
TEST_F(ChangeOperations, ALabelMovedOrRemovedWhileItsTriggersAskIsDecidedAgain) {
  const long long rel = type_named(kMtypeLabelType, "REL");
  const std::string request = home_ + "/request.msg";
  ASSERT_EQ(vob_cb_trig_action_listener_set(record_action, request.c_str(), 5), 0);
  trigger("ask_first", VOB_TRTYPE_ON_RMLABEL, VOB_TRTYPE_ASK, request);
  setenv("VCSTORE_TRIGGER_PROGRAM", "/usr/bin/touch", 1);
  long long latest = 0, earlier = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    latest = latest_version(r, main_branch(r, hello_));
    // The version before the latest serves as the place the label is moved to.
    earlier = version_row(r, latest).pred;
  }
  // With no earlier version the move would write 0, and the moved case could not be told from the
  // removed one.
  ASSERT_NE(earlier, 0);
  struct Case {
    const char* title;
    bool moved;  // else removed
  } cases[] = {{"moved to the version before", true}, {"removed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Each round starts with the label on the latest version, so rmlabel passes its first look and
    // gets as far as asking.
    ASSERT_EQ(mklabel("REL"), 0);
    // Runs from record_action, between the first look at the label and the second. It refers to
    // `c`, `rel` and `earlier`, so it is emptied right after the call, before the round ends.
    g_while_asked = [&] {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      const VobRecord& r = vob_handle_record(vobh_);
      // Both statements take the same three values. The removal has no use for the third, so its
      // condition, true since `earlier` is not 0, is there only to give ?3 a place.
      SqliteStmt q(vob_meta_db(r.storage).handle(),
                   c.moved ? "UPDATE label SET version = ?3 WHERE element = ?1 AND type = ?2"
                           : "DELETE FROM label WHERE element = ?1 AND type = ?2 AND ?3 <> 0");
      q.bind(1, hello_).bind(2, rel).bind(3, earlier).run();
    };
    // Forgets earlier texts, so the one checked below comes from this removal.
    errors_.clear();
    EXPECT_EQ(rmlabel("REL"), TBS_ST_NOT_FOUND);
    g_while_asked = nullptr;
    EXPECT_TRUE(last_error_names("is not on"));
    // Taken after rmlabel has returned and let go at the end of the round, so the next round's
    // question does not wait on it.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    // The moved label is still on the earlier version: the refused removal did not take it from
    // there either.
    EXPECT_EQ(labelled_version(r, hello_, rel), c.moved ? earlier : 0);
    // The moved round leaves a label on the earlier version; without this the next round would not
    // start clean.
    SqliteStmt q(vob_meta_db(r.storage).handle(), "DELETE FROM label WHERE element = ?1");
    q.bind(1, hello_).run();
  }
}

TEST_F(ChangeOperations, ElementsAreRemovedWithWhatHangsOnThem) {
  const vob_event_info_t e = event();
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    // The arrow starts at the element to be removed and ends at one that stays, so its removal can
    // be seen from the other side.
    add_hyperlink(r, merge_type(), latest_version(r, main_branch(r, other_)),
                  latest_version(r, main_branch(r, hello_)), "", "");
  }
  long long refuse = trigger("no_removal", VOB_TRTYPE_ON_RMELEM, VOB_TRTYPE_REFUSE);
  EXPECT_EQ(vob_elem_delete(vobh_, static_cast<vob_dbid_t>(other_), 0, &e), TBS_ST_ERROR);
  drop_trigger(refuse);
  // The element has no checkouts, names or recorded versions in its way, so with the trigger gone
  // nothing refuses it.
  ASSERT_EQ(vob_elem_delete(vobh_, static_cast<vob_dbid_t>(other_), 0, &e), 0);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    EXPECT_EQ(find_child(r, src_, "other.c"), 0);
    ObjectRow row;
    EXPECT_FALSE(find_object_row(r, other_, row));
    // Direction 2 asks for the links that end at the version, where the arrow from the removed
    // element pointed.
    EXPECT_TRUE(hyperlinks_of(r, latest_version(r, main_branch(r, hello_)), 2).empty())
        << "the link went too";
  }
  // src_ has lost other.c but still holds other names, so it is refused as not empty. The second
  // removal of other_ finds no object row.
  struct Case {
    const char* what;
    long long element;
    int code;
  } cases[] = {
      {"a folder holding names", src_, TBS_ST_CHECKOUTS_IN_THE_WAY},
      {"the element removed", other_, TBS_ST_NOT_FOUND},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vob_elem_delete(vobh_, static_cast<vob_dbid_t>(c.element), 0, &e), c.code) << c.what;
  // One checkout is enough to keep the element, whoever asks for the removal.
  ASSERT_EQ(checkout(file_), 0);
  EXPECT_EQ(vob_elem_delete(vobh_, static_cast<vob_dbid_t>(hello_), 0, &e), TBS_ST_CHECKOUTS_IN_THE_WAY);
  long long root = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    root = root_element(vob_handle_record(vobh_));
  }
  // The root is refused as an invalid argument before its owner, lock or contents are looked at.
  EXPECT_EQ(vob_elem_delete(vobh_, static_cast<vob_dbid_t>(root), 0, &e), TBS_ST_INVALID);
  // A null event is refused before the record is fetched. hello_ is still checked out, so the
  // different code shows that this check comes first.
  EXPECT_EQ(vob_elem_delete(vobh_, static_cast<vob_dbid_t>(hello_), 0, nullptr), TBS_ST_INVALID);
}

TEST_F(ChangeOperations, HyperlinkTypesGoWithTheirLinksOnlyWhenAsked) {
  const vob_event_info_t e = event();
  const long long note = type_named(kMtypeHyperlinkType, "Note");
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    add_hyperlink(vob_handle_record(vobh_), note, hello_, other_, "see", "");
  }
  // With `all` 0 the one link made above is enough to keep the type.
  EXPECT_EQ(vob_hltype_delete(vobh_, static_cast<vob_dbid_t>(note), 0, 0, &e), TBS_ST_CHECKOUTS_IN_THE_WAY);
  long long refuse = trigger("keep_types", VOB_TRTYPE_ON_RMTYPE, VOB_TRTYPE_REFUSE);
  // With `all` 1 the links are no obstacle, so the refusal can come only from the trigger.
  EXPECT_EQ(vob_hltype_delete(vobh_, static_cast<vob_dbid_t>(note), 1, 0, &e), TBS_ST_ERROR);
  const long long rel = type_named(kMtypeLabelType, "REL");
  // The same trigger stops a label type's removal: it watches type removal of either kind, not
  // hyperlink types alone.
  EXPECT_EQ(vob_lbtype_delete(vobh_, static_cast<vob_dbid_t>(rel), 1, 0, &e), TBS_ST_ERROR);
  drop_trigger(refuse);
  ASSERT_EQ(vob_hltype_delete(vobh_, static_cast<vob_dbid_t>(note), 1, 0, &e), 0);
  // Held to the end of the test, also across the two calls below; the mutex is recursive, so this
  // thread can take it again inside them.
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const VobRecord& r = vob_handle_record(vobh_);
  EXPECT_EQ(find_type(r, kMtypeHyperlinkType, "Note"), 0);
  EXPECT_TRUE(hyperlinks_of(r, hello_, 1).empty());
  // `all` does not help here: a type the model itself uses is refused even with its links offered
  // for removal.
  EXPECT_EQ(vob_hltype_delete(vobh_, static_cast<vob_dbid_t>(merge_type()), 1, 0, &e), TBS_ST_INVALID)
      << "the merge arrows' type stays";
  // rel is a real type in the repository but a label type, and the kind has to match the call.
  EXPECT_EQ(vob_hltype_delete(vobh_, static_cast<vob_dbid_t>(rel), 1, 0, &e), TBS_ST_INVALID);
}

TEST_F(ChangeOperations, MergeArrowsAreMadeOnceAndTheirTriggersRefuseFirst) {
  const vob_event_info_t e = event();
  long long latest = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    latest = latest_version(r, main_branch(r, hello_));
  }
  const vob_dbid_t from = static_cast<vob_dbid_t>(dev1_);
  long long refuse = trigger("no_arrows", VOB_TRTYPE_ON_MKMERGE, VOB_TRTYPE_REFUSE);
  EXPECT_EQ(vob_ver_create_merges(vobh_, static_cast<vob_dbid_t>(latest), &from, 1, 0, "", &e), TBS_ST_ERROR);
  EXPECT_TRUE(arrows_from(dev1_).empty());
  drop_trigger(refuse);
  // The same source twice in one call: it is gathered once, so one arrow is made.
  const vob_dbid_t twice[] = {from, from};
  ASSERT_EQ(vob_ver_create_merges(vobh_, static_cast<vob_dbid_t>(latest), twice, 2, 0, "", &e), 0);
  // The arrow now exists from the call before; it is left alone and the call still succeeds.
  ASSERT_EQ(vob_ver_create_merges(vobh_, static_cast<vob_dbid_t>(latest), &from, 1, 0, "", &e), 0);
  ASSERT_EQ(arrows_from(dev1_).size(), 1u);
  EXPECT_EQ(arrows_from(dev1_)[0].to, latest);
  vob_dbid_t merge = 0;
  // The entry point that looks up arrows finds the same one by its two ends, from source to
  // destination.
  EXPECT_EQ(vob_ver_find_merge(vobh_, from, static_cast<vob_dbid_t>(latest), &merge), 0);
  // An id that is no object gives not found, while an object of the wrong sort, such as the
  // element hello_, gives invalid. The last two rows go past the bounds of 1 to 4096.
  struct Case {
    const char* what;
    vob_dbid_t to, from;
    int count;
    int code;
  } cases[] = {
      {"a version to itself", from, from, 1, TBS_ST_INVALID},
      {"an element is no version", static_cast<vob_dbid_t>(hello_), from, 1, TBS_ST_INVALID},
      {"an unknown source", static_cast<vob_dbid_t>(latest), 999999, 1, TBS_ST_NOT_FOUND},
      {"no sources", static_cast<vob_dbid_t>(latest), from, 0, TBS_ST_INVALID},
      {"too many sources", static_cast<vob_dbid_t>(latest), from, 5000, TBS_ST_INVALID},
  };
  // &c.from points at a single id although one row claims 5000; that works because the count is
  // refused before an id is read.
  for (const Case& c : cases)
    EXPECT_EQ(vob_ver_create_merges(vobh_, c.to, &c.from, c.count, 0, "", &e), c.code) << c.what;
}

TEST_F(ChangeOperations, LockTriggersRefuseBeforeTheLock) {
  // The behaviour is to refuse without asking, so neither a listener nor a trigger program is set
  // up here.
  trigger("no_locks", VOB_TRTYPE_ON_LOCK, VOB_TRTYPE_REFUSE);
  const vob_event_info_t e = event();
  EXPECT_EQ(vob_obj_lock(vobh_, static_cast<vob_dbid_t>(hello_), 0, 0, nullptr, 0, nullptr, &e),
            TBS_ST_ERROR);
  EXPECT_TRUE(last_error_names("no_locks"));
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  // Only the result of find_lock matters: false means the refused call left no lock row on hello_.
  LockRow held;
  EXPECT_FALSE(find_lock(vob_handle_record(vobh_), hello_, held));
}

}  // namespace
}  // namespace vcstore

/*
 * Exercises version selection end to end: config-spec rules, frozen and unfrozen look-ups,
 * directory reads, checkouts, listings, stored content and symbolic links. The first fixture
 * builds one repository and two loaded copy areas, so a change made through one view can be
 * compared with what the other still shows. Its helpers wrap the handle calls and turn object ids
 * into version paths such as "/trunk/2", which the tests compare. The second fixture works on a
 * prepared sample site and passes file handles it fills in itself. Tests that touch the repository
 * model or load a copy area directly do so while holding the site mutex.
 */
#include "platform/vcstore/view/view_select.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/cmd_ls.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/view_cltxt.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_meta.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vcstore {
namespace {

// The repository "\sample" (alice's, group dev) with "src/hello.c" (/trunk/0..2, label REL1 on
// /trunk/1, a branch /trunk/dev with /trunk/dev/1) and "src/readme" (/trunk/0..1), loaded in the copy
// areas of alice's view and bob's view (default config spec, scope "sample").
class ViewSelect : public SiteTest {
 protected:
  // Order matters here: the elements and versions must exist before the views are made and loaded,
  // because loading writes out whatever the rules select at that moment. A version added later
  // leaves the loaded state behind, which several tests rely on.
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    ASSERT_TRUE(make_test_vob("\\sample", &vobh_));
    {
      // Held for the direct model edits and released at the end of the block, before make_view
      // runs.
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      const VobRecord& r = vob_handle_record(vobh_);
      long long src = make_element(r, ensure_model(r), "src", kMtypeDirElement, "alice", "dev", 0775);
      hello_ = make_element(r, src, "hello.c", kMtypeFileElement, "alice", "dev", 0664);
      readme_ = make_element(r, src, "readme", kMtypeFileElement, "alice", "dev", 0664);
      // The element comes with an empty /trunk/0, so the first text added becomes /trunk/1 and the
      // second /trunk/2. The id of /trunk/1 is kept because both the label and the dev branch hang
      // on it.
      long long trunk = main_branch(r, hello_);
      long long v1 = add_text(trunk, "hello 1\n");
      add_text(trunk, "hello 2\n");
      set_label(r, v1, make_type(r, kMtypeLabelType, "REL1"));
      long long dev = make_branch(r, v1, make_type(r, kMtypeBranchType, "dev"));
      add_text(dev, "hello dev\n");
      add_text(main_branch(r, readme_), "read me\n");
    }
    alice_root_ = home_ + "/views/alice_v";
    bob_root_ = home_ + "/views/bob_v";
    ASSERT_EQ(make_view("alice_v", alice_root_), 0);
    act_as("bob");
    ASSERT_EQ(make_view("bob_v", bob_root_), 0);
    // Each view's owner loads it.
    for (const auto& view : {std::make_pair(alice_root_, "alice"), std::make_pair(bob_root_, "bob")}) {
      // The acting user is switched before the area is opened, so that the scope change and the
      // load run as the view's owner.
      act_as(view.second);
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(view.first.c_str(), 0, &area), 0);
      const char* scopes[] = {"sample"};
      // Sets what the area is to load; load_copy_area below then brings in the files under that
      // scope. A test that makes an area anew has to repeat both steps.
      ASSERT_EQ(ws_replace_scopes(area, scopes, 1, 1), 0);
      ws_free_handle(area);
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      load_copy_area(view.first);
    }
    // Tests therefore start as alice, and switch with act_as when they need another user.
    act_as("alice");
  }

  long long add_text(long long branch, const std::string& text) {
    return add_text_version(vob_handle_record(vobh_), branch, text);
  }

  // An oid the repository does not know gives "(none)" instead of a failure. The null version of a
  // name that is not loaded ends up here, so tests can compare against that text.
  std::string idstr(const tbs_oid_t& oid) {
    vob_dbid_t dbid = 0;
    if (vob_obj_oid_to_dbid(vobh_, &oid, &dbid) != 0) return "(none)";
    char text[256];
    EXPECT_EQ(vob_ver_get_idstr(vobh_, dbid, sizeof text, text), 0);
    return text;
  }
  std::string idstr(vob_dbid_t dbid) {
    char text[256];
    EXPECT_EQ(vob_ver_get_idstr(vobh_, dbid, sizeof text, text), 0);
    return text;
  }

  // The version a copy area shows for `rel`, frozen or unfrozen, with its flag word.
  std::string looked_up(const std::string& root, const char* rel, bool unfrozen, unsigned* flags = nullptr,
                        int* rule = nullptr) {
    // The look-up follows links and writes into locals, which are copied to the caller's optional
    // pointers. The area is released before the code is checked, so a failed look-up does not keep
    // the handle.
    ws_handle_t area = nullptr;
    EXPECT_EQ(ws_get_handle(root.c_str(), 0, &area), 0);
    view_attr_t attr;
    unsigned word = 0;
    int index = -1;
    int code = ws_lookup_ext(area, rel, 1, 1, unfrozen ? 1 : 0, &attr, &word, &index);
    ws_free_handle(area);
    EXPECT_EQ(code, 0) << rel;
    if (flags) *flags = word;
    if (rule) *rule = index;
    return idstr(attr.version);
  }

  // Returns the command's code without checking it, so callers can test refusals too. Without a
  // `proc` the request sets no_callback, and the command must pick the predecessor by itself.
  static int checkout(const std::string& root, const char* rel, bool reserved = true,
                      cmd_co_action_proc_t proc = nullptr, void* data = nullptr,
                      vob_dbid_t* version = nullptr) {
    std::string path = root + "/" + rel;
    cmd_checkout_args_t co{};
    co.kind = CMD_CHECKOUT_KIND;
    co.path = path.c_str();
    co.comment = "work";
    co.reserved = reserved ? 1 : 0;
    co.proc = proc;
    co.proc_data = data;
    co.no_callback = proc ? 0 : 1;
    int code = cmd_checkout(&co);
    // Copied whatever the code was; `co` starts zeroed, so the caller should look at the value
    // after a successful checkout.
    if (version) *version = co.version;
    return code;
  }
  static int checkin(const std::string& root, const char* rel, const std::string& text) {
    std::string path = root + "/" + rel;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // cmd_checkin reads the file. A named stream still open at that point could leave the new text
    // in its buffer.
    std::ofstream(path, std::ios::trunc) << text;
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.path = path.c_str();
    ci.comment = "done";
    return cmd_checkin(&ci);
  }

  // Every entry of a directory read as name -> flags.
  std::map<std::string, unsigned> read_dir(const std::string& root, const char* tag, bool unfrozen) {
    std::map<std::string, unsigned> out;
    view_handle_t frozen = nullptr, view = nullptr;
    EXPECT_EQ(view_get_handle_by_tag(tag, 1, &frozen), 0);
    EXPECT_EQ(ws_get_unfrozen_viewh(frozen, &view), 0);
    view_fhandle_t dir = nullptr;
    EXPECT_EQ(view_get_fhandle((root + "/sample/src").c_str(), 1, &dir), 0);
    long cookie = 0;
    int eof = 0;
    while (!eof) {
      // An entry takes the name's length plus 62, rounded down to a multiple of 4: 7 + 62 = 69
      // gives 68 for "hello.c", and 6 + 62 = 68 stays 68 for "readme". Two need 136 bytes, so 100
      // holds one. The alignment is for the entry struct laid over the bytes.
      alignas(8) char buffer[100];  // room for one entry at a time: the reads resume
      size_t bytes = 0;
      int code = view_readdir_ext(unfrozen ? view : frozen, dir, cookie, "", 2, sizeof buffer, &cookie,
                                  &bytes, &eof, buffer);
      EXPECT_EQ(code, 0);
      // A failed read may leave `eof` at 0, so without this the loop could go on for ever.
      if (code) break;
      for (size_t at = 0; at < bytes;) {
        auto* e = reinterpret_cast<view_dirent_t*>(buffer + at);
        out[e->name] = e->flags;
        // The step is the entry's own length, not sizeof(view_dirent_t), because the name runs on
        // past the struct's two-byte array.
        at += e->length;
      }
    }
    view_free_fhandle(dir);
    // The unfrozen handle was derived from the frozen one, so it is released first.
    ws_free_unfrozen_viewh(view);
    view_free_handle(frozen);
    return out;
  }

  vob_vob_h_t vobh_ = nullptr;
  // Database ids of the two file elements, for tests that go to the model or the object calls
  // without a path.
  long long hello_ = 0, readme_ = 0;
  std::string alice_root_, bob_root_;
};

// The first rule that yields a version wins, and a rule that matches the path but finds nothing is
// passed over. With "label REL1" first, hello.c stops at rule 0 with /trunk/1, while readme has no
// such label and falls to rule 1. The dev-branch pair works the same way: readme has no dev
// branch.
TEST_F(ViewSelect, ConfigSpecRulesSelectVersions) {
  struct Case {
    const char* spec;
    const char* path;
    const char* version;  // "" for none
    // Counted from 0 in the order of the spec's lines. It is -1 when no rule gives a version, as
    // for readme under a lone "*.c" rule.
    int rule;
  } cases[] = {
      {"select * checkedout\nselect * latest /trunk\n", "sample/src/hello.c", "/trunk/2", 1},
      {"select * label REL1\nselect * latest /trunk\n", "sample/src/hello.c", "/trunk/1", 0},
      {"select * label REL1\nselect * latest /trunk\n", "sample/src/readme", "/trunk/1", 1},
      {"select sample/src/hello.c version /trunk/0\nselect * latest /trunk\n", "sample/src/hello.c",
       "/trunk/0", 0},
      {"select sample/src/* latest /trunk/dev\nselect * latest /trunk\n", "sample/src/hello.c",
       "/trunk/dev/1", 0},
      {"select sample/src/* latest /trunk/dev\nselect * latest /trunk\n", "sample/src/readme", "/trunk/1", 1},
      {"select *.c latest /trunk\nselect * label REL1\n", "sample/src/hello.c", "/trunk/2", 0},
      {"select *.c latest /trunk\n", "sample/src/readme", "", -1},
  };
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const VobRecord& r = vob_handle_record(vobh_);
  for (const Case& c : cases) {
    ConfigSpec spec = parse_config_spec(c.spec);
    long long element = std::string(c.path).find("hello") != std::string::npos ? hello_ : readme_;
    // Nothing is checked out in the fixture, so in the first case the checkedout rule at 0 yields
    // nothing and rule 1 selects /trunk/2.
    Selection s = select_version(r, spec, c.path, element, "no-view");
    // A selected version of 0 means none; it is turned into an empty text here rather than handed
    // to version_id.
    EXPECT_EQ(s.version ? version_id(r, s.version) : std::string(), c.version) << c.spec << c.path;
    EXPECT_EQ(s.rule, c.rule) << c.spec << c.path;
  }
}

TEST_F(ViewSelect, LoaderWritesSelectedVersionsReadOnly) {
  std::ifstream in(alice_root_ + "/sample/src/hello.c");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "hello 2\n");
  struct stat st;
  ASSERT_EQ(::stat((alice_root_ + "/sample/src/hello.c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // lstat rather than stat, so that even a dangling link of that name would count as present. The
  // folder must stay out of the copy area altogether.
  EXPECT_NE(::lstat((alice_root_ + "/sample/lost+found").c_str(), &st), 0);
  unsigned flags = 0;
  int rule = -1;
  EXPECT_EQ(looked_up(alice_root_, "sample/src/hello.c", false, &flags, &rule), "/trunk/2");
  EXPECT_EQ(flags & VIEW_NAME_FROZEN, static_cast<unsigned>(VIEW_NAME_FROZEN));
  view_handle_t view = nullptr;
  ASSERT_EQ(view_get_handle_by_tag("alice_v", 1, &view), 0);
  char buffer[256];
  // The index comes from the look-up above, which ties the two calls together: the rule reported
  // for a name must be the one whose text is printed.
  ASSERT_EQ(view_spec_rule_format(view, rule, 1, 1, sizeof buffer, nullptr, buffer), 0);
  EXPECT_STREQ(buffer, "select * latest /trunk");
  EXPECT_EQ(view_spec_rule_format(view, 7, 1, 1, sizeof buffer, nullptr, buffer), TBS_ST_NOT_FOUND);
  view_free_handle(view);
}

// Bob's check-in moves the trunk to /trunk/3. Alice's copy area still holds /trunk/2, so her
// frozen look-up stays there while the unfrozen one gives /trunk/3. Bob's own area has moved to
// /trunk/3 without being loaded again.
TEST_F(ViewSelect, BobsCheckinLeavesAlicesFrozenVersionBehind) {
  act_as("bob");
  ASSERT_EQ(checkout(bob_root_, "sample/src/hello.c"), 0);
  ASSERT_EQ(checkin(bob_root_, "sample/src/hello.c", "hello from bob\n"), 0);
  act_as("alice");
  EXPECT_EQ(looked_up(alice_root_, "sample/src/hello.c", false), "/trunk/2");
  EXPECT_EQ(looked_up(alice_root_, "sample/src/hello.c", true), "/trunk/3");
  EXPECT_EQ(looked_up(bob_root_, "sample/src/hello.c", false), "/trunk/3");
  ASSERT_EQ(checkout(alice_root_, "sample/src/readme"), 0);
  // Both reads must give the same flags, even though hello.c now has a newer version than the
  // loaded one. The flags tell whether the name is loaded and checked out, not whether it is up to
  // date: 0x200 for hello.c and 0x220 for readme.
  for (bool unfrozen : {false, true}) {
    std::map<std::string, unsigned> entries = read_dir(alice_root_, "alice_v", unfrozen);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries["hello.c"], static_cast<unsigned>(VIEW_NAME_FROZEN));
    EXPECT_EQ(entries["readme"], static_cast<unsigned>(VIEW_NAME_FROZEN | VIEW_NAME_CHECKED_OUT));
  }
  unsigned flags = 0;
  int rule = -1;
  looked_up(alice_root_, "sample/src/readme", true, &flags, &rule);
  EXPECT_EQ(rule, 0);  // select * checkedout
}

TEST_F(ViewSelect, CheckoutsAreSeenByAnotherProcessAndReservedOnesExclude) {
  vob_dbid_t version = 0;
  ASSERT_EQ(checkout(alice_root_, "sample/src/hello.c", true, nullptr, nullptr, &version), 0);
  tbs_uuid_t alice_view;
  {
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(alice_root_.c_str(), 0, &area), 0);
    // Copied by value because the area is freed on the next line, while the uuid is used in both
    // child processes below.
    alice_view = *ws_get_view_uuid(area);
    ws_free_handle(area);
  }
  // The body reports by its return value, since a failed expectation in another process would not
  // reach this one. 0 is success, and the other numbers tell which step went wrong: 1 for the
  // state of the checkout, 2 for bob's attempt.
  EXPECT_EQ(in_other_process([&] {
              vob_vob_h_t vob = nullptr;
              vob_ckout_info_t info;
              int out = 0;
              if (vob_ob_tag_to_vobh("\\sample", &vob) ||
                  vob_elem_get_ckout(vob, hello_, &alice_view, &info) || info.version != version ||
                  !info.reserved || vob_ver_is_checked_out(vob, version, &out) || !out)
                return 1;
              // The switch to bob stays in the other process; here alice goes on acting, as the
              // check-in further down needs.
              act_as("bob");
              return checkout(bob_root_, "sample/src/hello.c") == TBS_ST_CHECKOUTS_IN_THE_WAY ? 0 : 2;
            }),
            0);
  EXPECT_EQ(checkout(alice_root_, "sample/src/hello.c"), TBS_ST_INVALID);  // already checked out here
  ASSERT_EQ(checkin(alice_root_, "sample/src/hello.c", "hello from alice\n"), 0);
  EXPECT_EQ(in_other_process([&] {
              vob_vob_h_t vob = nullptr;
              vob_dbid_t branch = 0, latest = 0;
              vob_ckout_info_t info;
              if (vob_ob_tag_to_vobh("\\sample", &vob) || vob_elem_get_main_branch(vob, hello_, &branch) ||
                  vob_branch_get_latest_ver(vob, branch, &latest))
                return 1;
              char text[64];
              vob_ver_get_idstr(vob, latest, sizeof text, text);
              if (std::string(text) != "/trunk/3") return 2;
              // After the check-in the checkout record must be gone as well, not merely joined by
              // a new /trunk/3.
              return vob_elem_get_ckout(vob, hello_, &alice_view, &info) == TBS_ST_NOT_FOUND ? 0 : 3;
            }),
            0);
  struct stat st;
  ASSERT_EQ(::stat((alice_root_ + "/sample/src/hello.c").c_str(), &st), 0);
  // A checked-in file goes back to read-only, the same mode the loader gives.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(ViewSelect, LocksRefuseCheckoutsButForExemptUsersAndRightsAreChecked) {
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    LockRow row;
    row.by = "alice";
    row.exempt = {"bob"};
    // The lock is on readme alone, so carol's refusal on hello.c below comes from her rights and
    // not from the lock. Alice is refused although the lock carries her name, because the exempt
    // list holds just bob.
    set_lock(vob_handle_record(vobh_), readme_, row);
  }
  EXPECT_EQ(checkout(alice_root_, "sample/src/readme"), TBS_ST_OBJECT_LOCKED);
  act_as("bob");
  EXPECT_EQ(checkout(bob_root_, "sample/src/readme"), 0);
  act_as("carol");  // no site rights: "other" has no write bit on the element
  EXPECT_EQ(checkout(alice_root_, "sample/src/hello.c"), TBS_ST_PERMISSION_DENIED);
  act_as("alice");
  // The path leaves the copy area: no copy area, no element.
  EXPECT_EQ(checkout(alice_root_, "sample/../../etc/passwd"), TBS_ST_NOT_FOUND);
  EXPECT_EQ(checkout(alice_root_, "sample/src/nothing.c"), TBS_ST_NOT_FOUND);
}

// Carries a test's answer into the callback and brings back what the callback saw. `ids` and
// `not_loaded` run in parallel, one entry for each candidate in the order given.
struct Choice {
  int answer = -2;
  int calls = 0;
  std::vector<std::string> ids;
  std::vector<int> not_loaded;
};

// Reaches its Choice through the command's data pointer. The version ids are copied into strings,
// so they can be compared after the checkout has returned.
int choose(const char*, void* data, int count, cmd_co_candidate_t* candidates, void*, void*, void*) {
  auto* choice = static_cast<Choice*>(data);
  ++choice->calls;
  for (int i = 0; i < count; ++i) {
    choice->ids.push_back(candidates[i].version_id);
    choice->not_loaded.push_back(candidates[i].not_loaded);
  }
  return choice->answer;
}

// With the loaded version behind the selected one, the command offers both, the selected one
// first. An answer of 0 or 1 is an index into the candidates, -1 gives the checkout up with an
// error, and -2 leaves the choice to the command, which takes the selected /trunk/3.
TEST_F(ViewSelect, TheChoiceCallbackGetsTheCandidatesAndIsObeyed) {
  // Alice checks in /trunk/3; bob's copy area still has /trunk/2 loaded.
  ASSERT_EQ(checkout(alice_root_, "sample/src/hello.c"), 0);
  ASSERT_EQ(checkin(alice_root_, "sample/src/hello.c", "hello 3\n"), 0);
  act_as("bob");
  struct Case {
    int answer;
    int code;
    const char* predecessor;
  } cases[] = {{-1, TBS_ST_ERROR, nullptr}, {1, 0, "/trunk/2"}, {-2, 0, "/trunk/3"}, {0, 0, "/trunk/3"}};
  for (const Case& c : cases) {
    Choice choice;
    choice.answer = c.answer;
    vob_dbid_t version = 0;
    // The checkout is unreserved, and the check further down confirms it was recorded so.
    ASSERT_EQ(checkout(bob_root_, "sample/src/hello.c", false, choose, &choice, &version), c.code)
        << c.answer;
    EXPECT_EQ(choice.calls, 1);
    EXPECT_EQ(choice.ids, (std::vector<std::string>{"/trunk/3", "/trunk/2"}));
    EXPECT_EQ(choice.not_loaded, (std::vector<int>{1, 0}));
    // The case answered with -1 made no checkout, so there is nothing to inspect or to undo.
    if (!c.predecessor) continue;
    vob_ckout_info_t info;
    ASSERT_EQ(vob_ver_get_ckout_info(vobh_, version, &info), 0);
    EXPECT_EQ(idstr(info.predecessor), c.predecessor);
    EXPECT_EQ(info.reserved, 0);
    cmd_checkin_args_t un{};
    un.kind = CMD_UNCHECKOUT_KIND;
    std::string path = bob_root_ + "/sample/src/hello.c";
    un.path = path.c_str();
    // Undoing the checkout puts bob's area back to /trunk/2. The next case expects the same two
    // candidates, and a checkout left in place would make the next attempt fail.
    ASSERT_EQ(cmd_uncheckout(&un), 0);
  }
}

// A copy area stays open from one read to the next; one removed and made again at the same place (its
// record a new file, nothing loaded) is read afresh, through the folder reader and the name look-up alike.
TEST_F(ViewSelect, ACopyAreaMadeAgainIsReadAfresh) {
  // Asks the same question in two ways, by listing the folder and by looking the name up, since
  // either could hold on to the old area. A name missing from the listing gives flags of 0, which
  // fails both checks below.
  const auto frozen_flags = [&](const char* name) {
    view_handle_t view = nullptr;
    EXPECT_EQ(view_get_handle_by_tag("alice_v", 1, &view), 0);
    view_fhandle_t dir = nullptr;
    EXPECT_EQ(view_get_fhandle((alice_root_ + "/sample/src").c_str(), 1, &dir), 0);
    view_attr_t attr;
    EXPECT_EQ(view_lookup(view, dir, name, 0, "", nullptr, &attr), 0);
    const std::string looked_up = idstr(attr.version);
    view_free_fhandle(dir);
    view_free_handle(view);
    return std::make_pair(read_dir(alice_root_, "alice_v", false)[name], looked_up);
  };
  // The second round starts from an area that was itself made again, so dropping the old state has
  // to work more than once.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto loaded = frozen_flags("hello.c");
    // Both bits are masked in, so the check also fails if "loaded" and "not loaded" are set
    // together.
    EXPECT_EQ(loaded.first & (VIEW_NAME_FROZEN | VIEW_NAME_NOT_LOADED), unsigned{VIEW_NAME_FROZEN});
    EXPECT_EQ(loaded.second, "/trunk/2");
    ViewRecord view;
    ASSERT_TRUE(find_view_by_tag("alice_v", view));
    {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      // Removed and made with the same root and the same uuid, so neither of them can tell the
      // reader that the area has changed.
      remove_copy_area(alice_root_, view.uuid);
      create_copy_area(alice_root_, view.uuid);
    }
    const auto made_again = frozen_flags("hello.c");
    EXPECT_EQ(made_again.first & (VIEW_NAME_FROZEN | VIEW_NAME_NOT_LOADED), unsigned{VIEW_NAME_NOT_LOADED});
    EXPECT_EQ(made_again.second, "(none)");
    // Loaded again for the next round.
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(alice_root_.c_str(), 0, &area), 0);
    const char* scopes[] = {"sample"};
    // The new area has nothing loaded, so the scope is set again before the load.
    ASSERT_EQ(ws_replace_scopes(area, scopes, 1, 1), 0);
    ws_free_handle(area);
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    load_copy_area(alice_root_);
  }
}

TEST_F(ViewSelect, ListingsShowLoadedNamesAndCheckoutsFolderByFolder) {
  ASSERT_EQ(checkout(alice_root_, "sample/src/readme"), 0);
  act_as("bob");
  ASSERT_EQ(checkout(bob_root_, "sample/src/hello.c"), 0);
  act_as("alice");
  // The listing calls get this area for their results. Nothing is freed one by one; the area is
  // deleted once the last records and names have been used.
  stg_area_t area = stg_create_area(0);
  cmd_ls_args_t ls{};
  ls.kind = CMD_LS_KIND;
  ls.area = area;
  char dir[1024];
  vob_vob_h_t vob = nullptr;
  cmd_ls_ent_t* entries = nullptr;
  int count = 0;
  ASSERT_EQ(cmd_ls_get_list(&ls, (alice_root_ + "/sample/src").c_str(), dir, &vob, &entries, &count), 0);
  EXPECT_EQ(std::string(dir), alice_root_ + "/sample/src");
  ASSERT_EQ(count, 2);
  std::map<std::string, int> flags;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(entries[i].loaded, 1);
    flags[entries[i].name] = entries[i].flags;
  }
  // Bob's checkout of hello.c does not show: the flag is 1 just for what is checked out in the
  // view whose area is listed.
  EXPECT_EQ(flags, (std::map<std::string, int>{{"hello.c", 0}, {"readme", 1}}));
  // Given a file instead of a folder, the call lists that one entry, and `dir` still gets the
  // folder holding it.
  ASSERT_EQ(cmd_ls_get_list(&ls, (alice_root_ + "/sample/src/readme").c_str(), dir, &vob, &entries, &count),
            0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(dir), alice_root_ + "/sample/src");

  // Readme is checked out in alice's view and hello.c in bob's, so limiting the listing to this
  // view gives one path and lifting the limit gives two.
  struct Case {
    int this_view_only;
    size_t expected;
  } cases[] = {{1, 1}, {0, 2}};
  for (const Case& c : cases) {
    cmd_lscheckout_args_t request{};
    request.kind = CMD_LSCHECKOUT_KIND;
    request.area = area;
    request.this_view_only = c.this_view_only;
    request.whole_vob = 1;
    // A work list that grows while it is walked: a call returns the checkouts found and the names
    // of folders still to visit, which are joined to the current path and appended. The loop uses
    // an index because push_back may move the elements.
    std::vector<std::string> work{alice_root_ + "/sample"};
    std::vector<std::string> paths;
    for (size_t i = 0; i < work.size(); ++i) {
      cmd_lscheckout_rec_t* records = nullptr;
      char** names = nullptr;
      int n = 0, name_count = 0;
      ASSERT_EQ(cmd_lscheckout_get_list(&request, work[i].c_str(), 1, &records, &n, &names, &name_count), 0);
      for (int k = 0; k < n; ++k) paths.push_back(records[k].path);
      for (int k = 0; k < name_count; ++k) work.push_back(work[i] + "/" + names[k]);
      // The first call asks for the whole repository; the folders it hands back are then visited
      // with `recursive` set instead.
      request.whole_vob = 0;
      request.recursive = 1;
    }
    EXPECT_EQ(paths.size(), c.expected);
    EXPECT_NE(std::find(paths.begin(), paths.end(), alice_root_ + "/sample/src/readme"), paths.end());
  }
  stg_delete_area(area);

  SUM_View alice, bob;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_v", alice), 0);
  bool has = false;
  ASSERT_EQ(alice.has_checkouts(&has), 0);
  EXPECT_TRUE(has);
  SUM_Element element(vobh_, readme_);
  SUM_Version co;
  // Finds the checkout made at the start of the test and does not make a new one. The steps after
  // it go round in a circle, from view to checked-out version and back to the view's tag.
  ASSERT_EQ(element.checkout(alice, co), 0);
  bool out = false;
  ASSERT_EQ(co.is_checked_out(&out), 0);
  EXPECT_TRUE(out);
  ASSERT_EQ(co.get_checked_out_to_view(bob), 0);
  SUM_String tag, path, id;
  ASSERT_EQ(bob.tag(tag), 0);
  EXPECT_STREQ(tag.string(), "alice_v");
  ASSERT_EQ(co.pathname(alice, 2818, path), 0);
  EXPECT_EQ(std::string(path.string()), alice_root_ + "/sample/src/readme^^/trunk/CHECKEDOUT");
  SUM_Version pred;
  ASSERT_EQ(co.predecessor(pred), 0);
  ASSERT_EQ(pred.id_string(id), 0);
  EXPECT_STREQ(id.string(), "/trunk/1");
  SUM_Branch branch;
  ASSERT_EQ(element.main_branch(branch), 0);
  SUM_Version latest;
  ASSERT_EQ(branch.latest(latest), 0);
  // A checked-out version does not count as the latest of its branch. Until it is checked in, the
  // branch still ends at /trunk/1, which is also the checkout's predecessor.
  EXPECT_TRUE(latest == pred);
}

// A path in a copy area gives the content of the version shown there, while a repository path with
// "^^" names the version itself. The empty /trunk/0 succeeds with an empty file, so an empty
// result has to stay distinct from the failures: a directory has no content, and /trunk/7 does not
// exist.
TEST_F(ViewSelect, CleartextIsTheReadOnlyStoredContent) {
  struct Case {
    std::string path;
    int code;
    const char* text;
  } cases[] = {{alice_root_ + "/sample/src/hello.c", 0, "hello 2\n"},
               {"\\sample\\src\\hello.c^^/trunk/dev/1", 0, "hello dev\n"},
               {"\\sample\\src\\readme^^/trunk/0", 0, ""},
               {alice_root_ + "/sample/src", TBS_ST_NO_CLEARTEXT, nullptr},
               {"\\sample\\src\\hello.c^^/trunk/7", TBS_ST_NOT_FOUND, nullptr}};
  for (const Case& c : cases) {
    view_cltxt_handle_t handle = nullptr;
    ASSERT_EQ(view_cltxt_get_handle(c.path.c_str(), &handle), c.code) << c.path;
    if (!c.text) continue;
    const char* pname = nullptr;
    ASSERT_EQ(view_cltxt_get_pname(handle, nullptr, &pname), 0);
    std::ifstream in(pname);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), c.text) << c.path;
    struct stat st;
    ASSERT_EQ(::stat(pname, &st), 0);
    // None of the three write bits may be set, neither for the owner nor for group or others.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "handed out writable: " << pname;
    view_cltxt_free_handle(&handle);
    EXPECT_EQ(handle, nullptr);
  }
  // A content file gone from the store is a failure, never an empty version.
  view_cltxt_handle_t handle = nullptr;
  ASSERT_EQ(view_cltxt_get_handle((alice_root_ + "/sample/src/hello.c").c_str(), &handle), 0);
  const char* pname = nullptr;
  ASSERT_EQ(view_cltxt_get_pname(handle, nullptr, &pname), 0);
  // The path comes from the handle, so the file is removed before the handle is freed. Removing a
  // read-only file works because it takes write permission on the folder, not on the file.
  ASSERT_EQ(::unlink(pname), 0);
  view_cltxt_free_handle(&handle);
  EXPECT_EQ(view_cltxt_get_handle((alice_root_ + "/sample/src/hello.c").c_str(), &handle), TBS_ST_IO_ERROR);
}

TEST_F(ViewSelect, ABranchMasteredElsewhereIsCheckedOutUnreservedOnlyWhenAllowed) {
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    add_vob_replica(r, "far", "far.example");
    // Just readme's trunk is handed to the other replica; the element and the branches of hello.c
    // keep their master.
    set_master(r, main_branch(r, readme_), "far");
  }
  EXPECT_EQ(checkout(alice_root_, "sample/src/readme"), TBS_ST_NOT_MASTERED);
  std::string path = alice_root_ + "/sample/src/readme";
  cmd_checkout_args_t co{};
  co.kind = CMD_CHECKOUT_KIND;
  co.path = path.c_str();
  co.reserved = 1;
  // Lets the checkout go ahead on a branch mastered elsewhere. A reserved one was asked for, but
  // `got_reserved` comes back 0, so a caller has to read that field rather than rely on its
  // request.
  co.nmaster_ok = 1;
  co.no_callback = 1;
  ASSERT_EQ(cmd_checkout(&co), 0);
  EXPECT_EQ(co.got_reserved, 0);
  SUM_Branch branch;
  ASSERT_EQ(SUM_Element(vobh_, readme_).main_branch(branch), 0);
  int local = 1;
  ASSERT_EQ(branch.has_local_mastership(&local), 0);
  EXPECT_EQ(local, 0);
  // The check-in is a change of the branch too.
  EXPECT_EQ(checkin(alice_root_, "sample/src/readme", "far away\n"), TBS_ST_NOT_MASTERED);
}

// Dots and doubled slashes are folded before the path is judged: "/sample/./src/../src" becomes
// "/sample/src" and is accepted. A path that climbs above the area's root is not found, whatever
// may lie there on disk.
TEST_F(ViewSelect, PathsAreCleanedAndStayInTheirCopyArea) {
  struct Case {
    std::string path;
    int code;
  } cases[] = {{alice_root_ + "/sample/./src/../src", 0},
               {alice_root_ + "//sample/src/", 0},
               {alice_root_ + "/sample/../../../outside", TBS_ST_NOT_FOUND},
               {alice_root_ + "/..", TBS_ST_NOT_FOUND}};
  for (const Case& c : cases) {
    view_fhandle_t dir = nullptr;
    ASSERT_EQ(view_get_fhandle(c.path.c_str(), 1, &dir), c.code) << c.path;
    // The refused paths leave `dir` null, and there is nothing to look up or free.
    if (!dir) continue;
    view_handle_t view = nullptr;
    ASSERT_EQ(view_get_handle_by_tag("alice_v", 1, &view), 0);
    view_attr_t attr;
    // Finding hello.c shows that the cleaned path led to the right folder. As a name, ".." is
    // invalid rather than a step upwards.
    EXPECT_EQ(view_lookup(view, dir, "hello.c", 0, "", nullptr, &attr), 0) << c.path;
    EXPECT_EQ(view_lookup(view, dir, "..", 0, "", nullptr, &attr), TBS_ST_INVALID);
    view_free_handle(view);
    view_free_fhandle(dir);
  }
  EXPECT_EQ(checkout(alice_root_, "sample/./src/../src/readme"), 0);
}

TEST_F(ViewSelect, TheLoaderNeverWritesThroughALink) {
  std::string outside = home_ + "/outside";
  // The target must exist, or a write through the link would fail by itself and the test would
  // prove nothing.
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  std::string src = alice_root_ + "/sample/src";
  ASSERT_EQ(::rename(src.c_str(), (alice_root_ + "/sample/src.old").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), src.c_str()), 0);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    // The loader reports failure by throwing, so coming back normally is itself the fault. The
    // check after this block then makes sure that nothing was written before it threw.
    try {
      load_copy_area(alice_root_);
      ADD_FAILURE() << "loaded through a link";
    } catch (const VcsError& e) {
      EXPECT_EQ(e.code(), TBS_ST_AREA_MISMATCH);
    }
  }
  struct stat st;
  EXPECT_NE(::lstat((outside + "/hello.c").c_str(), &st), 0) << "a file was written outside the copy area";
}

// "again" goes through "current" to hello.c, so chains are followed to the end. "up" climbs three
// levels from sample/src, which leaves the copy area, and is invalid. "ping" and "pong" point at
// each other and must end in an error instead of running on; hello.c is not a link at all.
TEST_F(ViewSelect, LinksAreFollowedToTheirTargetsAndLoopsEnd) {
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    long long src = element_by_path(r, "src");
    // The links are added after the areas were loaded and no load follows, so they have to be
    // resolved from the repository, not from files on disk.
    make_element(r, src, "current", kMtypeSymlink, "alice", "dev", 0777, "hello.c");
    make_element(r, src, "again", kMtypeSymlink, "alice", "dev", 0777, "current");
    make_element(r, src, "up", kMtypeSymlink, "alice", "dev", 0777, "../../../etc/passwd");
    make_element(r, src, "ping", kMtypeSymlink, "alice", "dev", 0777, "pong");
    make_element(r, src, "pong", kMtypeSymlink, "alice", "dev", 0777, "ping");
  }
  struct Case {
    const char* link;
    int code;
    const char* target;
  } cases[] = {{"current", 0, "/sample/src/hello.c"},
               {"again", 0, "/sample/src/hello.c"},
               {"up", TBS_ST_INVALID, nullptr},
               {"ping", TBS_ST_ERROR, nullptr},
               {"hello.c", TBS_ST_INVALID, nullptr}};
  for (const Case& c : cases) {
    char target[1024];
    vob_vob_h_t vob = nullptr;
    std::string path = alice_root_ + "/sample/src/" + c.link;
    ASSERT_EQ(cmd_utl_lookup_slink(path.c_str(), &vob, nullptr, nullptr, nullptr, sizeof target, target),
              c.code)
        << c.link;
    if (!c.target) continue;
    EXPECT_EQ(std::string(target), alice_root_ + c.target);
    EXPECT_EQ(vob, vobh_);
  }
}

// File handles as values: what a caller keeps of a handle (the replica uuid and the words) serves the view
// calls as well as a handle they handed out.
class ViewSelectValues : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("bob");
    ASSERT_EQ(view_get_handle_by_tag("bob_base", 0, &view_), 0);
  }
  void TearDown() override {
    // The view handle goes before the base class takes its site down.
    view_free_handle(view_);
    SampleHomeTest::TearDown();
  }

  // The value handle of what a path in bob's view resolves to.
  view_fhandle_s value_of(const std::string& rel) {
    view_fhandle_s h{};
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0, element = 0;
    const std::string path = view_root("bob_base") + "/" + rel;
    EXPECT_EQ(cmd_resolve_obj_long(path.c_str(), 1, 0, &vob, &dbid, &element, nullptr, 0, nullptr), 0) << rel;
    EXPECT_EQ(vob_ob_get_replica_uuid(vob, &h.vob_uuid), 0);
    h.words[VIEW_FH_DBID] = static_cast<uint32_t>(dbid);
    h.words[VIEW_FH_ELEMENT] = static_cast<uint32_t>(element);
    return h;
  }

  view_handle_t view_ = nullptr;
};

TEST_F(ViewSelectValues, DirectoriesReadAndNamesLookedUpThroughValues) {
  view_fhandle_s src = value_of("sample/src");
  std::vector<std::string> names;
  long cookie = 0;
  int eof = 0;
  while (!eof) {
    alignas(8) char buffer[4096];
    size_t bytes = 0;
    // An assertion, so a failing read ends the test instead of repeating with `eof` still 0.
    ASSERT_EQ(view_readdir_ext(view_, &src, cookie, "", 2, sizeof buffer, &cookie, &bytes, &eof, buffer), 0);
    for (size_t at = 0; at < bytes; at += reinterpret_cast<view_dirent_t*>(buffer + at)->length)
      names.push_back(reinterpret_cast<view_dirent_t*>(buffer + at)->name);
  }
  // The order of entries in a read is not part of what is tested, so the names are sorted before
  // they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Makefile", "current", "hello.c"}));

  struct Case {
    const char* name;
    int code;
    const char* same_as;  // the path whose value the look-up gives
  } cases[] = {
      {"hello.c", 0, "sample/src/hello.c"},  {"Makefile", 0, "sample/src/Makefile"},  // bob's checkout
      {"current", 0, "sample/src/current"},                                           // the link itself
      {"nosuch", TBS_ST_NOT_FOUND, nullptr}, {"..", TBS_ST_INVALID, nullptr},
      {"a/b", TBS_ST_INVALID, nullptr},      {"", TBS_ST_INVALID, nullptr}};
  for (const Case& c : cases) {
    view_fhandle_s found{};
    char text[256];
    EXPECT_EQ(view_clnt_cache_name_lookup_ext(view_, &src, c.name, &found, sizeof text, text, nullptr),
              c.code)
        << c.name;
    if (c.code) continue;
    view_fhandle_s expected = value_of(c.same_as);
    // Compared word by word, because value_of leaves the generation at 0 while a look-up sets it
    // to 1; comparing whole handles would fail.
    EXPECT_EQ(found.words[VIEW_FH_DBID], expected.words[VIEW_FH_DBID]) << c.name;
    EXPECT_EQ(found.words[VIEW_FH_ELEMENT], expected.words[VIEW_FH_ELEMENT]) << c.name;
    EXPECT_EQ(found.words[VIEW_FH_GENERATION], 1u);
    EXPECT_EQ(tbs_uuid_eq(&found.vob_uuid, &expected.vob_uuid), 1);
    EXPECT_STREQ(text, c.name);
  }
  // A value naming nothing the site holds.
  view_fhandle_s stray = src;
  stray.words[VIEW_FH_DBID] = 99999999;
  view_fhandle_s found{};
  EXPECT_EQ(view_clnt_cache_name_lookup_ext(view_, &stray, "hello.c", &found, 0, nullptr, nullptr),
            TBS_ST_NOT_FOUND);
  view_free_fhandle(&src);  // a caller's value is not the library's to free
  EXPECT_EQ(src.words[VIEW_FH_DBID], value_of("sample/src").words[VIEW_FH_DBID]);
}

// The root has an empty path, so its extended form starts with "^^". A branch gets its branch path
// where a version gets its id, and a symbolic link has neither, so both texts are the same.
TEST_F(ViewSelectValues, PathsOfObjectsWithinTheirRepository) {
  struct Case {
    std::string rel;
    const char* path;
    const char* extended;
  } cases[] = {{"sample", "", "^^/trunk/0"},
               {"sample/src", "/src", "/src^^/trunk/0"},
               {"sample/src/hello.c", "/src/hello.c", "/src/hello.c^^/trunk/3"},
               {"sample/src/hello.c^^/trunk/dev", "/src/hello.c", "/src/hello.c^^/trunk/dev"},
               {"sample/src/current", "/src/current", "/src/current"}};
  for (const Case& c : cases) {
    view_fhandle_s h = value_of(c.rel);
    char path[1024], extended[1024];
    ASSERT_EQ(view_gpath(view_, &h, 1, sizeof path, path, sizeof extended, extended), 0) << c.rel;
    EXPECT_STREQ(path, c.path) << c.rel;
    EXPECT_STREQ(extended, c.extended) << c.rel;
  }
  view_fhandle_s h = value_of("sample/src/hello.c");
  // "/src/hello.c" has 12 characters and needs 13 bytes with the closing zero, so 8 are too few;
  // the call reports that instead of cutting the path short.
  char small[8];
  EXPECT_EQ(view_gpath(view_, &h, 1, sizeof small, small, 0, nullptr), TBS_ST_PATH_TOO_LONG);
}

}  // namespace
}  // namespace vcstore

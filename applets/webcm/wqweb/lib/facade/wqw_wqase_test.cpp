/*
 * Checks the facade's message capture, logon, group lists, temporary-folder, copy and rename
 * helpers, and the credentials' group look-up. The capture tests print through the message library
 * and read the text back from whichever facade is capturing at that moment, so the lifetime of
 * each facade object is part of what is tested. The logon tests run over a site fixture and
 * compare the acting identity before and after a call. The file tests point TMPDIR at a scratch
 * folder. Several tests preset a status or an output value first, so that an untouched result can
 * be told from a written one.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/sum_string_list.h"

namespace {

std::string text_or_null(const char* text) { return text != nullptr ? text : "(null)"; }

void print_warning(const char* text) { imsg_print(IMSG_KIND_WARNING, "%s", IMSG_NO_CATALOGUE, text); }

TEST(WqwWQase, LibraryWarningsAndErrorsLandInTheStatusPart) {
  WCM_MemPool pool;
  WCM_Status status;
  std::ostringstream out;
  {
    // The response is built and destroyed inside this block, while the facade still lives, because
    // the facade holds the captured library messages that the response adds to the status text.
    WQW_WQase facade;
    WQW_WQase::vob_cache_action(9);  // the libraries print an internal-error warning
    WCM_MemPool scratch;
    ireq_msg_from_string(scratch.get_area(), "broken");  // a parse error printed as an error
    status.set_status(1001);
    status.add_text("Step failed.\n");
    { WQW_RpcResponse response(&pool, &status, out, &facade); }
  }
  // The expected body is the status text, then two line feeds, then the captured messages in the
  // order they were printed. Content-Length counts this body and not the line end that follows it.
  const std::string body =
      "Step failed.\n\n\nInternal error in WQW_WQase::vob_cache_action: unexpected value.\n"
      "Message parsing error in function ireq_msg_from_string parsing message broken\n";
  EXPECT_NE(out.str().find("Content-Length: " + std::to_string(body.size()) +
                           "\r\nStatus: 1001\r\nHasNonOkMsg: 1\r\nFreshSession: \r\n\r\n" + body + "\r\n"),
            std::string::npos)
      << out.str();
}

TEST(WqwWQase, CaptureByTypeInArrivalOrder) {
  WCM_MemPool pool;
  WQW_WQase facade;
  // With nothing captured the text is NULL rather than an empty string, which is why the
  // comparisons below go through text_or_null.
  EXPECT_EQ(facade.msg_text(WQW_WQase::OUTPUT_PLAIN, pool), nullptr);
  EXPECT_FALSE(facade.have_msg_text(WQW_WQase::OUTPUT_ALL));
  // An octal escape takes at most three digits, so the markers are two bytes of value 1 followed
  // by "1B" or "0B". The captured text holds none of these characters: the message comes back as
  // "w1 bold".
  print_warning("w1 \001\0011Bbold\001\0010B\n");
  imsg_print(IMSG_KIND_PLAIN, "p1\n", IMSG_NO_CATALOGUE);
  imsg_print(IMSG_KIND_ERROR_MORE, "e1\n", IMSG_NO_CATALOGUE);
  // Trace output is not part of OUTPUT_ALL: the full text expected next has the warning, the plain
  // line and the error alone.
  imsg_print(IMSG_KIND_TRACE, "traced only\n", IMSG_NO_CATALOGUE);
  EXPECT_EQ(text_or_null(facade.msg_text(WQW_WQase::OUTPUT_ALL, pool)), "w1 bold\np1\ne1\n");
  EXPECT_EQ(text_or_null(facade.msg_text(WQW_WQase::OUTPUT_WARNING, pool)), "w1 bold\n");
  EXPECT_EQ(text_or_null(facade.msg_text(WQW_WQase::OUTPUT_PLAIN, pool)), "p1\n");
  EXPECT_EQ(text_or_null(facade.msg_text(WQW_WQase::OUTPUT_ERROR, pool)), "e1\n");
  // The call returns the setting it replaces, hence true here and false two calls later. Text
  // printed while capture is off is lost, and what was captured before stays.
  EXPECT_TRUE(facade.capture_msg_text(false));
  print_warning("not kept\n");
  EXPECT_FALSE(facade.capture_msg_text(true));
  EXPECT_EQ(text_or_null(facade.msg_text(WQW_WQase::OUTPUT_WARNING, pool)), "w1 bold\n");
  // Two hundred one-character messages make the kept text grow in small steps. They are joined
  // with no separator and follow the earlier "p1" line.
  for (int i = 0; i < 200; ++i) {
    imsg_print(IMSG_KIND_PLAIN, "x", IMSG_NO_CATALOGUE);
  }
  EXPECT_EQ(text_or_null(facade.msg_text(WQW_WQase::OUTPUT_PLAIN, pool)), "p1\n" + std::string(200, 'x'));
  // Clearing drops the text but leaves capture switched on, as the message printed afterwards
  // shows.
  facade.clear_msg_text();
  EXPECT_FALSE(facade.have_msg_text(WQW_WQase::OUTPUT_ALL));
  EXPECT_EQ(facade.msg_text(WQW_WQase::OUTPUT_ALL, pool), nullptr);
  print_warning("after clear\n");
  EXPECT_EQ(text_or_null(facade.msg_text(WQW_WQase::OUTPUT_ALL, pool)), "after clear\n");
}

TEST(WqwWQase, DestroyedFacadeHandsCaptureBack) {
  WCM_MemPool pool;
  WQW_WQase outer;
  {
    // The facade made last receives the messages. When it is destroyed, the one that was capturing
    // before it takes over again.
    WQW_WQase inner;
    print_warning("to inner\n");
    EXPECT_EQ(text_or_null(inner.msg_text(WQW_WQase::OUTPUT_ALL, pool)), "to inner\n");
  }
  print_warning("to outer\n");
  EXPECT_EQ(text_or_null(outer.msg_text(WQW_WQase::OUTPUT_ALL, pool)), "to outer\n");

  // Destroyed out of order: the later facade keeps capturing, then capture goes back to the outer one.
  WQW_WQase* first = new WQW_WQase;
  WQW_WQase* second = new WQW_WQase;
  // The facade deleted here is not the one capturing, so its destruction must neither stop the
  // second facade nor leave a deleted object as the place where capture returns.
  delete first;
  print_warning("to second\n");
  EXPECT_EQ(text_or_null(second->msg_text(WQW_WQase::OUTPUT_ALL, pool)), "to second\n");
  delete second;
  print_warning("outer again\n");
  // Reading the text does not clear it, so the outer facade still has its first line. Nothing
  // printed to the inner or second facade appears here.
  EXPECT_EQ(text_or_null(outer.msg_text(WQW_WQase::OUTPUT_ALL, pool)), "to outer\nouter again\n");
  EXPECT_EQ(imsg_prompt(0, "Continue?", nullptr, 0), 1) << "no prompt waits for an answer";
}

TEST(WqwWQase, NoFacadeLeavesTheOutputAsItWas) {
  imsg_output_proc_t before[IMSG_KIND_COUNT];
  void* user_before = nullptr;
  // The redirect procedures and their user pointer are read before and after a facade's whole
  // life. Every message kind has its own slot, so all of them are compared.
  imsg_get_redirect_procs(before, IMSG_KIND_COUNT, &user_before);
  { WQW_WQase facade; }
  imsg_output_proc_t after[IMSG_KIND_COUNT];
  void* user_after = nullptr;
  imsg_get_redirect_procs(after, IMSG_KIND_COUNT, &user_after);
  EXPECT_EQ(user_after, user_before);
  for (int i = 0; i < IMSG_KIND_COUNT; ++i) {
    EXPECT_EQ(after[i], before[i]) << i;
  }
  EXPECT_STREQ(WQW_WQase::s_ext_string, "^^");
}

class WqwWQaseLogon : public vcstore::SiteTest {};

TEST_F(WqwWQaseLogon, ImpersonateChecksPasswordGroupAndMembership) {
  const struct {
    const char* name;
    const char* password;
    const char* group;
    int code;
    const char* text;
    const char* identity;  // who later calls act for
  } cases[] = {
      {"right password", "pw-alice", "", 0, "", "alice"},
      {"right password and own group", "pw-alice", "dev", 0, "", "alice"},
      {"wrong password", "nope", "", 1001, "Logon failure: unknown user name or bad password.", ""},
      {"wrong password, a group of others", "nope", "ops", 1001,
       "Logon failure: unknown user name or bad password.", ""},
      {"unknown primary group", "pw-alice", "nogroup", 1063,
       "The primary group \"nogroup\" does not exist.\n", ""},
      {"a group the user is not in", "pw-alice", "ops", 1001,
       "The primary group \"ops\" is not in the user's group list.\n", ""},
  };
  // The password is judged before the group: a wrong password with group "ops" gives the logon
  // failure and not the group text. The identity column is read just for the rows that expect code
  // 0.
  for (const auto& c : cases) {
    // Each row starts from the reverted identity, otherwise a success in an earlier row would hide
    // a failed row that wrongly changed the identity.
    nt_revert_to_self();
    const std::string before = vcstore::current_identity().login;
    WCM_Status status;
    // The status starts with a nonzero code, so a 0 after the call proves that a good logon writes
    // it.
    status.set_status(1033);
    // The client's group list asserts membership of every group: it grants nothing.
    WQW_WQase::impersonate("alice", c.password, "", false, c.group, "dev;ops", status);
    EXPECT_EQ(status.status(), c.code) << c.name;
    EXPECT_STREQ(status.text(), c.text) << c.name;
    EXPECT_EQ(vcstore::current_identity().login, c.code == 0 ? std::string(c.identity) : before) << c.name;
  }
  WCM_Status status;
  // A null primary group and a null group list are accepted.
  WQW_WQase::impersonate("alice", "pw-alice", "TEST", true, nullptr, nullptr, status);
  EXPECT_EQ(status.status(), 0) << "the realm as domain";
  WQW_WQase::impersonate("alice", "nope", "", true, nullptr, nullptr, status);
  EXPECT_EQ(status.status(), 1001) << "skipping the password check does not avoid the logon";
}

TEST(WqwWQaseGroups, EnvironmentTextAndLists) {
  unsetenv("WIQMAR_GROUPS");
  WQW_WQase::set_groups_ev(SUM_String(""));
  // An empty list does not create the variable either; it is still unset after the call.
  EXPECT_EQ(std::getenv("WIQMAR_GROUPS"), nullptr);
  WQW_WQase::set_groups_ev(SUM_String("dev;ops"));
  WQW_WQase::set_groups_ev(SUM_String(""));
  EXPECT_STREQ(std::getenv("WIQMAR_GROUPS"), "dev;ops") << "an empty list leaves the earlier value";
  unsetenv("WIQMAR_GROUPS");

  const struct {
    const char* text;
    std::vector<std::string> pieces;
    const char* joined;
  } cases[] = {{"a;;b;", {"a", "b"}, "a;b"}, {";x", {"x"}, "x"}, {"one", {"one"}, "one"}};
  // Splitting drops empty pieces and joining adds no trailing separator, so "a;;b;" becomes the
  // pieces a and b and comes back as "a;b".
  for (const auto& c : cases) {
    SUM_String text(c.text);
    SUM_StringList list;
    WQW_WQase::get_wiqmar_groups_list(text, list);
    std::vector<std::string> got;
    for (int i = 0; i < list.count(); ++i) {
      got.push_back(list.at(i).string());
    }
    EXPECT_EQ(got, c.pieces) << c.text;
    SUM_String joined("unchanged");
    WQW_WQase::get_wiqmar_groups_string(list, joined);
    EXPECT_STREQ(joined.string(), c.joined) << c.text;
  }
  SUM_StringList empty;
  SUM_String kept("kept");
  // An empty list leaves the output string as it was instead of emptying it, and an empty text
  // below likewise leaves the one-piece list alone.
  WQW_WQase::get_wiqmar_groups_string(empty, kept);
  EXPECT_STREQ(kept.string(), "kept");
  SUM_String nothing("");
  SUM_StringList untouched;
  untouched.append(SUM_String("x"));
  WQW_WQase::get_wiqmar_groups_list(nothing, untouched);
  EXPECT_EQ(untouched.count(), 1);
}

// Points TMPDIR at a scratch folder for the length of a test, so the probe files can be looked for
// in a folder that starts out empty.
class WqwWQaseFiles : public ::testing::Test {
 protected:
  WqwWQaseFiles() { setenv("TMPDIR", tmp_.path().c_str(), 1); }
  ~WqwWQaseFiles() override { unsetenv("TMPDIR"); }
  // Tells empty from not empty and is no count: 0 when ls -A prints nothing, otherwise 1. Hidden
  // files count as content. The path goes into a shell command in single quotes, so it must hold
  // none itself.
  int entries(const std::string& dir) const {
    return std::system(("test -z \"$(ls -A '" + dir + "')\"").c_str()) == 0 ? 0 : 1;
  }
  kesh_test::ScratchDir tmp_;
};

TEST_F(WqwWQaseFiles, TemporaryFolderCheckLeavesNoProbe) {
  WCM_Status status;
  status.set_status(1033);
  EXPECT_EQ(WQW_WQase::check_tmpdir(status), 1);
  EXPECT_EQ(status.status(), 0);
  EXPECT_EQ(WQW_WQase::is_dir_writable((tmp_.path() + "/").c_str()), 1) << "a trailing separator";
  EXPECT_EQ(entries(tmp_.path()), 0) << "the probe files are gone";

  const std::string missing = tmp_.path() + "/missing";
  // From here TMPDIR names a folder that was never made; the check must report it and not create
  // it.
  setenv("TMPDIR", missing.c_str(), 1);
  WCM_Status failed;
  EXPECT_EQ(WQW_WQase::check_tmpdir(failed), 0);
  EXPECT_EQ(failed.status(), 1001);
  EXPECT_EQ(std::string(failed.text()),
            "The temporary directory \"" + missing + "\" does not exist or cannot be accessed.\n");
  EXPECT_EQ(WQW_WQase::is_dir_writable(std::string(1020, 'd').c_str()), 0)
      << "a probe name that does not fit";
}

TEST_F(WqwWQaseFiles, CopyFileMakesFoldersAndStaysInsideTheRoot) {
  const std::string source = tmp_.path() + "/source.txt";
  std::ofstream(source) << "content";
  const std::string root = tmp_.path() + "/area";
  WCM_Status status;
  // Neither the root "area" nor the folders a and b exist yet, so the copy has to make the whole
  // chain.
  WQW_WQase::copy_file(source.c_str(), root.c_str(), "/a/b/c.txt", status);
  EXPECT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(tmp_.read("area/a/b/c.txt"), "content");

  // The second name enters a, returns to the root and then climbs above it. The third uses a
  // backslash, which must count as a separator too.
  for (const char* outside : {"/../escaped.txt", "/a/../../escaped.txt", "/..\\escaped.txt"}) {
    WCM_Status refused;
    WQW_WQase::copy_file(source.c_str(), root.c_str(), outside, refused);
    EXPECT_EQ(refused.status(), 1072) << outside;
  }
  // Followed literally, the three names lead to this same place beside the root, so one look
  // covers them all.
  EXPECT_EQ(access((tmp_.path() + "/escaped.txt").c_str(), F_OK), -1);

  WCM_Status missing;
  WQW_WQase::copy_file((tmp_.path() + "/none").c_str(), root.c_str(), "/d.txt", missing);
  EXPECT_EQ(missing.status(), 1002);
  EXPECT_NE(std::string(missing.text()).find("Unable to copy"), std::string::npos) << missing.text();
}

TEST_F(WqwWQaseFiles, RenamePathRenamesTheFoldersAboveTheLeaf) {
  ASSERT_EQ(
      std::system(
          ("mkdir -p '" + tmp_.path() + "/top/Mid' && touch '" + tmp_.path() + "/top/Mid/leaf'").c_str()),
      0);
  // Both paths are handed over as writable buffers. They differ in the case of the folder Mid and
  // of the leaf, but just the folder is expected to change.
  std::string from = tmp_.path() + "/top/Mid/leaf";
  std::string to = tmp_.path() + "/top/mid/LEAF";
  WCM_Status status;
  WQW_WQase::rename_path(&from[0], &to[0], status);
  EXPECT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(access((tmp_.path() + "/top/mid/leaf").c_str(), F_OK), 0) << "folders renamed, the leaf kept";

  std::string same = tmp_.path() + "/top/mid/leaf";
  std::string same_to = same;
  // With equal paths there is nothing to rename, and the file must still be there afterwards.
  WQW_WQase::rename_path(&same[0], &same_to[0], status);
  EXPECT_EQ(access(same.c_str(), F_OK), 0);

  std::string relative_from = "plain";
  std::string relative_to = "PLAIN";
  WQW_WQase::rename_path(&relative_from[0], &relative_to[0], status);  // ends: "." is its own parent
  EXPECT_EQ(status.status(), 0);
}

TEST(WqwCredutl, GroupsKeepTheirOrderWithoutRepeatsOrThePrimaryGroup) {
  WQW_Credutl credentials;
  // With 100 as primary group the list shrinks to 5, 7, 9 at positions 0, 1 and 2. The primary
  // group is answered with 3, one past the last position.
  const unsigned long groups[] = {5, 100, 7, 7, 100, 9};
  ASSERT_EQ(credentials.init_credentials(1000, 100, 6, groups), 0);
  EXPECT_EQ(credentials.has_group(100), 3) << "the primary group answers the count of the others";
  EXPECT_EQ(credentials.has_group(5), 0);
  EXPECT_EQ(credentials.has_group(7), 1);
  EXPECT_EQ(credentials.has_group(9), 2);
  EXPECT_EQ(credentials.has_group(42), -1);
  // A second call replaces the earlier groups. Group 5 is now the primary group with no others
  // beside it, so its answer 0 is that count and not a list position.
  ASSERT_EQ(credentials.init_credentials(1000, 5, 0, nullptr), 0);
  EXPECT_EQ(credentials.has_group(7), -1);
  EXPECT_EQ(credentials.has_group(5), 0);
}

}  // namespace

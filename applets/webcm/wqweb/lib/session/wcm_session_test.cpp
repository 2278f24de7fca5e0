/*
 * Tests saving, loading, merging and token checking of sessions against real files in a temporary
 * site. The fixture gives each test its own session root and key file below home_, and save_one()
 * puts a known file there for tests that need one. Most tests then open a second WCM_Session on
 * the same root, so that what they see has come from disk and not from memory. The helpers at the
 * top look at the files directly, and one test starts this same program again as a second process.
 */
#include "applets/webcm/wqweb/lib/session/wcm_session.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_request.h"
#include "applets/webcm/wqweb/lib/session/wcm_session_key.h"
#include "applets/webcm/wqweb/lib/session/wcm_session_record.h"
#include "applets/webcm/wqweb/lib/session/wcm_session_store.h"
#include "lib/pellutil/run_self.h"
#include "platform/vcstore/base/date_fmt.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/site/site_test_support.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The names in a folder other than the session file and its lock (backups left behind).
std::string leftovers(const std::string& dir) {
  // The result is also empty when the folder cannot be opened, so callers save a file there first.
  std::string names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != ".." && n != "session.dat") names += n + " ";
    }
    closedir(d);
  }
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  // A missing file gives 0, which fails the comparisons with 0600 and 0700 instead of passing
  // unnoticed.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The child of the two-process test: saves a session of its own into alice's file while the parent holds
// one in memory.
int child(const std::string&) {
  // The root comes through the environment, because the fixture of the parent does not exist in
  // this process.
  WCM_Session s(std::getenv("WQWEB_SESSION_TEST_ROOT"), 900);
  s.set_user("alice", "TEST");
  s.create();
  s.set("-who", "child");
  WCM_Status status;
  s.save(status);
  return status.is_ok() ? 0 : 1;
}
// The variable named here is the one the two-process test hands to run_self, which is how the
// second run is told to act as the child.
const int k_child_run = kesh_test::child_check("WQWEB_SESSION_CHILD", child);

// A site with users (each password "pw-" + login), a session root and a session key file in the test's home.
class SessionFile : public vcstore::SiteTest {
 protected:
  void SetUp() override {
    // The base class goes first, as the paths below are built from its home_.
    SiteTest::SetUp();
    setenv("VCSTORE_TIME_SCALE", "0.01", 1);
    root_ = home_ + "/sessions";
    key_ = home_ + "/session.key";
    setenv("WQWEB_SESSION_KEY_FILE", key_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("WQWEB_SESSION_KEY_FILE");
    // Cleared here as well, so that a test that ends early does not pass its write failures on to
    // the next one.
    unsetenv("VCSTORE_FAIL");
    SiteTest::TearDown();
  }

  std::string file() const { return root_ + "/alice.TEST/session.dat"; }

  // A token for `payload` ("user:domain:number:date") signed with the key in force.
  static std::string signed_token(const std::string& payload) {
    // Two hex digits for each byte and one place for the terminator, which the resize below cuts
    // off again: 5 bytes need 11 places and give 10 digits.
    std::string hex(2 * payload.size() + 1, '\0');
    strutl_extract_head(payload.c_str(), &hex[0], hex.size());
    hex.resize(2 * payload.size());
    return hex + "." + WCM_SessionKey().sign(payload);
  }
  static std::string date_text(int64_t t) {
    char buf[64];
    // The buffer is local, but the return type is std::string, so the text is copied before the
    // buffer goes.
    date_fmt_token_numeric(t, 6, buf, sizeof buf);
    return buf;
  }

  // Saves alice's credentials and one session holding -view=v1; answers its number.
  int save_one(const char* password = "pw-alice") {
    WCM_Session s(root_.c_str(), 900);
    s.set_user("alice", "TEST");
    s.set_unique(password);
    s.create();
    s.set("-view", "v1");
    WCM_Status status;
    s.save(status);
    EXPECT_TRUE(status.is_ok()) << status.text();
    // The number is to be had from a token, and a token belongs to the selected session, so the
    // saved session is selected first.
    s.rewind();
    EXPECT_TRUE(s.next());
    int number = 0;
    std::unique_ptr<char[]> t(s.token());
    std::string payload(765, '\0');
    // Without a token the answer stays 0, which callers can tell from a real number.
    if (t) {
      std::string token(t.get());
      // The signature follows the last dot; only the hex part before it is turned back into text.
      strutl_extract_tail(token.substr(0, token.rfind('.')).c_str(), &payload[0], payload.size());
      // The number starts after the second colon. In "alice:TEST:42:..." the colons are at 5 and
      // 10, so atoi starts at 11 and stops at the next colon with 42.
      number = std::atoi(payload.c_str() + payload.find(':', payload.find(':') + 1) + 1);
    }
    return number;
  }

  std::string root_;
  std::string key_;
};

TEST_F(SessionFile, TimeoutsAreRaisedToTheirFloor) {
  // Zero selects the default of 14400, 300 is raised to the floor, 600 is the floor itself and 900
  // is taken as asked.
  const struct { unsigned long asked, used; } cases[] = {{0, 14400}, {300, 600}, {600, 600}, {900, 900}};
  for (const auto& c : cases) EXPECT_EQ(WCM_Session(root_.c_str(), c.asked).timeout(), c.used) << c.asked;
}

TEST_F(SessionFile, SavedSessionsComeBackAndThePasswordIsNeverWrittenInTheClear) {
  // An unusual password, so that finding it in the file cannot be a chance match with a login or a
  // key.
  save_one("s3cret-pw");
  const std::string text = slurp(file());
  EXPECT_NE(text.find("-unique \""), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << text;
  EXPECT_EQ(text.find("-password"), std::string::npos);
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(root_ + "/alice.TEST"), 0700u);
  EXPECT_EQ(mode_of(key_), 0600u);

  WCM_Session back(root_.c_str(), 900);
  back.set_user("alice", "TEST");
  EXPECT_STREQ(back.unique(), "s3cret-pw");
  // The file holds two records, but the credential session is not counted as a live one.
  EXPECT_EQ(back.live_count(), 1);
  ASSERT_TRUE(back.next());
  EXPECT_STREQ(back.get("-view"), "v1");
  EXPECT_NE(back.own_number(), 0);
  char dir[1024];
  EXPECT_EQ(std::string(back.user_directory(dir)), root_ + "/alice.TEST");
  // The second save meets an existing file, the case in which a backup could be left behind.
  save_one("other-pw");
  EXPECT_EQ(leftovers(root_ + "/alice.TEST"), "");  // no backup stays after a good write
}

TEST_F(SessionFile, PasswordLinesAreReadAsUniqueAndWrittenBackSealed) {
  // A "-password" value sealed under the key counts as "-unique"; one that is not (an older clear form) is
  // dropped rather than taken.
  const std::string sealed = WCM_SessionKey().seal("pw-old");
  // An empty seal would make the lines below test nothing, so the test stops here.
  ASSERT_FALSE(sealed.empty());
  ASSERT_EQ(system(("mkdir -p " + root_ + "/alice.TEST").c_str()), 0);
  std::ofstream(file()) << "-session 7 -username \"alice\" -domain \"TEST\" -password \"" << sealed << "\"\n"
                        << "-session 8 -view \"v\"\n";
  WCM_Session s(root_.c_str(), 900);
  s.set_user("alice", "TEST");
  EXPECT_STREQ(s.unique(), "pw-old");
  EXPECT_EQ(s.own_number(), 7);
  // Changing an own value marks the credential session modified; without a change save() would
  // leave the file alone and the old "-password" word would still be in it.
  s.set_own("-lang", "en");
  WCM_Status status;
  s.save(status);
  ASSERT_TRUE(status.is_ok()) << status.text();
  const std::string text = slurp(file());
  EXPECT_EQ(text.find("-password"), std::string::npos) << text;
  EXPECT_EQ(text.find("pw-old"), std::string::npos) << text;
  // Session 8 was not touched, yet it must come through the rewrite with its line the same.
  EXPECT_NE(text.find("-session 8 -view \"v\"\n"), std::string::npos) << text;

  // The value does not open under the key, so read() drops it and the user has no password.
  std::ofstream(file()) << "-session 7 -username \"alice\" -domain \"TEST\" -password \"pw-clear\"\n";
  WCM_Session clear_form(root_.c_str(), 900);
  clear_form.set_user("alice", "TEST");
  EXPECT_EQ(clear_form.unique(), nullptr);
}

TEST_F(SessionFile, FileLinesAreReadLikeACommandLine) {
  WCM_MemPool pool;
  WCM_SessionKey key;
  struct LineCase {
    const char* line;
    const char* problem;
    int number;
    bool credential;
  };
  // The number expected shows how far read() came: the nested case keeps 5 from its first
  // "-session", while the open quotation mark fails in the parser before a token is seen and
  // leaves 0.
  const LineCase cases[] = {
      {"-session 5 -flag -username", "", 5, true},
      {"-flag -session 5", "missing -session keyword in session data", 0, false},
      {"-session -x", "missing session number in session data", 0, false},
      {"-session 5 -a 1 -session 6", "nested sessions in session data", 5, false},
      {"-session 5 -a \"x", "clp_create_hdl_using_string", 0, false},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh record each time, since read() does not clear what an earlier line left.
    WCM_SessionRecord r(pool);
    EXPECT_EQ(r.read(c.line, key), c.problem);
    EXPECT_EQ(r.number, c.number);
    EXPECT_EQ(r.credential, c.credential);
  }
  WCM_SessionRecord r(pool);
  r.read("-session 5 -flag -username", key);
  // Neither key has a value after it: one is followed by another key, the other ends the line, so
  // both get "1".
  EXPECT_STREQ(r.get("-flag"), "1");
  EXPECT_STREQ(r.get("-username"), "1");

  // A line that fails is skipped and reported; the others are read.
  ASSERT_EQ(system(("mkdir -p " + root_ + "/d").c_str()), 0);
  std::ofstream(root_ + "/d/session.dat") << "-view \"x\" -session 3\n-session 4 -view \"y\"\n";
  WCM_SessionStore store(root_.c_str());
  WCM_Status status;
  int lock = -1;
  // True although the first line fails, because the result speaks of the file and status of its
  // lines.
  EXPECT_TRUE(store.load(root_ + "/d", false, lock, status));
  EXPECT_EQ(status.status(), 1001);
  EXPECT_NE(std::string(status.text()).find("missing -session keyword in session data"), std::string::npos);
  // The failed line's record is deleted and not merged, so session 4 is the first and only one.
  ASSERT_EQ(store.count, 1);
  EXPECT_EQ(store.sessions[0]->number, 4);
}

TEST_F(SessionFile, NewSessionsGetDistinctNumbersAndUnchangedSessionsAreNotWritten) {
  WCM_Session s(root_.c_str(), 900);
  s.set_user("alice", "TEST");
  s.create();
  s.create();
  WCM_Status status;
  s.save(status);
  ASSERT_TRUE(status.is_ok());
  s.rewind();
  ASSERT_TRUE(s.next());
  // The caller owns the token's array, hence the unique_ptr.
  std::unique_ptr<char[]> first(s.token());
  ASSERT_TRUE(s.next());
  std::unique_ptr<char[]> second(s.token());
  ASSERT_TRUE(first && second);
  EXPECT_STRNE(first.get(), second.get());

  struct stat before, after;
  ASSERT_EQ(stat(file().c_str(), &before), 0);
  // Nothing changed since the last save, so this one must not write.
  s.save(status);
  ASSERT_EQ(stat(file().c_str(), &after), 0);
  // A replaced file would have another inode and a file written in place another time; both are
  // compared to rule out either way.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(SessionFile, TwoProcessesSaveIntoOneFileAndBothSessionsSurvive) {
  WCM_Session mine(root_.c_str(), 900);
  // No file exists yet at this point, so the parent starts with no knowledge of the child's
  // session.
  mine.set_user("alice", "TEST");
  mine.create();
  mine.set("-who", "parent");
  // The other process saves after this one loaded and before it saves.
  ASSERT_EQ(kesh_test::run_self(
                {"WQWEB_SESSION_CHILD=save", "WQWEB_SESSION_TEST_ROOT=" + root_, "VCSTORE_HOME=" + home_}),
            0);
  WCM_Status status;
  // The save has to take in the child's record before it writes; writing just what is in memory
  // would lose it.
  mine.save(status);
  ASSERT_TRUE(status.is_ok()) << status.text();
  WCM_Session back(root_.c_str(), 900);
  back.set_user("alice", "TEST");
  // One session from each process; the file's text is shown if either is missing.
  EXPECT_EQ(back.live_count(), 2) << slurp(file());
  EXPECT_TRUE(back.find("-who", "child"));
  EXPECT_TRUE(back.find("-who", "parent"));
}

TEST_F(SessionFile, FailedWritesLeaveThePreviousFile) {
  save_one();
  const std::string before = slurp(file());
  WCM_Session s(root_.c_str(), 900);
  s.set_user("alice", "TEST");
  s.create();
  s.set("-view", "lost");
  // Set after the first save, so that a good file exists and the failures strike the second save
  // alone.
  setenv("VCSTORE_FAIL", "strutl_write@1,strutl_write@2,strutl_write@3,strutl_write@4,strutl_write@5", 1);
  WCM_Status status;
  s.save(status);
  unsetenv("VCSTORE_FAIL");
  EXPECT_EQ(status.status(), 1001);
  EXPECT_EQ(std::string(status.text()), "Unable to save session data in \"" + file() + "\"\n");
  // The whole text is compared, so a file cut short or partly written fails as well.
  EXPECT_EQ(slurp(file()), before);
  EXPECT_EQ(leftovers(root_ + "/alice.TEST"), "");  // the backup is back, the lock released
}

TEST_F(SessionFile, OnlyTokensSignedWithTheKeyAndNotFromTheFutureAreValid) {
  const int number = save_one();
  ASSERT_NE(number, 0);
  const std::string now = date_text(std::time(nullptr));
  // Built by hand from its parts, so that each bad token below can differ from it in one respect.
  const std::string good = signed_token("alice:TEST:" + std::to_string(number) + ":" + now);

  WCM_Session s(root_.c_str(), 900);
  WCM_Status status;
  s.validate_token(good.c_str(), status);
  EXPECT_EQ(status.status(), 0);
  EXPECT_TRUE(s.is_valid());
  EXPECT_STREQ(s.get("-view"), "v1");

  std::string altered = good;
  // One hex digit is exchanged for another, so the token keeps its form but the signature no
  // longer fits the payload.
  altered[0] = altered[0] == '6' ? '7' : '6';
  const std::string payload = "alice:TEST:" + std::to_string(number) + ":" + now;
  std::string unsigned_hex(2 * payload.size() + 1, '\0');
  strutl_extract_head(payload.c_str(), &unsigned_hex[0], unsigned_hex.size());
  unsigned_hex.resize(2 * payload.size());
  // Correctly signed but an hour ahead, so the date is the one ground for refusing it.
  const std::string future =
      signed_token("alice:TEST:" + std::to_string(number) + ":" + date_text(std::time(nullptr) + 3600));
  // Signature and date are in order here; the number is what has to be refused.
  const std::string other_number = signed_token("alice:TEST:12345:" + now);
  const struct {
    const char* name;
    std::string token;
  } bad[] = {{"altered", altered},
             {"unsigned", unsigned_hex},
             {"future-dated", future},
             {"no such session", other_number},
             {"empty", ""}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    // A new object for each token, so that no selection from an earlier case can make a bad one
    // look valid.
    WCM_Session t(root_.c_str(), 900);
    t.validate_token(c.token.c_str(), status);
    EXPECT_EQ(status.status(), 1002);
  }

  // Under another key the same token is not valid.
  setenv("WQWEB_SESSION_KEY_FILE", (home_ + "/other.key").c_str(), 1);
  // Created after the key file was changed, and given the token that passed above.
  WCM_Session other(root_.c_str(), 900);
  other.validate_token(good.c_str(), status);
  EXPECT_EQ(status.status(), 1002);
}

TEST_F(SessionFile, ExpiredSessionIsRevivedOnlyByAPasswordThatLogsOn) {
  const int number = save_one();
  // 1000 seconds old against a timeout of 900: the signature is good, but the session has expired.
  const std::string old =
      signed_token("alice:TEST:" + std::to_string(number) + ":" + date_text(std::time(nullptr) - 1000));
  WCM_Status status;
  {
    WCM_Session s(root_.c_str(), 900);
    s.validate_token(old.c_str(), status);
    EXPECT_EQ(status.status(), 100002);
    EXPECT_EQ(std::string(status.text()), "Your session has expired; please log in again.\n");
    // An expired token must not give access to the password stored with the session.
    EXPECT_EQ(s.unique(), nullptr);
  }
  // A wrong password gets the same status as none at all; the one that logs on gives 0.
  const struct {
    const char* password;
    int status;
  } cases[] = {{"wrong", 100002}, {"pw-alice", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    const std::string body = "session=" + old + "&password=" + c.password;
    std::istringstream in(body);
    WCM_MemPool pool;
    // The request reads its body from the stream, so CONTENT_LENGTH is computed from that body and
    // not written as a fixed number.
    WQW_Request request(0, nullptr, in,
                        {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}}, pool);
    WCM_Session s(root_.c_str(), 900);
    s.validate_request(request, status);
    EXPECT_EQ(status.status(), c.status);
  }
}

TEST_F(SessionFile, KeyFileOthersMayReadIsRefused) {
  // The same content is used with both modes, so the mode alone decides between refusal and use.
  std::ofstream(key_) << std::string(64, 'a') << "\n";
  chmod(key_.c_str(), 0644);
  EXPECT_FALSE(WCM_SessionKey().usable());
  WCM_Session s(root_.c_str(), 900);
  s.set_user("alice", "TEST");
  s.set_unique("pw-alice");
  s.create();
  WCM_Status status;
  s.save(status);
  // Without a usable key nothing can be signed, so there is no token either.
  EXPECT_EQ(s.token(), nullptr);
  EXPECT_EQ(slurp(file()).find("-unique"), std::string::npos);  // never written unprotected
  chmod(key_.c_str(), 0600);
  EXPECT_TRUE(WCM_SessionKey().usable());
}

TEST_F(SessionFile, UserAndDomainNamesStayInsideTheRoot) {
  const char* const names[] = {"..", ".", "a/b", "a\\b", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    WCM_Session s(root_.c_str(), 900);
    s.set_user(name, nullptr);
    s.create();
    WCM_Status status;
    s.save(status);
    char dir[1024];
    // A refused name leaves the user directory empty, which also leaves the save without a place
    // to write.
    EXPECT_STREQ(s.user_directory(dir), "");
    WCM_Session d(root_.c_str(), 900);
    // An empty domain is allowed and means none, so that round tries a path in its place.
    d.set_user("alice", name[0] == '\0' ? "../x" : name);
    d.save(status);
    EXPECT_STREQ(d.user_directory(dir), "");
  }
  // The root is home_/sessions, so a user ".." taken as it is would put the file exactly here.
  EXPECT_FALSE(std::ifstream(home_ + "/session.dat").good());
  EXPECT_FALSE(std::ifstream(home_ + "/x/session.dat").good());
}

TEST_F(SessionFile, ValuesThatWouldChangeTheLineAreRefused) {
  WCM_Session s(root_.c_str(), 900);
  s.set_user("alice", "TEST");
  s.create();
  // Written between quotation marks, this value would end after "a" and the rest would be read as
  // a "-username" key of its own.
  s.set("-note", "a\" -username \"mallory");
  // Unquoted in the line, this would come back as the key "-bad" with the value "key".
  s.set("-bad key", "x");
  s.set("-ok", "fine");
  EXPECT_EQ(s.get("-note"), nullptr);
  EXPECT_EQ(s.get("-bad key"), nullptr);
  EXPECT_STREQ(s.get("-ok"), "fine");
}

TEST_F(SessionFile, CopyHasNoStore) {
  WCM_Session s(root_.c_str(), 900);
  // A copy does not share the original's store, so its calls must fail in an orderly way rather
  // than reach records the original owns.
  WCM_Session copy(s);
  WCM_Status status;
  copy.save(status);
  EXPECT_EQ(status.status(), 1001);
  EXPECT_EQ(std::string(status.text()), "Internal error: no session data object\n");
  EXPECT_EQ(copy.token(), nullptr);
  EXPECT_FALSE(copy.rewind());
}

TEST_F(SessionFile, OwnValuesAndSelection) {
  WCM_Session s(root_.c_str(), 900);
  s.set_user("alice", "TEST");
  s.set_own_bool("-auto", true);
  EXPECT_TRUE(s.get_own_bool("-auto", false));
  // A missing key answers with the default passed in, here true.
  EXPECT_TRUE(s.get_own_bool("-missing", true));
  s.set_credentials("alice", "");
  // An empty domain reads back as null, not as "".
  EXPECT_EQ(s.domain(), nullptr);
  s.create();
  s.set("-k", "1");
  s.create();
  s.set("-k", "2");
  EXPECT_EQ(s.live_count(), 2);
  ASSERT_TRUE(s.find("-k", "1"));
  // Removal also ends the selection, so is_valid() is false until another session is selected.
  s.remove();
  EXPECT_FALSE(s.is_valid());
  EXPECT_EQ(s.live_count(), 1);
  EXPECT_TRUE(s.rewind());
  ASSERT_TRUE(s.next());
  EXPECT_STREQ(s.get("-k"), "2");
  // The removed session is passed over, so a single step reaches the end.
  EXPECT_FALSE(s.next());
  s.set_unique("pw");
  s.forget_password();
  EXPECT_EQ(s.unique(), nullptr);
}

}  // namespace

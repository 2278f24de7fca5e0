/*
 * Checks where a version's contents are kept and who may open them. The fixture stores one content
 * that alice may not read and one that all may read; data_path() gets the path, which needs no
 * right, and open_as() opens it under a chosen login. The last test adds a second element with the
 * hidden content, rebuilds the older form of the metadata, and deletes the element again, watching
 * alice's access follow.
 */
#include "platform/vcstore/vob/content/vob_ver_data.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_delete.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>

#include <fstream>
#include <string>

namespace vcstore {
namespace {

// A file alice may not read (bob's, group ops, 0640), a file everyone may read, and a folder.
class VobVerData : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    ASSERT_TRUE(make_test_vob("\\data", &vobh_));
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    const long long top = ensure_model(r);
    folder_ = make_element(r, top, "docs", kMtypeDirElement, "alice", "dev", 0775);
    // Alice is neither the owner nor in the group, so the bit for others decides: 0640 & 0004 is 0
    // and she is refused. For the file below, 0644 & 0004 is set.
    const long long secret = make_element(r, folder_, "secret", kMtypeFileElement, "bob", "ops", 0640);
    const long long open = make_element(r, folder_, "open", kMtypeFileElement, "alice", "dev", 0644);
    const StoredContent hidden = store_content_bytes(r.storage, "bob's notes\n");
    // The version refers to its content by hash, so two versions with equal bytes share one stored
    // file.
    secret_ = add_version(r, main_branch(r, secret), hidden.hash, hidden.size, {}, 100);
    const StoredContent shown = store_content_bytes(r.storage, "for all\n");
    open_ = add_version(r, main_branch(r, open), shown.hash, shown.size, {}, 100);
    // No version was added to the folder by hand; this is the one its branch has after creation,
    // and it has no content.
    folder_version_ = latest_version(r, main_branch(r, folder_));
  }

  std::string data_path(vob_dbid_t version) {
    char buffer[1000] = {};
    // The length leaves out the terminating zero, so 999 goes with a buffer of 1000. This works
    // for a version the identity may not read, as only the open checks rights.
    EXPECT_EQ(vob_ver_get_data(vobh_, version, 0, 999, buffer), 0);
    return buffer;
  }
  // What opening answers: 0 when it opened (the contents then in `text`), else errno.
  static int open_as(const char* login, const std::string& path, std::string* text = nullptr) {
    // The login stays in force after the return, so a later step that needs another identity must
    // set it again.
    act_as(login);
    // Cleared first, so the value returned after a failure comes from this open and not from an
    // earlier call.
    errno = 0;
    FILE* file = vob_ver_fopen_data(path.c_str());
    if (file == nullptr) return errno;
    char buffer[64] = {};
    const size_t n = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    if (text != nullptr) *text = std::string(buffer, n);
    return 0;
  }

  vob_vob_h_t vobh_ = nullptr;
  long long folder_ = 0, secret_ = 0, open_ = 0, folder_version_ = 0, copy_ = 0;
};

TEST_F(VobVerData, ThePathOfAFileVersionAndTheCodesOfEverythingElse) {
  const std::string path = data_path(static_cast<vob_dbid_t>(open_));
  EXPECT_EQ(path.compare(0, home().size(), home()), 0) << path;
  // Read directly and not through vob_ver_fopen_data, so this test depends on the path alone.
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "for all\n");
  struct Case {
    const char* what;
    vob_dbid_t dbid;
    size_t length;
    int code;
  } cases[] = {
      {"a folder version", static_cast<vob_dbid_t>(folder_version_), 999, TBS_ST_NO_CLEARTEXT},
      {"an element", static_cast<vob_dbid_t>(folder_), 999, TBS_ST_INVALID},
      {"nothing", 999999, 999, TBS_ST_NOT_FOUND},
      {"a path longer than the buffer", static_cast<vob_dbid_t>(open_), 10, TBS_ST_PATH_TOO_LONG},
  };
  for (const Case& c : cases) {
    char buffer[1000] = {};
    EXPECT_EQ(vob_ver_get_data(vobh_, c.dbid, 0, c.length, buffer), c.code) << c.what;
    // Whatever a failing call leaves in the buffer must stay within the given length.
    EXPECT_LE(std::string(buffer).size(), c.length) << c.what;
  }
}

TEST_F(VobVerData, OpeningChecksTheElementsProtectionForTheIdentityInForce) {
  const std::string secret = data_path(static_cast<vob_dbid_t>(secret_));
  const std::string open = data_path(static_cast<vob_dbid_t>(open_));
  // The leaf is the content's hash and its first two characters name the folder it lies in. The
  // dotted path below therefore climbs out of that folder and back in, and it must be judged by
  // the file it resolves to.
  const std::string leaf = secret.substr(secret.rfind('/') + 1);
  // The same file reached through ".." and through a link outside the store.
  const std::string dotted = secret.substr(0, secret.rfind('/')) + "/../" + leaf.substr(0, 2) + "/" + leaf;
  const std::string link = home() + "/secret_link";
  ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
  // A file outside any content store has no element to ask, so it opens as with fopen.
  const std::string outside = home() + "/plain.txt";
  std::ofstream(outside) << "plain\n";
  // Bob passes by the owner bit, admin as administrator, and carol by the mode of the open file.
  // The missing file does not resolve, so the plain fopen reports ENOENT.
  struct Case {
    const char* login;
    std::string path;
    int error;
  } cases[] = {
      {"alice", secret, EACCES}, {"alice", dotted, EACCES}, {"alice", link, EACCES},
      {"bob", secret, 0},        {"admin", secret, 0},      {"carol", open, 0},
      {"alice", open, 0},        {"alice", outside, 0},     {"alice", home() + "/nosuch", ENOENT},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(open_as(c.login, c.path, &text), c.error) << c.login << " " << c.path;
    // The hidden text is compared too, to show that the permitted logins get the real contents.
    if (c.error == 0 && c.path == secret) {
      EXPECT_EQ(text, "bob's notes\n") << c.login;
    }
  }
}

// A content may be read through any element one of whose versions holds it, and only while one does; a
// repository of before, which found the versions by an index of their contents, answers the same.
TEST_F(VobVerData, AContentIsReadThroughTheElementsThatHoldItWhileTheyHoldIt) {
  const std::string secret = data_path(static_cast<vob_dbid_t>(secret_));
  {
    // The lock is held only for this block and released before open_as() goes through the public
    // call.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    const long long copy = make_element(r, folder_, "copy", kMtypeFileElement, "alice", "dev", 0644);
    const VersionRow hidden = version_row(r, secret_);
    // Alice owns the copy and may read it, which opens the shared file to her although the mode of
    // "secret" is unchanged.
    add_version(r, main_branch(r, copy), hidden.content, hidden.size, {}, 200);
    // The same content again on the same element, as an identical check-in stores it.
    add_version(r, main_branch(r, copy), hidden.content, hidden.size, {}, 300);
    copy_ = copy;
  }
  EXPECT_EQ(open_as("alice", secret), 0);
  // A repository of before: no table of the elements by content, an index of the versions by content.
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    vob_meta_db(r.storage).exec_script(
        "DROP TRIGGER content_element_version_insert; DROP TRIGGER content_element_version_update; "
        "DROP TRIGGER content_element_version_delete; DROP TABLE content_element; "
        "CREATE INDEX version_by_content ON version (content);");
    // With the connections closed, the next call has to open the database anew and meet the older
    // form there.
    close_site_connections();
  }
  // The rights check looks up content_element, dropped above, so this open succeeds only if the
  // table was built again from the versions.
  EXPECT_EQ(open_as("alice", secret), 0);
  EXPECT_EQ(open_as("carol", data_path(static_cast<vob_dbid_t>(open_))), 0);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    storecommon::SqliteStmt q(vob_meta_db(r.storage).handle(),
                              "SELECT count(*) FROM sqlite_master WHERE name = 'version_by_content'");
    ASSERT_TRUE(q.step());
    // The old index must be gone after that, which shows the repository was converted.
    EXPECT_EQ(q.int64(0), 0);
  }
  // The open before this left carol in force.
  act_as("alice");
  vob_event_info_t event{};
  // Both versions of the copy held the content, and both go with the element. "secret" still holds
  // it, so bob keeps his access while alice loses hers.
  ASSERT_EQ(vob_elem_delete(vobh_, static_cast<vob_dbid_t>(copy_), 0, &event), 0);
  EXPECT_EQ(open_as("alice", secret), EACCES);
  EXPECT_EQ(open_as("bob", secret), 0);
}

}  // namespace
}  // namespace vcstore

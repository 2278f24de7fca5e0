/*
 * Tests the builder from the outside: small XML fixtures are turned into installations in
 * temporary folders, and the tests then look at the exceptions thrown and at what lies on disk.
 * Fixture text goes either through TestHome's build or through read_fixture_text into
 * build_installation or build_installation_pg. Refused fixtures are expected as FixtureError and
 * an unreachable database as StoreError. Several tests count the files in the home folder, so a
 * file left over or missing fails them even when its name is not checked. The umask and the home
 * set for the store belong to the whole process, not to one test.
 */
#include "platform/zrstore/store/installation_builder.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/zrstore/session/zr_admin_session.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/test_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace zrstore {
namespace {

// A user database named U in set S with one user u, one group G and the given schema and data.
std::string fixture_with(const std::string& userdb_content, const std::string& set_content = "") {
  // The first argument lands inside the user database U, the second beside it in the set, after
  // user u and group G. So record types, workspaces and preferences go first, and further users,
  // groups or user databases second: fixture_with("", "<userdb name='V'/>") gives a set with U and
  // then V. U's content stands before u and G in the text, yet it may name them, as the preference
  // cases do with u.
  return "<installation><dbset name='S'><userdb name='U'>" + userdb_content +
         "</userdb><user login='u' password='p'/><group name='G'/>" + set_content + "</dbset></installation>";
}

// A valid record type for the cases whose error lies in a record rather than in the schema. It has
// two states and a field for each kind of value those cases get wrong: text, whole number, date,
// reference and attachment. It is only a fragment, so it has to be passed through fixture_with,
// with any records appended after it.
const char* const kType =
    "<record-type name='T'><state name='A'/><state name='B'/>"
    "<field name='F' type='short-string'/><field name='N' type='int'/><field name='D' type='date-time'/>"
    "<field name='R' type='reference' references='T'/><field name='Att' type='attachment-list'/>"
    "<action name='Go' type='change-state' to='B'><from state='A'/></action></record-type>";

// Runs a table of faulty fixtures through a build and expects a FixtureError for each, with a
// message that points at the fault. A new check in the builder gets a new row here. The fixture of
// a row should be valid apart from its one fault, because an earlier check that fires first would
// give another message and fail the row.
TEST(InstallationBuilder, RefusesFixturesThatReferToWhatTheyDoNotDefine) {
  // One row of the table: a label, the fixture and the text its refusal must contain.
  struct Case {
    // Printed with a failure, as all rows share the same few expectations and the line number
    // alone would not tell which row failed.
    const char* what;
    // Owns its text, since most rows are built by fixture_with, whose result is a temporary that a
    // plain pointer would outlive.
    std::string xml;
    // A part of the expected message, not the whole of it, so the builder may put the place of the
    // fault around it without breaking the row.
    const char* message;
  } cases[] = {
      {"duplicate set", "<installation><dbset name='S'/><dbset name='S'/></installation>",
       "database set 'S' is defined twice"},
      {"master name", fixture_with("", "<userdb name='MASTR'/>"), "name 'MASTR' is taken"},
      {"duplicate user", fixture_with("", "<user login='u' password='q'/>"), "user 'u' is defined twice"},
      {"subscription", fixture_with("", "<user login='v' password='p'><subscription userdb='X'/></user>"),
       "unknown user database 'X'"},
      {"member", fixture_with("", "<group name='H'><member user='nobody'/></group>"),
       "unknown user 'nobody'"},
      {"bad ready hash", fixture_with("", "<user login='v' password-hash='$6$short'/>"),
       "not a supported crypt hash"},
      {"stateful without states", fixture_with("<record-type name='T'/>"), "needs at least one state"},
      {"stateless with states",
       fixture_with("<record-type name='T' kind='stateless'><state name='A'/></record-type>"),
       "has no states"},
      {"system field name",
       fixture_with("<record-type name='T'><state name='A'/><field name='State' type='int'/></record-type>"),
       "field name is taken"},
      {"system field type",
       fixture_with("<record-type name='T'><state name='A'/><field name='X' type='dbid'/></record-type>"),
       "system-owned"},
      {"reference without target",
       fixture_with(
           "<record-type name='T'><state name='A'/><field name='X' type='reference'/></record-type>"),
       "needs 'references'"},
      {"unknown reference",
       fixture_with("<record-type name='T'><state name='A'/><field name='X' type='reference' "
                    "references='Q'/></record-type>"),
       "unknown record type 'Q'"},
      {"unknown list",
       fixture_with("<record-type name='T'><state name='A'/><field name='X' type='short-string' "
                    "choice-list='L'/></record-type>"),
       "unknown dynamic list 'L'"},
      {"action state",
       fixture_with("<record-type name='T'><state name='A'/><action name='X' type='change-state' "
                    "to='Z'/></record-type>"),
       "unknown state 'Z'"},
      {"action group",
       fixture_with("<record-type name='T'><state name='A'/><action name='X' type='delete'><access "
                    "group='Q'/></action></record-type>"),
       "unknown group 'Q'"},
      {"field hook without field",
       fixture_with("<record-type name='T'><state name='A'/><field name='F' type='int'/>"
                    "<hook name='H' trigger='field-validation' behavior='require-value' "
                    "target-field='F'/></record-type>"),
       "name the 'field'"},
      {"unknown action form",
       fixture_with("<record-type name='T'><state name='A'/><action name='X' type='submit' form='Q'/>"
                    "</record-type>"),
       "unknown form 'Q'"},
      {"back-reference to a field that does not point back",
       fixture_with(
           "<record-type name='T'><state name='A'/><field name='N' type='int'/>"
           "<field name='L' type='reference-list' references='T' back-reference='N'/></record-type>"),
       "'back-reference' must name a reference field"},
      {"back-reference on a single reference",
       fixture_with("<record-type name='T'><state name='A'/>"
                    "<field name='R' type='reference' references='T' back-reference='R'/></record-type>"),
       "only reference-list fields take 'back-reference'"},
      {"hook without target",
       fixture_with(
           "<record-type name='T'><state name='A'/><hook name='H' behavior='set-value'/></record-type>"),
       "names its 'target-field'"},
      {"copy from unknown field",
       fixture_with("<record-type name='T'><state name='A'/><field name='F' type='int'/>"
                    "<hook name='H' behavior='copy-value' target-field='F' argument='G'/></record-type>"),
       "copy-value needs"},
      {"family member", fixture_with("<record-family name='Fam'><member record-type='X'/></record-family>"),
       "member 'X' is not a record type"},
      {"record of family",
       fixture_with(std::string(kType) + "<record-family name='Fam'><member record-type='T'/></record-family>"
                                         "<record type='Fam' state='A'/>"),
       "unknown record type 'Fam'"},
      {"record state", fixture_with(std::string(kType) + "<record type='T' state='Z'/>"),
       "needs one of its type's states"},
      {"duplicate record",
       fixture_with(std::string(kType) +
                    "<record type='T' name='r' state='A'/><record type='T' name='r' state='A'/>"),
       "a second record of that name"},
      {"unknown field",
       fixture_with(std::string(kType) + "<record type='T' state='A'><value field='Q'>1</value></record>"),
       "unknown field 'Q'"},
      {"two values",
       fixture_with(
           std::string(kType) +
           "<record type='T' state='A'><value field='F'>1</value><value field='F'>2</value></record>"),
       "a second value"},
      {"not an int",
       fixture_with(std::string(kType) + "<record type='T' state='A'><value field='N'>12a</value></record>"),
       "not a whole number"},
      {"not a date",
       fixture_with(std::string(kType) +
                    "<record type='T' state='A'><value field='D'>2024-13-01 00:00:00</value></record>"),
       "not of the form"},
      {"text for a reference",
       fixture_with(std::string(kType) + "<record type='T' state='A'><value field='R'>x</value></record>"),
       "take record="},
      {"dangling reference",
       fixture_with(std::string(kType) +
                    "<record type='T' state='A'><value field='R' record='none'/></record>"),
       "no record 'none'"},
      {"attachment field",
       fixture_with(std::string(kType) +
                    "<record type='T' state='A'><attachment field='F' name='a'>x</attachment></record>"),
       "unknown attachment field 'F'"},
      {"top folder kind", fixture_with("<workspace><folder name='P'/></workspace>"), "needs top="},
      {"two public folders",
       fixture_with("<workspace><folder name='P' top='public'/><folder name='Q' top='public'/></workspace>"),
       "a second public top folder"},
      {"personal owner", fixture_with("<workspace><folder name='P' top='personal' owner='x'/></workspace>"),
       "login of an existing user"},
      {"duplicate item",
       fixture_with("<workspace><folder name='P' top='public'><query name='q'/><chart "
                    "name='q'/></folder></workspace>"),
       "workspace item 'q' is defined twice"},
      {"nested top",
       fixture_with(
           "<workspace><folder name='P' top='public'><folder name='Q' top='public'/></folder></workspace>"),
       "only top folders"},
      {"form layout not XML",
       fixture_with("<record-type name='T'><state name='A'/><form name='F'><![CDATA[<form>]]></form>"
                    "</record-type>"),
       "form 'F': layout:"},
      {"form item type",
       fixture_with("<record-type name='T'><state name='A'/><form name='F'><![CDATA[<form><page>"
                    "<item type='24'/></page></form>]]></form></record-type>"),
       "no type from 0 to 23"},
      {"permission group",
       fixture_with("<workspace><folder name='P' top='public'><permission group='X' "
                    "kind='change'/></folder></workspace>"),
       "unknown group 'X'"},
      {"default record type",
       "<installation><dbset name='S'><userdb name='U' default-record-type='X'/></dbset></installation>",
       "unknown default record type 'X'"},
      {"local replica",
       "<installation><dbset name='S' local-replica='far'><replica name='near'/></dbset></installation>",
       "local replica 'far' is not a replica"},
      {"start-up query of an unknown user",
       fixture_with("<workspace><folder name='P' top='public'><query name='Q' startup-for='nobody'/>"
                    "</folder></workspace>"),
       "unknown user 'nobody'"},
      {"preference of an unknown user", fixture_with("<preference user='x' bucket='1'>t</preference>"),
       "unknown user 'x'"},
      {"two preferences of one number",
       fixture_with("<preference user='u' bucket='1'>t</preference><preference user='u' bucket='1'/>"),
       "a second bucket 1 of 'u'"},
      {"object model version not a number",
       "<installation><product-info obj-model-version-major='eight'/></installation>",
       "'obj-model-version-major' must be a whole number"},
      {"two product informations",
       "<installation><product-info stage-label='a'/><product-info stage-label='b'/></installation>",
       "a second <product-info>"},
  };
  // A row that fails does not stop the loop, because the checks inside are non-fatal. An exception
  // of another type than FixtureError is not caught here and would end the test at that row.
  for (const Case& c : cases) {
    // A new home for each row, so that neither an installation accepted by mistake nor a stray
    // file from one row can change the outcome of the next.
    TestHome home;
    try {
      home.build(c.xml);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const FixtureError& e) {
      // The full message is printed on a mismatch, which shows whether a different check fired
      // first.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    // Checked after the try block, so it covers the accepted case as well as the refused one.
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << c.what << ": a refused fixture writes no file";
  }
}

// The installation holds password hashes and every record: its folder is the owner's alone and its files are
// owner-only, whatever the umask; SQLite's journal follows its database file.
TEST(InstallationBuilder, HomeAndFilesAreOwnerOnlyWhateverTheUmask) {
  namespace fs = std::filesystem;
  // The home is a subfolder that does not exist yet, so the builder has to create it and the mode
  // checked below is the builder's own, not that of the folder TestHome made.
  TestHome scratch;
  const std::string home = scratch.path() + "/home";
  // With a umask of 0 the system takes no bits away from the modes asked for at creation. A file
  // created with 0666 would show up as 0666 here, where a usual umask of 022 would turn it into
  // 0644.
  mode_t saved = umask(0);
  build_installation(read_fixture_text(fixture_with(kType)), home, false);
  struct stat info;
  ASSERT_EQ(stat(home.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the nine permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(home)) {
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path();
    ++files;
  }
  // Guards the loop above, which would pass without checking anything if the folder were empty.
  // The two are the installation file and the one user database U.
  EXPECT_EQ(files, 2);
  // A process that opens the installation puts it into write-ahead-log mode: the log and its index follow
  // the file too.
  zr_store_set_home(home);
  // Needs the home set just before, and uses the user, password and set that fixture_with defines.
  // SQLite deletes the log and its index when the last connection to a file closes, so the count
  // below also relies on the installation staying open after this statement.
  ZRAdminSession::Build()->Logon(u"u", u"p", u"S");
  // Counted afresh, since the second pass meets the first two files again.
  files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(home)) {
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 4) << "the installation's -wal and -shm beside the two files";
  {
    // Kept outside the home folder, as this database only serves to look at the rollback journal,
    // which the files in write-ahead-log mode do not use.
    const std::string path = scratch.path() + "/journal.db";
    std::unique_ptr<SqliteDb> db = SqliteDb::open(path, true);
    db->exec_script("CREATE TABLE t (x INTEGER);");
    // The journal exists only while a write transaction is open, so the stat below has to come
    // after the insert and before this object ends.
    SqliteDb::Transaction tx(*db);
    db->exec_script("INSERT INTO t VALUES (1);");
    ASSERT_EQ(stat((path + "-journal").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  umask(saved);
}

// A build into a database that cannot be reached leaves no home folder behind when it made the folder, and
// the folder as it was when it was there already.
TEST(InstallationBuilder, ABuildThatFailsLeavesNoHomeItMade) {
  TestHome scratch;
  const std::string home = scratch.path() + "/home";
  // libpq takes a host that begins with a slash as the folder of a Unix socket. The folder named
  // here is never created, so the connection fails at once, without a server or a network.
  const std::string unreachable = "host=" + scratch.path() + "/no-server dbname=zr user=zr";
  // The fixture itself is valid, so the error comes from the database and has the store's type,
  // not FixtureError.
  EXPECT_THROW(build_installation_pg(read_fixture_text(fixture_with(kType)), home, false, unreachable),
               storecommon::StoreError);
  EXPECT_FALSE(std::filesystem::exists(home));
  // Second half: the same failure with the folder already there, which the clean-up must tell
  // apart from a folder the build made itself.
  std::filesystem::create_directory(home);
  EXPECT_THROW(build_installation_pg(read_fixture_text(fixture_with(kType)), home, false, unreachable),
               storecommon::StoreError);
  EXPECT_TRUE(std::filesystem::is_directory(home));
}

// Takes one home through four builds: a first one, one refused because an installation is there, a
// replacement that fails on its fixture and a replacement that succeeds. The file of the second
// user database serves as the mark of the old installation throughout.
TEST(InstallationBuilder, KeepsAnExistingInstallationUnlessToldToReplaceIt) {
  TestHome home;
  // Two user databases, U and V, so three files in all. U gets number 2 and V number 3 in the file
  // names.
  home.build(fixture_with("", "<userdb name='V'/>"));
  std::filesystem::path installation = std::filesystem::path(home.path()) / "installation.zrdb";
  EXPECT_TRUE(std::filesystem::exists(installation));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(home.path()) / "userdb-3.zrdb"));

  // This fixture is valid and has no V, so the refusal can only come from the installation already
  // in the folder, and a build that went ahead would show by the loss of userdb-3.
  EXPECT_THROW(home.build(fixture_with("")), FixtureError);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(home.path()) / "userdb-3.zrdb"));

  // A replacement that fails leaves the old files alone.
  EXPECT_THROW(
      build_installation(read_fixture_text(fixture_with("<record-type name='T'/>")), home.path(), true),
      FixtureError);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(home.path()) / "userdb-3.zrdb"));

  // The same fixture that was refused above now goes through because replace is true. It defines
  // only U, so the file of V has no successor and must be removed, not merely overwritten.
  build_installation(read_fixture_text(fixture_with("")), home.path(), true);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    ++files;
    // No file under a temporary name may remain once the new files have taken their places.
    EXPECT_EQ(entry.path().string().find(".building"), std::string::npos);
  }
  EXPECT_EQ(files, 2) << "the installation and its one user database; the old second one is gone";
}

// A process killed while it had a database open leaves its write-ahead log beside it, and SQLite replays a
// log it finds into the file of that name. A replacement removes the logs with the files, so that the new
// user database never takes the old one's last changes.
TEST(InstallationBuilder, AReplacementNeverMeetsTheLogOfTheFileItReplaces) {
  namespace fs = std::filesystem;
  // Stages the leftovers of a killed process without killing one: a real log is made, copied while
  // it is live and put back after the database is closed.
  TestHome home;
  const std::string fixture = fixture_with("<list name='L'><value>built</value></list>");
  home.build(fixture);
  // The file of U, the first user database of the fixture.
  const std::string userdb = home.path() + "/userdb-2.zrdb";
  // Opens and closes its own connection on each call, so none is held across the replacement and
  // the value comes from the file then at that path. The fixture has a single list value, so the
  // first row is enough; an empty string means there was no row.
  const auto value = [&] {
    std::unique_ptr<SqliteDb> db = SqliteDb::open(userdb, false);
    SqliteStmt s(db->handle(), "SELECT value FROM list_value");
    return s.step() ? s.utf8(0) : std::string();
  };
  ASSERT_EQ(value(), "built");
  {
    // The block bounds the life of this connection, which must be closed before the copied log is
    // put in place.
    std::unique_ptr<SqliteDb> db = SqliteDb::open(userdb, false);
    // Without automatic checkpoints the update below stays in the log instead of being moved into
    // the database file, so the copy is sure to contain it.
    db->exec_script("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
    db->exec_script("UPDATE list_value SET value = 'from the old log';");
    // Copied while the connection is open, because closing the last one moves the log's content
    // into the database and deletes the log. The copy gets a name SQLite does not connect with the
    // database.
    fs::copy_file(userdb + "-wal", home.path() + "/left-behind");
  }
  // From here the folder looks as it would after a crash: a log with the update beside the
  // database, and no process holding either.
  fs::rename(home.path() + "/left-behind", userdb + "-wal");

  build_installation(read_fixture_text(fixture), home.path(), true);
  // Has to come before the call to value(), which opens the database and, on closing it, would
  // itself make SQLite remove the log, so that the check would prove nothing.
  EXPECT_FALSE(fs::exists(userdb + "-wal"));
  // Reads "from the old log" if the old file survived or its log was replayed into the new one.
  EXPECT_EQ(value(), "built");
}

// The files are made in the write-ahead-log mode the server keeps them in (the file header's read and write
// versions are 2), so that no server switches them at its first opening: the switch takes a file whole and
// was refused while another call of the same process read it, refusing one of two logins made at once.
TEST(InstallationBuilder, TheFilesAreMadeInWriteAheadLogMode) {
  namespace fs = std::filesystem;
  // The home is again a folder the build makes itself, so what the loop meets there comes from the
  // build alone.
  TestHome scratch;
  const std::string home = scratch.path() + "/home";
  build_installation(read_fixture_text(fixture_with(kType)), home, false);
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(home)) {
    // Read as plain bytes, since opening the file through SqliteDb could change the very mode
    // under test.
    std::ifstream in(entry.path(), std::ios::binary);
    // Twenty bytes reach just far enough: in SQLite's file header the write version is the byte at
    // offset 18 and the read version the one at 19. Both are 1 for a file in rollback-journal
    // mode.
    char header[20] = {};
    // Also fails for a file shorter than the header, such as an empty one, before its zeroed
    // buffer is compared.
    ASSERT_TRUE(in.read(header, sizeof header)) << entry.path();
    EXPECT_EQ(header[18], 2) << entry.path();
    EXPECT_EQ(header[19], 2) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 2) << "no log is left beside the files";
}

}  // namespace
}  // namespace zrstore

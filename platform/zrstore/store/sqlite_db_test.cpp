#include "platform/storecommon/sqlite_db.h"

#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/session/zr_admin_session.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace zrstore {
namespace {

// Every name below is made of SQL; stored and looked up as bound parameters they stay plain data.
const char* const kHostileFixture = R"(<installation>
  <dbset name="S'; DROP TABLE zr_user; --">
    <userdb name="U&quot;) OR 1=1 --">
      <record-type name="T'); DELETE FROM entity; --">
        <state name="A' OR 'a'='a"/>
        <field name="F%_'" type="short-string"/>
      </record-type>
      <record type="T'); DELETE FROM entity; --" name="r' OR name LIKE '%" state="A' OR 'a'='a">
        <value field="F%_'">' UNION SELECT password_hash FROM zr_user --</value>
      </record>
      <workspace><folder name="P' --" top="public"><query name="q'; --"/></folder></workspace>
    </userdb>
    <user login="o'brien" password="' OR '1'='1" subscribe-all="true"/>
    <group name="G'--"><member user="o'brien"/></group>
  </dbset>
</installation>)";

const std::u16string kSet = u"S'; DROP TABLE zr_user; --";
const std::u16string kDb = u"U\") OR 1=1 --";
const std::u16string kType = u"T'); DELETE FROM entity; --";

TEST(SqliteDb, NamesMadeOfSqlAreStoredAndFoundAsPlainData) {
  TestHome home;
  home.build(kHostileFixture);

  ZRSmartPtr<ZRSession> session = ZRSession::Build();
  EXPECT_EQ(session->GetInstalledDbSets(), std::vector<std::u16string>{kSet});
  session->WebUserLogon(u"o'brien", u"' OR '1'='1", u"h", u"h", kDb, kSet);
  AdSessionPtr s = session->GetReal();
  const AdEntityDef* type = LookupEntityDefOrFamily(s, kType);
  ASSERT_NE(type, nullptr);
  AdEntityPtr record = GetEntity(s, type, u"r' OR name LIKE '%");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetStateName(), u"A' OR 'a'='a");
  EXPECT_EQ(record->GetFieldValue(u"F%_'")->GetValue(), u"' UNION SELECT password_hash FROM zr_user --");
  AdBucketPtr top = GetTopWorkspaceFolder(s, 1, 0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetName(), u"P' --");
  EXPECT_NE(s->GetWorkspaceMgr()->LookupChild(top, u"q'; --"), nullptr);

  ZRSmartPtr<ZRAdminSession> admin = ZRAdminSession::Build();
  admin->Logon(u"o'brien", u"' OR '1'='1", kSet);
  EXPECT_EQ(admin->GetGroup(u"G'--")->GetMemberLoginNames(), std::vector<std::u16string>{u"o'brien"});

  // SQL fragments given as names match nothing.
  EXPECT_EQ(GetEntity(s, type, u"' OR '1'='1"), nullptr);
  EXPECT_EQ(GetEntity(s, type, u"%"), nullptr);
  EXPECT_EQ(GetEntity(s, type, u"r"), nullptr);
  EXPECT_EQ(LookupEntityDefOrFamily(s, u"T"), nullptr);
  EXPECT_EQ(admin->GetUser(u"' OR '1'='1").get(), nullptr);
  EXPECT_EQ(s->GetWorkspaceMgr()->LookupChild(top, u"%"), nullptr);
  struct Refusal {
    std::u16string user, password, dbset;
  } refusals[] = {
      {u"' OR '1'='1", u"' OR '1'='1", kSet},
      {u"o'brien' --", u"anything", kSet},
      {u"o'brien", u"anything' OR '1'='1", kSet},
      {u"o'brien", u"' OR '1'='1", u"S' OR '1'='1"},
  };
  for (const Refusal& r : refusals) {
    ZRSmartPtr<ZRSession> other = ZRSession::Build();
    EXPECT_THROW(other->WebUserLogon(r.user, r.password, u"h", u"h", kDb, r.dbset), ZRException);
  }

  // The tables the names talk about are all still there and whole.
  std::unique_ptr<SqliteDb> db = SqliteDb::open(home.path() + "/installation.zrdb", false);
  SqliteStmt users(db->handle(), "SELECT count(*) FROM zr_user");
  ASSERT_TRUE(users.step());
  EXPECT_EQ(users.int64(0), 1);
}

TEST(SqliteDb, BindsTextBlobsAndNullsAsTheyAre) {
  TestHome home;
  std::unique_ptr<SqliteDb> db = SqliteDb::open(home.path() + "/t.db", true);
  db->exec_script("CREATE TABLE t(a TEXT, b BLOB, c INTEGER);");
  const std::u16string text = u"quote ' double \" semicolon ; dash -- \u00e9\u4e2d\U0001F600";
  const std::vector<unsigned char> bytes = {0, 1, 0, 255};
  SqliteStmt insert(db->handle(), "INSERT INTO t(a, b, c) VALUES(?1, ?2, ?3)");
  insert.bind(1, text).bind_blob(2, bytes).bind_id_or_null(3, 0);
  insert.run();
  SqliteStmt empty(db->handle(), "INSERT INTO t(a, b, c) VALUES(?1, ?2, ?3)");
  empty.bind(1, std::u16string()).bind_blob(2, {}).bind(3, -5);
  empty.run();
  SqliteStmt select(db->handle(), "SELECT a, b, c, typeof(b) FROM t ORDER BY rowid");
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.text(0), text);
  EXPECT_EQ(select.blob(1), bytes);
  EXPECT_TRUE(select.is_null(2));
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.text(0), u"");
  EXPECT_TRUE(select.blob(1).empty());
  EXPECT_EQ(select.utf8(3), "blob") << "an empty blob stays a blob";
  EXPECT_EQ(select.int64(2), -5);
  EXPECT_FALSE(select.step());

  EXPECT_THROW(SqliteStmt(db->handle(), "SELECT nonsense FROM nowhere"), StoreError);
  EXPECT_THROW(SqliteDb::open(home.path() + "/missing.db", false), StoreError);
}

// A statement of the same text is prepared once per connection; each use starts unbound and at the first
// row, two uses at once get two statements, and a kept statement follows a change of the schema.
TEST(SqliteDb, KeptStatementsStartFreshAndFollowTheSchema) {
  TestHome home;
  std::unique_ptr<SqliteDb> db = SqliteDb::open(home.path() + "/t.db", true);
  db->exec_script("CREATE TABLE t(a INTEGER); INSERT INTO t VALUES(1), (2);");
  const char* const kCount = "SELECT count(*), ?1 FROM t";
  const char* const kRows = "SELECT * FROM t ORDER BY a";
  {
    SqliteStmt count(db->handle(), kCount);
    count.bind(1, 7);
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(1), 7);
    SqliteStmt rows(db->handle(), kRows);
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.int64(0), 1) << "left in the middle of its rows";
  }
  EXPECT_EQ(db->cached_statement_count(), 2u);
  {
    SqliteStmt count(db->handle(), kCount);
    ASSERT_TRUE(count.step());
    EXPECT_TRUE(count.is_null(1)) << "a kept statement starts with nothing bound";
    SqliteStmt rows(db->handle(), kRows);
    SqliteStmt again(db->handle(), kRows);
    ASSERT_TRUE(rows.step());
    ASSERT_TRUE(again.step());
    EXPECT_EQ(rows.int64(0), 1) << "a kept statement starts at its first row";
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.int64(0), 2);
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.int64(0), 2) << "two uses at once do not share a statement";
    EXPECT_EQ(db->cached_statement_count(), 0u);
  }
  EXPECT_EQ(db->cached_statement_count(), 2u);

  // No kept statement holds a read open: another connection may write.
  std::unique_ptr<SqliteDb> writer = SqliteDb::open(home.path() + "/t.db", false);
  writer->exec_script("INSERT INTO t VALUES(3);");

  db->exec_script("DROP TABLE t; CREATE TABLE t(b TEXT, a INTEGER); INSERT INTO t VALUES('x', 9);");
  SqliteStmt rows(db->handle(), kRows);
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.utf8(0), "x");
  EXPECT_EQ(rows.int64(1), 9);
  EXPECT_FALSE(rows.step());
}

}  // namespace
}  // namespace zrstore

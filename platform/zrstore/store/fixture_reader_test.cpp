/*
 * Exercises the fixture reader through its two entry points, mostly with XML text written inline.
 * One test reads a document with many element kinds and checks the resulting model field by field;
 * the others cover refused input, a nesting limit, a very large document and a missing file.
 * Refusals are checked by catching FixtureError and, where a text is expected, by looking for a
 * fragment of its message. The tests share no state, so they can run in any order.
 */
#include "platform/zrstore/store/fixture_reader.h"

#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <string>

namespace zrstore {
namespace {

// Elements without an expectation of their own, such as history and replica, still count here: the
// reader throws on an element it does not know, so the test fails if one of them stops being
// accepted.
TEST(FixtureReader, ReadsEveryPartOfAnInstallation) {
  FixtureInstallation f = read_fixture_text(R"(<?xml version="1.0"?>
<installation>
  <dbset name="S" description="d" sso-secret="x">
    <userdb name="U" feature-level="6" action-oplog="true" locked="true" visible="false">
      <list name="L"><value>a</value><value> b </value></list>
      <record-type name="T" kind="stateful">
        <state name="One"/><state name="Two"/>
        <field name="F" type="reference-list" references="T" requiredness="read-only" unique-key="true">
          <behavior state="Two" requiredness="mandatory"/>
        </field>
        <action name="A" type="change-state" to="Two"><from state="One"/><access group="G"/></action>
        <form name="Fm" type="submit"><![CDATA[<layout/>]]></form>
        <hook name="H" trigger="action-commit" action="A" behavior="set-current-user" target-field="F"/>
        <access group="G"/>
      </record-type>
      <record-family name="Fam"><member record-type="T"/></record-family>
      <record type="T" name="r1" state="One">
        <value field="F" record="r1"/>
        <attachment field="X" name="b.bin" encoding="base64">AAEC/w==</attachment>
        <history action="A" user="u" time="2024-01-01 00:00:00" from="One" to="Two"/>
      </record>
      <workspace>
        <folder name="P" top="personal" owner="u"><query name="Q" record-type="T">text</query></folder>
      </workspace>
      <oplog-entry time="2024-01-01 00:00:00" user="u" text="t">xml</oplog-entry>
    </userdb>
    <user login="u" password-hash="$6$abc$def" privileges="super-user sql-editor" active="false"/>
    <group name="G" subscribe-all="true"><member user="u"/><subscription userdb="U"/></group>
    <replica name="R" host="h"/>
  </dbset>
</installation>)");
  // ASSERT rather than EXPECT, because it leaves the test on failure and so keeps the indexing
  // below from reaching into an empty vector.
  ASSERT_EQ(f.dbsets.size(), 1u);
  const FixtureDbSet& d = f.dbsets[0];
  EXPECT_EQ(d.sso_secret, u"x");
  ASSERT_EQ(d.userdbs.size(), 1u);
  const FixtureUserDb& u = d.userdbs[0];
  EXPECT_EQ(u.feature_level, 6);
  EXPECT_TRUE(u.action_oplog && u.locked && !u.visible);
  // The blanks around b must survive: list values are data and are not trimmed.
  EXPECT_EQ(u.lists[0].values, (std::vector<std::u16string>{u"a", u" b "}));
  // The record type T and the family Fam land in the same vector in document order, which is why
  // index 1 is the one expected to have is_family set.
  ASSERT_EQ(u.record_types.size(), 2u);
  const FixtureRecordType& t = u.record_types[0];
  EXPECT_EQ(t.fields[0].type, zr_field_type::kReferenceList);
  EXPECT_EQ(t.fields[0].requiredness, zr_requiredness::kReadOnly);
  EXPECT_EQ(t.fields[0].behaviors[0].requiredness, zr_requiredness::kMandatory);
  EXPECT_EQ(t.actions[0].from_states, std::vector<std::u16string>{u"One"});
  // The CDATA section delivers its markup as text, so the layout is not taken for child elements.
  EXPECT_EQ(t.forms[0].layout, u"<layout/>");
  EXPECT_EQ(t.hooks[0].trigger, zr_hook_trigger::kActionCommit);
  EXPECT_EQ(t.hooks[0].behavior, zr_hook_behavior::kSetCurrentUser);
  EXPECT_TRUE(u.record_types[1].is_family);
  // Bytes 0 and 255 show that the decoded content is kept as binary: neither a zero byte nor a
  // non-text byte ends or alters it.
  EXPECT_EQ(u.records[0].attachments[0].content, (std::vector<unsigned char>{0, 1, 2, 255}));
  // The value element has a record attribute and no text, and that attribute makes it a reference.
  EXPECT_TRUE(u.records[0].values[0].is_reference);
  EXPECT_EQ(u.workspace[0].folder_type, zr_folder_type::kPersonal);
  EXPECT_EQ(u.workspace[0].children[0].type, zr_bucket_type::kQuery);
  // The attribute is a blank-separated list, and each word adds its bit to the mask.
  EXPECT_EQ(d.users[0].privileges, zr_privilege::kSuperUser | zr_privilege::kSqlEditor);
  EXPECT_FALSE(d.users[0].active);
  EXPECT_EQ(d.groups[0].members, std::vector<std::u16string>{u"u"});
}

// Each row must fail with FixtureError and for its own reason. An exception of another type is not
// caught here, so it fails the test as well.
TEST(FixtureReader, RefusesWhatIsNotPlainData) {
  struct Case {
    // Names the row in failure output, since the rows share one loop.
    const char* what;
    const char* xml;
    // A fragment that the error text must contain. It stops a row from passing because of some
    // unrelated refusal. Both document type rows expect the same text as malformed XML.
    const char* message;
  } cases[] = {
      {"malformed", "<installation><dbset name='a'></installation>", "not well-formed"},
      {"document type", "<!DOCTYPE installation [<!ENTITY x 'y'>]><installation/>", "not well-formed"},
      {"external entity",
       "<!DOCTYPE installation [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><installation>&x;</installation>",
       "not well-formed"},
      {"wrong root", "<install/>", "root element"},
      {"unknown element", "<installation><dbsets/></installation>", "unexpected element <dbsets>"},
      {"stray text", "<installation>text</installation>", "unexpected text"},
      {"unknown attribute", "<installation><dbset name='a' colour='red'/></installation>",
       "unexpected attribute 'colour'"},
      {"missing name", "<installation><dbset/></installation>", "missing attribute 'name'"},
      {"empty name", "<installation><dbset name=''/></installation>", "empty attribute 'name'"},
      {"unknown field type",
       "<installation><dbset name='a'><userdb name='u'><record-type name='t'>"
       "<field name='f' type='text'/></record-type></userdb></dbset></installation>",
       "unknown value 'text'"},
      {"bad flag", "<installation><dbset name='a'><userdb name='u' locked='yes'/></dbset></installation>",
       "must be true or false"},
      {"bad number",
       "<installation><dbset name='a'><userdb name='u' feature-level='7x'/></dbset></installation>",
       "whole number"},
      {"both passwords",
       "<installation><dbset name='a'><user login='x' password='p' "
       "password-hash='$6$a$b'/></dbset></installation>",
       "exactly one"},
      {"unknown privilege",
       "<installation><dbset name='a'><user login='x' password='p' "
       "privileges='root'/></dbset></installation>",
       "unknown privilege 'root'"},
      {"bad base64",
       "<installation><dbset name='a'><userdb name='u'><record type='t'>"
       "<attachment field='f' name='n' "
       "encoding='base64'>@@</attachment></record></userdb></dbset></installation>",
       "not valid base64"},
      {"markup inside content",
       "<installation><dbset name='a'><userdb name='u'><workspace><folder name='p' top='public'>"
       "<query name='q'><b>x</b></query></folder></workspace></userdb></dbset></installation>",
       "unexpected element <b>"},
  };
  for (const Case& c : cases) {
    try {
      read_fixture_text(c.xml);
      // Does not end the test, so the remaining rows still run.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const FixtureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// One top folder plus 100 inside it gives 101 levels. The tags are balanced, so the depth is the
// only thing to refuse; the test does not pin the exact limit.
TEST(FixtureReader, RefusesFoldersNestedWithoutEnd) {
  std::string xml =
      "<installation><dbset name='a'><userdb name='u'><workspace><folder name='p' top='public'>";
  for (int i = 0; i < 100; ++i) xml += "<folder name='f'>";
  for (int i = 0; i < 100; ++i) xml += "</folder>";
  xml += "</folder></workspace></userdb></dbset></installation>";
  try {
    read_fixture_text(xml);
    ADD_FAILURE() << "accepted";
  } catch (const FixtureError& e) {
    EXPECT_NE(std::string(e.what()).find("nest deeper"), std::string::npos) << e.what();
  }
}

// An installation's fixture is the operator's own file: one of a hundred thousand records (far more elements
// and attributes than a request may hold) is read whole.
TEST(FixtureReader, ReadsALargeInstallationWhole) {
  std::string xml =
      "<installation><dbset name='B'><userdb name='R'><record-type name='Item' kind='stateful'>"
      "<state name='New'/><field name='Headline' type='short-string'/></record-type>";
  const int records = 100000;
  // Numbers the headlines from 1 to 100000, one record per pass.
  for (int i = 1; i <= records; ++i)
    xml += "<record type='Item' state='New'><value field='Headline'>item " + std::to_string(i) +
           "</value></record>";
  xml += "</userdb></dbset></installation>";
  const FixtureInstallation f = read_fixture_text(xml);
  ASSERT_EQ(f.dbsets.size(), 1u);
  ASSERT_EQ(f.dbsets[0].userdbs.size(), 1u);
  // The count is cast because size() is unsigned, which avoids a signed comparison.
  EXPECT_EQ(f.dbsets[0].userdbs[0].records.size(), static_cast<size_t>(records));
}

TEST(FixtureReader, MissingFileIsAClearError) {
  // A file that cannot be read raises the same type as bad content, so a caller needs one handler
  // for both.
  EXPECT_THROW(read_fixture_file("/nonexistent/fixture.xml"), FixtureError);
}

}  // namespace
}  // namespace zrstore

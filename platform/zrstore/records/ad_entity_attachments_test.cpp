// Attachment changes, record deletion and dynamic-list edits of the stand-in, on a small installation whose
// modify and delete actions only the group "G" may run.
#include "platform/zrstore/records/ad_entity.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/ad_environment.h"
#include "platform/zrstore/metadata/ad_list_mgr.h"
#include "platform/zrstore/records/entity_delete.h"
#include "platform/zrstore/records/entity_edit.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zrstore {
namespace {

// Users "editor" (in G, dynamic-list administrator) and "viewer"; record type T with the attachment field
// "Files", the record "r" holding one attachment, and the list "L" of "a" and "b".
const char kInstallation[] =
    "<installation><dbset name='S'><userdb name='U'>"
    "<list name='L'><value>a</value><value>b</value></list>"
    "<record-type name='T' kind='stateless'><field name='K' type='short-string' unique-key='true'/>"
    "<field name='Files' type='attachment-list'/><field name='Other' type='reference' references='T'/>"
    "<action name='Submit' type='submit'/>"
    "<action name='Modify' type='modify'><access group='G'/></action>"
    "<action name='Remove' type='delete'><access group='G'/></action></record-type>"
    "<record type='T'><value field='K'>r</value>"
    "<attachment field='Files' name='old.txt' description='first'>old</attachment></record>"
    "<record type='T'><value field='K'>s</value><value field='Other' record='r'/></record>"
    "</userdb>"
    "<user login='editor' password='p' privileges='dynamic-list-admin'><subscription userdb='U'/></user>"
    "<user login='viewer' password='p'><subscription userdb='U'/></user>"
    "<group name='G'><member user='editor'/></group></dbset></installation>";

// Checks how attachment changes, record deletions and list edits reach the store, and who may make
// them. The fixture builds the installation and one upload file for each test; a test then logs
// users on and compares what a record object shows with what a second read of the same record
// finds. Outside an edit an attachment change is stored by the call itself; after EditEntity it
// stays with the record object until Commit stores it or Revert drops it. Attachments are named by
// entry texts: id, file name, size and description, joined by newlines.
class Attachments : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.build(kInstallation);
    file_ = home_.path() + "/upload dir/new file.txt";
    std::filesystem::create_directories(home_.path() + "/upload dir");
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // a test passes its path on. They are the 11 in the expected entry texts.
    std::ofstream(file_, std::ios::binary) << "new content";
  }

  // The session is kept in sessions_ and so lives as long as the fixture, while the caller works
  // with what GetReal gives.
  AdSessionPtr logon(const std::u16string& user) {
    ZRSmartPtr<ZRSession> session = ZRSession::Build();
    session->WebUserLogon(user, u"p", u"h", u"h", u"U", u"S");
    sessions_.push_back(session);
    return session->GetReal();
  }

  // Reads the record anew by its display name, so comparing the result with an older object tells
  // stored changes from pending ones. Null when the type has no record of that name.
  static AdEntityPtr record(const AdSessionPtr& s, const std::u16string& name) {
    return GetEntity(s, LookupEntityDefOrFamily(s, u"T"), name);
  }

  static std::vector<std::u16string> entries(const AdEntityPtr& r) {
    return r->GetAttachmentEntries(u"Files");
  }

  TestHome home_;
  std::string file_;
  // Declared after the home: the sessions end before it goes.
  std::vector<ZRSmartPtr<ZRSession>> sessions_;
};

TEST_F(Attachments, OnAStoredRecordChangesAreStoredAtOnceForUsersWhoMayModifyIt) {
  EXPECT_EQ(AdEnvironment::Slash(), u"/");
  AdSessionPtr editor = logon(u"editor");
  AdEntityPtr r = record(editor, u"r");
  ASSERT_EQ(entries(r), std::vector<std::u16string>{u"1\nold.txt\n3\nfirst"});

  EXPECT_EQ(r->AddAttachment(u"Files", file_, u"two\nlines"), u"");
  // The description comes last and may hold newlines itself: the first three newlines end id, name
  // and size, and the rest is description.
  const std::u16string added = u"2\nnew file.txt\n11\ntwo\nlines";
  EXPECT_EQ(entries(record(editor, u"r")), (std::vector<std::u16string>{u"1\nold.txt\n3\nfirst", added}))
      << "stored under the file's own name, seen by a fresh read";
  EXPECT_EQ(r->GetAttachmentContent(2),
            (std::vector<unsigned char>{'n', 'e', 'w', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));

  // An entry is named by its whole text, so this edit also changes its name: from here on the text
  // must end in "changed" to find attachment 2, and the deletion below that ends in "old" is
  // refused.
  EXPECT_EQ(r->EditAttachmentDescription(u"Files", added, u"changed"), u"");
  EXPECT_EQ(r->DeleteAttachment(u"Files", u"1\nold.txt\n3\nfirst"), u"");
  EXPECT_EQ(entries(record(editor, u"r")), std::vector<std::u16string>{u"2\nnew file.txt\n11\nchanged"});

  // Refusals are answered as texts and change nothing.
  AdSessionPtr viewer = logon(u"viewer");
  // Read after the changes above, so the texts passed below are current and the viewer's refusals
  // come from the missing right, not from an outdated entry.
  AdEntityPtr seen = record(viewer, u"r");
  struct Case {
    const char* what;
    std::u16string answer;
  } cases[] = {
      {"add by a user who may not modify", seen->AddAttachment(u"Files", file_, u"")},
      {"edit by a user who may not modify",
       seen->EditAttachmentDescription(u"Files", u"2\nnew file.txt\n11\nchanged", u"x")},
      {"delete by a user who may not modify",
       seen->DeleteAttachment(u"Files", u"2\nnew file.txt\n11\nchanged")},
      {"an entry text the field does not hold", r->DeleteAttachment(u"Files", u"2\nnew file.txt\n11\nold")},
      {"a file that cannot be read", r->AddAttachment(u"Files", home_.path() + "/missing", u"")},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.answer.empty()) << c.what;
  EXPECT_EQ(entries(record(editor, u"r")), std::vector<std::u16string>{u"2\nnew file.txt\n11\nchanged"});

  EXPECT_THROW(r->AddAttachment(u"K", file_, u""), PaMsgException) << "not an attachment field";
}

TEST_F(Attachments, DuringAnEditChangesWaitForTheStoreAndGoWithARevert) {
  AdSessionPtr editor = logon(u"editor");
  AdEntityPtr r = record(editor, u"r");
  const AdActionDef* modify = r->GetEntityDef()->LookupActionDef(u"Modify");
  // From here to Commit or Revert, r keeps its attachment changes to itself; without this call the
  // next lines would store at once.
  EditEntity(editor, r, modify);

  EXPECT_EQ(r->AddAttachment(u"Files", file_, u"pending"), u"");
  EXPECT_EQ(r->EditAttachmentDescription(u"Files", u"1\nold.txt\n3\nfirst", u"edited"), u"");
  // The edited attachment keeps its id 1 and its place; the new one has id 2 before anything is
  // stored.
  const std::vector<std::u16string> pending = {u"1\nold.txt\n3\nedited", u"2\nnew file.txt\n11\npending"};
  EXPECT_EQ(entries(r), pending);
  EXPECT_EQ(r->GetAttachmentContent(2).size(), 11u) << "an added attachment loads before it is stored";
  EXPECT_EQ(entries(record(editor, u"r")), std::vector<std::u16string>{u"1\nold.txt\n3\nfirst"})
      << "nothing stored yet";

  r->Revert();
  EXPECT_EQ(entries(r), std::vector<std::u16string>{u"1\nold.txt\n3\nfirst"});

  // Another edit, stored this time: an added and then deleted attachment leaves nothing behind, and an id
  // shown during the edit is never shown twice.
  EditEntity(editor, r, modify);
  // Id 2 was shown in the reverted edit, so this attachment gets 3 and, though it is deleted
  // again, the next one gets 4. An old entry text thus cannot come to mean a new attachment.
  EXPECT_EQ(r->AddAttachment(u"Files", file_, u"gone"), u"");
  EXPECT_EQ(r->DeleteAttachment(u"Files", u"3\nnew file.txt\n11\ngone"), u"");
  EXPECT_EQ(r->AddAttachment(u"Files", file_, u"kept"), u"");
  EXPECT_EQ(r->DeleteAttachment(u"Files", u"1\nold.txt\n3\nfirst"), u"");
  EXPECT_EQ(entries(r), std::vector<std::u16string>{u"4\nnew file.txt\n11\nkept"});
  EXPECT_EQ(r->Commit(), u"");
  EXPECT_EQ(entries(record(editor, u"r")), std::vector<std::u16string>{u"4\nnew file.txt\n11\nkept"});
}

// Contents of every size go into the store whole, as a record's first attachment and as further ones, on a
// stored record and through an edit; a path that names no regular file cannot be read and adds nothing.
TEST_F(Attachments, ContentsOfEverySizeAreStoredWhole) {
  AdSessionPtr editor = logon(u"editor");
  AdEntityPtr s = record(editor, u"s");
  ASSERT_TRUE(entries(s).empty());
  const auto content_of = [](size_t size) {
    std::string bytes(size, '\0');
    // The bytes change with the position: i = 0 gives 0, i = 1 gives 7919 >> 3 = 989, of which the
    // low byte 221 stays. Zero bytes occur, so content cut at a zero would be noticed.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
  };
  const auto stored = [&](const AdEntityPtr& r, size_t index) {
    const std::u16string entry = entries(record(editor, r->GetDisplayName()))[index];
    const std::vector<unsigned char> content = r->GetAttachmentContent(std::stoi(to_utf8(entry)));
    return std::string(content.begin(), content.end());
  };
  // Besides one byte and an empty file, the sizes lie just below, at and just above 262144, and
  // 600001 is more than twice that.
  const size_t sizes[] = {1, 0, 262143, 262144, 262145, 600001};
  size_t index = 0;
  for (size_t size : sizes) {
    const std::string path = home_.path() + "/size " + std::to_string(size) + ".bin";
    std::ofstream(path, std::ios::binary) << content_of(size);
    // Stops the test on failure, because stored would otherwise index past the end of the entries.
    ASSERT_EQ(s->AddAttachment(u"Files", path, u""), u"") << size;
    EXPECT_EQ(stored(s, index++), content_of(size)) << size;
  }
  EXPECT_EQ(entries(record(editor, u"s")).size(), 6u);

  AdEntityPtr r = record(editor, u"r");
  EditEntity(editor, r, r->GetEntityDef()->LookupActionDef(u"Modify"));
  const std::string path = home_.path() + "/edited.bin";
  std::ofstream(path, std::ios::binary) << content_of(300001);
  EXPECT_EQ(r->AddAttachment(u"Files", path, u""), u"");
  // With the file gone before the commit, the stored bytes can only come from what AddAttachment
  // read during the edit.
  std::filesystem::remove(path);
  EXPECT_EQ(r->Commit(), u"");
  EXPECT_EQ(stored(r, 1), content_of(300001)) << "the content of an edit is kept until its commit";

  EXPECT_NE(s->AddAttachment(u"Files", home_.path() + "/upload dir", u""), u"") << "a folder";
  EXPECT_EQ(entries(record(editor, u"s")).size(), 6u);
}

TEST_F(Attachments, DeleteEntityNeedsADeleteActionTheUserMayRun) {
  AdSessionPtr viewer = logon(u"viewer");
  AdSessionPtr editor = logon(u"editor");
  AdEntityPtr r = record(editor, u"r");
  const AdEntityDef* type = r->GetEntityDef();
  struct Case {
    const char* what;
    AdSessionPtr session;
    const AdActionDef* action;
    int id;
  } refusals[] = {
      {"a user outside the action's groups", viewer, type->LookupActionDef(u"Remove"),
       zr_msg::kMissingPrivileges},
      {"an action that does not delete", editor, type->LookupActionDef(u"Modify"), zr_msg::kInvalidArgument},
      {"no action", editor, nullptr, zr_msg::kInvalidArgument},
  };
  for (const Case& c : refusals) {
    try {
      // The record is read through the session of the case, so the viewer acts on a record of its
      // own session and is refused for the action alone.
      DeleteEntity(c.session, record(c.session, u"r"), c.action);
      ADD_FAILURE() << c.what;
    } catch (const PaMsgException& e) {
      EXPECT_EQ(e.GetExcpMsg().First()->GetID(), c.id) << c.what;
    }
  }
  ASSERT_NE(record(editor, u"r"), nullptr);

  EXPECT_EQ(DeleteEntity(editor, r, type->LookupActionDef(u"Remove")), u"");
  EXPECT_EQ(record(editor, u"r"), nullptr);
  EXPECT_TRUE(record(editor, u"s")->GetFieldValue(u"Other")->GetValueAsList().empty())
      << "a reference to the deleted record goes with it";
}

TEST_F(Attachments, DynamicListsAreEditedByListAdministratorsOnly) {
  AdSessionPtr viewer = logon(u"viewer");
  AdSessionPtr editor = logon(u"editor");
  std::shared_ptr<AdList> refused = AdListMgr::Get(viewer)->LookupList(u"L");
  for (int i = 0; i < 3; ++i) {
    try {
      // One edit per round, since the exception ends the round; in a single try block the second
      // and third would not run.
      if (i == 0) refused->SetMembers({});
      if (i == 1) refused->DeleteMember(u"a");
      if (i == 2) refused->AddMember(u"c");
      ADD_FAILURE() << "edit " << i;
    } catch (const PaMsgException& e) {
      EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kListEditDenied) << i;
    }
  }

  std::shared_ptr<AdList> list = AdListMgr::Get(editor)->LookupList(u"L");
  list->DeleteMember(u"a");
  list->AddMember(u"c");
  EXPECT_EQ(list->GetMembers(), (std::vector<std::u16string>{u"b", u"c"}));
  EXPECT_THROW(list->DeleteMember(u"a"), PaMsgException);
  EXPECT_THROW(list->AddMember(u"b"), PaMsgException);
  list->SetMembers({u"x", u"y"});
  // The viewer's object was looked up before these edits and still shows x and y, so GetMembers
  // does not answer with the members of the time of the lookup.
  EXPECT_EQ(refused->GetMembers(), (std::vector<std::u16string>{u"x", u"y"}));
  list->SetMembers({});
  EXPECT_TRUE(list->GetMembers().empty());
}

}  // namespace
}  // namespace zrstore

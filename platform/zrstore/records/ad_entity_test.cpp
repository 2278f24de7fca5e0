/*
 * Checks what can be read from the records of a sample installation: field values, states,
 * references, history and attachments. Each test builds the sample afresh, logs a user on,
 * resolves a record type or family by name and gets records from it by name or by id; no test
 * opens an edit. A lookup that finds no record gives null, while an unknown field or attachment
 * throws PaMsgException, whose message id the tests compare.
 */
#include "platform/zrstore/records/ad_entity.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace zrstore {
namespace {

AdSessionPtr logon(const std::u16string& user, const std::u16string& userdb = u"DEFCT") {
  return sample_logon(user, userdb)->GetReal();
}

std::vector<std::u16string> values(const AdEntityPtr& e, const char16_t* field) {
  return e->GetFieldValue(field)->GetValueAsList();
}

TEST(AdEntity, ReadsBackRecordsWithTheirValuesStatesAndReferences) {
  SampleHome home;
  AdSessionPtr s = logon(u"alice");
  const AdEntityDef* defect = LookupEntityDefOrFamily(s, u"Defect");
  AdEntityPtr first = GetEntity(s, defect, u"DEFCT00000001");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetDbId(), 1);
  EXPECT_EQ(first->GetEntityDef(), defect);
  EXPECT_EQ(first->GetEntityDefName(), u"Defect");
  EXPECT_EQ(first->GetStateName(), u"Opened");
  EXPECT_FALSE(first->IsEditable());

  // Values are compared as texts whatever the field's type: Effort is "3", Estimate "2.5". Related
  // and Notes_Log give an empty list, not one empty text, and Attachments lists only file names.
  // Description is one value although it holds a newline.
  struct Case {
    const char16_t* field;
    std::vector<std::u16string> values;
  } cases[] = {
      {u"id", {u"DEFCT00000001"}},
      {u"State", {u"Opened"}},
      {u"dbid", {u"1"}},
      {u"record_type", {u"Defect"}},
      {u"Headline", {u"Server crashes on an empty request"}},
      {u"Description",
       {u"Sending a request without a body makes the server stop.\nSeen on every build since Monday."}},
      {u"Priority", {u"1-Critical"}},
      {u"Project", {u"Tavserver"}},
      {u"Related", {}},
      {u"Attachments", {u"crash.log", u"core.bin"}},
      {u"Submit_Date", {u"2024-03-04 09:15:00"}},
      {u"Effort", {u"3"}},
      {u"Estimate", {u"2.5"}},
      {u"Notes_Log", {}},
  };
  for (const Case& c : cases) {
    AdFieldInfoPtr info = first->GetFieldValue(c.field);
    EXPECT_EQ(info->GetValueAsList(), c.values) << to_utf8(c.field);
    // Status 1 goes with an empty field and 2 with one that has a value: Related gives 1, Priority
    // 2.
    EXPECT_EQ(info->GetValueStatus(), c.values.empty() ? 1 : 2) << to_utf8(c.field);
    EXPECT_EQ(info->GetType(), defect->LookupFieldDef(c.field)->GetFieldType());
  }

  AdEntityPtr third = GetEntityById(s, defect, 3);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->GetDisplayName(), u"DEFCT00000003");
  AdFieldInfoPtr related = third->GetFieldValue(u"Related");
  EXPECT_EQ(related->GetValueAsList(), (std::vector<std::u16string>{u"DEFCT00000001", u"DEFCT00000002"}));
  // The ids stand in the order of the names above, so a name and its record id share an index:
  // DEFCT00000002 and 2 are both at 1.
  EXPECT_EQ(related->GetReferencedDbIds(), (std::vector<int>{1, 2}));
  // Joined by newlines; since a single value may hold a newline too, as Description does, use the
  // list to tell values apart.
  EXPECT_EQ(related->GetValue(), u"DEFCT00000001\nDEFCT00000002");
  EXPECT_EQ(third->GetFieldValue(u"Project")->GetReferencedDbIds(), std::vector<int>{6});

  const AdEntityDef* project = LookupEntityDefOrFamily(s, u"Project");
  AdEntityPtr tavserver = GetEntity(s, project, u"Tavserver");
  ASSERT_NE(tavserver, nullptr) << "a stateless record is named by its unique key";
  EXPECT_EQ(tavserver->GetStateName(), u"");
  EXPECT_TRUE(values(tavserver, u"Lead") == std::vector<std::u16string>{u"alice"});

  EXPECT_EQ(GetEntity(s, defect, u"Tavserver"), nullptr) << "a record of another type";
  EXPECT_EQ(GetEntityById(s, defect, 5), nullptr);
  try {
    first->GetFieldValue(u"Colour");
    ADD_FAILURE() << "an unknown field has a value";
  } catch (const PaMsgException& e) {
    EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kNotFound);
  }

  AdSessionPtr tasks = logon(u"dave", u"TASKS");
  AdEntityPtr task = GetEntity(tasks, LookupEntityDefOrFamily(tasks, u"Task"), u"TASKS00000001");
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(values(task, u"Title"), std::vector<std::u16string>{u"Write the release notes"});
}

TEST(AdEntity, AFamilyFindsTheRecordInWhicheverMemberHoldsIt) {
  SampleHome home;
  AdSessionPtr s = logon(u"alice");
  const AdEntityDef* family = LookupEntityDefOrFamily(s, u"AllIssues");
  AdEntityPtr incident = GetEntity(s, family, u"DEFCT00000004");
  ASSERT_NE(incident, nullptr);
  EXPECT_EQ(incident->GetEntityDefName(), u"Incident") << "found in the second member";
  // Lookup by id works through a family as well, and the record reports its own type, not
  // AllIssues.
  EXPECT_EQ(GetEntityById(s, family, 2)->GetEntityDefName(), u"Defect");
}

TEST(AdEntity, ReadsBackHistoryAndAttachments) {
  SampleHome home;
  AdSessionPtr s = logon(u"bob");
  AdEntityPtr e = GetEntity(s, LookupEntityDefOrFamily(s, u"Defect"), u"DEFCT00000002");
  std::vector<AdHistoryEntry> history = e->GetHistory();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[2].action_name, u"Resolve");
  EXPECT_EQ(history[2].user_login, u"bob");
  EXPECT_EQ(history[2].time, u"2024-03-06 16:45:10");
  EXPECT_EQ(history[2].old_state, u"Opened");
  EXPECT_EQ(history[2].new_state, u"Resolved");
  // An attachment field without attachments gives an empty list; a field of another type throws,
  // as the failures below show with Headline.
  EXPECT_TRUE(e->GetAttachments(u"Attachments").empty());

  AdEntityPtr first = GetEntity(s, LookupEntityDefOrFamily(s, u"Defect"), u"DEFCT00000001");
  std::vector<AdAttachmentInfo> attachments = first->GetAttachments(u"Attachments");
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_EQ(attachments[0].file_name, u"crash.log");
  EXPECT_EQ(attachments[0].description, u"Log of the crash");
  // Counted in bytes, newlines included: 17 + 19 + 16 for the three lines compared below.
  EXPECT_EQ(attachments[0].size, 52);
  std::vector<unsigned char> log = first->GetAttachmentContent(attachments[0].dbid);
  EXPECT_EQ(std::string(log.begin(), log.end()), "request received\nrequest body empty\nfatal: stopping\n");
  // Contains zero bytes, so the content must be handled by its length of 16 and not as a
  // zero-ended text.
  EXPECT_EQ(first->GetAttachmentContent(attachments[1].dbid),
            (std::vector<unsigned char>{0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  std::string path = home.path() + "/download.bin";
  first->LoadAttachment(attachments[1].dbid, path);
  std::ifstream in(path, std::ios::binary);
  // The parentheses around the first iterator are needed: without them the line would declare a
  // function. These iterators also keep blanks and newlines, which formatted reading would skip.
  std::vector<unsigned char> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.size(), 16u);
  EXPECT_EQ(written[0], 0x7f);
  // By the entry text that names the attachment.
  const std::string by_entry = home.path() + "/by_entry.log";
  first->LoadAttachment(u"Attachments", first->GetAttachmentEntries(u"Attachments").at(0), by_entry);
  std::ifstream entry_in(by_entry, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(entry_in)), std::istreambuf_iterator<char>()),
            "request received\nrequest body empty\nfatal: stopping\n");

  // The first row passes a valid id to the wrong record: e is DEFCT00000002, the attachment
  // belongs to DEFCT00000001, so an id counts only within its record.
  struct Failure {
    const char* what;
    std::function<void()> call;
    int msg_id;
  } failures[] = {
      {"attachment of another record", [&] { e->GetAttachmentContent(attachments[0].dbid); },
       zr_msg::kNotFound},
      {"not an attachment field", [&] { first->GetAttachments(u"Headline"); }, zr_msg::kNotFound},
      {"unwritable path", [&] { first->LoadAttachment(attachments[0].dbid, home.path() + "/no/such/dir/x"); },
       zr_msg::kInvalidArgument},
      {"entry text of no attachment",
       [&] { first->LoadAttachment(u"Attachments", u"999\ncrash.log\n52\nLog of the crash", path); },
       zr_msg::kNotFound},
      {"entry text without its description",
       [&] {
         std::u16string entry = first->GetAttachmentEntries(u"Attachments").at(0);
         // Cuts after the last newline, so id, name and size are right and only the description is
         // missing. That must not be enough to name the attachment.
         first->LoadAttachment(u"Attachments", entry.substr(0, entry.rfind(u'\n') + 1), path);
       },
       zr_msg::kNotFound},
      {"entry text in another field",
       [&] { first->LoadAttachment(u"Headline", first->GetAttachmentEntries(u"Attachments").at(0), path); },
       zr_msg::kNotFound},
  };
  for (const Failure& f : failures) {
    // Reset for each row, so that a call which throws nothing is not compared with the id of the
    // row before.
    int id = 0;
    try {
      f.call();
    } catch (const PaMsgException& ex) {
      id = ex.GetExcpMsg().First()->GetID();
    }
    EXPECT_EQ(id, f.msg_id) << f.what;
  }

  // Reverting a record that is not being edited changes nothing.
  first->Revert();
  EXPECT_EQ(first->GetFieldValue(u"Headline")->GetValue(), u"Server crashes on an empty request");
}

}  // namespace
}  // namespace zrstore

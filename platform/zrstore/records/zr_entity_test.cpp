/*
 * Checks one sample record from logon to XML output. It compares the attachment entry texts with
 * the attachment ids, then the XML of two chosen fields, then the calls that must fail, and last
 * the empty record.
 */
#include "platform/zrstore/records/zr_entity.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrstore {
namespace {

TEST(ZREntity, RecordsAsXmlAndAttachmentsAsEntryTexts) {
  SampleHome home;
  ZRSmartPtr<ZRSession> session = sample_logon(u"alice");
  AdSessionPtr s = session->GetReal();
  AdEntityPtr record = GetEntity(s, LookupEntityDefOrFamily(s, u"Defect"), u"DEFCT00000001");
  ASSERT_NE(record, nullptr);

  std::vector<std::u16string> entries = record->GetAttachmentEntries(u"Attachments");
  std::vector<AdAttachmentInfo> attachments = record->GetAttachments(u"Attachments");
  // Stops the test on a wrong count, because the next lines index entries 0 and 1.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], decimal(attachments[0].dbid) + u"\ncrash.log\n52\nLog of the crash");
  EXPECT_EQ(entries[1], decimal(attachments[1].dbid) + u"\ncore.bin\n16\nFirst bytes of the core file");

  ZRSmartPtr<ZREntity> entity = ZREntity::Build(record, session);
  // Both fields are named, so the output must follow this list's order, and the attachments must
  // appear as file names only.
  EXPECT_EQ(entity->GetAsXML({u"Headline", u"Attachments"}, 0),
            u"<record type=\"Defect\" name=\"DEFCT00000001\" dbid=\"1\" state=\"Opened\">"
            u"<field name=\"Headline\" type=\"1\"><value>Server crashes on an empty request</value></field>"
            u"<field name=\"Attachments\" type=\"7\"><value>crash.log</value><value>core.bin</value></field>"
            u"</record>");
  struct Failure {
    const char* what;
    std::vector<std::u16string> fields;
    int flags;
  } failures[] = {
      {"unknown field", {u"Nothing"}, 0},
      {"unknown flags", {}, 1},
  };
  // The flags case passes an empty field list, which means all fields, so only the flags can make
  // it fail.
  for (const Failure& f : failures) {
    bool failed = false;
    try {
      entity->GetAsXML(f.fields, f.flags);
    } catch (const ZRException&) {
      failed = true;
    }
    EXPECT_TRUE(failed) << f.what;
  }
  EXPECT_EQ(ZREntity::Build(AdEntityPtr(), session), nullptr);
}

}  // namespace
}  // namespace zrstore

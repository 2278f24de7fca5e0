// The make-attachment step of a delivery run in process, against a record being edited under a record state
// item: the upload's entry waits for the record's commit, the upload's file goes with the record item.
#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/records/attachment_test_support.h"
#include "server/tav/zrrpc/records/deliver_change_context_resp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lib/pellutil/fileutl.h"
#include "server/tav/zrrpc/calls/attachment_messages.h"
#include "server/tav/zrrpc/records/attachment_state_item.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace {

using ZrRpc::utext;
using ZrRpc::utf8_text;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;

class DeliverAttachmentSteps : public zrrpc_test::SampleAttachments {
 protected:
  // The results of a run over the request's operations: "<id>|<text>" or "err:<reason>:<message>".
  std::vector<std::string> run(const std::string& operations) {
    ZrRpc::DeliverChangeContextArgs args;
    EXPECT_TRUE(zrrpc_test::decode_with(session_header() + operations + XdrWriter().boolean(false).bytes(),
                                        [&](XDR* xdrs) { return args.xdr(xdrs); }));
    ZrRpc::DeliverChangeContextResp reply(args);
    bool ok = false;
    XdrReader in(zrrpc_test::encode_object(reply, &ok));
    EXPECT_TRUE(ok);
    std::vector<std::string> results;
    while (in.u32() == 1 && !in.failed()) {
      if (in.u32() == 0) {
        zrrpc_test::ErrorBody e = zrrpc_test::read_error_body(in);
        results.push_back("err:" + std::to_string(e.reason) + ":" + e.message);
        continue;
      }
      std::string id = in.string();
      results.push_back(id + "|" + in.string());
    }
    EXPECT_TRUE(in.at_end() && !in.failed());
    return results;
  }
};

TEST_F(DeliverAttachmentSteps, AnUploadToARecordBeingEditedIsStoredWithTheRecord) {
  const AdEntityDef* defect = LookupEntityDefOrFamily(ad_, u"Defect");
  AdEntityPtr record = GetEntity(ad_, defect, u"DEFCT00000002");
  EditEntity(ad_, record, defect->LookupActionDef(u"Modify"));
  auto record_item = std::make_shared<ZrRpc::RecordStateItem>(record);
  const ZrRpc::AttachmentFolder folder(record, utext("Attachments"), static_cast<int>(field_id_));

  // What make_attachment does with an upload: the file named after the attachment, added to the record.
  const Kesh::UString path = Kesh::Fileutl::create_tmp_file(utext("upload.txt"), ZrRpc::ATTACHMENT_TMP_GROUP);
  std::FILE* file = std::fopen(utf8_text(path).c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("uploaded bytes", file);
  std::fclose(file);
  ZrRpc::Attachment upload(folder, utext("upload.txt"), 0);
  upload.set_size(14);
  upload.set_description(utext("as uploaded"));
  upload.set_content_file_path(path);
  upload.make();
  ASSERT_NE(upload.dbid(), 0);
  auto item = std::make_shared<ZrRpc::AttachmentStateItem>(upload);
  item->attachment().set_description(utext("as delivered"));

  const std::string ids = std::to_string(defect_id_) + "/" + std::to_string(record->GetDbId()) + "/" +
                          std::to_string(field_id_) + "/" + std::to_string(upload.dbid());
  const std::string record_handle = zrrpc_test::handle_bytes(record_item);
  const std::string item_handle = zrrpc_test::handle_bytes(item);
  EXPECT_EQ(run(XdrWriter().boolean(true).i32(8).raw(record_handle).raw(item_handle).bytes()),
            std::vector<std::string>{ids + "|"});

  // The item is consumed; its file now goes with the record item.
  EXPECT_EQ(ZrRpc::find_pointer_entry(item->oid()), nullptr);
  EXPECT_EQ(record_item->temp_files(), std::vector<Kesh::UString>{path});
  item.reset();
  EXPECT_TRUE(zrrpc_test::file_exists(utf8_text(path)));

  // Nothing is stored before the record's commit, which stores the entry under the id the result gave.
  EXPECT_EQ(GetEntity(ad_, defect, u"DEFCT00000002")->GetAttachmentEntries(u"Attachments").size(), 0u);
  EXPECT_EQ(record->Commit(), u"");
  const std::vector<std::u16string> stored =
      GetEntity(ad_, defect, u"DEFCT00000002")->GetAttachmentEntries(u"Attachments");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(utf8_text(ZrRpc::from_om_text(stored[0])),
            std::to_string(upload.dbid()) + "\nupload.txt\n14\nas delivered");

  // The same item again is no longer there.
  EXPECT_EQ(run(XdrWriter().boolean(true).i32(8).raw(record_handle).raw(item_handle).bytes()),
            std::vector<std::string>{"err:40:TXLSV0769E Internal Error: Invalid Pointer"});
  ZrRpc::remove_pointer_entry(record_item->oid());
  record_item.reset();
  EXPECT_FALSE(zrrpc_test::file_exists(utf8_text(path))) << "the record item took the file with it";
}

}  // namespace

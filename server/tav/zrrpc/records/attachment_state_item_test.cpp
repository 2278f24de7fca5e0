// The attachment state item's file, and the reply of make_attachment that hands it to the client.
#include "server/tav/zrrpc/records/attachment_state_item.h"

#include "server/tav/zrrpc/calls/attachment_messages.h"
#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/records/attachment_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <cstdio>

namespace {

using ZrRpc::utext;
using ZrRpc::utf8_text;
using zrrpc_test::XdrWriter;

// The fixture has the same name as the class under test, so the tests must write
// ZrRpc::AttachmentStateItem in full to reach the real one.
class AttachmentStateItem : public zrrpc_test::SampleAttachments {
 protected:
  // Sets the path before an item copies the attachment, so the item takes over this file instead
  // of asking for a new temporary name.
  ZrRpc::Attachment uploaded_attachment(const std::string& path) const {
    ZrRpc::Attachment attachment(ZrRpc::AttachmentFolder(record_, utext("Attachments"), field_id_),
                                 utext("notes.txt"), 0);
    attachment.set_content_file_path(utext(path));
    return attachment;
  }
};

// The suffix gives a path other than the one the local TempPath holds, so the file is still there
// after that object ends on return. The caller has to see that the file is removed.
std::string made_file(const char* content) {
  zrrpc_test::TempPath name("attachment_item");
  std::string path = name.path() + ".kept";
  FILE* out = fopen(path.c_str(), "wb");
  fputs(content, out);
  fclose(out);
  return path;
}

// Each item lives in an inner block, so its destructor has run by the time the file is looked for.
TEST_F(AttachmentStateItem, DeletesItsFileUnlessTheFileWasTaken) {
  struct Case {
    const char* what;
    bool take;
  };
  const Case cases[] = {{"held file", false}, {"taken file", true}};
  for (const Case& c : cases) {
    const std::string path = made_file("content");
    std::string taken;
    {
      ZrRpc::AttachmentStateItem item(uploaded_attachment(path));
      EXPECT_EQ(utf8_text(item.content_file_path()), path) << c.what;
      EXPECT_EQ(utf8_text(item.attachment().name()), "notes.txt") << c.what;
      if (c.take) {
        taken = utf8_text(item.take_content_file_path());
        EXPECT_TRUE(item.content_file_path().empty()) << c.what;
        EXPECT_EQ(taken, path) << c.what;
      }
    }
    // The take flag is also the expected result: a held file (false) must be gone, a taken one
    // (true) must still exist.
    EXPECT_EQ(zrrpc_test::file_exists(path), c.take) << c.what;
    // Clears away the taken file. In the held case the item already deleted it and the failed
    // unlink is ignored.
    unlink(path.c_str());
  }

  // An attachment read from the record has no file yet: the item reserves one and removes it.
  std::unique_ptr<ZrRpc::Attachment> stored =
      ZrRpc::AttachmentFolder(record_, utext("Attachments"), field_id_)
          .attachment_by_name(utext("crash.log"));
  // An assertion that stops the test, because the pointer is dereferenced below.
  ASSERT_NE(stored, nullptr);
  std::string reserved;
  {
    ZrRpc::AttachmentStateItem item(*stored);
    // Saved outside the block, since the item that knows the path is gone when the removal is
    // checked.
    reserved = utf8_text(item.content_file_path());
    EXPECT_TRUE(zrrpc_test::file_exists(reserved));
    EXPECT_EQ(item.attachment().size(), 52);
    EXPECT_EQ(utf8_text(item.attachment().description()), "Log of the crash");
  }
  EXPECT_FALSE(zrrpc_test::file_exists(reserved));
}

// Covers both directions of the call: first the request is decoded from hand-built bytes, then the
// reply is encoded and compared byte for byte.
TEST_F(AttachmentStateItem, MakeAttachmentReplySendsTheHandleAndTheNames) {
  // The request names the record's attachment field that receives the upload.
  {
    ZrRpc::MakeAttachmentArgs args;
    const std::string wire = session_header() + XdrWriter()
                                                    .u32(45)
                                                    .u32(1)
                                                    .string("Defect")
                                                    .string("DEFCT00000001")
                                                    .string("Attachments")
                                                    .string("notes.txt")
                                                    .string("")
                                                    .i32(4)
                                                    .i32(0)
                                                    .bytes();
    ASSERT_TRUE(zrrpc_test::decode_with(wire, [&](XDR* xdrs) { return args.xdr(xdrs); }));
    ZrRpc::AttachmentFolder* folder = args.attachment_folder();
    EXPECT_EQ(utf8_text(folder->name()), "Attachments");
    // The request carried the field by name alone, so a matching id shows that the name was looked
    // up in the record's type.
    EXPECT_EQ(folder->dbid(), static_cast<int>(field_id_));
    EXPECT_EQ(folder->entity()->GetDisplayName(), u"DEFCT00000001");
    EXPECT_EQ(args.size(), 0);
    // Removes the file the decoded request names, so that the test leaves none behind.
    unlink(utf8_text(args.filename()).c_str());
  }

  const std::string path = made_file("abc");
  auto item = std::make_shared<ZrRpc::AttachmentStateItem>(uploaded_attachment(path));
  {
    ZrRpc::MakeAttachmentResp reply(item);
    bool ok = false;
    const std::string body = zrrpc_test::encode_object(reply, &ok);
    ASSERT_TRUE(ok);
    // Sending the handle registered the item.
    ASSERT_FALSE(item->oid().is_nil());
    EXPECT_EQ(ZrRpc::find_pointer_entry(item->oid()), item);
    // By now the item has an id, so handle_bytes does not register it again and yields the handle
    // the reply sent.
    const std::string expected = zrrpc_test::handle_bytes(item) + XdrWriter()
                                                                      .string("Defect")
                                                                      .string("DEFCT00000001")
                                                                      .string("Attachments")
                                                                      .string("notes.txt")
                                                                      .bytes();
    EXPECT_EQ(zrrpc_test::hex(body), zrrpc_test::hex(expected));
  }
  // delete_state drops the registry's hold; the file goes with the last holder.
  ZrRpc::remove_pointer_entry(item->oid());
  // The reply was built from the shared item and so is confined to the block above. With the
  // registry entry gone too, this is the last pointer, and resetting it runs the destructor.
  item.reset();
  EXPECT_FALSE(zrrpc_test::file_exists(path));
}

}  // namespace

// Attachment and attachment-folder references resolved against the sample installation.
#include "server/tav/zrrpc/records/attachment_state_item.h"
#include "server/tav/zrrpc/records/attachment_test_support.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <functional>

#include "lib/pellutil/tav_exception.h"

namespace {

using ZrRpc::TargetResourceArg;
using ZrRpc::utf8_text;
using zrrpc_test::XdrWriter;

// Adds nothing to the base, which supplies the session, the sample record, the ids and
// decode_target; it only gives these tests a suite name of their own.
class AttachmentResolution : public zrrpc_test::SampleAttachments {};

// Encodes a reference by names: the leading 1 tells the kind, then come record type, record and
// field. With a file name the bytes name an attachment, without one the folder, so the caller must
// pair them with type 44 or 45 to match.
std::string by_names(const char* rectype, const char* record, const char* field, const char* file = nullptr) {
  XdrWriter w;
  w.u32(1).string(rectype).string(record).string(field);
  if (file != nullptr) {
    w.string(file);
  }
  return w.bytes();
}

// Encodes a reference by ids, told by the leading 2. by_ids(16, 33017, 5, 7) writes 2, 16, 33017,
// 5, 7; a negative attachment id leaves the last number out and so names the folder, while 0 would
// still be written.
std::string by_ids(unsigned rectype, unsigned record, unsigned field, int attachment = -1) {
  XdrWriter w;
  w.u32(2).u32(rectype).u32(record).u32(field);
  if (attachment >= 0) {
    w.u32(static_cast<unsigned>(attachment));
  }
  return w.bytes();
}

// Resolves each reference of the table and compares either the object found or the exception
// raised. A reference that names something absent is expected to fail with reason 53 and to carry
// itself in the exception; a bad handle gives reason 40 and carries no reference.
TEST_F(AttachmentResolution, AttachmentsAndFoldersResolveOrFailNamingThemselves) {
  auto record_item = std::make_shared<ZrRpc::RecordStateItem>(record_);
  // A live item of the wrong kind: its handle leads to an object, so the case using it fails on
  // the kind and not on a handle that names nothing.
  auto other_item = std::make_shared<ZrRpc::AttachmentStateItem>(ZrRpc::Attachment(
      ZrRpc::AttachmentFolder(record_, ZrRpc::utext("Attachments"), field_id_), ZrRpc::utext("x.txt"), 0));
  const std::string record_handle = zrrpc_test::handle_bytes(record_item);
  const std::string other_handle = zrrpc_test::handle_bytes(other_item);
  struct Case {
    const char* what;
    int type;
    std::string bytes;
    // What it resolves to: "<field>:<field dbid>" for a folder, "<name>:<size>:<description>" for an
    // attachment; empty when it fails.
    std::string resolved;
    int reason;
    const char* message;
    bool names_target;
  };
  const std::string crash = "crash.log:52:Log of the crash";
  const std::string folder = "Attachments:" + std::to_string(field_id_);
  // The kind-3 references hold a record handle, followed by the field as 1 and a name or 2 and an
  // id. The failures also fix which step is blamed: a missing record or field is reported as such
  // even when an attachment was asked for.
  const Case cases[] = {
      {"attachment by names", 44, by_names("Defect", "DEFCT00000001", "Attachments", "crash.log"), crash, 0,
       "", false},
      {"attachment by ids", 44, by_ids(defect_id_, record_id_, field_id_, static_cast<int>(core_bin_id_)),
       "core.bin:16:First bytes of the core file", 0, "", false},
      {"attachment of a family record type", 44,
       by_names("AllIssues", "DEFCT00000001", "Attachments", "crash.log"), crash, 0, "", false},
      {"missing attachment name", 44, by_names("Defect", "DEFCT00000001", "Attachments", "none.txt"), "", 53,
       "TXLSV0788E Attachment not found", true},
      {"missing attachment id", 44, by_ids(defect_id_, record_id_, field_id_, 999999), "", 53,
       "TXLSV0788E Attachment not found", true},
      {"attachment of a record without any", 44,
       by_names("Defect", "DEFCT00000002", "Attachments", "crash.log"), "", 53,
       "TXLSV0788E Attachment not found", true},
      {"attachment in a missing field", 44, by_names("Defect", "DEFCT00000001", "Nothing", "crash.log"), "",
       53, "TXLSV0787E Attachment folder not found", true},
      {"attachment of a missing record", 44, by_names("Defect", "DEFCT99999999", "Attachments", "crash.log"),
       "", 53, "TXLSV0779E record not found", true},
      {"folder by names", 45, by_names("Defect", "DEFCT00000001", "Attachments"), folder, 0, "", false},
      {"folder by ids", 45, by_ids(defect_id_, record_id_, field_id_), folder, 0, "", false},
      {"missing field", 45, by_names("Defect", "DEFCT00000001", "Nothing"), "", 53,
       "TXLSV0787E Attachment folder not found", true},
      {"field of another type by name", 45, by_names("Defect", "DEFCT00000001", "Headline"), "", 53,
       "TXLSV0787E Attachment folder not found", true},
      {"field of another type by id", 45, by_ids(defect_id_, record_id_, headline_id_), "", 53,
       "TXLSV0787E Attachment folder not found", true},
      {"folder of a record held by handle, field by name", 45,
       XdrWriter().u32(3).raw(record_handle).u32(1).string("Attachments").bytes(), folder, 0, "", false},
      {"folder of a record held by handle, field by id", 45,
       XdrWriter().u32(3).raw(record_handle).u32(2).u32(field_id_).bytes(), folder, 0, "", false},
      {"folder by the handle of another kind of item", 45,
       XdrWriter().u32(3).raw(other_handle).u32(1).string("Attachments").bytes(), "", 40, "RecordStateItem",
       false},
      {"folder by a handle naming nothing", 45,
       XdrWriter().u32(3).raw(zrrpc_test::none_handle()).u32(1).string("Attachments").bytes(), "", 40,
       "Invalid Pointer", false},
  };
  for (const Case& c : cases) {
    // Decoded anew for each case, so no object cached by an earlier case can answer.
    std::unique_ptr<TargetResourceArg> target = decode_target(c.type, c.bytes);
    std::string resolved;
    int reason = 0;
    std::string message;
    bool names_target = false;
    try {
      if (c.type == ZrRpc::RT_ATTACHMENT) {
        ZrRpc::Attachment* a = target->attachment(ad_);
        resolved = utf8_text(a->name()) + ":" + std::to_string(a->size()) + ":" + utf8_text(a->description());
        // The same pointer must come back: the reference keeps the object it resolved, and callers
        // hold a plain pointer into it.
        EXPECT_EQ(target->attachment(ad_), a) << c.what << ": a second call answers the cached object";
      } else {
        ZrRpc::AttachmentFolder* f = target->attachment_folder(ad_);
        resolved = utf8_text(f->name()) + ":" + std::to_string(f->dbid());
        // Whether the folder was named by names, ids or handle, it must lead to the same sample
        // record.
        EXPECT_EQ(f->entity()->GetDbId(), static_cast<int>(record_id_)) << c.what;
      }
    } catch (const Kesh::TAVException& e) {
      reason = e.tav_reason_code();
      message = utf8_text(e.msg());
      // The exception holds its own copy of the reference.
      const auto* named = dynamic_cast<const TargetResourceArg*>(e.resource());
      // The trace texts are compared because the addresses of the two references differ. An
      // exception without a resource makes the cast null and leaves this false.
      names_target = named != nullptr && named->trace_string() == target->trace_string();
    }
    EXPECT_EQ(resolved, c.resolved) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
    // The expected text may stand anywhere in the message, so a case gives only the part that
    // tells its failure apart, such as "Invalid Pointer".
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(names_target, c.names_target) << c.what;
  }
  // The handles must stay valid until the last case has run. A failed EXPECT does not end the
  // test, so these lines are still reached after one.
  ZrRpc::remove_pointer_entry(record_item->oid());
  ZrRpc::remove_pointer_entry(other_item->oid());
}

// Asks references for the wrong kind of object, or for the right kind without a session. Each call
// must throw: `reason` starts at 0, so a call that simply returns fails the comparison with 40.
TEST_F(AttachmentResolution, WrongTypesAndMissingSessions) {
  struct Case {
    const char* what;
    // Holds the call back until the loop runs it inside its try block.
    std::function<void()> call;
    const char* message;
  };
  // Neither reference is resolved beforehand. That matters for the cases without a session, since
  // a reference that already holds its object can answer without one, as the copies in the next
  // test do.
  std::unique_ptr<TargetResourceArg> folder =
      decode_target(45, by_names("Defect", "DEFCT00000001", "Attachments"));
  std::unique_ptr<TargetResourceArg> attachment =
      decode_target(44, by_names("Defect", "DEFCT00000001", "Attachments", "crash.log"));
  const Case cases[] = {
      {"attachment of a folder reference", [&] { folder->attachment(ad_); }, "type not ATTACHMENT"},
      {"folder of an attachment reference", [&] { attachment->attachment_folder(ad_); },
       "type not ATTACHMENT_FOLDER"},
      {"attachment without a session", [&] { attachment->attachment(AdSessionPtr()); },
       "need AdSession pointer to get Attachment pointer"},
      {"folder without a session", [&] { folder->attachment_folder(AdSessionPtr()); },
       "need AdSession pointer to get AttachmentFolder pointer"},
  };
  for (const Case& c : cases) {
    std::string message;
    int reason = 0;
    try {
      c.call();
    } catch (const Kesh::TAVException& e) {
      reason = e.tav_reason_code();
      message = utf8_text(e.msg());
    }
    EXPECT_EQ(reason, 40) << c.what;
    // The whole text is compared here, prefix included, not just a part of it.
    EXPECT_EQ(message, std::string("TXLSV0769E Internal Error: ") + c.message) << c.what;
  }
}

// Checks the selector text for each way of naming a target, then that copying a resolved reference
// gives the copy an object of its own.
TEST_F(AttachmentResolution, SelectorTextsAndCopies) {
  auto record_item = std::make_shared<ZrRpc::RecordStateItem>(record_);
  std::unique_ptr<TargetResourceArg> resolved =
      decode_target(44, by_names("Defect", "DEFCT00000001", "Attachments", "crash.log"));
  // Resolving comes first: the state item below is built from this object, and the copy made later
  // must find an attachment to copy.
  ZrRpc::Attachment* original = resolved->attachment(ad_);
  auto attachment_item = std::make_shared<ZrRpc::AttachmentStateItem>(*original);
  struct Case {
    const char* what;
    std::unique_ptr<TargetResourceArg> target;
    std::string selector;
  };
  // Not const, as two expected selectors are filled in below. A slash inside a name is written
  // "%/", so "a/b" becomes "a%/b" and cannot be taken for a separator. A folder of a held record
  // takes type and record from the item: as names when the field is given by name, as numbers when
  // it is given by id.
  Case cases[] = {
      {"resolved attachment by names",
       decode_target(44, by_names("Defect", "DEFCT00000001", "Attachments", "a/b")),
       "zr.record:Defect/DEFCT00000001/Attachments/a%/b"},
      {"attachment by ids", decode_target(44, by_ids(16, 33017, 5, 7)), ""},
      {"folder by ids", decode_target(45, by_ids(16, 33017, 5)), ""},
      {"attachment held by its state item",
       decode_target(44, XdrWriter().u32(3).raw(zrrpc_test::handle_bytes(attachment_item)).bytes()),
       "zr.record:Defect/DEFCT00000001/Attachments/crash.log"},
      {"folder of a held record, field by name",
       decode_target(45, XdrWriter()
                             .u32(3)
                             .raw(zrrpc_test::handle_bytes(record_item))
                             .u32(1)
                             .string("Attach/ments")
                             .bytes()),
       "Defect/DEFCT00000001/Attach%/ments"},
      {"folder of a held record, field by id",
       decode_target(
           45, XdrWriter().u32(3).raw(zrrpc_test::handle_bytes(record_item)).u32(2).u32(field_id_).bytes()),
       std::to_string(defect_id_) + "/" + std::to_string(record_id_) + "/" + std::to_string(field_id_)},
  };
  // The kind-2 texts are object-id selectors; their form is the selector library's.
  cases[1].selector = utf8_text(cases[1].target->selector());
  cases[2].selector = utf8_text(cases[2].target->selector());
  // The expected texts of these two cases come from the references themselves, so the loop below
  // only shows that a second call answers the same. Their content is checked here, by the ids they
  // must contain.
  EXPECT_NE(cases[1].selector.find("16/33017/5/7"), std::string::npos);
  EXPECT_NE(cases[2].selector.find("16/33017/5"), std::string::npos);
  for (Case& c : cases) {
    EXPECT_EQ(utf8_text(c.target->selector()), c.selector) << c.what;
  }
  // This reference has been resolved with a session, and its selector now ends in "@SAMPL/DEFCT";
  // the one by names in the table, never resolved, has no such ending.
  EXPECT_EQ(utf8_text(resolved->selector()),
            "zr.record:Defect/DEFCT00000001/Attachments/crash.log@SAMPL/DEFCT");

  // A copy of a resolved attachment reference holds its own attachment; so does a folder reference's copy.
  TargetResourceArg copy(*resolved);
  // The null session shows that the copy already holds its attachment: an unresolved reference
  // would raise the missing-session error here.
  ZrRpc::Attachment* copied = copy.attachment(AdSessionPtr());
  EXPECT_NE(copied, original);
  EXPECT_EQ(utf8_text(copied->name()), "crash.log");
  // Only the attachment and its folder are duplicated; both folders still refer to the one record.
  EXPECT_EQ(copied->folder().entity(), original->folder().entity());
  std::unique_ptr<TargetResourceArg> folder =
      decode_target(45, by_names("Defect", "DEFCT00000001", "Attachments"));
  // The folder must be resolved before the copy is made, or the copy would have none to answer
  // with when it is asked without a session.
  ZrRpc::AttachmentFolder* resolved_folder = folder->attachment_folder(ad_);
  TargetResourceArg folder_copy(*folder);
  EXPECT_NE(folder_copy.attachment_folder(AdSessionPtr()), resolved_folder);
  EXPECT_EQ(utf8_text(folder_copy.attachment_folder(AdSessionPtr())->name()), "Attachments");

  // Both items stay registered up to here because selectors of references held by handle are read
  // from them.
  ZrRpc::remove_pointer_entry(record_item->oid());
  ZrRpc::remove_pointer_entry(attachment_item->oid());
}

}  // namespace

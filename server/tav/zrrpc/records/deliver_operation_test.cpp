// What the delete operations of a delivery resolve their targets to, against the sample installation.
#include "server/tav/zrrpc/records/deliver_operation.h"

#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/records/attachment_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <memory>
#include <string>

#include "lib/pellutil/tav_exception.h"

namespace {

using ZrRpc::utf8_text;
using zrrpc_test::XdrWriter;

// Fixture for the deletions that resolve a target, kinds 4 and 10. A test builds a request body by
// hand, decodes it into an operation, then asks that operation to resolve its target in the sample
// session ad_. Decoding must succeed for every case, even one that names nothing, because it gets
// no session and the lookup happens only at the resolving call.
class DeleteOperationTargets : public zrrpc_test::SampleAttachments {
 protected:
  // The operation of a kind with its body decoded.
  static std::unique_ptr<ZrRpc::DeliverOperation> decode(int kind, const std::string& body) {
    std::unique_ptr<ZrRpc::DeliverOperation> op = ZrRpc::make_deliver_operation(kind);
    unsigned used = 0;
    EXPECT_TRUE(zrrpc_test::decode_with(
        body, [&](XDR* xdrs) { return op->xdr(xdrs); }, &used));
    // Equal lengths show that the decoder took the whole body: a field it skipped, such as the
    // boolean after a kind 4 target, would leave bytes over.
    EXPECT_EQ(used, body.size());
    return op;
  }
  static AdBucketPtr bucket_at(const char* path) {
    AdBucketPtr bucket;
    ZrRpc::find_bucket_by_path(ad_, ZrRpc::utext(path), bucket);
    EXPECT_TRUE(bucket) << path;
    return bucket;
  }
};

// Outcomes of a resolution.
enum Outcome { FOUND, NOT_FOUND, WRONG_TYPE };

// Runs a resolution and answers its outcome; on FOUND, `name` is what `found` names.
template <class F>
Outcome outcome_of(F&& resolve, std::string* name, std::string* message) {
  // Only the two exception types below become outcomes; any other one leaves the function and
  // fails the test. When the resolver throws, name stays as the caller set it.
  try {
    *name = resolve();
    return FOUND;
  } catch (const ZrRpc::ZRNotFoundException& e) {
    *message = utf8_text(e.msg());
    return NOT_FOUND;
  } catch (const ZrRpc::ZRInternalErrorException& e) {
    *message = utf8_text(e.msg());
    return WRONG_TYPE;
  }
}

TEST_F(DeleteOperationTargets, DeleteQueryResolvesItsFolderEntry) {
  // The id is read from the installation at run time, so the folder case does not depend on a
  // fixed number.
  const unsigned reports_id = static_cast<unsigned>(bucket_at("Public Queries/Reports")->GetDbId());
  struct Case {
    const char* what;
    std::string target;
    Outcome outcome;
    const char* found;  // the entry's name, or a part of the error message
  };
  // In these bodies the resource type comes first, then 1 where a path or names follow, or 2 where
  // an id follows. The last case decodes as a record target and is refused only when it is
  // resolved as a query.
  const Case cases[] = {
      {"query by path", XdrWriter().u32(36).u32(1).string("Public Queries/All Defects").bytes(), FOUND,
       "All Defects"},
      {"folder by id", XdrWriter().u32(37).u32(2).u32(reports_id).bytes(), FOUND, "Reports"},
      {"report by path",
       XdrWriter().u32(38).u32(1).string("Public Queries/Reports/Open Defects Report").bytes(), FOUND,
       "Open Defects Report"},
      {"report format by path",
       XdrWriter().u32(39).u32(1).string("Public Queries/Reports/Defect Summary").bytes(), FOUND,
       "Defect Summary"},
      {"path that names nothing", XdrWriter().u32(36).u32(1).string("Public Queries/Gone").bytes(), NOT_FOUND,
       ""},
      {"id that names nothing", XdrWriter().u32(36).u32(2).u32(99999).bytes(), NOT_FOUND, ""},
      {"a record", XdrWriter().u32(32).u32(1).string("Defect").string("DEFCT00000001").bytes(), WRONG_TYPE,
       "type not QUERY"},
  };
  for (const Case& c : cases) {
    // The flag follows the target on the wire and must not affect the resolution, so the seven
    // cases run with both values, 14 decodes in all.
    for (bool recursive : {false, true}) {
      std::unique_ptr<ZrRpc::DeliverOperation> op =
          decode(4, c.target + XdrWriter().boolean(recursive).bytes());
      auto* del = dynamic_cast<ZrRpc::DeleteQueryOperation*>(op.get());
      ASSERT_NE(del, nullptr);
      EXPECT_EQ(del->recursive(), recursive) << c.what;
      std::string name;
      std::string message;
      EXPECT_EQ(outcome_of([&] { return utf8_text(ZrRpc::from_om_text(del->folder_entry(ad_)->GetName())); },
                           &name, &message),
                c.outcome)
          << c.what;
      if (c.outcome == FOUND) {
        EXPECT_EQ(name, c.found) << c.what;
        // Repeated calls must give the same object, not an equal copy, hence the comparison of
        // addresses.
        EXPECT_EQ(del->folder_entry(ad_).get(), del->folder_entry(ad_).get()) << c.what << ": resolved once";
      } else {
        EXPECT_NE(message.find(c.found), std::string::npos) << c.what << ": " << message;
      }
    }
  }
}

TEST_F(DeleteOperationTargets, DeleteAttachmentResolvesItsAttachment) {
  struct Case {
    const char* what;
    std::string target;
    Outcome outcome;
    const char* found;
  };
  // Names and ids run in the same order: record type, record, attachment field, attachment.
  const Case cases[] = {
      {"by names",
       XdrWriter()
           .u32(44)
           .u32(1)
           .string("Defect")
           .string("DEFCT00000001")
           .string("Attachments")
           .string("crash.log")
           .bytes(),
       FOUND, "crash.log"},
      {"by ids",
       XdrWriter().u32(44).u32(2).u32(defect_id_).u32(record_id_).u32(field_id_).u32(core_bin_id_).bytes(),
       FOUND, "core.bin"},
      {"missing attachment",
       XdrWriter()
           .u32(44)
           .u32(1)
           .string("Defect")
           .string("DEFCT00000001")
           .string("Attachments")
           .string("none.txt")
           .bytes(),
       NOT_FOUND, "TXLSV0788E Attachment not found"},
      {"a query", XdrWriter().u32(36).u32(1).string("Public Queries/All Defects").bytes(), WRONG_TYPE, ""},
  };
  for (const Case& c : cases) {
    // A kind 10 body is the target alone, with no flag after it.
    std::unique_ptr<ZrRpc::DeliverOperation> op = decode(10, c.target);
    auto* del = dynamic_cast<ZrRpc::DeleteAttachmentOperation*>(op.get());
    ASSERT_NE(del, nullptr);
    std::string name;
    std::string message;
    EXPECT_EQ(outcome_of([&] { return utf8_text(del->attachment(ad_)->name()); }, &name, &message), c.outcome)
        << c.what;
    if (c.outcome == FOUND) {
      EXPECT_EQ(name, c.found) << c.what;
      // The plain pointer belongs to the operation, so it is used only while op lives, within this
      // pass of the loop.
      EXPECT_EQ(del->attachment(ad_), del->attachment(ad_)) << c.what << ": owned by the operation";
    } else {
      EXPECT_NE(message.find(c.found), std::string::npos) << c.what << ": " << message;
    }
  }
}

}  // namespace

// get_attachment against the sample installation: the request, and the reply bytes read with the tests' own
// XDR reader.
#include "server/tav/zrrpc/calls/get_resp.h"

#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/records/attachment_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using ZrRpc::utf8_text;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;

// The fixture supplies the logged-on session, the sample record and the ids of its fields and
// attachments. The empty subclass only gives these tests their suite name.
class GetAttachment : public zrrpc_test::SampleAttachments {};

// The text is 52 bytes, so chunks of 16 give three full data items and a last one of 4.
const char kCrashLog[] = "request received\nrequest body empty\nfatal: stopping\n";

// The body of a successful reply: FALSE, then the content in data items of the chunk size.
std::string content_reply(const std::string& content, int chunk_size) {
  XdrWriter w;
  w.boolean(false);
  size_t offset = 0;
  // Mirrors the end rule of the stream: only a chunk shorter than chunk_size stops the loop. 52
  // bytes at 16 give 16, 16, 16 and 4. 16 bytes at 8 give 8, 8 and then an empty item, because
  // substr at the very end of the text returns an empty string.
  for (;;) {
    const std::string chunk = content.substr(offset, static_cast<size_t>(chunk_size));
    w.boolean(false).string(chunk);
    offset += chunk.size();
    if (static_cast<int>(chunk.size()) < chunk_size) {
      return w.bytes();
    }
  }
}

// The content of a successful reply, reassembled; empty with *ok false when the body is not one.
std::string read_content(const std::string& body, int chunk_size, bool* ok) {
  XdrReader in(body);
  std::string content;
  *ok = in.u32() == 0;
  // The guard bounds the number of items read. A body with more items than that leaves bytes
  // unread, so the at_end check after the loop turns *ok false.
  for (int guard = 0; *ok && guard < 100000; ++guard) {
    // TRUE in front of an item marks an error that came up after content had already been sent.
    // Such a body does not count as a success, so callers test *ok before they rely on the text.
    if (in.u32() != 0) {
      *ok = false;
      break;
    }
    const std::string chunk = in.string();
    content += chunk;
    // Content that is an exact multiple of the chunk size ends here too, on its empty last item.
    if (static_cast<int>(chunk.size()) < chunk_size) {
      break;
    }
  }
  *ok = *ok && in.at_end() && !in.failed();
  return content;
}

TEST_F(GetAttachment, RequestReadsTheTargetAndABoundedChunkSize) {
  // Type 44 is followed by the form of the target: 1 is by name, and the later tests also use 2
  // for ids and 3 for the handle of a state item. The names run from record type and record to
  // attachment field and file.
  const std::string target = XdrWriter()
                                 .u32(44)
                                 .u32(1)
                                 .string("Defect")
                                 .string("DEFCT00000001")
                                 .string("Attachments")
                                 .string("crash.log")
                                 .bytes();
  struct Case {
    const char* what;
    int chunk_size;
    bool decodes;
  };
  // The accepted range is 1 to MAX_TRANSFER_CHUNK_BYTES, both ends included, so each end is tried
  // together with its nearest refused neighbour.
  const Case cases[] = {
      {"smallest chunk", 1, true},
      {"ordinary chunk", 4096, true},
      {"largest chunk", ZrRpc::MAX_TRANSFER_CHUNK_BYTES, true},
      {"empty chunks", 0, false},
      {"negative chunk size", -8, false},
      {"chunk past the limit", ZrRpc::MAX_TRANSFER_CHUNK_BYTES + 1, false},
  };
  for (const Case& c : cases) {
    const std::string wire = session_header() + target + XdrWriter().i32(c.chunk_size).bytes();
    ZrRpc::GetArgs args;
    unsigned used = 0;
    // The chunk size is the last value on the wire and the rest is the same in every case, so a
    // refusal can only come from the chunk size.
    EXPECT_EQ(zrrpc_test::decode_with(
                  wire, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used),
              c.decodes)
        << c.what;
    if (c.decodes) {
      EXPECT_EQ(used, wire.size()) << c.what;
      EXPECT_EQ(args.chunk_size(), c.chunk_size) << c.what;
      EXPECT_EQ(args.target_type(), 44) << c.what;
      // The trace names the session and the target but not the chunk size, which is why one
      // expected text serves all the accepted cases.
      EXPECT_EQ(args.trace_string(), "wtid:2b :: session:(" + login_->describe() +
                                         ") :: target_resource_arg:(op_type(44) rectype(Defect) "
                                         "target_name(DEFCT00000001) attachment_folder(Attachments) "
                                         "attachment(crash.log))")
          << c.what;
    }
  }
  // The request of resolve_attachment is the target alone.
  ZrRpc::ResolveAttachmentArgs resolve;
  unsigned used = 0;
  // The same target bytes without a chunk size must decode and be used up exactly. A decoder that
  // went on to read a chunk size would run past the end.
  ASSERT_TRUE(zrrpc_test::decode_with(
      session_header() + target, [&](XDR* xdrs) { return resolve.xdr(xdrs); }, &used));
  EXPECT_EQ(used, (session_header() + target).size());
  EXPECT_EQ(utf8_text(resolve.attachment()->name()), "crash.log");
}

TEST_F(GetAttachment, RepliesStreamTheContentOrAnErrorItem) {
  // An upload held by its state item: its file is sent and stays.
  zrrpc_test::TempPath upload("uploaded");
  // The file is closed before any reply is encoded, so that the buffered bytes are on disk when
  // the server code opens it by its path.
  FILE* out = fopen(upload.path().c_str(), "wb");
  fputs("uploaded bytes", out);
  fclose(out);
  ZrRpc::Attachment uploaded(ZrRpc::AttachmentFolder(record_, ZrRpc::utext("Attachments"), field_id_),
                             ZrRpc::utext("new.txt"), 0);
  uploaded.set_content_file_path(ZrRpc::utext(upload.path()));
  // The item is held by a shared pointer here and is reached through its handle below, so the test
  // controls when its last owner goes.
  auto item = std::make_shared<ZrRpc::AttachmentStateItem>(uploaded);
  const std::string item_handle = zrrpc_test::handle_bytes(item);

  struct Case {
    const char* what;
    std::string target;
    int chunk_size;
    std::string reply;  // the whole body, when it is known byte for byte
    int reason;         // of an error item; 0 for content
    const char* message;
  };
  // The literal is split after the hex escape because the E that follows would be read as another
  // hex digit. The length is given because the text contains zero bytes, at which a plain C string
  // would end.
  const std::string core_bin(
      "\x7f"
      "ELF\2\1\1\0\0\0\0\0\0\0\0\0",
      16);
  // The chunk sizes cover the ways a stream can end: 52 bytes at 16 end with 4, 16 bytes at 8 end
  // with an empty item, 52 at 4096 fit in one item, and 14 at 5 end with 4. The targets of type 36
  // and 31 have no content and fall to the default branch of GetResp::xdr, which answers with
  // reason 31 and an empty message.
  const Case cases[] = {
      {"attachment in chunks smaller than it",
       XdrWriter()
           .u32(44)
           .u32(1)
           .string("Defect")
           .string("DEFCT00000001")
           .string("Attachments")
           .string("crash.log")
           .bytes(),
       16, content_reply(kCrashLog, 16), 0, ""},
      {"attachment by ids, a multiple of the chunk size",
       XdrWriter().u32(44).u32(2).u32(defect_id_).u32(record_id_).u32(field_id_).u32(core_bin_id_).bytes(), 8,
       content_reply(core_bin, 8), 0, ""},
      {"attachment in one chunk",
       XdrWriter()
           .u32(44)
           .u32(1)
           .string("Defect")
           .string("DEFCT00000001")
           .string("Attachments")
           .string("crash.log")
           .bytes(),
       4096, content_reply(kCrashLog, 4096), 0, ""},
      {"uploaded attachment held by handle", XdrWriter().u32(44).u32(3).raw(item_handle).bytes(), 5,
       content_reply("uploaded bytes", 5), 0, ""},
      {"missing attachment",
       XdrWriter()
           .u32(44)
           .u32(1)
           .string("Defect")
           .string("DEFCT00000001")
           .string("Attachments")
           .string("none.txt")
           .bytes(),
       16, "", 53, "TXLSV0788E Attachment not found"},
      {"query", XdrWriter().u32(36).u32(1).string("Public Queries/All Defects").bytes(), 16,
       XdrWriter().boolean(true).i32(31).string("").i32(-1).i32(0).i32(0).bytes(), 31, ""},
      {"record type", XdrWriter().u32(31).u32(1).string("Defect").bytes(), 16,
       XdrWriter().boolean(true).i32(31).string("").i32(-1).i32(0).i32(0).bytes(), 31, ""},
  };
  for (const Case& c : cases) {
    ZrRpc::GetArgs args;
    ASSERT_TRUE(zrrpc_test::decode_with(session_header() + c.target + XdrWriter().i32(c.chunk_size).bytes(),
                                        [&](XDR* xdrs) { return args.xdr(xdrs); }))
        << c.what;
    // The reply keeps only a reference to args, so args must live until the encoding is done.
    ZrRpc::GetResp reply(args);
    bool ok = false;
    const std::string body = zrrpc_test::encode_object(reply, &ok);
    // Encoding succeeds for the error cases as well, since a failure travels as an error item in
    // the body.
    EXPECT_TRUE(ok) << c.what;
    // An empty reply means that the body is not known byte for byte, and only the reason and
    // message are compared. The two targets without content go through both checks.
    if (!c.reply.empty()) {
      EXPECT_EQ(zrrpc_test::hex(body), zrrpc_test::hex(c.reply)) << c.what;
    }
    if (c.reason != 0) {
      XdrReader in(body);
      EXPECT_EQ(in.u32(), 1u) << c.what;
      zrrpc_test::ErrorBody error = zrrpc_test::read_error_body(in);
      EXPECT_EQ(error.reason, c.reason) << c.what;
      EXPECT_EQ(error.message, c.message) << c.what;
    }
  }
  EXPECT_EQ(zrrpc_test::read_file(upload.path()), "uploaded bytes") << "the upload's file stays";
  // The registry entry shares ownership of the item. It has to go first, or the reset below would
  // not release the last reference and the file would remain.
  ZrRpc::remove_pointer_entry(item->oid());
  item.reset();
  EXPECT_FALSE(zrrpc_test::file_exists(upload.path())) << "and goes with its state item";
}

TEST_F(GetAttachment, RecordContentIsItsXmlInChunks) {
  const std::string target = XdrWriter().u32(32).u32(1).string("Defect").string("DEFCT00000001").bytes();
  ZrRpc::GetArgs args;
  ASSERT_TRUE(zrrpc_test::decode_with(session_header() + target + XdrWriter().i32(64).bytes(),
                                      [&](XDR* xdrs) { return args.xdr(xdrs); }));
  ZrRpc::GetResp reply(args);
  bool ok = false;
  const std::string body = zrrpc_test::encode_object(reply, &ok);
  ASSERT_TRUE(ok);
  bool complete = false;
  const std::string xml = read_content(body, 64, &complete);
  EXPECT_TRUE(complete);
  // More than one chunk of 64 bytes is needed for this test to show that the XML is put together
  // again across data items.
  EXPECT_GT(xml.size(), 64u);
  // rfind with position 0 can match only at the start of the text, so this is a prefix test.
  EXPECT_EQ(xml.rfind("<record type=\"Defect\" name=\"DEFCT00000001\"", 0), 0u) << xml;
  EXPECT_NE(xml.find("<field name=\"Headline\" type=\"1\"><value>Server crashes on an empty request</value>"),
            std::string::npos)
      << xml;
  // Both attachment names stand next to each other as values of one field, in this order.
  EXPECT_NE(xml.find("<value>crash.log</value><value>core.bin</value>"), std::string::npos) << xml;
  // The closing tag is 9 characters long, so nothing, not even a line end, may follow it.
  EXPECT_EQ(xml.substr(xml.size() - 9), "</record>");
}

TEST_F(GetAttachment, ReportFormatIsItsDocumentInChunks) {
  // Each of the two lines is 21 bytes, 42 in all. Chunks of 21 therefore end with an empty item,
  // while chunks of 8 end with one of 2.
  const std::string kSummary = "Headline: %Headline%\nPriority: %Priority%\n";
  AdBucketPtr summary;
  ZrRpc::find_bucket_by_path(ad_, ZrRpc::utext("Public Queries/Reports/Defect Summary"), summary);
  ASSERT_TRUE(summary);
  // The query serves as a bucket of the wrong kind: its id is valid, but it has no report
  // definition to send.
  AdBucketPtr query;
  ZrRpc::find_bucket_by_path(ad_, ZrRpc::utext("Public Queries/All Defects"), query);
  ASSERT_TRUE(query);

  // Items of the client's change context: a copied format carries its layout and has no stored item; a
  // format held with its stored item; a new item with neither; a copied format without bytes.
  const std::string layout("<layout>\n%id% %State%\n</layout>\n\0\x01", 34);
  // The item takes ownership of its buffer, so it gets a copy and layout stays usable for the
  // expected reply. The layout is 34 bytes including a zero byte near its end, which shows that
  // content is sent by length and not as a C string.
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[layout.size()]);
  memcpy(bytes.get(), layout.data(), layout.size());
  auto copied = std::make_shared<ZrRpc::QueryItemStateItem>(
      ZrRpc::utext("Public Queries/Copy"), ZrRpc::QueryItemStateItem::KIND_REPORT_FORMAT, std::move(bytes),
      static_cast<int>(layout.size()));
  // No layout is handed over here, only the stored bucket, so the reply has to take the document
  // from that bucket.
  auto stored = std::make_shared<ZrRpc::QueryItemStateItem>(
      ZrRpc::utext("Public Queries/Reports/Defect Summary"), AdQueryDefPtr(), summary,
      ZrRpc::QueryItemStateItem::KIND_REPORT_FORMAT);
  auto bare = std::make_shared<ZrRpc::QueryItemStateItem>(ZrRpc::utext("New"),
                                                          ZrRpc::QueryItemStateItem::KIND_REPORT_FORMAT);
  auto empty = std::make_shared<ZrRpc::QueryItemStateItem>(ZrRpc::utext("Empty"),
                                                           ZrRpc::QueryItemStateItem::KIND_REPORT_FORMAT,
                                                           std::unique_ptr<unsigned char[]>(), 0);
  // Kept together so that their registry entries can be removed at the end.
  const std::vector<ZrRpc::StateItemPtr> items = {copied, stored, bare, empty};

  struct Case {
    const char* what;
    std::string target;
    int chunk_size;
    std::string reply;  // the whole body, when it is content
    int reason;         // of an error item; 0 for content
    const char* message;
  };
  // The first five cases send content, from the stored bucket or from the layout of the item. The
  // next three find no definition and give reason 71. The last passes the handle of the login
  // session, a state item of another class, so the checked cast fails with reason 40 before a file
  // is made.
  const Case cases[] = {
      {"stored format by path, in chunks smaller than it",
       XdrWriter().u32(39).u32(1).string("Public Queries/Reports/Defect Summary").bytes(), 8,
       content_reply(kSummary, 8), 0, ""},
      {"stored format by id, a multiple of the chunk size",
       XdrWriter().u32(39).u32(2).u32(static_cast<unsigned>(summary->GetDbId())).bytes(), 21,
       content_reply(kSummary, 21), 0, ""},
      {"stored format in one chunk",
       XdrWriter().u32(39).u32(1).string("Public Queries/Reports/Defect Summary").bytes(), 4096,
       content_reply(kSummary, 4096), 0, ""},
      {"copied format held by handle",
       XdrWriter().u32(39).u32(3).raw(zrrpc_test::handle_bytes(copied)).bytes(), 5, content_reply(layout, 5),
       0, ""},
      {"stored format held by handle",
       XdrWriter().u32(39).u32(3).raw(zrrpc_test::handle_bytes(stored)).bytes(), 16,
       content_reply(kSummary, 16), 0, ""},
      {"item with neither layout nor stored item",
       XdrWriter().u32(39).u32(3).raw(zrrpc_test::handle_bytes(bare)).bytes(), 16, "", 71,
       "TXLSV0860E Report Format has no definition."},
      {"copied format without bytes", XdrWriter().u32(39).u32(3).raw(zrrpc_test::handle_bytes(empty)).bytes(),
       16, "", 71, "TXLSV0860E Report Format has no definition."},
      {"a query named as a report format",
       XdrWriter().u32(39).u32(2).u32(static_cast<unsigned>(query->GetDbId())).bytes(), 16, "", 71,
       "TXLSV0860E Report Format has no definition."},
      {"another kind of item by handle",
       XdrWriter().u32(39).u32(3).raw(zrrpc_test::handle_bytes(login_)).bytes(), 16, "", 40,
       "TXLSV0748E expected 'QueryItemStateItem' object in dynamic_cast"},
  };
  for (const Case& c : cases) {
    ZrRpc::GetArgs args;
    ASSERT_TRUE(zrrpc_test::decode_with(session_header() + c.target + XdrWriter().i32(c.chunk_size).bytes(),
                                        [&](XDR* xdrs) { return args.xdr(xdrs); }))
        << c.what;
    ZrRpc::GetResp reply(args);
    bool ok = false;
    const std::string body = zrrpc_test::encode_object(reply, &ok);
    EXPECT_TRUE(ok) << c.what;
    // Content is compared as a whole body, including the empty last item where there is one. Error
    // bodies are read field by field instead.
    if (c.reason == 0) {
      EXPECT_EQ(zrrpc_test::hex(body), zrrpc_test::hex(c.reply)) << c.what;
      continue;
    }
    XdrReader in(body);
    EXPECT_EQ(in.u32(), 1u) << c.what;
    zrrpc_test::ErrorBody error = zrrpc_test::read_error_body(in);
    EXPECT_EQ(error.reason, c.reason) << c.what;
    EXPECT_EQ(error.message, c.message) << c.what;
  }

  // A path that names nothing is the resolution's not-found error.
  ZrRpc::GetArgs missing;
  // Decoding succeeds although the path names nothing: the bucket is looked up only when the reply
  // asks for it, so the failure becomes an error item and not an undecodable call.
  ASSERT_TRUE(zrrpc_test::decode_with(
      session_header() + XdrWriter().u32(39).u32(1).string("Public Queries/Reports/None").bytes() +
          XdrWriter().i32(16).bytes(),
      [&](XDR* xdrs) { return missing.xdr(xdrs); }));
  ZrRpc::GetResp reply(missing);
  bool ok = false;
  XdrReader in(zrrpc_test::encode_object(reply, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(zrrpc_test::read_error_body(in).reason, 53);

  // The entries would otherwise keep these items alive after the test. The login session is not
  // among them, since it belongs to the fixture.
  for (const ZrRpc::StateItemPtr& item : items) {
    ZrRpc::remove_pointer_entry(item->oid());
  }
}

}  // namespace

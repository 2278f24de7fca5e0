// make_attachment, get_attachment, resolve_attachment and the attachment providers through the real
// program, against a copy of the sample installation.
#include "server/tav/zrrpc/calls/change_wire_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/pellutil/xmltag.h"
#include "platform/storecommon/sqlite_db.h"

using T = Kesh::XmlTag;
using zrrpc_test::ErrorBody;
using zrrpc_test::RpcReply;
using zrrpc_test::target_by_handle;
using zrrpc_test::target_by_ids;
using zrrpc_test::target_by_names;

namespace {

// 10 KB that no two chunks repeat.
std::string ten_kilobytes() {
  // The text starts "0", NUL, "7919|15838|" and so on, with a NUL after every fifth number. The
  // NUL bytes would expose code that handles content as a C string. The loop may run past 10240
  // bytes, so the end is cut to the exact size.
  std::string content;
  for (int i = 0; content.size() < 10 * 1024; ++i) {
    content += std::to_string(i * 7919) + (i % 5 == 0 ? std::string(1, '\0') : std::string("|"));
  }
  return content.substr(0, 10 * 1024);
}

class AttachmentsOverTheWire : public zrrpc_test::SampleServer {
 protected:
  // Type 45 addresses the attachment folder itself, by record type, record name and field name;
  // the attachments in it are addressed with type 44 and one more name.
  const std::string folder_ = target_by_names(45, {"Defect", "DEFCT00000002", "Attachments"});
};

TEST_F(AttachmentsOverTheWire, UploadListDownloadAndDescribe) {
  const std::string alice = login("alice");
  ASSERT_EQ(alice.size(), 16u);
  // An empty folder answers with an "empty" value for each property rather than with a list of no
  // entries, and the child map carries another number (950) than the three lists (967).
  EXPECT_EQ(fetch(alice, folder_,
                  {T::CTG_ATTACHMENT_LIST, T::CTG_CHILD_LIST, T::CTG_CHILD_MAP, T::CTG_PARENT_LIST}),
            (std::vector<std::string>{"empty:967", "empty:967", "empty:950", "empty:967"}))
      << "a folder without attachments";

  // 10240 is no multiple of 4096 or 3000 but is ten times 1024, so the sizes used in this test
  // cover transfers with and without a shorter last chunk.
  const std::string content = ten_kilobytes();
  zrrpc_test::SampleServer::Made made =
      made_of(make_attachment(alice, folder_, "big.bin", "ten kilobytes", content, 4096));
  ASSERT_EQ(made.handle.size(), 16u);
  // These four names are what MakeAttachmentResp encodes after the handle, in the same order.
  EXPECT_EQ(made.names, (std::vector<std::string>{"Defect", "DEFCT00000002", "Attachments", "big.bin"}));

  // The folder now lists the attachment, stored at once in the record.
  const std::vector<std::string> folder =
      fetch(alice, folder_,
            {T::TEAMPVT_OBJECT_ID, T::CTG_OBJECT_NAME, T::TEAM_DISPLAY_NAME, T::TEAMPVT_DBID,
             T::CTG_ATTACHMENT_LIST, T::CTG_CHILD_MAP});
  ASSERT_EQ(folder.size(), 6u);
  ASSERT_EQ(folder[0].substr(0, 2), "s:");
  // The object id of a folder has three parts: record type, record and folder. They differ between
  // installations, so the expected texts below are built from them.
  const std::vector<uint32_t> ids = zrrpc_test::split_ids(folder[0].substr(2));
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(folder[1], "s:Defect/DEFCT00000002/Attachments");
  EXPECT_EQ(folder[2], "s:Attachments");
  // The folder's own dbid is the last part of its object id.
  EXPECT_EQ(folder[3], "i:" + std::to_string(ids[2]));
  const std::string prefix =
      "a:" + std::to_string(ids[0]) + "," + std::to_string(ids[1]) + "," + std::to_string(ids[2]) + ",";
  ASSERT_EQ(folder[4].find("[54|" + prefix), 0u) << folder[4];
  // The 4 skips "[54|". With the prefix "a:1,2,3," (8 characters) the attachment's dbid starts at
  // 12 and runs to the next colon; searching from there passes over the colon in "a:".
  const size_t dbid_at = 4 + prefix.size();
  const std::string dbid = folder[4].substr(dbid_at, folder[4].find(':', dbid_at) - dbid_at);
  const std::string listed = prefix + dbid + ":Defect:DEFCT00000002:Attachments:big.bin:10240:ten kilobytes";
  // Comparing the whole value up to the closing bracket also proves that the folder holds exactly
  // one entry.
  EXPECT_EQ(folder[4], "[54|" + listed + "]");
  // The map binds the file name as its key to the same entry text as the list.
  EXPECT_EQ(folder[5], "[100020|bind'big.bin'" + listed + "]");

  // Downloads by ids, by names and from the upload's state item give the same bytes.
  const std::string by_ids =
      target_by_ids(44, {ids[0], ids[1], ids[2], static_cast<uint32_t>(std::stoul(dbid))});
  // The content comes back in the order it was sent, NUL bytes included, because the strings are
  // compared by length and bytes.
  EXPECT_EQ(get_content(alice, by_ids, 3000), content);
  EXPECT_EQ(
      get_content(alice, target_by_names(44, {"Defect", "DEFCT00000002", "Attachments", "big.bin"}), 1024),
      content);
  EXPECT_EQ(get_content(alice, target_by_handle(44, made.handle), 3000), content);
  // One name remains after three downloads: the file uploaded for made.handle, which its state
  // item now owns.
  EXPECT_TRUE(zrrpc_test::temporary_names(tmp_->path()).size() == 1u)
      << "the upload's file stays with its state item; downloaded copies go";

  // The attachment's own properties, by handle and by reference.
  const std::vector<int> props = {T::TEAMPVT_DBID,    T::CTG_FILE_NAME,  T::CTG_SIZE,
                                  T::CTG_DESCRIPTION, T::TEAM_COMMENT,   T::CTG_PARENT_FOLDER,
                                  T::CTG_PARENT_LIST, T::CTG_OBJECT_NAME};
  // The parent is expected as a reference written with 44 and the folder's three ids, without the
  // attachment's own id.
  const std::string folder_ref =
      "r44:" + std::to_string(ids[0]) + "," + std::to_string(ids[1]) + "," + std::to_string(ids[2]);
  // The values stand in the order of props. Description and comment are two properties for one
  // text, so both give "ten kilobytes".
  const std::vector<std::string> expected = {"i:" + dbid,
                                             "s:big.bin",
                                             "i:10240",
                                             "s:ten kilobytes",
                                             "s:ten kilobytes",
                                             folder_ref,
                                             "[44|" + folder_ref + "]",
                                             "s:Defect/DEFCT00000002/Attachments/big.bin"};
  // The same list must hold for the stored attachment and for the state item, so a value that
  // differs between the two paths fails here.
  EXPECT_EQ(fetch(alice, by_ids, props), expected);
  EXPECT_EQ(fetch(alice, target_by_handle(44, made.handle), props), expected);

  // Puts: only the description, and only on the server's object.
  EXPECT_EQ(put(alice, target_by_handle(44, made.handle),
                {zrrpc_test::string_value(T::CTG_DESCRIPTION, "renamed"),
                 zrrpc_test::string_value(T::CTG_SIZE, "1"), zrrpc_test::remove_value(T::CTG_DESCRIPTION),
                 zrrpc_test::string_value(999, "x"), zrrpc_test::empty_value(T::CTG_DESCRIPTION)}),
            (std::vector<std::string>{"ok", "9", "31", "64", "ok"}));
  // The last put above, an empty value for the description, was answered "ok" and yet the text
  // stays "renamed": an empty value does not clear it. Both properties show the new text.
  EXPECT_EQ(fetch(alice, target_by_handle(44, made.handle), {T::CTG_DESCRIPTION, T::TEAM_COMMENT}),
            (std::vector<std::string>{"s:renamed", "s:renamed"}));
  // Reading by ids goes to the record rather than to the state item, so the change made through
  // the handle does not show here.
  EXPECT_EQ(fetch(alice, by_ids, {T::CTG_DESCRIPTION}), std::vector<std::string>{"s:ten kilobytes"})
      << "the record keeps its description until the item is delivered";

  // Making an attachment under a name the record has changes only that entry's description: no new entry,
  // the stored content stays, and the new item's attachment keeps the dbid 0.
  zrrpc_test::SampleServer::Made again =
      made_of(make_attachment(alice, folder_, "big.bin", "described again", "other bytes", 4096));
  ASSERT_EQ(again.handle.size(), 16u);
  // The entry keeps its dbid and the size 10240 of the first upload, while its description is the
  // new one.
  EXPECT_EQ(fetch(alice, folder_, {T::CTG_ATTACHMENT_LIST}),
            std::vector<std::string>{"[54|" + prefix + dbid +
                                     ":Defect:DEFCT00000002:Attachments:big.bin:10240:described again]"});
  // The record still serves the first upload's bytes, not "other bytes".
  EXPECT_EQ(get_content(alice, by_ids, 4096), content);
  // The new item has no dbid or object id to report, and its size 11 is the length of "other
  // bytes", the upload it holds, not of the stored content.
  EXPECT_EQ(
      fetch(alice, target_by_handle(44, again.handle), {T::TEAMPVT_DBID, T::TEAMPVT_OBJECT_ID, T::CTG_SIZE}),
      (std::vector<std::string>{"empty:956", "empty:970", "i:11"}));
  // Its handle reads back the record's content, found by its entry text; the upload's own file stays with
  // the item for the delivery, and the copy loaded for the download goes.
  EXPECT_EQ(get_content(alice, target_by_handle(44, again.handle), 4096), content);
  // A second download through the same handle must work too, after the copy loaded for the first
  // one is gone.
  EXPECT_EQ(get_content(alice, target_by_handle(44, again.handle), 100), content);
  // One file for each of the two live state items, made and again; neither download adds to the
  // count.
  EXPECT_EQ(zrrpc_test::temporary_names(tmp_->path()).size(), 2u);
  call(zrrpc_test::kProcDeleteState,
       zrrpc_test::delete_state_arguments({zrrpc_test::handle_of(again.handle)}));

  // Deleting the state item removes the upload's file with its folder.
  call(zrrpc_test::kProcDeleteState,
       zrrpc_test::delete_state_arguments({zrrpc_test::handle_of(made.handle)}));
  // Both state items are deleted by now, so the directory must be empty; a file left by either
  // upload or by a download would show here.
  EXPECT_TRUE(zrrpc_test::temporary_names(tmp_->path()).empty());
}

TEST_F(AttachmentsOverTheWire, RefusalsAndOtherContents) {
  // Bob's session serves the refusals below; the folder and records are addressed by name, so no
  // ids from the other test are needed.
  const std::string bob = login("bob");

  // An upload under a name that is not a plain file name reads the whole content, then fails; no file stays.
  const RpcReply refused = make_attachment(bob, folder_, "../x", "", std::string(5000, 'x'), 4096);
  // The error was stored by refuse_name while the arguments were decoded, and
  // zrrpc_make_attachment raises it once the call has been read. At 5000 bytes the content is
  // longer than 4096, so reading on after the refusal covers more than one chunk.
  ErrorBody e = error_of(refused);
  EXPECT_EQ(e.reason, 4);
  EXPECT_EQ(e.message, "TXLSV0805E The name for the attachment is invalid");
  EXPECT_TRUE(zrrpc_test::temporary_names(tmp_->path()).empty());

  // The three targets differ in how far they resolve: fully, up to the folder, and not even to the
  // folder. The two failures share reason 53, so the message is what tells them apart.
  struct Case {
    const char* what;
    std::string target;
    int reason;  // 0: an empty reply
    const char* message;
  } resolutions[] = {
      {"existing attachment", target_by_names(44, {"Defect", "DEFCT00000001", "Attachments", "crash.log"}), 0,
       ""},
      {"missing attachment", target_by_names(44, {"Defect", "DEFCT00000001", "Attachments", "none.txt"}), 53,
       "TXLSV0788E Attachment not found"},
      {"missing field", target_by_names(44, {"Defect", "DEFCT00000001", "Nothing", "crash.log"}), 53,
       "TXLSV0787E Attachment folder not found"},
  };
  for (const Case& c : resolutions) {
    // The request is the session header and the target with nothing after it, as
    // ResolveAttachmentArgs reads no further fields.
    RpcReply reply = call(zrrpc_test::kProcResolveAttachment, header(bob).raw(c.target).bytes());
    ErrorBody error = error_of(reply);
    // error_of gives the reason -1 for a reply that carries no error, which is why the 0 of the
    // table is mapped to -1.
    EXPECT_EQ(error.reason, c.reason == 0 ? -1 : c.reason) << c.what;
    if (c.reason != 0) {
      EXPECT_EQ(error.message, c.message) << c.what;
    } else {
      // Four bytes are the dispatcher's FALSE alone: the empty result adds nothing to the reply.
      EXPECT_EQ(reply.results.size(), 4u) << c.what;
    }
  }

  // A record's XML and a report format's document stream like attachments.
  const std::string xml = get_content(bob, target_by_names(32, {"Defect", "DEFCT00000001"}), 100);
  // The headline inside the XML shows that the content is the record's own; a failure prints just
  // the first 200 characters.
  EXPECT_NE(xml.find("Server crashes on an empty request"), std::string::npos) << xml.substr(0, 200);
  const std::string format =
      get_content(login("alice"), target_by_names(39, {"Public Queries/Reports/Defect Summary"}), 64);
  EXPECT_FALSE(format.empty());
  // get_content returns a failure as text starting with "err:", so a non-empty string alone would
  // not prove that the download worked.
  EXPECT_EQ(format.find("err:"), std::string::npos) << format;
  // Type 31 is not among the targets GetArgs takes (44, 39 and 32). The whole text is compared, so
  // nothing may follow the second colon.
  EXPECT_EQ(get_content(bob, target_by_names(31, {"Defect"}), 64), "err:31:");
  EXPECT_TRUE(zrrpc_test::temporary_names(tmp_->path()).empty());
}

// An upload whose call fails after its content was read leaves no file, whatever failed.
TEST_F(AttachmentsOverTheWire, FailedUploadsLeaveNoFile) {
  // Needed for the cases that must fail at the target rather than at the session.
  const std::string alice = login("alice");
  // Each case breaks another part of the request: the session, the record, the field, or the kind
  // of target. The unknown session has the usual 16 bytes, so its value and not its length is what
  // is refused.
  struct Case {
    const char* what;
    std::string session;
    std::string folder;
  } cases[] = {
      {"unknown session", std::string(16, '\x5a'), folder_},
      {"missing record", alice, target_by_names(45, {"Defect", "DEFCT09999999", "Attachments"})},
      {"missing field", alice, target_by_names(45, {"Defect", "DEFCT00000002", "Nothing"})},
      {"not a folder", alice, target_by_names(44, {"Defect", "DEFCT00000001", "Attachments", "crash.log"})},
  };
  for (const Case& c : cases) {
    // "kept.txt" is a plain file name, unlike "../x" in the test above, so the upload is not
    // refused for its name and a temporary file can really be made.
    const RpcReply reply = make_attachment(c.session, c.folder, "kept.txt", "", std::string(6000, 'k'), 4096);
    // Which error comes back does not matter here; -1 would mean that the upload succeeded.
    EXPECT_NE(error_of(reply).reason, -1) << c.what;
    // The arguments go after the reply is sent: the next call on the connection is served after that.
    call(0, "");
    EXPECT_TRUE(zrrpc_test::temporary_names(tmp_->path()).empty()) << c.what;
  }
  // One value for the one property asked for is enough: it shows that a normal request is still
  // answered after four failed uploads.
  EXPECT_EQ(fetch(alice, folder_, {T::CTG_ATTACHMENT_LIST}).size(), 1u) << "the server still serves";
}

// Gives the sample's first record the headline "Costs 5 €".
void put_euro_headline(const std::string& home) {
  // Changes each database file in the directory whose name starts with "userdb-"; rfind with
  // position 0 matches at the start of the name and nowhere else. The row is found by its old
  // text, so if the sample's headline changes, the update matches nothing and the tests below lose
  // their "€".
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    if (entry.path().filename().string().rfind("userdb-", 0) != 0) continue;
    auto db = storecommon::SqliteDb::open(entry.path().string(), false);
    storecommon::SqliteStmt(db->handle(),
                            "UPDATE field_value SET value = 'Costs 5 \u20ac' "
                            "WHERE value = 'Server crashes on an empty request'")
        .step();
  }
}

// A native character set that cannot hold "€", and a record whose headline holds one.
class RecordDownloadInLatin1 : public zrrpc_test::SampleServer {
 protected:
  static void SetUpTestSuite() {
    // The directory must exist before the server is created, because its path is passed on in
    // TMPDIR. This setup replaces the one of SampleServer, since the character set is given to the
    // process when it starts.
    tmp_ = new zrrpc_test::TempDir("zrrpc-latin1");
    server_ = new zrrpc_test::SampleServerProcess(
        {"DUVIRAD_NATIVE_CHARSET=ISO-8859-1", "TMPDIR=" + tmp_->path()}, put_euro_headline);
    ASSERT_TRUE(server_->started()) << server_->standard_error();
  }
};

// A native character set named by an alias ICU calls ambiguous, which holds "€" (as 0x80).
class RecordDownloadInWindows1252 : public zrrpc_test::SampleServer {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new zrrpc_test::TempDir("zrrpc-windows-1252");
    // The same headline change as for ISO-8859-1: the two suites differ in the character set
    // alone.
    server_ = new zrrpc_test::SampleServerProcess(
        {"DUVIRAD_NATIVE_CHARSET=windows-1252", "TMPDIR=" + tmp_->path()}, put_euro_headline);
    ASSERT_TRUE(server_->started()) << server_->standard_error();
  }
};

TEST_F(RecordDownloadInLatin1, ARecordTheNativeSetCannotHoldIsRefusedAndOthersComeWhole) {
  const std::string alice = login("alice");
  const std::string refused = get_content(alice, target_by_names(32, {"Defect", "DEFCT00000001"}), 4096);
  // The download must fail as a whole, with the error text at the very start and no part of the
  // record before it.
  EXPECT_EQ(refused.rfind("err:39:", 0), 0u) << refused;
  // 0x1A is the substitute character a converter may write for text it cannot map; it must not
  // reach the client in place of the "€".
  EXPECT_EQ(refused.find('\x1A'), std::string::npos);
  // This record has no "€", so the refusal depends on the content of a record and not on the
  // character set as such.
  const std::string whole = get_content(alice, target_by_names(32, {"Defect", "DEFCT00000002"}), 4096);
  EXPECT_EQ(whole.rfind("<record type=\"Defect\" name=\"DEFCT00000002\"", 0), 0u) << whole;
}

TEST_F(RecordDownloadInWindows1252, RecordsComeWholeInTheNativeSet) {
  const std::string alice = login("alice");
  const std::string euro = get_content(alice, target_by_names(32, {"Defect", "DEFCT00000001"}), 4096);
  EXPECT_EQ(euro.rfind("<record type=\"Defect\" name=\"DEFCT00000001\"", 0), 0u) << euro;
  // The "€" must arrive as the single byte 0x80 and not as its three UTF-8 bytes. A hex escape
  // takes in every hex digit that follows, so text added after \x80 needs a string literal of its
  // own.
  EXPECT_NE(euro.find("Costs 5 \x80"), std::string::npos) << euro;
  const std::string plain = get_content(alice, target_by_names(32, {"Defect", "DEFCT00000002"}), 4096);
  EXPECT_EQ(plain.rfind("<record type=\"Defect\" name=\"DEFCT00000002\"", 0), 0u) << plain;
}

// The attachment writers trace every field they send, names and description included.
TEST(AttachmentTraces, ListAndMapWritersTraceEveryField) {
  // The traces go to a file of this test, and the server is started here with its own settings, so
  // the test needs no fixture.
  zrrpc_test::TempPath diagnostics("zrrpc_attachment_traces");
  zrrpc_test::SampleServerProcess server(
      {"ZR_DIAGNOSTICS=66:3", "ZR_DIAGNOSTICS_FILE=" + diagnostics.path()});
  ASSERT_TRUE(server.started()) << server.standard_error();
  const std::string bob = server.login({"SAMPL/DEFCT", "bob", "sample-bob"});
  // Without the fixture's helpers the test opens its own connection and builds the fetch call
  // itself.
  zrrpc_test::RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server.port()));
  const std::vector<int> ids = {T::CTG_ATTACHMENT_LIST, T::CTG_CHILD_MAP};
  std::vector<zrrpc_test::Requested> props;
  for (int id : ids) {
    props.push_back({id, {}});
  }
  RpcReply reply;
  ASSERT_TRUE(
      connection.call(1, zrrpc_test::kProcFetchProps,
                      zrrpc_test::fetch_arguments(
                          bob, target_by_names(45, {"Defect", "DEFCT00000001", "Attachments"}), props),
                      reply));
  // The values carry no property ids, so they are read with the same ids in the same order as
  // requested.
  const std::vector<std::string> values = zrrpc_test::read_fetch_values(reply.results, ids);
  ASSERT_EQ(values.size(), 2u);
  // "a:<type>,<record>,<folder>,<attachment>:..." gives the ids the traces must show.
  const size_t at = values[0].find("a:") + 2;
  // The first three ids end at a comma and the fourth at a colon: "a:1,2,3,4:Defect" gives "1",
  // "2", "3" and "4".
  const std::vector<std::string> id_texts = [&] {
    std::vector<std::string> parts;
    size_t start = at;
    for (int i = 0; i < 4; ++i) {
      const size_t stop = values[0].find(i < 3 ? ',' : ':', start);
      parts.push_back(values[0].substr(start, stop - start));
      start = stop + 1;
    }
    return parts;
  }();
  // The expected text stops at "size:" because the size of crash.log is not fixed here; the
  // description after it is checked separately below.
  const std::string fields =
      "rectype_id:" + id_texts[0] + " :: record_id:" + id_texts[1] + " :: attach_fol_id:" + id_texts[2] +
      " :: attach_id:" + id_texts[3] +
      " :: rectype_name:Defect :: record_name:DEFCT00000001 :: attach_fol_name:Attachments"
      " :: attach_name:crash.log :: size:";
  // The file is read while the server is still running, so the traces must have been written out
  // by the time the reply has arrived.
  const std::string traced = zrrpc_test::read_file(diagnostics.path());
  const std::string full = "FetchPropsIter::record_attachment_full: (" + fields;
  // The binding trace has the name directly after "leaf", without a colon; the search is for the
  // exact text.
  const std::string binding =
      "FetchPropsIter::record_attachment_full_binding: (btype:100020 :: leafcrash.log :: " + fields;
  for (const std::string& head : {full, binding}) {
    const size_t line = traced.find(head);
    ASSERT_NE(line, std::string::npos) << head << "\n" << traced;
    // Takes what follows the head up to the end of that line, so that a description traced on a
    // later line cannot satisfy the check. Without a newline the length is huge and substr stops
    // at the end of the text.
    const std::string rest = traced.substr(line + head.size(), traced.find('\n', line) - line - head.size());
    EXPECT_NE(rest.find(" :: desc:Log of the crash)"), std::string::npos) << rest;
  }
  // The second attachment of the folder must be traced as well, here with its size, so the writer
  // does not stop after the first entry.
  EXPECT_NE(traced.find("attach_name:core.bin :: size:16 :: desc:First bytes of the core file)"),
            std::string::npos)
      << traced;
}

}  // namespace

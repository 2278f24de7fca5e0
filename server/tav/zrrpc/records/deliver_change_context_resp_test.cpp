// deliver_change_context through the real program, against a copy of the sample installation: the run and
// its results, consumed handles, attachments, record deletion and dynamic lists.
#include "server/tav/zrrpc/calls/change_wire_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/pellutil/xmltag.h"

using T = Kesh::XmlTag;
using zrrpc_test::ErrorBody;
using zrrpc_test::handle_of;
using zrrpc_test::none_handle;
using zrrpc_test::RpcReply;
using zrrpc_test::target_by_handle;
using zrrpc_test::target_by_names;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;

namespace {

// One operation of the list: its kind and its body's bytes.
struct Op {
  int kind;
  std::string body;
};

// One result: "<id>|<text>" for a text pair, "err:<reason>:<message>:<exception kind>" for an error,
// "items:<type>=<dbid>,..." for a list of deleted items.
std::vector<std::string> read_results(const RpcReply& reply, bool* ended) {
  std::vector<std::string> results;
  XdrReader in(reply.results);
  *ended = false;
  if (in.u32() != 0) {
    ErrorBody e = zrrpc_test::read_error_body(in);
    results.push_back("reply error:" + std::to_string(e.reason) + ":" + e.message);
    return results;
  }
  while (!in.failed()) {
    if (in.u32() == 0) {
      *ended = in.at_end();
      break;
    }
    const uint32_t kind = in.u32();
    if (kind == 0) {
      ErrorBody e = zrrpc_test::read_error_body(in);
      results.push_back("err:" + std::to_string(e.reason) + ":" + e.message + ":" + std::to_string(e.kind));
      if (e.kind == 1) {
        // The invalid fields: a count and (name, reason) pairs.
        int count = in.i32();
        for (int i = 0; i < count && !in.failed(); ++i) {
          std::string name = in.string();
          results.back() += ":" + name + "=" + std::to_string(in.i32());
        }
      }
    } else if (kind == 1) {
      std::string id = in.string();
      results.push_back(id + "|" + in.string());
    } else {
      std::string items = "items:";
      int count = in.i32();
      for (int i = 0; i < count && !in.failed(); ++i) {
        std::string type = std::to_string(in.u32());
        items += (i ? "," : "") + type + "=" + in.string();
      }
      results.push_back(items);
    }
  }
  return results;
}

class DeliveryOverTheWire : public zrrpc_test::SampleServer {
 protected:
  std::vector<std::string> deliver(const std::string& session16, const std::vector<Op>& ops) {
    XdrWriter w = header(session16);
    for (const Op& op : ops) {
      w.boolean(true).i32(op.kind).raw(op.body);
    }
    w.boolean(false);
    bool ended = false;
    std::vector<std::string> results = read_results(call(zrrpc_test::kProcDeliver, w.bytes()), &ended);
    EXPECT_TRUE(ended || (results.size() == 1 && results[0].find("reply error") == 0)) << "no final FALSE";
    return results;
  }

  // Uploads a small file into DEFCT00000002's attachments; the 16 bytes of the new item's handle.
  std::string upload(const std::string& session16, const std::string& name, const std::string& comment) {
    Made made = made_of(make_attachment(session16, folder_, name, comment, "content of " + name, 64));
    EXPECT_EQ(made.handle.size(), 16u) << name;
    return made.handle;
  }

  // Whether delete_state still finds the handle (and frees it when it does).
  bool still_registered(const std::string& handle16) {
    RpcReply reply =
        call(zrrpc_test::kProcDeleteState, zrrpc_test::delete_state_arguments({handle_of(handle16)}));
    XdrReader in(reply.results);
    in.u32();
    return in.u32() == 0;  // TRUE: not found
  }

  std::string folder_ids() {
    std::string object_id = fetch(alice_, folder_, {T::TEAMPVT_OBJECT_ID}).at(0);
    return object_id.substr(2);
  }

  void SetUp() override {
    SampleServer::SetUp();
    alice_ = login("alice");
    bob_ = login("bob");
  }

  const std::string folder_ = target_by_names(45, {"Defect", "DEFCT00000002", "Attachments"});
  std::string alice_;
  std::string bob_;
};

Op attachment_op(int kind, const std::string& record_handle, const std::string& item_handle) {
  return {kind, record_handle + item_handle};
}

TEST_F(DeliveryOverTheWire, AnEmptyListAnswersTheFinalFalseAlone) {
  EXPECT_TRUE(deliver(alice_, {}).empty());
}

TEST_F(DeliveryOverTheWire, AttachmentDescriptionsAndDeletion) {
  const std::string ids = folder_ids();
  upload(alice_, "notes.txt", "first words");
  // A second upload under the same name finds the stored entry: its item changes that entry's description.
  const std::string again = upload(alice_, "notes.txt", "ignored");
  EXPECT_EQ(put(alice_, target_by_handle(44, again),
                {zrrpc_test::string_value(T::CTG_DESCRIPTION, "better words")}),
            std::vector<std::string>{"ok"});
  EXPECT_EQ(deliver(alice_, {attachment_op(9, none_handle(), handle_of(again))}),
            std::vector<std::string>{ids + "/0|"});
  std::vector<std::string> listed = fetch(alice_, folder_, {T::CTG_ATTACHMENT_LIST});
  ASSERT_NE(listed[0].find(":notes.txt:"), std::string::npos) << listed[0];
  EXPECT_NE(listed[0].find(":better words]"), std::string::npos) << listed[0];
  EXPECT_FALSE(still_registered(again)) << "the delivered item is consumed";

  // Kind 10 deletes by reference and answers the ids it had.
  const std::string dbid = listed[0].substr(
      listed[0].rfind(',') + 1, listed[0].find(':', listed[0].rfind(',')) - listed[0].rfind(',') - 1);
  EXPECT_EQ(
      deliver(alice_, {{10, target_by_names(44, {"Defect", "DEFCT00000002", "Attachments", "notes.txt"})}}),
      std::vector<std::string>{ids + "/" + dbid + "|"});
  EXPECT_EQ(fetch(alice_, folder_, {T::CTG_ATTACHMENT_LIST}), std::vector<std::string>{"empty:967"});
  EXPECT_TRUE(zrrpc_test::temporary_names(tmp_->path()).size() == 1u)
      << "the first upload's item still holds its file";
}

TEST_F(DeliveryOverTheWire, TheFirstFailureEndsTheRunAndLaterItemsStayLive) {
  const std::string ids = folder_ids();
  upload(alice_, "run.txt", "one");
  // Each upload of a stored name changes that entry's description: the item made last names it as it is.
  const std::string third = upload(alice_, "run.txt", "three");
  const std::string first = upload(alice_, "run.txt", "two");
  EXPECT_EQ(deliver(alice_, {attachment_op(9, none_handle(), handle_of(first)),
                             attachment_op(8, none_handle(), handle_of(third)),
                             attachment_op(9, none_handle(), handle_of(third))}),
            (std::vector<std::string>{ids + "/0|", "err:40:TXLSV0769E Internal Error: Invalid Pointer:0"}))
      << "the second has no record item";
  EXPECT_TRUE(still_registered(third)) << "not performed: its item stays";

  // The same handle twice: the first consumes the item, the second finds nothing.
  const std::string twice = upload(alice_, "run.txt", "four");
  EXPECT_EQ(deliver(alice_, {attachment_op(9, none_handle(), handle_of(twice)),
                             attachment_op(9, none_handle(), handle_of(twice))}),
            (std::vector<std::string>{ids + "/0|", "err:40:TXLSV0769E Internal Error: Invalid Pointer:0"}));
}

TEST_F(DeliveryOverTheWire, DynamicListsAreEditedByListAdministrators) {
  const std::string list = target_by_names(43, {"Platforms"});
  const std::string edit = XdrWriter().i32(-1).i32(2).string("BSD").string("Plan 9").bytes();
  std::vector<std::string> refused = deliver(bob_, {{11, list + edit}});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].find("err:31:TXLSV0796E Insufficient privilege: "), 0u) << refused[0];
  EXPECT_EQ(fetch(alice_, list, {T::CTG_LIST_VALUES, T::TEAMPVT_DBID}).at(0),
            "[100001|s:Linux|s:Windows|s:macOS]");

  const std::string dbid = fetch(alice_, list, {T::TEAMPVT_DBID}).at(0).substr(2);
  EXPECT_EQ(deliver(alice_, {{11, list + edit},
                             {11, list + XdrWriter().i32(1).string("BSD").i32(1).string("Linux").bytes()}}),
            (std::vector<std::string>{dbid + "|", dbid + "|"}));
  EXPECT_EQ(fetch(alice_, list, {T::CTG_LIST_VALUES}).at(0), "[100001|s:Plan 9|s:Linux]");
}

TEST_F(DeliveryOverTheWire, RecordsAreDeletedThroughTheirDeleteAction) {
  const std::string record = target_by_names(32, {"Defect", "DEFCT00000003"});
  const std::string action = target_by_names(40, {"Defect", "Delete"});
  std::vector<std::string> refused = deliver(bob_, {{7, record + action}});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].find("err:40:TXLSV0757E Unexpected server error during deliver of temporary record: "),
            0u)
      << refused[0];

  // "<record type dbid>/<record dbid>/<field dbid>" of one of the record's folders.
  const std::string folder_id =
      fetch(alice_, target_by_names(45, {"Defect", "DEFCT00000003", "Attachments"}), {T::TEAMPVT_OBJECT_ID})
          .at(0);
  const std::string ids = folder_id.substr(2, folder_id.rfind('/') - 2);
  EXPECT_EQ(deliver(alice_, {{7, record + action}}), std::vector<std::string>{ids + "|"});
  EXPECT_EQ(get_content(alice_, record, 100).find("err:53:"), 0u) << "the record is gone";
}

TEST_F(DeliveryOverTheWire, ALockedUserDatabaseRefusesTheDelivery) {
  const std::string admin = login("admin", "ARCHV");
  ASSERT_EQ(admin.size(), 16u);
  RpcReply reply = call(zrrpc_test::kProcDeliver, header(admin).boolean(false).bytes());
  EXPECT_EQ(error_of(reply).reason, 31);
}

}  // namespace

namespace {

class WorkspaceDelivery : public DeliveryOverTheWire {
 protected:
  // create_temp of a stored query: the 16 bytes of the new query item's handle.
  std::string copy_of(const std::string& session16, const std::string& path) {
    XdrWriter w = header(session16);
    w.raw(target_by_names(36, {path})).boolean(false).boolean(false);
    RpcReply reply = call(9, w.bytes());
    XdrReader in(reply.results);
    if (in.u32() != 0) {
      ADD_FAILURE() << "create_temp refused: " << zrrpc_test::read_error_body(in).message;
      return std::string();
    }
    return in.string();
  }

  static Op make_query(const std::string& parent, const std::string& name, const std::string& item,
                       bool overwrite) {
    return {0,
            XdrWriter().string(parent).string(name).raw(handle_of(item)).i32(36).boolean(overwrite).bytes()};
  }
};

TEST_F(WorkspaceDelivery, MakeQueriesWithAndWithoutOverwrite) {
  const std::string first = copy_of(alice_, "Public Queries/All Defects");
  ASSERT_EQ(first.size(), 16u);
  EXPECT_EQ(
      deliver(alice_, {make_query("Personal Queries", "My Defects", first, false)}),
      std::vector<std::string>{
          "err:73:TXLSV0734E The query resource with name 'Personal Queries/My Defects' already exists:0"});
  EXPECT_TRUE(still_registered(first)) << "a refused operation leaves its item";

  const std::string second = copy_of(alice_, "Public Queries/All Defects");
  std::vector<std::string> made =
      deliver(alice_, {make_query("Personal Queries", "My Defects", second, true)});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].find("err:"), std::string::npos) << made[0];
  const std::string dbid = made[0].substr(0, made[0].size() - 1);
  EXPECT_EQ(fetch(alice_, target_by_names(36, {"Personal Queries/My Defects"}), {T::TEAMPVT_DBID}),
            std::vector<std::string>{"i:" + dbid});
  EXPECT_FALSE(still_registered(second)) << "consumed";

  // Overwriting never deletes a folder that holds items, and leaves it as it was.
  const std::string third = copy_of(bob_, "Personal Queries/Drafts/Bob's Query");
  EXPECT_EQ(deliver(bob_, {make_query("Personal Queries", "Drafts", third, true)}),
            std::vector<std::string>{"err:51:TXLSV0738E Illegal to DELETE a non-empty queryfolder:0"});
  EXPECT_EQ(fetch(bob_, target_by_names(36, {"Personal Queries/Drafts/Bob's Query"}), {T::TEAM_DISPLAY_NAME}),
            std::vector<std::string>{"s:Bob's Query"});

  const std::string fourth = copy_of(alice_, "Public Queries/All Defects");
  EXPECT_EQ(deliver(alice_, {make_query("Personal Queries/Nowhere", "X", fourth, false)}),
            std::vector<std::string>{"err:53:TXLSV0781E query object not found: Personal Queries/Nowhere:0"});
}

TEST_F(WorkspaceDelivery, DeleteFoldersWholeOrNotAtAll) {
  const std::string reports = target_by_names(37, {"Public Queries/Reports"});
  const std::vector<std::string> ids = {
      fetch(alice_, reports, {T::TEAMPVT_DBID}).at(0).substr(2),
      fetch(alice_, target_by_names(38, {"Public Queries/Reports/Open Defects Report"}), {T::TEAMPVT_DBID})
          .at(0)
          .substr(2),
      fetch(alice_, target_by_names(39, {"Public Queries/Reports/Defect Summary"}), {T::TEAMPVT_DBID})
          .at(0)
          .substr(2)};
  EXPECT_EQ(deliver(alice_, {{4, reports + XdrWriter().boolean(false).bytes()}}),
            std::vector<std::string>{"err:51:TXLSV0738E Illegal to DELETE a non-empty queryfolder:0"});
  std::vector<std::string> deleted = deliver(alice_, {{4, reports + XdrWriter().boolean(true).bytes()}});
  ASSERT_EQ(deleted.size(), 1u);
  std::vector<std::string> expected = {"items:37=" + ids[0] + ",38=" + ids[1] + ",39=" + ids[2],
                                       "items:37=" + ids[0] + ",39=" + ids[2] + ",38=" + ids[1]};
  EXPECT_TRUE(deleted[0] == expected[0] || deleted[0] == expected[1]) << deleted[0];
  EXPECT_EQ(deliver(alice_, {{4, reports + XdrWriter().boolean(true).bytes()}}),
            std::vector<std::string>{"-1|"})
      << "an item already gone";
}

}  // namespace

namespace {

class RecordDelivery : public DeliveryOverTheWire {
 protected:
  // mkresource of a Defect, with a Headline when one is given: the 16 bytes of its handle.
  std::string new_defect(const std::string& headline) {
    XdrWriter w = header(alice_);
    w.raw(target_by_names(31, {"Defect"})).i32(32).boolean(false);
    std::vector<zrrpc_test::PutValue> values;
    if (!headline.empty()) {
      values.push_back(zrrpc_test::string_value(1000000, headline));
    }
    zrrpc_test::write_values(w, values);
    zrrpc_test::write_dynamic_names(w, {{"FLD:", "Headline"}});
    w.boolean(false).boolean(false);
    RpcReply reply = call(8, w.bytes());
    XdrReader in(reply.results);
    if (in.u32() != 0) {
      ADD_FAILURE() << "mkresource refused: " << zrrpc_test::read_error_body(in).message;
      return std::string();
    }
    return in.string();
  }

  static std::string folder_of(const std::string& record_handle) {
    return XdrWriter().i32(45).i32(3).raw(handle_of(record_handle)).i32(1).string("Attachments").bytes();
  }

  // Submits a new Defect with the headline: its dbid, 0 when the delivery failed.
  uint32_t submit_defect(const std::string& headline) {
    const std::string record = new_defect(headline);
    const std::vector<std::string> results = deliver(alice_, {{5, handle_of(record)}});
    if (results.size() != 1 || results[0].find("err:") == 0) {
      ADD_FAILURE() << "the submit failed: " << ::testing::PrintToString(results);
      return 0;
    }
    // "<record type>/<record>|"
    return zrrpc_test::split_ids(results[0].substr(0, results[0].find('|'))).at(1);
  }

  // The history of the record with the dbid as the store holds it: "<entries> entries, <records> records"
  // (each entry is a row of its own and a record of the history record type that names the record).
  static std::string history_of(uint32_t dbid) {
    std::unique_ptr<zrstore::StoreDb> db = server_->connect_userdb("DEFCT");
    zrstore::StoreStmt s(
        *db,
        "SELECT (SELECT count(*) FROM history WHERE entity_id = ?1), (SELECT count(*) FROM "
        "field_value v JOIN field_def f ON f.id = v.field_id JOIN entity_def d ON d.id = "
        "f.entity_def_id WHERE d.system_kind = 5 AND f.name = 'entity_dbid' AND v.value = ?2)");
    s.bind(1, static_cast<long long>(dbid)).bind_utf8(2, std::to_string(dbid));
    EXPECT_TRUE(s.step());
    return std::to_string(s.int64(0)) + " entries, " + std::to_string(s.int64(1)) + " records";
  }
};

// A record submitted by mistake and deleted, the newest of its database, takes its history with it, and every
// later change stores: a new record and an edit of another, each with its history entry. Before, the deleted
// record's history records stayed, and SQLite gave the next history entry the deleted newest entry's id,
// whose name one of them held: every later submit and edit failed.
TEST_F(RecordDelivery, DeletingTheNewestRecordTakesItsHistoryAndLaterChangesStore) {
  const uint32_t mistake = submit_defect("Submitted by mistake");
  ASSERT_NE(mistake, 0u);
  EXPECT_EQ(history_of(mistake), "1 entries, 1 records");
  char name[32];
  std::snprintf(name, sizeof name, "DEFCT%08u", mistake);
  const std::vector<std::string> deleted = deliver(
      alice_, {{7, target_by_names(32, {"Defect", name}) + target_by_names(40, {"Defect", "Delete"})}});
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].find("err:"), std::string::npos) << deleted[0];
  EXPECT_EQ(history_of(mistake), "0 entries, 0 records") << "the deleted record's history";

  const uint32_t next = submit_defect("Submitted after the delete");
  EXPECT_GT(next, mistake);
  EXPECT_EQ(history_of(next), "1 entries, 1 records");

  // create_temp of a stored record with its Modify action, no duplicate.
  XdrWriter arguments = header(alice_);
  arguments.raw(target_by_names(32, {"Defect", "DEFCT00000001"}))
      .boolean(true)
      .raw(target_by_names(40, {"Defect", "Modify"}))
      .boolean(false);
  XdrReader temp(call(9, arguments.bytes()).results);
  ASSERT_EQ(temp.u32(), 0u) << "create_temp refused";
  const std::string edit = temp.string();
  EXPECT_EQ(put(alice_, target_by_handle(32, edit),
                {zrrpc_test::string_value(1000000, "Edited after the delete")}, {{"FLD:", "Headline"}}),
            std::vector<std::string>{"ok"});
  const std::vector<std::string> edited = deliver(alice_, {{5, handle_of(edit)}});
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].find("err:"), std::string::npos) << edited[0];
}

TEST_F(RecordDelivery, ANewRecordIsStoredWithItsUploadedAttachment) {
  const std::string record = new_defect("Carries an attachment");
  ASSERT_EQ(record.size(), 16u);
  std::string content;
  for (int i = 0; content.size() < 10 * 1024; ++i) {
    content += std::to_string(i * 104729) + ";";
  }
  content.resize(10 * 1024);
  Made made = made_of(make_attachment(alice_, folder_of(record), "big.bin", "ten kilobytes", content, 4096));
  ASSERT_EQ(made.handle.size(), 16u);
  EXPECT_EQ(made.names.at(0), "Defect");
  EXPECT_EQ(made.names.at(2), "Attachments");
  EXPECT_EQ(made.names.at(3), "big.bin");

  const std::vector<std::string> results =
      deliver(alice_, {attachment_op(8, handle_of(record), handle_of(made.handle)), {5, handle_of(record)}});
  ASSERT_EQ(results.size(), 2u);
  // "<record type>/<record>/<field>/<attachment>|": the record has no dbid before it is stored.
  const std::vector<uint32_t> attachment_ids =
      zrrpc_test::split_ids(results[0].substr(0, results[0].find('|')));
  ASSERT_EQ(attachment_ids.size(), 4u) << results[0];
  EXPECT_EQ(attachment_ids[1], 0u);
  const std::string stored = results[1].substr(0, results[1].find('|'));
  ASSERT_EQ(stored.find(std::to_string(attachment_ids[0]) + "/"), 0u) << results[1];
  const uint32_t record_dbid = static_cast<uint32_t>(std::stoul(stored.substr(stored.find('/') + 1)));

  // The stored record holds the attachment under the id the delivery answered, with the same bytes.
  EXPECT_EQ(get_content(alice_,
                        zrrpc_test::target_by_ids(
                            44, {attachment_ids[0], record_dbid, attachment_ids[2], attachment_ids[3]}),
                        3000),
            content);
  char name[32];
  std::snprintf(name, sizeof name, "DEFCT%08u", record_dbid);
  std::vector<std::string> listed = fetch(alice_, target_by_names(45, {"Defect", name, "Attachments"}),
                                          {Kesh::XmlTag::CTG_ATTACHMENT_LIST});
  EXPECT_NE(listed.at(0).find(":big.bin:10240:ten kilobytes]"), std::string::npos) << listed.at(0);

  // Both items are consumed, and the upload's file went with the record's item.
  EXPECT_FALSE(still_registered(made.handle));
  EXPECT_FALSE(still_registered(record));
  EXPECT_TRUE(zrrpc_test::temporary_names(tmp_->path()).empty());
}

TEST_F(RecordDelivery, InvalidFieldsEndTheRunAndTheNextRecordStaysLive) {
  const std::string invalid = new_defect("");
  const std::string valid = new_defect("Waits for its turn");
  const std::string list = target_by_names(43, {"Platforms"});
  const std::string dbid = fetch(alice_, list, {T::TEAMPVT_DBID}).at(0).substr(2);
  EXPECT_EQ(deliver(alice_, {{11, list + XdrWriter().i32(0).i32(1).string("Solaris").bytes()},
                             {5, handle_of(invalid)},
                             {5, handle_of(valid)}}),
            (std::vector<std::string>{dbid + "|", "err:17::1:Headline=970"}));
  EXPECT_TRUE(still_registered(valid)) << "not performed";
  EXPECT_TRUE(still_registered(invalid)) << "a failed operation leaves its item";
}

}  // namespace

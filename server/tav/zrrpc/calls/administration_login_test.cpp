// A login to a database set alone (an administration login) opens no user database. Every procedure is
// called over the wire with such a session: each one that works in a user database refuses it with reason 40
// "Invalid Pointer" before it reaches the object model, the others serve it, and the server serves on.
#include "server/tav/zrrpc/calls/change_wire_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zrrpc_test::ErrorBody;
using zrrpc_test::handle_of;
using zrrpc_test::RpcReply;
using zrrpc_test::string_value;
using zrrpc_test::target_bare;
using zrrpc_test::target_by_handle;
using zrrpc_test::target_by_names;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;

// Type numbers for the target builders. mkresource also sends kQueryFolder as a plain int after
// its target.
constexpr int kRecord = 32;
constexpr int kRecordType = 31;
constexpr int kQuery = 36;
constexpr int kQueryFolder = 37;
constexpr int kAction = 40;
constexpr int kHook = 42;
constexpr int kAttachment = 44;
constexpr int kAttachmentFolder = 45;
constexpr int kUser = 47;

// The values, no dynamic names, and the two option flags of a put.
void write_put_tail(XdrWriter& w, const std::vector<zrrpc_test::PutValue>& values) {
  // XDR data carries no field names, so the order of these writes is all the server has to decode
  // by.
  zrrpc_test::write_values(w, values);
  zrrpc_test::write_dynamic_names(w, {});
  w.boolean(false).boolean(false);
}

// Turns a whole call into one word or an error text, so that the test can compare a table of calls
// with plain strings. A failure at any stage, from connecting to the error in the reply, gives a
// text of its own, which then shows in the failed comparison.
class AdministrationLogin : public zrrpc_test::SampleServer {
 protected:
  // "refused" for reason 40 "Invalid Pointer", "served" for a reply without an error, else the error.
  // Each call goes over a connection of its own, so that one left unanswered holds up no other.
  std::string outcome(uint32_t procedure, const std::string& arguments) {
    zrrpc_test::RpcConnection connection;
    RpcReply reply;
    // The short circuit keeps a call from being sent on a connection that was not made. A server
    // that has gone down gives "no reply" here, for the call that hit it and for those after it.
    if (!connection.connect_to("127.0.0.1", server_->port()) ||
        !connection.call(++xid_, procedure, arguments, reply)) {
      return "no reply";
    }
    // The results are decoded only after the RPC layer has accepted the call; otherwise there is
    // no error body to read.
    if (reply.accept_stat != zrrpc_test::SUCCESS) {
      return "accept " + std::to_string(reply.accept_stat);
    }
    const ErrorBody e = error_of(reply);
    // A reason of -1 is how error_of reports that the reply holds no error.
    if (e.reason == -1) {
      return "served";
    }
    // Both the number and the text must match. A reason 40 with another message falls through to
    // "error 40 ..." and fails a case that expects "refused".
    if (e.reason == 40 && e.message == "TXLSV0769E Internal Error: Invalid Pointer") {
      return "refused";
    }
    return "error " + std::to_string(e.reason) + " " + e.message;
  }

  // The handle a create_temp reply sends; empty when it failed.
  std::string temp_handle(const std::string& arguments) {
    RpcReply reply = call(kProcCreateTemp, arguments);
    XdrReader in(reply.results);
    // The handle is read only after a leading 0. The empty string given otherwise fails the
    // 16-character check at the caller.
    return in.u32() == 0 ? in.string() : std::string();
  }

  static constexpr uint32_t kProcCreateTemp = 9;
};

// Logs in twice, to the database set alone and as alice, lets alice make two temporary items, then
// runs the table with the set's session. The calls after the table show that the server and
// alice's edit have outlived the refusals.
TEST_F(AdministrationLogin, EveryProcedureThatNeedsAUserDatabaseRefusesIt) {
  const std::string set = zrrpc_test::login_handle(connection_, ++xid_, {"SAMPL", "admin", "sample-admin"});
  // An assertion and not an expectation: with a bad handle the cases below would be refused or
  // fail for the wrong reason.
  ASSERT_EQ(set.size(), 16u);
  const std::string alice = login("alice");
  ASSERT_EQ(alice.size(), 16u);

  const std::string record = target_by_names(kRecord, {"Defect", "DEFCT00000001"});
  const std::string modify = target_by_names(kAction, {"Defect", "Modify"});
  const std::string query = target_by_names(kQuery, {"Public Queries/All Defects"});
  // This folder belongs to DEFCT00000002, not to the record that alice has open for Modify.
  const std::string folder = target_by_names(kAttachmentFolder, {"Defect", "DEFCT00000002", "Attachments"});
  const std::string crash_log =
      target_by_names(kAttachment, {"Defect", "DEFCT00000001", "Attachments", "crash.log"});
  // Items alice holds by handle, named by the administration login.
  const std::string edited =
      temp_handle(header(alice).raw(record).boolean(true).raw(modify).boolean(false).bytes());
  ASSERT_EQ(edited.size(), 16u);
  // The record above sends true and then its action target; a query has no action, so its first
  // flag is false and no target follows.
  const std::string copied = temp_handle(header(alice).raw(query).boolean(false).boolean(false).bytes());
  ASSERT_EQ(copied.size(), 16u);

  const XdrWriter s = header(set);
  // Starts a new header for each case, as the session has to come before the procedure's own
  // arguments. The plain header s serves get_rec_family_info, which sends nothing more.
  const auto with = [&](const XdrWriter& tail) { return header(set).raw(tail.bytes()).bytes(); };
  const auto fetch = [&](const std::string& target) {
    // The same two properties are asked of each target, so a different outcome comes from the
    // target and not from the request.
    return zrrpc_test::fetch_arguments(set, target, {{385, {}}, {1061, {}}});
  };
  XdrWriter put_tail;
  // mkresource, copy_query and create_user share this tail, so it must be complete before the
  // table copies its bytes.
  write_put_tail(put_tail, {string_value(1000000, "changed")});

  struct Case {
    uint32_t procedure;
    const char* what;
    std::string arguments;
    const char* expected;
  };
  // The arguments are turned into bytes as the table is built, so alice's handles must exist by
  // now. The answer can depend on the target as well as the procedure: fetch_props is refused for
  // a record but served for a user. Cases marked as naming no session start with a 0 where the
  // others have the session header. The make_attachment upload is a whole one, with a declared
  // chunk size of 8, one chunk of 8 bytes and the closing zero count, so its refusal cannot come
  // from a broken upload.
  const Case cases[] = {
      {2, "delete_state of nothing (names no session)", XdrWriter().u32(0).i32(0).bytes(), "served"},
      {3, "fetch_props of a record", fetch(record), "refused"},
      {3, "fetch_props of a record alice edits", fetch(target_by_handle(kRecord, edited)), "refused"},
      {3, "fetch_props of a query copy alice holds", fetch(target_by_handle(kQuery, copied)), "refused"},
      {3, "fetch_props of a user", fetch(target_by_names(kUser, {"alice"})), "served"},
      {4, "put_props of a record", zrrpc_test::put_arguments(set, record, {string_value(1000000, "changed")}),
       "refused"},
      {4, "put_props of a record alice edits",
       zrrpc_test::put_arguments(set, target_by_handle(kRecord, edited), {string_value(1062, "changed")}),
       "refused"},
      {6, "resolve_type", with(XdrWriter().raw(query)), "refused"},
      {7, "execute_query", with(XdrWriter().i32(10).boolean(false).boolean(false).string("<q/>")), "refused"},
      {8, "mkresource",
       with(XdrWriter()
                .raw(target_by_names(kRecordType, {"Defect"}))
                .i32(kQueryFolder)
                .boolean(false)
                .string("Public Queries/F")
                .raw(put_tail.bytes())),
       "refused"},
      {9, "create_temp of a record", with(XdrWriter().raw(record).boolean(true).raw(modify).boolean(false)),
       "refused"},
      {9, "create_temp of a query", with(XdrWriter().raw(query).boolean(false).boolean(false)), "refused"},
      {10, "deliver_change_context", with(XdrWriter().boolean(false)), "refused"},
      {11, "validate_action",
       with(XdrWriter().raw(record).raw(target_by_names(kAction, {"Defect", "Delete"})).i32(7)), "refused"},
      {12, "validate_record_props", with(XdrWriter().raw(target_by_handle(kRecord, edited))), "refused"},
      {13, "get_attachment", with(XdrWriter().raw(crash_log).i32(7)), "refused"},
      {14, "make_attachment",
       with(XdrWriter().raw(folder).string("a.txt").string("c").i32(8).string("12345678").i32(0)), "refused"},
      {15, "resolve_attachment", with(XdrWriter().raw(crash_log)), "refused"},
      {16, "fire_hook",
       with(XdrWriter()
                .raw(record)
                .raw(target_by_names(kHook, {"Defect", "ClearOwner"}))
                .string("x")
                .boolean(true)),
       "refused"},
      {17, "fire_script_alias",
       with(XdrWriter().raw(record).raw(target_by_names(kAction, {"Defect", "RunChecks"}))), "refused"},
      {18, "get_all_dbsets (names no session)", XdrWriter().u32(0).i32(7).bytes(), "served"},
      {19, "get_rec_family_info", s.bytes(), "refused"},
      {20, "copy_query",
       with(XdrWriter().raw(query).string("Public Queries/C").i32(0).i32(0).raw(put_tail.bytes())),
       "refused"},
      {21, "get_folder_descendents", with(XdrWriter().raw(target_by_names(kQueryFolder, {"Public Queries"}))),
       "refused"},
      {22, "zr_get_my_activity_list",
       with(XdrWriter().i32(5).boolean(false).string("Sample").string("Sample_dev")), "refused"},
      {23, "find_record", with(XdrWriter().boolean(false).string("DEFCT00000002").i32(838).i32(0)),
       "refused"},
      {24, "get_oplog_entries", with(XdrWriter().u32(1).u32(5).boolean(true)), "refused"},
      {25, "execute_fulltext_search",
       with(XdrWriter().i32(1).boolean(false).i32(0).i32(0).string("server").i32(1).i32(0)), "refused"},
      {26, "upgrade_databases", with(XdrWriter().raw(target_by_names(kUser, {"alice"}))), "served"},
      {27, "zrrpc_get_userdb_description (names no session)",
       XdrWriter().u32(0).i32(7).string("SAMPL").string("DEFCT").bytes(), "served"},
      {28, "zrrpc_get_accessible_databases (names no session)",
       XdrWriter().u32(0).i32(7).string("SAMPL").string("alice").string("sample-alice").boolean(true).bytes(),
       "served"},
      {29, "revert_record", with(XdrWriter().raw(target_by_handle(kRecord, edited))), "refused"},
      {30, "create_user", with(XdrWriter().raw(target_bare(29)).string("setuser").raw(put_tail.bytes())),
       "served"},
  };
  for (const Case& c : cases) {
    // An expectation lets the remaining cases run after a mismatch, and the server's error output
    // goes with the message to help find the cause.
    EXPECT_EQ(outcome(c.procedure, c.arguments), c.expected)
        << "procedure " << c.procedure << ": " << c.what << "\nstderr: " << server_->standard_error();
  }
  // Nothing was left held: a new login and a change of alice's are served.
  EXPECT_EQ(login("bob").size(), 16u);
  // The table had this same handle refused for the administration login; its holder can still
  // revert it. This must stay after the table, whose cases name the edit as one that alice holds.
  EXPECT_EQ(outcome(29, header(alice).raw(target_by_handle(kRecord, edited)).bytes()), "served");
  // Last, as it ends the server: shutdown names no session.
  EXPECT_EQ(outcome(1, std::string()), "served");
}

}  // namespace

// Records over the wire: temporary edits and new records, puts of field values with their refusals and the
// changed fields of the state part, fetches of fixed, field and meta properties, and the record procedures,
// through the real program against a copy of the sample installation.
#include "server/tav/zrrpc/calls/fetch_reply_test_support.h"
#include "server/tav/zrrpc/sample_server_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/pellutil/xmltag.h"

using zrrpc_test::DynamicNames;
using zrrpc_test::ErrorBody;
using zrrpc_test::PutValue;
using zrrpc_test::Requested;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;
using T = Kesh::XmlTag;

namespace {

// Procedure numbers as call() sends them. Puts and fetches use kProcPutProps and kProcFetchProps
// from the test support instead.
constexpr uint32_t kProcMkresource = 8;
constexpr uint32_t kProcCreateTemp = 9;
constexpr uint32_t kProcValidateAction = 11;
constexpr uint32_t kProcValidateRecordProps = 12;
constexpr uint32_t kProcFireHook = 16;
constexpr uint32_t kProcFireScriptAlias = 17;
constexpr uint32_t kProcGetRecFamilyInfo = 19;
constexpr uint32_t kProcFindRecord = 23;
constexpr uint32_t kProcRevertRecord = 29;

// The kind 32 marks a record target, named by type and then name. The bytes serve both as the
// target of a call and, through reference_value, as a put value, which carries the same 32 as its
// tag. Records of other types must pass the type, as in record("Website", "Project").
std::string record(const std::string& name, const std::string& type = "Defect") {
  return zrrpc_test::target_by_names(32, {type, name});
}
// Kind 40 with the same two names, type first. An action is looked up within a record type, so the
// type has to match the record it is used on, as the Incident case of CreateTempRefusals does for
// both.
std::string action(const std::string& name, const std::string& type = "Defect") {
  return zrrpc_test::target_by_names(40, {type, name});
}
// Takes the 16-character handle text as a reply gives it, from Temp::handle or new_project, so a
// test can address an edit or a new record that has no stored name yet.
std::string by_handle(const std::string& handle16) { return zrrpc_test::target_by_handle(32, handle16); }

// A put value naming records: one reference, or a list of references.
PutValue reference_value(int id, const std::string& target) { return {id, 32, target}; }
// The count goes first and the targets follow as raw bytes, with no length or separator between
// them. Each element must therefore be one complete encoded target, but the ways of naming may be
// mixed: one test puts a handle and an id pair in the same list.
PutValue reference_list_value(int id, const std::vector<std::string>& targets) {
  XdrWriter w;
  w.i32(static_cast<int32_t>(targets.size()));
  for (const std::string& t : targets) {
    w.raw(t);
  }
  return {id, 100018, w.bytes()};
}
// The date travels as text under its own tag, 100007, so a full time such as 2024-05-06T07:08:09Z
// and a bare day such as 2007-01-05 go out the same way and the server does the parsing.
PutValue date_value(int id, const std::string& iso) { return {id, 100007, XdrWriter().string(iso).bytes()}; }

// The per-value results of a put, its state part's object name and changed fields ("name:bits").
struct PutReply {
  std::vector<std::string> results;  // "ok" or "<reason>:<message>"
  std::string object_name;
  std::vector<std::string> changed;
  // Stays false both when the reply has no state part and when the state part lists no fields.
  bool has_tracker = false;
};

// Consumes the reply from just after its leading status word or, for mkresource, after the new
// handle. Each value result is announced by a 1 and followed by 0 or by a nonzero word and an
// error body; another marker ends the list. The words 1, 0, 1, 0, 0 thus give two "ok" entries,
// and the next word is the flag of the state part.
void read_put(XdrReader& in, PutReply& reply) {
  while (in.u32() == 1 && !in.failed()) {
    if (in.u32() != 0) {
      ErrorBody e = zrrpc_test::read_error_body(in);
      reply.results.push_back(std::to_string(e.reason) + ":" + e.message);
    } else {
      reply.results.push_back("ok");
    }
  }
  // Without a state part the object name and the changed list keep their empty defaults.
  if (in.u32() != 1) {
    return;
  }
  reply.object_name = in.string();
  int32_t count = in.i32();
  reply.has_tracker = count != 0;
  // The failure check ends the loop when the reply is shorter than its count claims, instead of
  // filling the list with made-up entries.
  for (int32_t i = 0; i < count && !in.failed(); ++i) {
    std::string name = in.string();
    in.u32();  // value type tag
    reply.changed.push_back(name + ":" + std::to_string(in.u32()));
  }
}

// All tests of the suite share one server process and the three logged-in sessions, while
// googletest builds a new fixture object, and so a new connection, for each test. Nothing is
// undone between tests, so a test that needs a clean starting point has to open its own edit and
// compare against values it fetched itself.
class RecordsOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // With the server's zone set to UTC, a day's midnight is also written 00:00:00Z, which the
    // test of a bare date compares literally.
    server_ = new zrrpc_test::SampleServerProcess({"TZ=UTC"});
    // This assertion returns from the function when the server did not start, so no login is tried
    // and the session pointers stay null.
    ASSERT_TRUE(server_->started()) << server_->standard_error();
    alice_ = new std::string(server_->login({"SAMPL/DEFCT", "alice", "sample-alice"}));
    bob_ = new std::string(server_->login({"SAMPL/DEFCT", "bob", "sample-bob"}));
    archive_ = new std::string(server_->login({"SAMPL/ARCHV", "admin", "sample-admin"}));
  }
  // Deleting a null pointer does nothing, so this also holds when SetUpTestSuite returned before
  // the logins.
  static void TearDownTestSuite() {
    delete alice_;
    delete bob_;
    delete archive_;
    delete server_;
    server_ = nullptr;
  }

  // A failed assertion here keeps the test body from running, so the bodies can use the connection
  // without checking it.
  void SetUp() override { ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_->port())); }

  // The common start of the arguments for the calls built in this fixture, other than puts and
  // fetches, which take theirs from property_header and fetch_arguments. The handle is written
  // raw, so it must already be in the form handle_of returns.
  static std::string header(const std::string& session) {
    return XdrWriter().u32(0).raw(zrrpc_test::handle_of(session)).string("en_US").i32(7).bytes();
  }

  // Expects the call to be accepted at the RPC level. A refusal by the procedure still counts as
  // accepted, since it lies in the first word of the results. Tests that expect GARBAGE_ARGS must
  // use connection_.call directly, or the check below would fail them. The checks do not stop the
  // test, so a caller may be handed an empty reply.
  RpcReply call(uint32_t procedure, const std::string& arguments) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, arguments, reply)) << server_->standard_error();
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    return reply;
  }

  // The error of a call that fails as a whole; reason -1 when it succeeded.
  ErrorBody error_of(uint32_t procedure, const std::string& arguments) {
    RpcReply reply = call(procedure, arguments);
    XdrReader in(reply.results);
    // A leading 0 means success, and whatever follows it is dropped. The -1 stands apart from the
    // reasons the server sends, so a test can compare one number for both outcomes.
    if (in.u32() == 0) {
      return ErrorBody{-1, "", -1, 0, 0, ""};
    }
    return zrrpc_test::read_error_body(in);
  }

  // create_temp of a stored record; the handle, name text and id text.
  struct Temp {
    // Left empty when the call is refused, while name then holds the reason and message. This is
    // why tests assert a handle size of 16 and print name on failure.
    std::string handle;
    std::string name;
    std::string id;
  };
  // A target behind its flag, or FALSE alone.
  static std::string optional(const std::string& target) {
    return target.empty() ? XdrWriter().boolean(false).bytes()
                          : XdrWriter().boolean(true).raw(target).bytes();
  }
  // Kept apart from create_temp so that CreateTempRefusals can send the same bytes and read the
  // numeric reason itself. The order is header, record, action, record to duplicate; the last two
  // each stand behind a flag.
  std::string create_temp_arguments(const std::string& session, const std::string& target,
                                    const std::string& action_target,
                                    const std::string& duplicate = std::string()) {
    return header(session) + target + optional(action_target) + optional(duplicate);
  }
  Temp create_temp(const std::string& session, const std::string& target, const std::string& action_target,
                   const std::string& duplicate = std::string()) {
    RpcReply reply = call(kProcCreateTemp, create_temp_arguments(session, target, action_target, duplicate));
    XdrReader in(reply.results);
    Temp t;
    if (in.u32() != 0) {
      ErrorBody e = zrrpc_test::read_error_body(in);
      t.name = "error " + std::to_string(e.reason) + " " + e.message;
      return t;
    }
    t.handle = in.string();
    t.name = in.string();
    t.id = in.string();
    return t;
  }

  // Two kinds of refusal are told apart here. A put refused as a whole is reported as a test
  // failure and gives empty results, while a refused value is an ordinary entry in results for the
  // test to compare. The register_callback flag, written last, decides whether the state part
  // lists changed fields.
  PutReply put(const std::string& session, const std::string& target, const std::vector<PutValue>& values,
               const DynamicNames& names, bool register_callback) {
    XdrWriter w = zrrpc_test::property_header(session);
    w.raw(target);
    zrrpc_test::write_values(w, values);
    zrrpc_test::write_dynamic_names(w, names);
    w.boolean(false).boolean(register_callback);
    RpcReply reply = call(zrrpc_test::kProcPutProps, w.bytes());
    XdrReader in(reply.results);
    PutReply result;
    if (in.u32() != 0) {
      ErrorBody e = zrrpc_test::read_error_body(in);
      ADD_FAILURE() << "put refused " << e.reason << " " << e.message;
      return result;
    }
    read_put(in, result);
    // Reaching the end exactly shows that read_put and the server agree on the layout; left-over
    // or missing bytes fail the test even when the values look right.
    EXPECT_TRUE(in.at_end() && !in.failed());
    return result;
  }

  // The properties are passed twice, to build the request and to read the reply. The answers come
  // back as one flat list in request order: one for a property asked without meta properties,
  // otherwise one for each meta property.
  std::vector<std::string> fetch(const std::string& session, const std::string& target,
                                 const std::vector<Requested>& props, const DynamicNames& names = {}) {
    return zrrpc_test::read_fetch_reply(
        call(zrrpc_test::kProcFetchProps, zrrpc_test::fetch_arguments(session, target, props, names)), props);
  }

  // For fixed properties only. It sends no dynamic names, and ids from 1000000 up have a meaning
  // only through the names list sent with them.
  std::vector<std::string> fetch_ids(const std::string& session, const std::string& target,
                                     const std::vector<int>& ids) {
    std::vector<Requested> props;
    for (int id : ids) {
      props.push_back({id, {}});
    }
    return fetch(session, target, props);
  }

  // The handle of a new, unstored project with the name, made by mkresource.
  std::string new_project(const std::string& name) {
    XdrWriter w;
    w.raw(header(*alice_)).raw(zrrpc_test::target_by_names(31, {"Project"})).i32(32).boolean(false);
    // Here 1000000 means "Name", the single entry of the list written next, and not the Headline
    // that kHeadline stands for with kFields.
    zrrpc_test::write_values(w, {zrrpc_test::string_value(1000000, name)});
    zrrpc_test::write_dynamic_names(w, {{"FLD:", "Name"}});
    w.boolean(false).boolean(false);
    XdrReader in(call(kProcMkresource, w.bytes()).results);
    // The words must be read in this order: the status first, then the handle. The rest of the
    // reply is left unread.
    EXPECT_EQ(in.u32(), 0u);
    return in.string();
  }

  static zrrpc_test::SampleServerProcess* server_;
  static std::string* alice_;
  static std::string* bob_;
  static std::string* archive_;
  RpcConnection connection_;
  // Raised before each send, so the first call of a test goes out as 101. It then still holds the
  // number of the last call, which a test can compare with the xid in the reply.
  uint32_t xid_ = 100;
};

zrrpc_test::SampleServerProcess* RecordsOverTheWire::server_ = nullptr;
std::string* RecordsOverTheWire::alice_ = nullptr;
std::string* RecordsOverTheWire::bob_ = nullptr;
std::string* RecordsOverTheWire::archive_ = nullptr;

// A dynamic property id is 1000000 plus the position of its name in the list sent along, so Owner,
// at position 6, is 1000006. Reordering this list or inserting into it means renumbering the
// constants below.
const DynamicNames kFields = {{"FLD:", "Headline"},    {"FLD:", "Priority"}, {"FLD:", "Effort"},
                              {"FLD:", "Submit_Date"}, {"FLD:", "Project"},  {"FLD:", "Related"},
                              {"FLD:", "Owner"}};
constexpr int kHeadline = 1000000;
constexpr int kPriority = 1000001;
constexpr int kEffort = 1000002;
constexpr int kSubmitDate = 1000003;
constexpr int kProject = 1000004;
constexpr int kRelated = 1000005;
constexpr int kOwner = 1000006;

TEST_F(RecordsOverTheWire, ATemporaryEditTakesPutsAndReportsTheChangedFieldsSorted) {
  // Later steps keep using this one edit: puts by text, by ids and by handle all land on it, and
  // each fetch sees the result of the puts before it.
  Temp temp = create_temp(*alice_, record("DEFCT00000003"), action("Open"));
  ASSERT_EQ(temp.handle.size(), 16u) << temp.name;
  EXPECT_EQ(temp.name, "Defect/DEFCT00000003");
  EXPECT_EQ(temp.id.substr(temp.id.find('/')), "/3");

  const std::vector<PutValue> values = {
      zrrpc_test::string_value(kHeadline, "Typo on the home page"),
      zrrpc_test::string_value(kPriority, "2-High"),
      zrrpc_test::string_value(kEffort, "5"),
      date_value(kSubmitDate, "2024-05-06T07:08:09Z"),
      zrrpc_test::string_value(kProject, "Tavserver"),
      reference_list_value(kRelated, {record("DEFCT00000001"), record("DEFCT00000002")}),
  };
  PutReply r = put(*alice_, by_handle(temp.handle), values, kFields, true);
  // Six values are sent and six results come back, yet seven fields are reported as changed,
  // because the hook's change to Owner is counted too.
  EXPECT_EQ(r.results, std::vector<std::string>(6, "ok"));
  EXPECT_EQ(r.object_name, "Defect/DEFCT00000003");
  // Priority's hook made alice the owner; Related's entries were removed and added again.
  EXPECT_EQ(r.changed, (std::vector<std::string>{"Effort:1", "Headline:1", "Owner:1", "Priority:1",
                                                 "Project:1", "Related:1", "Submit_Date:1"}));

  // The same values by ids and by handle; a put without the callback flag reports no fields.
  Temp other = create_temp(*alice_, record("DEFCT00000001"), action("Modify"));
  // The second number of an id pair is the record's number: 5 is read back as Tavserver below. The
  // related list mixes the handle of another open edit with such a pair, so both forms must
  // resolve inside one value.
  PutReply by_ids =
      put(*alice_, by_handle(temp.handle),
          {reference_value(kProject, zrrpc_test::target_by_ids(32, {0, 5})),
           reference_list_value(kRelated, {by_handle(other.handle), zrrpc_test::target_by_ids(32, {0, 2})})},
          kFields, false);
  EXPECT_EQ(by_ids.results, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_FALSE(by_ids.has_tracker);
  std::vector<std::string> stored =
      fetch(*alice_, by_handle(temp.handle), {{kProject, {}}, {kRelated, {}}}, kFields);
  // Only the first 22 characters are compared, the length of "sel:Project|Tavserver|". What
  // follows the last bar is not fixed by this test.
  EXPECT_EQ(stored.at(0).substr(0, 22), "sel:Project|Tavserver|");
  EXPECT_EQ(stored.at(1).substr(0, 4), "[33|");

  // A project held by handle names the project.
  Temp website = create_temp(*alice_, record("Website", "Project"), action("Modify", "Project"));
  ASSERT_EQ(website.handle.size(), 16u) << website.name;
  EXPECT_EQ(website.name, "Project/Website");
  EXPECT_EQ(put(*alice_, by_handle(temp.handle),
                {reference_value(kProject, zrrpc_test::target_by_handle(32, website.handle))}, kFields, false)
                .results,
            std::vector<std::string>{"ok"});
  EXPECT_EQ(fetch(*alice_, by_handle(temp.handle), {{kProject, {}}}, kFields).at(0).substr(0, 20),
            "sel:Project|Website|");
}

TEST_F(RecordsOverTheWire, ADateAloneOnADateFieldIsThatDayAtMidnight) {
  Temp temp = create_temp(*alice_, record("DEFCT00000002"), action("Modify"));
  ASSERT_EQ(temp.handle.size(), 16u) << temp.name;
  PutReply r = put(*alice_, by_handle(temp.handle), {date_value(kSubmitDate, "2007-01-05")}, kFields, false);
  EXPECT_EQ(r.results, std::vector<std::string>{"ok"});
  EXPECT_EQ(fetch(*alice_, by_handle(temp.handle), {{kSubmitDate, {}}}, kFields).at(0),
            "t:2007-01-05T00:00:00Z");
}

TEST_F(RecordsOverTheWire, RefusedPutsAnswerTheirReasonAndMessage) {
  Temp temp = create_temp(*alice_, record("DEFCT00000002"), action("Modify"));
  ASSERT_EQ(temp.handle.size(), 16u) << temp.name;
  struct Case {
    const char* what;
    PutValue value;
    std::string result;
  };
  // Refusals that come from the object model arrive as reason 17 with this first line, and the
  // model's own sentence follows after the line break. The cases without the prefix are refused
  // with a reason of their own.
  const std::string patch = "17:TXLSV0747E PROPPATCH failed:\n";
  const Case cases[] = {
      {"outside the closed list", zrrpc_test::string_value(kPriority, "9-Never"),
       patch + "The value '9-Never' of field 'Priority' is not one of its choices."},
      {"not a number", zrrpc_test::string_value(kEffort, "x"),
       patch + "The value 'x' of field 'Effort' is not a whole number."},
      {"a missing record by ids", reference_value(kProject, zrrpc_test::target_by_ids(32, {3, 99})),
       "53:TXLSV1099E record not found ('3/99')"},
      {"a record of the wrong type", reference_value(kProject, record("DEFCT00000001")),
       "4:TXLSV1098E The entity def 'Defect' ('Defect/DEFCT00000001') is not a valid entity def for field "
       "'Project' which is of type 'Project'"},
      {"removing a field", zrrpc_test::remove_value(kEffort), "64:"},
      {"removing a fixed property", zrrpc_test::remove_value(T::CTG_IS_EDITABLE), "51:"},
      {"a missing record by name", zrrpc_test::string_value(kProject, "Nowhere"),
       patch + "The value 'Nowhere' of field 'Project' names no record of type Project."},
  };
  // Each value goes in a put of its own, so exactly one result is expected. The put as a whole
  // still succeeds, since the refusal belongs to the value.
  for (const Case& c : cases) {
    PutReply r = put(*alice_, by_handle(temp.handle), {c.value}, kFields, false);
    ASSERT_EQ(r.results.size(), 1u) << c.what;
    EXPECT_EQ(r.results[0], c.result) << c.what;
  }
}

// A put whose value or field name holds a zero byte, or bytes that are not UTF-8, is answered as undecodable
// before anything is looked up: the edit keeps its values rather than taking the text cut at the zero, or
// emptied.
TEST_F(RecordsOverTheWire, TextsWithAZeroOrBytesThatAreNotUtf8AreRefusedWholeAndChangeNothing) {
  Temp temp = create_temp(*alice_, record("DEFCT00000002"), action("Modify"));
  ASSERT_EQ(temp.handle.size(), 16u) << temp.name;
  const std::string edit = by_handle(temp.handle);
  const std::vector<Requested> shown = {{kHeadline, {}}, {kPriority, {}}};
  const std::vector<std::string> before = fetch(*alice_, edit, shown, kFields);
  // The length is given because a string built from the literal alone would stop at the zero byte:
  // 4 characters, the zero and 4 more make 9. The field name below needs 17 for the same reason, 8
  // and 1 and 8.
  const std::string zero("Typo\0junk", 9);
  DynamicNames zero_name = kFields;
  zero_name[0].second = std::string("Headline\0Priority", 17);
  DynamicNames bad_name = kFields;
  bad_name[0].first = "FLD\xff:";
  struct Case {
    const char* what;
    std::vector<PutValue> values;
    DynamicNames names;
  };
  // The headline literal is split before its b, as a hex escape takes in all hex digits that
  // follow and b is one. The third case puts a sound headline ahead of the bad priority, so it
  // would show a put that applied its first value before refusing the second.
  const Case cases[] = {
      {"a headline with a zero", {zrrpc_test::string_value(kHeadline, zero)}, kFields},
      {"a headline that is not UTF-8",
       {zrrpc_test::string_value(kHeadline,
                                 "a\xff\xfe"
                                 "b")},
       kFields},
      {"a priority with a zero after a sound headline",
       {zrrpc_test::string_value(kHeadline, "Sound"),
        zrrpc_test::string_value(kPriority, std::string("1\0", 2))},
       kFields},
      {"a field name with a zero", {zrrpc_test::string_value(kHeadline, "Named")}, zero_name},
      {"a namespace that is not UTF-8", {zrrpc_test::string_value(kHeadline, "Named")}, bad_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XdrWriter w = zrrpc_test::property_header(*alice_);
    w.raw(edit);
    zrrpc_test::write_values(w, c.values);
    zrrpc_test::write_dynamic_names(w, c.names);
    w.boolean(false).boolean(false);
    RpcReply reply;
    // Sent directly rather than through put, whose call() expects SUCCESS.
    ASSERT_TRUE(connection_.call(++xid_, zrrpc_test::kProcPutProps, w.bytes(), reply));
    EXPECT_EQ(reply.accept_stat, zrrpc_test::GARBAGE_ARGS);
    // Both fields are fetched again after each refusal, so a change to the sound field in a
    // refused put would show as well.
    EXPECT_EQ(fetch(*alice_, edit, shown, kFields), before);
  }
  // The sound text lands.
  EXPECT_EQ(put(*alice_, edit, {zrrpc_test::string_value(kHeadline, "Sound")}, kFields, false).results,
            std::vector<std::string>{"ok"});
  // Shows that the refusals left the edit open and usable, and that the same headline lands once
  // nothing undecodable travels with it.
  EXPECT_EQ(fetch(*alice_, edit, shown, kFields).at(0), "s:Sound");
}

// A headline put over the wire is either stored as sent, characters beyond ASCII and all, or refused whole as
// undecodable, whichever way its bytes fail to be UTF-8: cut short, overlong, a lone continuation, a
// surrogate.
TEST_F(RecordsOverTheWire, AHeadlineIsStoredAsSentOrRefusedWhole) {
  Temp temp = create_temp(*alice_, record("DEFCT00000002"), action("Modify"));
  ASSERT_EQ(temp.handle.size(), 16u) << temp.name;
  const std::string edit = by_handle(temp.handle);
  const std::vector<Requested> shown = {{kHeadline, {}}};
  struct Case {
    const char* what;
    std::string text;
    bool taken;
  };
  // In UTF-8, e2 82 lacks the third byte that the euro sign's e2 82 ac has. The pair c0 af would
  // decode to 2f, a slash, which must be written as one byte. 80 may only continue a character, ed
  // a0 80 would be the surrogate D800, and e9 announces two further bytes that never come.
  // Literals are split where a following letter would be read as part of the hex escape.
  const Case cases[] = {
      {"accents and a euro sign",
       "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac"
       " 5",
       true},
      {"ideographs and a character beyond the basic plane", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x90\x9b",
       true},
      {"a character cut short", "euro \xe2\x82", false},
      {"an overlong slash",
       "a\xc0\xaf"
       "b",
       false},
      {"a lone continuation byte",
       "\x80"
       "abc",
       false},
      {"a surrogate", "x\xed\xa0\x80", false},
      {"Latin-1", "Caf\xe9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fetched anew in each round, because an accepted text changes the headline. The first refused
    // case, for instance, must leave the ideographs of the case before it in place.
    const std::vector<std::string> before = fetch(*alice_, edit, shown, kFields);
    XdrWriter w = zrrpc_test::property_header(*alice_);
    w.raw(edit);
    zrrpc_test::write_values(w, {zrrpc_test::string_value(kHeadline, c.text)});
    zrrpc_test::write_dynamic_names(w, kFields);
    w.boolean(false).boolean(false);
    RpcReply reply;
    ASSERT_TRUE(connection_.call(++xid_, zrrpc_test::kProcPutProps, w.bytes(), reply));
    if (c.taken) {
      EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
      EXPECT_EQ(fetch(*alice_, edit, shown, kFields), std::vector<std::string>{"s:" + c.text});
    } else {
      EXPECT_EQ(reply.accept_stat, zrrpc_test::GARBAGE_ARGS);
      EXPECT_EQ(fetch(*alice_, edit, shown, kFields), before);
    }
  }
}

TEST_F(RecordsOverTheWire, FixedFieldAndMetaPropertiesOfStoredAndEditedRecords) {
  const std::string first = record("DEFCT00000001");
  // The answers line up with the ids by position, so an id added here needs its expected text at
  // the same place below. The record is stored and not being edited, which is why it is not
  // editable and its action is an empty answer.
  std::vector<std::string> v =
      fetch_ids(*alice_, first,
                {T::CTG_OBJECT_NAME, T::TEAM_DISPLAY_NAME, T::TEAMPVT_DBID, T::CTG_IS_EDITABLE, T::CTG_ACTION,
                 T::CTG_ACTION_TYPE, T::ZR_VALIDATION_ERROR, T::CTG_STATE_NAME, T::CTG_RECORD_CLASS,
                 T::TEAM_CREATION_DATE, T::CTG_HAS_DUPLICATES, T::CTG_ORIGINAL, T::CTG_ORIGINAL_ID,
                 T::ZR_IS_OXA_ENABLED, T::WQ_ZR_OXA_INTEGRATION_STATE, T::WQ_HEADLINE});
  EXPECT_EQ(v, (std::vector<std::string>{"s:Defect/DEFCT00000001", "s:DEFCT00000001", "i:1", "b:0",
                                         "empty:966", "e:571", "s:", "s:Opened", "e:692",
                                         "t:2024-03-04T09:15:00Z", "b:0", "empty:966", "e:571", "b:0",
                                         "unsupported", "s:Server crashes on an empty request"}));
  std::vector<std::string> lists =
      fetch_ids(*alice_, first,
                {T::CTG_LEGAL_ACTIONS, T::CTG_ATTACHMENT_FOLDERS, T::CTG_CHILD_LIST, T::CTG_INVALID_FIELDS});
  EXPECT_EQ(lists[0].substr(0, 4), "[39|");
  EXPECT_EQ(lists[1].substr(0, 4), "[44|");
  // The attachment folders and the child list of this record must be answered identically, item
  // for item.
  EXPECT_EQ(lists[1], lists[2]);
  EXPECT_EQ(lists[3], "empty:964");

  // The bound issue and its duplicate.
  std::vector<std::string> oxa =
      fetch_ids(*alice_, record("DEFCT00000007", "OxaIssue"),
                {T::ZR_IS_OXA_ENABLED, T::WQ_ZR_OXA_INTEGRATION_STATE, T::WQ_BOUND_WQ_ACTIVITY,
                 T::CTG_HAS_DUPLICATES, T::CTG_DUPLICATES, T::CTG_ATTACHMENT_FOLDERS});
  EXPECT_EQ(oxa[0], "b:1");
  EXPECT_EQ(oxa[1], "e:1053");
  EXPECT_EQ(oxa[2], "act'activity:fixblankpost@/vobs/oxapvob'");
  EXPECT_EQ(oxa[3], "b:1");
  // Only the end of the list is compared: record number 8, the DEFCT00000008 whose original id is
  // checked next.
  EXPECT_EQ(oxa[4].substr(oxa[4].size() - 3), ",8]");
  EXPECT_EQ(oxa[5], "empty:967");
  std::vector<std::string> dup =
      fetch_ids(*alice_, record("DEFCT00000008", "OxaIssue"), {T::CTG_IS_DUPLICATE, T::CTG_ORIGINAL_ID});
  EXPECT_EQ(dup, (std::vector<std::string>{"b:1", "s:DEFCT00000007"}));

  // Fields and their meta properties.
  const DynamicNames names = {
      {"FLD:", "Headline"}, {"FLD:", "Effort"}, {"FLD:", "No_Such"}, {"FLD:", "Notes_Log"}};
  // Nine answers come from five requests: the headline's value, its five meta properties, then
  // No_Such's position is not reached until Effort has answered i:3 at 1000001. The last two
  // requests both name No_Such, at 1000002, and are answered "unsupported", once for the value and
  // once for the type; an unknown field does not fail the fetch.
  std::vector<std::string> f =
      fetch(*alice_, first,
            {{1000000, {}},
             {1000000,
              {T::MPN_REQUIREDNESS, T::MPN_TYPE, T::MPN_ORIGINAL_VALUE, T::MPN_VALUE_CHANGED_THIS_ACTION,
               T::MPN_BEHAVIOR_CHANGED_THIS_GROUP}},
             {1000001, {}},
             {1000002, {}},
             {1000002, {T::MPN_TYPE}}},
            names);
  EXPECT_EQ(f,
            (std::vector<std::string>{"s:Server crashes on an empty request", "e:530", "e:970", "unavailable",
                                      "unsupported", "unsupported", "i:3", "unsupported", "unsupported"}));
  // The log is one text with a line for each entry, the time and the words parted by a tab. An
  // entry without a time is given as its words alone.
  std::vector<std::string> journal =
      fetch(*alice_, record("DEFCT00000007", "OxaIssue"), {{1000003, {}}}, names);
  EXPECT_EQ(journal.at(0),
            "s:2024-03-09T14:05:00Z\tReproduced with a blank POST.\n2024-03-09T15:25:00Z\tTaken by alice.\n"
            "note without an entry number or a date");

  // While edited: the action, the changed fields, the original value.
  Temp temp = create_temp(*alice_, first, action("Resolve"));
  // Emptying the headline makes the edit invalid on purpose. The fetch below then finds Headline
  // among the invalid fields, while its original value is still the stored text, and the
  // validation after it is refused.
  put(*alice_, by_handle(temp.handle), {zrrpc_test::string_value(kHeadline, "")}, kFields, false);
  std::vector<std::string> edited =
      fetch(*alice_, by_handle(temp.handle),
            {{T::CTG_ACTION_TYPE, {}},
             {T::CTG_LEGAL_ACTIONS, {}},
             {T::CTG_INVALID_FIELDS, {}},
             {kHeadline, {T::MPN_ORIGINAL_VALUE, T::MPN_VALIDATION_STATUS, T::MPN_ERROR_TEXT}}},
            kFields);
  EXPECT_EQ(edited, (std::vector<std::string>{"e:20", "empty:967", "[100010|pn:'Headline']",
                                              "s:Server crashes on an empty request", "e:481",
                                              "s:The field 'Headline' needs a value."}));
  ErrorBody invalid = error_of(kProcValidateRecordProps, header(*alice_) + by_handle(temp.handle));
  EXPECT_EQ(invalid.reason, 17);
  EXPECT_EQ(invalid.kind, 1);
  // Validation needs an open edit: the same record named as stored is refused with reason 51, not
  // with the 17 its edit gets.
  EXPECT_EQ(error_of(kProcValidateRecordProps, header(*alice_) + first).reason, 51);
  // The revert has to come after the validation checks, since it ends the edit they rely on. The
  // handle can still be fetched from afterwards and answers that it is not editable.
  EXPECT_EQ(error_of(kProcRevertRecord, header(*alice_) + by_handle(temp.handle)).reason, -1);
  EXPECT_EQ(fetch_ids(*alice_, by_handle(temp.handle), {T::CTG_IS_EDITABLE}).at(0), "b:0");
}

TEST_F(RecordsOverTheWire, MkresourceMakesANewRecordAndPutsItsValues) {
  // Returns the raw reply, because the first use reads its parts one by one while the later ones
  // need only the reason. The last flag is true, so the state part lists the changed fields.
  auto mkresource = [&](const std::string& session, const std::string& type,
                        const std::vector<PutValue>& values) {
    XdrWriter w;
    w.raw(header(session)).raw(zrrpc_test::target_by_names(31, {type})).i32(32).boolean(false);
    zrrpc_test::write_values(w, values);
    zrrpc_test::write_dynamic_names(w, kFields);
    w.boolean(false).boolean(true);
    return call(kProcMkresource, w.bytes());
  };
  // The reply holds the status, the handle, the put results with their state part as read_put
  // expects them, and then a 1 followed by the name and id texts. The reads below must keep this
  // order.
  RpcReply reply = mkresource(*alice_, "Defect", {zrrpc_test::string_value(kHeadline, "Made over the wire")});
  XdrReader in(reply.results);
  ASSERT_EQ(in.u32(), 0u);
  const std::string handle = in.string();
  ASSERT_EQ(handle.size(), 16u);
  PutReply put_reply;
  read_put(in, put_reply);
  EXPECT_EQ(put_reply.results, std::vector<std::string>{"ok"});
  // Only Headline was sent; Priority and Submit_Date are changes the server made on the new
  // record. The bits tell them apart as well, 3 against 1.
  EXPECT_EQ(put_reply.changed, (std::vector<std::string>{"Headline:3", "Priority:1", "Submit_Date:1"}));
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.string(), "Defect/");  // named when it is stored
  const std::string id = in.string();
  // A record that has not been stored has the number 0 in its id text, and likewise no creation
  // date below.
  EXPECT_EQ(id.substr(id.find('/')), "/0");
  std::vector<std::string> fresh =
      fetch_ids(*alice_, by_handle(handle), {T::CTG_ACTION_TYPE, T::TEAM_CREATION_DATE});
  EXPECT_EQ(fresh, (std::vector<std::string>{"e:27", "empty:951"}));

  // Works on a reply already received, where error_of makes the call itself; -1 again means
  // success.
  auto error_of_reply = [](const RpcReply& r) {
    XdrReader e(r.results);
    return e.u32() == 1 ? zrrpc_test::read_error_body(e).reason : -1;
  };
  // Making a record without values succeeds, so an empty value list is a valid request.
  EXPECT_EQ(error_of_reply(mkresource(*alice_, "Incident", {})), -1);
  EXPECT_EQ(error_of_reply(mkresource(*alice_, "wq_change_set", {})), 77);  // its submit is the system's
  EXPECT_EQ(error_of_reply(mkresource(*archive_, "Note", {})), 31);
}

TEST_F(RecordsOverTheWire, UpFrontValidationRefusesMissingRecordsBeforeTheStoreIsAsked) {
  zrrpc_test::ServerProcess checking;
  // A second server runs on the same sample home with the check switched on, leaving the shared
  // server and the other tests on the default behaviour.
  ASSERT_TRUE(checking.start({}, {"ZRSTORE_HOME=" + server_->home(), "DUVIRAD_UPFRONT_REC_REF_VALIDATE=1"}));
  ASSERT_TRUE(checking.read_handshake()) << checking.standard_error();
  // From here the helpers talk to the second server, since they all go through connection_. The
  // shared sessions were opened on the first one, so the test logs in again.
  ASSERT_TRUE(connection_.connect_to("127.0.0.1", checking.port()));
  const std::string session =
      zrrpc_test::login_handle(connection_, 1, {"SAMPL/DEFCT", "alice", "sample-alice"});
  Temp temp = create_temp(session, record("DEFCT00000002"), action("Modify"));
  ASSERT_EQ(temp.handle.size(), 16u) << temp.name;
  // Without the setting, the same value is answered with reason 17 and the PROPPATCH text, as
  // RefusedPutsAnswerTheirReasonAndMessage expects. Here it is reason 4, and the text form and the
  // reference by names must give the same words.
  const std::string missing =
      "4:TXLSV0745E The entered value ('Nowhere') for field 'Project' does not exist in the "
      "'Project' table";
  EXPECT_EQ(
      put(session, by_handle(temp.handle), {zrrpc_test::string_value(kProject, "Nowhere")}, kFields, false)
          .results,
      std::vector<std::string>{missing});
  EXPECT_EQ(put(session, by_handle(temp.handle),
                {reference_value(kProject, zrrpc_test::target_by_names(32, {"Project", "Nowhere"}))}, kFields,
                false)
                .results,
            std::vector<std::string>{missing});
  EXPECT_EQ(
      put(session, by_handle(temp.handle), {zrrpc_test::string_value(kProject, "Website")}, kFields, false)
          .results,
      std::vector<std::string>{"ok"});
}

TEST_F(RecordsOverTheWire, ANewStatelessRecordNamedLikeAStoredOneFailsValidation) {
  // new_project itself expects success, so a name already taken is accepted when the record is
  // made and is refused only when it is validated. The unused name below passes the same path.
  ErrorBody taken = error_of(kProcValidateRecordProps, header(*alice_) + by_handle(new_project("Website")));
  EXPECT_EQ(taken.reason, 70);
  EXPECT_EQ(taken.message, "TXLSV0755E Record with same displayname exists");
  EXPECT_EQ(error_of(kProcValidateRecordProps, header(*alice_) + by_handle(new_project("Intranet"))).reason,
            -1);
}

TEST_F(RecordsOverTheWire, ObjectNamesEscapeTheRecordNameAsASelectorSegment) {
  struct Case {
    std::string name;
    std::string object_name;
  };
  // A percent sign goes before a slash, a colon, a backslash, a single at sign and a percent sign
  // itself, so 50% becomes 50%%. A doubled at sign is left as it is, and so are characters beyond
  // ASCII. The display name is expected unescaped in each case.
  const Case cases[] = {
      {"Plain", "s:Project/Plain"},
      {"a/b", "s:Project/a%/b"},
      {"50%", "s:Project/50%%"},
      {"a:b@c", "s:Project/a%:b%@c"},
      {"x@@y", "s:Project/x@@y"},
      {"back\\slash", "s:Project/back%\\slash"},
      {"caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80/", "s:Project/caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80%/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string handle = new_project(c.name);
    EXPECT_EQ(fetch_ids(*alice_, by_handle(handle), {T::CTG_OBJECT_NAME, T::TEAM_DISPLAY_NAME}),
              (std::vector<std::string>{c.object_name, "s:" + c.name}));
  }
  // Through a family, the family's name stands for the record type.
  EXPECT_EQ(fetch_ids(*alice_, record("DEFCT00000001", "AllIssues"), {T::CTG_OBJECT_NAME}),
            std::vector<std::string>{"s:AllIssues/DEFCT00000001"});
}

TEST_F(RecordsOverTheWire, CreateTempRefusals) {
  struct Case {
    const char* what;
    std::string target;
    std::string action_target;
    int reason;
  };
  // Opened in alice's session, while the cases are sent in bob's. The first three therefore
  // address an edit by its handle from another session.
  Temp held = create_temp(*alice_, record("DEFCT00000002"), action("Close"));
  ASSERT_EQ(held.handle.size(), 16u) << held.name;
  // The order matters little, but the open edit does: under Close, a request for Close or for a
  // modify action gets the edit back, and Reopen is refused with reason 1. An empty action target
  // is sent as an absent one.
  const Case cases[] = {
      {"the edit open under the action is reused", by_handle(held.handle), action("Close"), -1},
      {"a modify action reuses any edit", by_handle(held.handle), action("Modify"), -1},
      {"edited under another action", by_handle(held.handle), action("Reopen"), 1},
      {"a transition from another state", record("DEFCT00000003"), action("Close"), 5},
      {"an action the user may not run", record("DEFCT00000004", "Incident"), action("Close", "Incident"),
       37},
      {"an unknown action", record("DEFCT00000003"), action("Fly"), 81},
      {"a duplicate action without a record", record("DEFCT00000003"), action("Duplicate"), 4},
      {"a record type", zrrpc_test::target_by_names(31, {"Defect"}), "", 31},
  };
  for (const Case& c : cases) {
    RpcReply reply = call(kProcCreateTemp, create_temp_arguments(*bob_, c.target, c.action_target));
    XdrReader in(reply.results);
    // Reads the number itself, as create_temp would fold it into the text of name.
    int reason = in.u32() == 1 ? zrrpc_test::read_error_body(in).reason : -1;
    EXPECT_EQ(reason, c.reason) << c.what;
  }
}

TEST_F(RecordsOverTheWire, RecordProcedures) {
  // validate_action: a delete action on a stored record passes; other kinds refuse.
  auto validate = [&](const std::string& target, const std::string& action_target, int type) {
    return error_of(kProcValidateAction,
                    header(*alice_) + target + action_target + XdrWriter().i32(type).bytes());
  };
  // The number after the action is the kind the caller claims. Delete with 7 agrees; Modify with 7
  // is refused as not being a delete action, and Modify with 2 is refused with reason 40.
  EXPECT_EQ(validate(record("DEFCT00000003"), action("Delete"), 7).reason, -1);
  ErrorBody not_delete = validate(record("DEFCT00000003"), action("Modify"), 7);
  EXPECT_EQ(not_delete.reason, 4);
  EXPECT_EQ(not_delete.message, "TXLSV0765E the zraction is not a delete action");
  EXPECT_EQ(validate(record("DEFCT00000003"), action("Modify"), 2).reason, 40);

  // fire_hook with side effects on a stored record opens an edit and reports the owner.
  XdrWriter hook;
  hook.raw(header(*alice_))
      .raw(record("DEFCT00000001"))
      .raw(zrrpc_test::target_by_names(42, {"Defect", "ClearOwner"}));
  // The hook's text parameter comes first, then the flag that lets its side effects through.
  hook.string("x").boolean(true);
  RpcReply fired = call(kProcFireHook, hook.bytes());
  XdrReader in(fired.results);
  ASSERT_EQ(in.u32(), 0u);
  EXPECT_EQ(in.string(), "");
  EXPECT_EQ(in.u32(), 1u) << "editable";
  EXPECT_EQ(in.string().size(), 16u);
  EXPECT_EQ(in.string(), "Defect/DEFCT00000001");
  // The id text is read and dropped, because the flag and count of changed fields come right after
  // it.
  in.string();
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.i32(), 1);
  EXPECT_EQ(in.string(), "Owner");

  // fire_script_alias: the hook's refusal text.
  ErrorBody alias =
      error_of(kProcFireScriptAlias, header(*alice_) + record("DEFCT00000003") + action("RunChecks"));
  EXPECT_EQ(alias.reason, 17);
  EXPECT_EQ(alias.message,
            "TXLSV0791E Fire script alias failed: Describe the defect before running the checks.");

  // find_record by name; bob may not see incidents; a mode outside the three tags is refused.
  auto find = [&](const std::string& session, const std::string& name, int mode) {
    XdrWriter w;
    w.raw(header(session)).boolean(false).string(name).i32(mode).i32(0);
    return call(kProcFindRecord, w.bytes());
  };
  RpcReply found = find(*alice_, "DEFCT00000002", T::CTG_FIND_STATEFUL_RECORDS);
  XdrReader f(found.results);
  EXPECT_EQ(f.u32(), 0u);
  EXPECT_EQ(f.u32(), 1u);
  // The record exists, but bob gets reason 37, the same one CreateTempRefusals expects when he
  // asks for an action on an Incident.
  XdrReader bob_reply(find(*bob_, "DEFCT00000004", T::CTG_FIND_ANY_RECORD).results);
  ASSERT_EQ(bob_reply.u32(), 1u);
  EXPECT_EQ(zrrpc_test::read_error_body(bob_reply).reason, 37);
  XdrReader bad_mode(find(*alice_, "DEFCT00000002", 1).results);
  ASSERT_EQ(bad_mode.u32(), 1u);
  EXPECT_EQ(zrrpc_test::read_error_body(bad_mode).reason, 4);

  // get_rec_family_info: AllIssues with its two members.
  XdrReader families(call(kProcGetRecFamilyInfo, header(*alice_)).results);
  EXPECT_EQ(families.u32(), 0u);
  EXPECT_EQ(families.u32(), 1u);
  EXPECT_EQ(families.string(), "AllIssues");
}

// A session that has no schema to list is answered with the error reply, and the connection stays in step.
TEST_F(RecordsOverTheWire, FamiliesWithoutASchemaAnswerAnError) {
  // Logging in with "SAMPL" alone, without a schema after a slash, gives a session that is valid
  // but has no schema.
  const std::string administration = server_->login({"SAMPL", "admin", "sample-admin"});
  const struct {
    const char* what;
    std::string session;
  } cases[] = {{"unknown session", std::string(16, '\x5a')}, {"administration session", administration}};
  for (const auto& c : cases) {
    // Any refusal will do here; the point is that the answer is an error body and not a success.
    EXPECT_NE(error_of(kProcGetRecFamilyInfo, header(c.session)).reason, -1) << c.what;
    // Calling procedure 0 on the same connection checks the framing. Had the error reply carried
    // too many or too few bytes, this reply would be read from the wrong place and its xid would
    // not match the counter.
    RpcReply null_reply = call(0, "");
    EXPECT_EQ(null_reply.xid, xid_) << c.what;
    EXPECT_TRUE(null_reply.results.empty()) << c.what;
  }
}

}  // namespace

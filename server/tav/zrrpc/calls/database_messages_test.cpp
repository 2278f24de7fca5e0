/*
 * Checks the database messages at three levels: the fields alone, whole requests with their
 * headers, and replies compared byte for byte with hand-built wire data. The first tests are
 * tables whose rows hold input bytes and expected text, or a reply and its expected bytes. Later
 * tests run two of the handlers against a sample or empty installation, and the last one feeds
 * object model answers straight into the replies. A test home has to exist before a handler or
 * session is used.
 */
#include "server/tav/zrrpc/calls/database_messages.h"
#include "server/tav/zrrpc/calls/database_handlers.h"

#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace {

using ZrRpc::utf8_text;
using zrrpc_test::decode_with;
using zrrpc_test::encode_object;
using zrrpc_test::hex;
using zrrpc_test::XdrWriter;

Kesh::UString text(const char* utf8) { return Kesh::UString(Kesh::Utf8String(utf8)); }

// Calls xdr_fields directly, so the wire data of these rows starts at the first field, without
// correlator or wtid. The values are shown even after a failed read, which proves which fields
// were filled before the stream ran out.
TEST(DatabaseMessages, ArgumentsReadTheirOwnFieldsInWireOrder) {
  // Each row decodes the fields that follow the request header and shows what was read.
  struct Case {
    const char* what;
    std::string wire;
    // Gives the result through the pointer because the return value is already taken by the text
    // of the fields.
    std::function<std::string(XDR*, bool_t*)> decode;
    bool ok;
    std::string shown;
  };
  auto userdb = [](XDR* xdrs, bool_t* ok) {
    ZrRpc::GetUserDbDescriptionArgs args;
    *ok = args.xdr_fields(xdrs);
    return utf8_text(args.dbset_name()) + "|" + utf8_text(args.userdb_name());
  };
  auto accessible = [](XDR* xdrs, bool_t* ok) {
    ZrRpc::GetAccessibleDatabasesArgs args;
    *ok = args.xdr_fields(xdrs);
    return utf8_text(args.dbset()) + "|" + utf8_text(args.username()) + "|" + utf8_text(args.password()) +
           "|" + (args.security() ? "T" : "F");
  };
  // Fields that were not reached show their defaults, so a request cut off before asxml ends in F.
  auto oplog = [](XDR* xdrs, bool_t* ok) {
    ZrRpc::GetOplogEntriesArgs args;
    *ok = args.xdr_fields(xdrs);
    return std::to_string(args.start()) + "|" + std::to_string(args.count()) + "|" +
           (args.asxml() ? "T" : "F");
  };
  // In the row cut short, the second string announces 5 bytes but only DEF follows. The first
  // field has been read by then and stays SAMPL, while userdb stays empty.
  const Case cases[] = {
      {"description", XdrWriter().string("SAMPL").string("DEFCT").bytes(), userdb, true, "SAMPL|DEFCT"},
      {"description, empty names", XdrWriter().string("").string("").bytes(), userdb, true, "|"},
      {"description, userdb cut short", XdrWriter().string("SAMPL").u32(5).raw("DEF").bytes(), userdb, false,
       "SAMPL|"},
      {"accessible", XdrWriter().string("SAMPL").string("alice").string("pw").boolean(true).bytes(),
       accessible, true, "SAMPL|alice|pw|T"},
      // Any non-zero boolean on the wire reads as true.
      {"accessible, security 7", XdrWriter().string("S").string("").string("").u32(7).bytes(), accessible,
       true, "S|||T"},
      {"accessible, no security flag", XdrWriter().string("S").string("u").string("p").bytes(), accessible,
       false, "S|u|p|F"},
      {"oplog", XdrWriter().u32(3).u32(10).boolean(false).bytes(), oplog, true, "3|10|F"},
      {"oplog, count 0 as XML", XdrWriter().u32(0xFFFFFFFF).u32(0).boolean(true).bytes(), oplog, true,
       "4294967295|0|T"},
      {"oplog, no asxml", XdrWriter().u32(1).u32(2).bytes(), oplog, false, "1|2|F"},
  };
  for (const Case& c : cases) {
    std::string shown;
    bool_t ok = 0;
    unsigned used = 0;
    decode_with(
        c.wire,
        [&](XDR* xdrs) {
          shown = c.decode(xdrs, &ok);
          return ok;
        },
        &used);
    EXPECT_EQ(ok != 0, c.ok) << c.what;
    EXPECT_EQ(shown, c.shown) << c.what;
    // A good request must be consumed to its last byte: the first oplog row is three units of 4
    // bytes, so used must be 12. After a failure the position is not checked.
    if (c.ok) {
      EXPECT_EQ(used, c.wire.size()) << c.what;
    }
  }
}

// Drives the virtual xdr of each request, header included, and then checks its trace text, which
// also shows that the values landed in the right fields.
TEST(DatabaseMessages, WholeRequestsWithTheirHeadersAndTexts) {
  // Each row is a whole request as a client sends it: the procedures without login read the correlator and
  // the wtid, get_oplog_entries the session header (correlator, handle, locale, wtid).
  struct Case {
    const char* what;
    std::string wire;
    // ArmCorrelatorArg is the base that all five request classes share, so one table can hold them
    // all. The object is allocated here and owned by the unique_ptr in the loop.
    std::function<ZrRpc::ArmCorrelatorArg*()> make;
    // Casts back to the concrete class to reach its trace_string. A row that pairs the wrong make
    // and text would throw std::bad_cast.
    std::function<std::string(ZrRpc::ArmCorrelatorArg&)> text;
    bool ok;
    std::string shown;
  };
  auto all = [] { return new ZrRpc::GetAllDbSetsArgs; };
  auto all_text = [](ZrRpc::ArmCorrelatorArg& a) {
    return dynamic_cast<ZrRpc::GetAllDbSetsArgs&>(a).trace_string();
  };
  auto userdb = [] { return new ZrRpc::GetUserDbDescriptionArgs; };
  auto userdb_text = [](ZrRpc::ArmCorrelatorArg& a) {
    return dynamic_cast<ZrRpc::GetUserDbDescriptionArgs&>(a).trace_string();
  };
  auto accessible = [] { return new ZrRpc::GetAccessibleDatabasesArgs; };
  auto accessible_text = [](ZrRpc::ArmCorrelatorArg& a) {
    return dynamic_cast<ZrRpc::GetAccessibleDatabasesArgs&>(a).trace_string();
  };
  auto oplog = [] { return new ZrRpc::GetOplogEntriesArgs; };
  auto oplog_text = [](ZrRpc::ArmCorrelatorArg& a) {
    return dynamic_cast<ZrRpc::GetOplogEntriesArgs&>(a).trace_string();
  };
  auto upgrade = [] { return new ZrRpc::UpgradeDatabasesArgs; };
  auto upgrade_text = [](ZrRpc::ArmCorrelatorArg& a) {
    return dynamic_cast<ZrRpc::UpgradeDatabasesArgs&>(a).trace_string();
  };
  // An empty correlator, the none handle, a locale and the wtid. The wtid 0x2a comes back as 2a in
  // the texts, and the handle makes them say "no session".
  const std::string session_header =
      XdrWriter().u32(0).raw(zrrpc_test::none_handle()).string("de_DE").i32(0x2a).bytes();
  // The wtid is shown in hexadecimal: 16 becomes 10 and -1 becomes ffffffff. The 513-byte
  // correlator carries its 3 padding bytes, 516 in all, so that row fails on the length limit and
  // not on missing data.
  const Case cases[] = {
      {"all dbsets", XdrWriter().u32(0).i32(0x1f).bytes(), all, all_text, true, "wtid:1f"},
      // Five correlator bytes are padded to eight before the wtid.
      {"all dbsets, correlator of 5", XdrWriter().u32(5).raw(std::string("abcde\0\0\0", 8)).i32(-1).bytes(),
       all, all_text, true, "wtid:ffffffff"},
      {"all dbsets, correlator past 512", XdrWriter().u32(513).raw(std::string(516, 'c')).i32(1).bytes(), all,
       all_text, false, ""},
      {"all dbsets, no wtid", XdrWriter().u32(0).bytes(), all, all_text, false, ""},
      {"userdb description", XdrWriter().u32(0).i32(3).string("SAMPL").string("DEFCT").bytes(), userdb,
       userdb_text, true, "wtid:3 :: dbset:SAMPL :: userdb:DEFCT"},
      // No locale is read: a first string is the database set.
      {"userdb description has no locale", XdrWriter().u32(0).i32(3).string("en_US").string("SAMPL").bytes(),
       userdb, userdb_text, true, "wtid:3 :: dbset:en_US :: userdb:SAMPL"},
      // The password is read but never shown.
      {"accessible",
       XdrWriter().u32(0).i32(16).string("SAMPL").string("alice").string("secret").boolean(true).bytes(),
       accessible, accessible_text, true, "wtid:10 :: dbset:SAMPL :: username:alice :: security:1"},
      {"oplog", session_header + XdrWriter().u32(3).u32(0).boolean(true).bytes(), oplog, oplog_text, true,
       "wtid:2a :: no session :: start:3 :: cout:0 :: asxml:1"},
      {"oplog without locale", XdrWriter().u32(0).raw(zrrpc_test::none_handle()).bytes(), oplog, oplog_text,
       false, ""},
      {"upgrade, user by name", session_header + XdrWriter().u32(47).u32(1).string("alice").bytes(), upgrade,
       upgrade_text, true,
       "wtid:2a :: no session :: target_resource_arg:(op_type(47) rectype(NULL) target_name(alice) "
       "attachment_folder(NULL) attachment(NULL))"},
      {"upgrade, no target type", session_header, upgrade, upgrade_text, false, ""},
      {"oplog, fields cut short", session_header + XdrWriter().u32(3).bytes(), oplog, oplog_text, false, ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ZrRpc::ArmCorrelatorArg> args(c.make());
    unsigned used = 0;
    bool ok = decode_with(
        c.wire, [&](XDR* xdrs) { return args->xdr(xdrs); }, &used);
    EXPECT_EQ(ok, c.ok) << c.what;
    // The text is compared for accepted requests only; the empty text in the failing rows is just
    // a filler.
    if (c.ok) {
      EXPECT_EQ(used, c.wire.size()) << c.what;
      EXPECT_EQ(c.text(*args), c.shown) << c.what;
    }
  }
}

// Puts each list reply through three directions in turn: encoding, freeing and decoding.
TEST(DatabaseMessages, ListRepliesWriteCountAndEntries) {
  struct Case {
    const char* what;
    std::function<ZrRpc::XdrObject*()> make;
    bool ok;
    std::string wire;
  };
  // The count is the number of entries, and for accessible databases the number of pairs: two
  // databases write 2 and then four strings, an empty description included.
  const Case cases[] = {
      {"oplog, no entry", [] { return new ZrRpc::GetOplogEntriesResp(std::vector<Kesh::UString>()); }, true,
       XdrWriter().i32(0).bytes()},
      {"oplog, two entries",
       [] {
         return new ZrRpc::GetOplogEntriesResp({text("Submit R1"), text("Open")});
       },
       true, XdrWriter().i32(2).string("Submit R1").string("Open").bytes()},
      {"upgrade texts", [] { return new ZrRpc::UpgradeDatabasesResp({text("DEFCT upgraded")}); }, true,
       XdrWriter().i32(1).string("DEFCT upgraded").bytes()},
      {"accessible, two databases",
       [] {
         return new ZrRpc::GetAccessibleDatabasesResp({text("DEFCT"), text("TASKS")},
                                                      {text("Defect tracking"), text("")});
       },
       true, XdrWriter().i32(2).string("DEFCT").string("Defect tracking").string("TASKS").string("").bytes()},
      {"accessible, none",
       [] {
         return new ZrRpc::GetAccessibleDatabasesResp(std::vector<Kesh::UString>(),
                                                      std::vector<Kesh::UString>());
       },
       true, XdrWriter().i32(0).bytes()},
      // A name without its description cannot be written.
      {"accessible, lists of different lengths",
       [] { return new ZrRpc::GetAccessibleDatabasesResp({text("DEFCT")}, std::vector<Kesh::UString>()); },
       false, ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ZrRpc::XdrObject> reply(c.make());
    bool ok = false;
    std::string wire = encode_object(*reply, &ok);
    EXPECT_EQ(ok, c.ok) << c.what;
    // This holds for the failing row too: lists of different lengths must leave no bytes at all,
    // not even a count.
    EXPECT_EQ(hex(wire), hex(c.wire)) << c.what;
    // The free pass after the reply always succeeds; replies are never decoded.
    EXPECT_TRUE(decode_with("", [&](XDR* xdrs) {
      // decode_with hands over a decoding stream; changing x_op here sends the reply down its free
      // branch, which needs no input, hence the empty wire.
      xdrs->x_op = XDR_FREE;
      return reply->xdr(xdrs);
    })) << c.what;
    // The input is the reply's own valid encoding, so for the rows that encode, the refusal comes
    // from the direction and not from a lack of bytes.
    EXPECT_FALSE(decode_with(c.wire, [&](XDR* xdrs) { return reply->xdr(xdrs); })) << c.what;
  }
}

// Googletest builds a new fixture for each test, so the sample home exists before the test body
// starts and lasts until it ends.
class DatabaseRepliesOnSample : public ::testing::Test {
 protected:
  zrstore::SampleHome home_;
};

// The reply the handler makes, encoded.
std::string handler_reply(bool (*handler)(ZrRpc::XdrObject*, ZrRpc::XdrObject**), ZrRpc::XdrObject& args,
                          bool* ok) {
  // Starts as null so that a handler that sets no reply can be told apart. In that case the
  // function returns an empty string and leaves ok untouched, which is why callers set ok to false
  // first.
  ZrRpc::XdrObject* result = nullptr;
  EXPECT_TRUE(handler(&args, &result));
  // The caller of a handler owns the reply, and this frees it after encoding.
  std::unique_ptr<ZrRpc::XdrObject> reply(result);
  return reply ? encode_object(*reply, ok) : std::string();
}

TEST_F(DatabaseRepliesOnSample, DatabaseSetListIsEachSetThenFalse) {
  // This request has no fields of its own, so it can go to the handler without being decoded.
  ZrRpc::GetAllDbSetsArgs args;
  bool ok = false;
  std::string wire = handler_reply(ZrRpc::zrrpc_get_all_dbsets, args, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(
      hex(wire),
      hex(XdrWriter().boolean(true).string("SAMPL").boolean(true).string("TRAIN").boolean(false).bytes()));
}

TEST(DatabaseMessagesEmpty, DatabaseSetListOfAnEmptyInstallationIsFalseAlone) {
  // Uses its own home instead of the fixture, because the sample already contains database sets.
  // It must be built before the handler runs.
  zrstore::TestHome home;
  home.build("<installation/>");
  ZrRpc::GetAllDbSetsArgs args;
  bool ok = false;
  EXPECT_EQ(hex(handler_reply(ZrRpc::zrrpc_get_all_dbsets, args, &ok)),
            hex(XdrWriter().boolean(false).bytes()));
  // Checked after the comparison, since ok is only set while handler_reply runs there.
  EXPECT_TRUE(ok);
}

// A name that is not found is still a successful reply: ok is true and the body is one empty
// string.
TEST_F(DatabaseRepliesOnSample, UserDatabaseDescriptionMatchesTheNameExactly) {
  struct Case {
    const char* dbset;
    const char* userdb;
    const char* description;
  };
  const Case cases[] = {
      {"SAMPL", "DEFCT", "Defect tracking"},
      {"SAMPL", "TASKS", "Team tasks"},
      {"TRAIN", "LEARN", "Exercises"},
      {"SAMPL", "defct", ""},  // names differing in case do not match
      {"SAMPL", "MASTR", ""},  // the master database is skipped
      {"SAMPL", "LEARN", ""},  // a database of another set
      {"SAMPL", "", ""},
  };
  for (const Case& c : cases) {
    ZrRpc::GetUserDbDescriptionArgs args;
    // The request class has no setters, so its fields are filled by decoding. ASSERT stops the
    // test here, as a handler run on half-read names would prove nothing.
    ASSERT_TRUE(decode_with(XdrWriter().string(c.dbset).string(c.userdb).bytes(),
                            [&](XDR* xdrs) { return args.xdr_fields(xdrs); }));
    bool ok = false;
    std::string wire = handler_reply(ZrRpc::zrrpc_get_userdb_description, args, &ok);
    EXPECT_TRUE(ok) << c.userdb;
    EXPECT_EQ(hex(wire), hex(XdrWriter().string(c.description).bytes())) << c.dbset << "/" << c.userdb;
  }
}

// Leaves the handlers out: it asks the object model itself, builds the lists and encodes the
// replies from them.
TEST_F(DatabaseRepliesOnSample, AccessibleDatabasesAndOplogEntriesEncodeWhatTheModelAnswers) {
  // What the handlers hand to the replies: the user databases that bob may open, and the operation log of
  // DEFCT read by alice, who holds the sql-editor right.
  ZRSmartPtr<ZRSession> lister = ZRSession::Build();
  ZRSmartPtr<ZRDatabaseDescs> databases = lister->GetAccessibleDatabases(u"MASTR", u"bob", u"SAMPL");
  std::vector<Kesh::UString> names;
  std::vector<Kesh::UString> descriptions;
  for (int i = 0; i < databases->GetCount(); ++i) {
    ZRSmartPtr<ZRDatabaseDesc> database = databases->GetItem(i);
    // Name and description are added in the same branch, which keeps both lists equally long, as
    // the reply requires to be encoded.
    if (!database->GetIsMaster()) {
      names.emplace_back(database->GetDatabaseName());
      descriptions.emplace_back(database->GetDescription());
    }
  }
  ZrRpc::GetAccessibleDatabasesResp accessible(names, descriptions);
  bool ok = false;
  std::string wire = encode_object(accessible, &ok);
  EXPECT_TRUE(ok);
  zrrpc_test::XdrReader reader(wire);
  int count = reader.i32();
  // Stops before reading strings that an empty list would not have. Only the first pair is checked
  // after this, so further databases do not disturb the test.
  ASSERT_GE(count, 1);
  EXPECT_EQ(reader.string(), "DEFCT");
  EXPECT_EQ(reader.string(), "Defect tracking");

  ZRSmartPtr<ZRSession> session = zrstore::sample_logon(u"alice");
  std::vector<Kesh::UString> entries;
  // The count on the wire is the size of the list that comes back: two entries here, hence the
  // leading 2 in the expected bytes.
  for (const std::u16string& entry : session->GetOplogs(2, 5, 1)) {
    entries.emplace_back(entry);
  }
  ZrRpc::GetOplogEntriesResp oplog(entries);
  EXPECT_EQ(hex(encode_object(oplog, &ok)),
            hex(XdrWriter().i32(2).string("Open DEFCT00000001").string("Submit DEFCT00000002").bytes()));
  EXPECT_TRUE(ok);
}

}  // namespace

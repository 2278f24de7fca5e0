/*
 * Sends full-text search requests through decoding, search and reply encoding, and compares the
 * replies with bytes laid out by hand. The paging and argument tests need no database; the others
 * log a Client on to a sample or generated installation. A request built by first_call or
 * continuation goes through Client::call, which decodes it, runs init_state and encodes the reply,
 * while Reply builds the expected bytes. The handle registry is shared by the whole process, so a
 * test that leaves a search open takes it out again itself.
 */
#include "server/tav/zrrpc/query/fulltext_search.h"
#include "server/tav/zrrpc/query/fulltext_paging.h"

#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace {

using ZrRpc::utext;
using ZrRpc::utf8_text;
using zrrpc_test::decode_with;
using zrrpc_test::encode_object;
using zrrpc_test::hex;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;

// Row r at page size s is on page (r - 1) / s + 1, at position (r - 1) % s. Row 25 at size 10
// gives 24 / 10 + 1 = 3 and 24 % 10 = 4, while row 10 is still the last hit of page 1.
TEST(FullTextPaging, StartRowGivesPageAndPosition) {
  struct Case {
    int start_row;
    int page_size;
    int page;  // 0: refused with reason 4
    int position;
  };
  const Case cases[] = {
      {1, 10, 1, 0},  {10, 10, 1, 9}, {11, 10, 2, 0}, {25, 10, 3, 4},  // the fifth hit of page 3 is hit 25
      {1, 1, 1, 0},   {7, 1, 7, 0},   {0, 10, 0, 0},  // no row 0: refused, never item 0 rewritten for ever
      {-5, 10, 0, 0}, {1, 0, 0, 0},                   // a page size of 0 would divide by zero
      {25, -3, 0, 0},
  };
  for (const Case& c : cases) {
    if (c.page == 0) {
      try {
        // The first call sees only the start row, so a case such as {1, 0} can be refused only by
        // the second. The failure below is reached when both accept the case.
        ZrRpc::fts_check_start_row(c.start_row);
        ZrRpc::fts_page_of(c.start_row - 1, c.page_size);
        ADD_FAILURE() << "accepted start row " << c.start_row << " page size " << c.page_size;
      } catch (const Kesh::TAVException& refused) {
        EXPECT_EQ(refused.tav_reason_code(), 4) << c.start_row << "/" << c.page_size;
        // A search with rfind from position 0 can match only at the very start, so this checks the
        // beginning of the message and leaves the rest free.
        EXPECT_EQ(utf8_text(refused.msg()).rfind("TXLSV1093E Full-text search ", 0), 0u);
      }
      // This function takes both values and has to refuse either bad one by itself, without the
      // two checks above having run.
      EXPECT_THROW(ZrRpc::fts_first_position(c.start_row, c.page_size), Kesh::TAVException);
      continue;
    }
    EXPECT_EQ(ZrRpc::fts_page_of(c.start_row - 1, c.page_size), c.page) << c.start_row << "/" << c.page_size;
    EXPECT_EQ(ZrRpc::fts_first_position(c.start_row, c.page_size), c.position)
        << c.start_row << "/" << c.page_size;
  }
}

TEST(FullTextPaging, HardQueryLimitCapsThePageSizeOnlyAbove100) {
  struct Case {
    int requested;
    int hard_limit;
    int page_size;
  };
  // The cap needs a limit above 100 that is also below the request: 500 under a limit of 101
  // becomes 101, but under 100 it stays 500. A limit of 0 leaves the request as it is, and 150
  // under 200 is never raised.
  const Case cases[] = {
      {500, 200, 200}, {500, 100, 500}, {150, 200, 150}, {200, 200, 200}, {500, 0, 500}, {500, 101, 101},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZrRpc::fts_page_size(c.requested, c.hard_limit), c.page_size)
        << c.requested << "/" << c.hard_limit;
  }
}

TEST(FullTextSearchArgs, FirstCallFieldsInWireOrder) {
  struct Case {
    const char* what;
    std::string wire;
    bool ok;
    std::string shown;  // page_size|cache_size|search_string|start_row|count
  };
  // A complete record type target: resource type 31, reference form 1 for a name, then the name.
  const std::string target(XdrWriter().i32(31).i32(1).string("Defect").bytes());
  // The fields end with the count, so the target in the second case is there only to make a count
  // of 1 believable for the bytes that follow. 4097 is one above MAX_FULLTEXT_REC_TYPES, and a
  // count of 6 with a single target behind it claims more than the request holds.
  const Case cases[] = {
      {"no record type", XdrWriter().i32(10).i32(0).string("crash").i32(1).i32(0).bytes(), true,
       "10|0|crash|1|0"},
      {"one record type", XdrWriter().i32(0).i32(50).string("a b").i32(25).i32(1).raw(target).bytes(), true,
       "0|50|a b|25|1"},
      {"negative count", XdrWriter().i32(10).i32(0).string("x").i32(1).i32(-1).bytes(), false, ""},
      {"count past the limit", XdrWriter().i32(10).i32(0).string("x").i32(1).i32(4097).bytes(), false, ""},
      {"count past the request", XdrWriter().i32(10).i32(0).string("x").i32(1).i32(6).raw(target).bytes(),
       false, ""},
      {"cut before start_row", XdrWriter().i32(10).i32(0).string("x").bytes(), false, ""},
  };
  for (const Case& c : cases) {
    ZrRpc::ExecuteFullTextSearchArgs args;
    bool ok = decode_with(c.wire, [&](XDR* xdrs) { return args.xdr_search_fields(xdrs); });
    EXPECT_EQ(ok, c.ok) << c.what;
    // A failed decode may have filled some of the fields already, so they are compared only after
    // a success.
    if (c.ok) {
      EXPECT_EQ(std::to_string(args.page_size()) + "|" + std::to_string(args.cache_size()) + "|" +
                    utf8_text(args.search_string()) + "|" + std::to_string(args.start_row()) + "|" +
                    std::to_string(args.rec_type_count()),
                c.shown)
          << c.what;
    }
  }
}

using SearchState = ZrRpc::ExecuteFullTextSearchIter::SearchState;

// A handle as the server sends it: the 16 bytes of the item's identifier.
std::string handle_bytes(const ZrRpc::StateItemPtr& item) {
  // The local copy keeps the identifier alive while the string is made from its raw bytes. The
  // item must not be null, and it must already have its identifier, since a finished search has a
  // nil one.
  const Kesh::Oid oid = item->oid();
  const auto& bits = oid.bits();
  return zrrpc_test::handle_of(std::string(reinterpret_cast<const char*>(&bits), sizeof bits));
}

// Reference form 1 names the record type by its text, form 2 in rectype_by_id by its database id.
// Both can lead to the same type, which the duplicate check in RefusedSearches depends on.
std::string rectype_by_name(const std::string& name) {
  return XdrWriter().i32(31).i32(1).string(name).bytes();
}

std::string rectype_by_id(int dbid) {
  return XdrWriter().i32(31).i32(2).u32(static_cast<uint32_t>(dbid)).bytes();
}

// The session header of a request: no correlator, the session handle, locale "en_US", wtid 7.
XdrWriter header(const std::string& session_handle) {
  // The writer itself is returned, so that callers can append the part of the request that follows
  // the header. The session handle goes in raw because it is already encoded.
  XdrWriter w;
  w.u32(0).raw(session_handle).string("en_US").i32(7);
  return w;
}

// Tests fill this by position, so the order of the members matters. {5, 1, 0, "server", 2, {}}
// wants up to five hits, in pages of one, from row 2.
struct FirstCall {
  int request_num;
  int page_size;
  int cache_size;
  std::string search_string;
  int start_row;
  std::vector<std::string> rec_types;  // each a complete typed target
};

// The count is taken from the list and so agrees with the targets written. Requests with a wrong
// count have to be put together by hand from header.
std::string first_call(const std::string& session_handle, const FirstCall& c) {
  XdrWriter w = header(session_handle);
  w.i32(c.request_num).boolean(false).i32(c.page_size).i32(c.cache_size).string(c.search_string);
  w.i32(c.start_row).i32(static_cast<int32_t>(c.rec_types.size()));
  for (const std::string& type : c.rec_types) {
    w.raw(type);
  }
  return w.bytes();
}

// With is_returning set, the state handle is the last thing in the request and no search fields
// follow, so the decoded arguments keep their initial values.
std::string continuation(const std::string& session_handle, int request_num,
                         const std::string& state_handle) {
  return header(session_handle).i32(request_num).boolean(true).raw(state_handle).bytes();
}

// The reply body written from its layout.
class Reply {
 public:
  // An item opens with TRUE and its kind. The methods return the object itself, so that a reply
  // can be chained in the order in which its items are expected.
  Reply& start(int total, const std::string& expanded) {
    w_.boolean(true).i32(0).i32(total).string(expanded);
    return *this;
  }
  Reply& record_type(const std::string& name, const std::vector<std::string>& fields) {
    w_.boolean(true).i32(1).string(name).i32(static_cast<int32_t>(fields.size()));
    for (const std::string& field : fields) {
      w_.string(field);
    }
    return *this;
  }
  // Versions are 0: the records were never edited.
  Reply& hit(const std::string& type, int type_dbid, const std::string& name, int dbid, int score,
             const std::vector<std::string>& values) {
    // The values must stand in the order of the names given to record_type for the same type,
    // because the hit itself carries only their count.
    w_.boolean(true).i32(2).string(type).string(name);
    w_.i32(2).u32(static_cast<uint32_t>(type_dbid)).u32(static_cast<uint32_t>(dbid));
    // The two zeros after the score are the indexed version and the record's version.
    w_.i32(score).i32(0).i32(0).i32(static_cast<int32_t>(values.size()));
    for (const std::string& value : values) {
      w_.string(value);
    }
    return *this;
  }
  // The handle is already encoded, either by handle_bytes for a search that stays open or by
  // none_handle for one that is done.
  Reply& end(const std::string& handle) {
    w_.boolean(true).i32(3).raw(handle);
    return *this;
  }
  std::string bytes() const { return w_.bytes(); }

 private:
  XdrWriter w_;
};

struct Refusal {
  int reason;
  std::string message;
};

// A logged-on client of one user database, its login session registered as the login reply registers it.
class Client {
 public:
  Client(const std::u16string& user, const std::u16string& password, const std::u16string& userdb,
         const std::u16string& dbset) {
    // The logon comes first, because the login session is made from the logged-on object-model
    // session. The session from GetReal serves only the id lookups below, which fetch expected
    // values without going through the code under test.
    ZRSmartPtr<ZRSession> session = ZRSession::Build();
    session->WebUserLogon(user, password, u"h", u"h", userdb, dbset);
    real_ = session->GetReal();
    login_ = std::make_shared<ZrRpc::LoginSession>(session, ZrRpc::from_om_text(dbset), Kesh::UString());
    ZrRpc::add_pointer_entry(login_);
  }
  // The registry outlives the client, so the entry made by the constructor has to be taken out
  // here.
  ~Client() { ZrRpc::remove_pointer_entry(login_->oid()); }

  std::string handle() const { return handle_bytes(login_); }
  // Ends the object-model session but does not remove the login entry, so a search can lose its
  // session while the login is still known by its handle.
  void log_off() { ZRSession::Unbuild(login_->session()); }
  const AdSessionPtr& real() const { return real_; }
  // The result of the lookup is used at once, so the type, and in record_dbid the record too, must
  // exist in the client's database.
  int type_dbid(const std::u16string& type) const { return LookupEntityDefOrFamily(real_, type)->GetDbId(); }
  int record_dbid(const std::u16string& type, const std::u16string& name) const {
    return GetEntity(real_, LookupEntityDefOrFamily(real_, type), name)->GetDbId();
  }

  // One call in process, as the procedure runs it: the request is decoded, the handler's init_state
  // prepares the reply, the reply is encoded, and the free pass destroys it. `state` receives its state.
  std::string call(const std::string& request, std::shared_ptr<SearchState>* state = nullptr) {
    ZrRpc::ExecuteFullTextSearchArgs args;
    unsigned used = 0;
    EXPECT_TRUE(decode_with(
        request, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used));
    // Decoding must use up the request exactly; bytes left over would mean that the test and the
    // decoder disagree about the layout.
    EXPECT_EQ(used, request.size());
    auto iter = std::make_unique<ZrRpc::ExecuteFullTextSearchIter>();
    iter->init_state(args);
    bool ok = false;
    std::string reply = encode_object(*iter, &ok);
    EXPECT_TRUE(ok);
    // The copied pointer keeps the state readable after the iterator is gone. The iterator goes
    // when this method returns, and a finished state leaves the registry with it, so callers can
    // check the registry right after the call.
    if (state != nullptr) {
      *state = iter->state();
    }
    return reply;
  }

  // The refusal of init_state, or reason 0 when it accepts the request.
  Refusal refusal_of(const std::string& request) {
    // Nothing is encoded here, so only failures of init_state show up. An exception of another
    // type is not caught and fails the test.
    ZrRpc::ExecuteFullTextSearchArgs args;
    EXPECT_TRUE(decode_with(request, [&](XDR* xdrs) { return args.xdr(xdrs); }));
    ZrRpc::ExecuteFullTextSearchIter iter;
    try {
      iter.init_state(args);
    } catch (const Kesh::TAVException& refused) {
      return {refused.tav_reason_code(), utf8_text(refused.msg())};
    }
    return {0, ""};
  }

 private:
  AdSessionPtr real_;
  std::shared_ptr<ZrRpc::LoginSession> login_;
};

TEST(FullTextSearchArgs, RequestsDecodeWithTheirTextForm) {
  const std::string none = zrrpc_test::none_handle();
  const std::string defect = rectype_by_name("Defect");
  const std::string defect_text =
      "(target_resource_arg:(op_type(31) rectype(Defect) target_name(NULL) attachment_folder(NULL) "
      "attachment(NULL)))";
  struct Case {
    const char* what;
    std::string request;
    bool ok;
    std::string trace;
  };
  // Two equal record types still decode, because duplicates are refused only in init_state.
  // Cutting a target to 10 bytes leaves both 4-byte enums whole and breaks off inside the length
  // of the name. The last case announces three targets and brings one.
  const Case cases[] = {
      {"first call with two record types", first_call(none, {5, 10, 64, "crash log", 25, {defect, defect}}),
       true,
       "wtid:7 :: no session :: is_returning:F :: request_num:5 :: page_size:10 :: cache_size:64 :: "
       "search_string:crash log :: start_row:25 :: rec_types:(" +
           defect_text + defect_text + ")"},
      {"first call searching every type", first_call(none, {0, 0, 0, "x", 1, {}}), true,
       "wtid:7 :: no session :: is_returning:F :: request_num:0 :: page_size:0 :: cache_size:0 :: "
       "search_string:x :: start_row:1 :: rec_types:()"},
      {"continuation carries no search fields", continuation(none, 3, none), true,
       "wtid:7 :: no session :: is_returning:T :: request_num:3 :: page_size:0 :: cache_size:0 :: "
       "search_string: :: start_row:0 :: rec_types:()"},
      {"continuation without its handle", header(none).i32(3).boolean(true).bytes(), false, ""},
      {"record type cut short", first_call(none, {5, 10, 0, "x", 1, {defect.substr(0, 10)}}), false, ""},
      {"record type of type 0", first_call(none, {5, 10, 0, "x", 1, {XdrWriter().i32(0).i32(1).bytes()}}),
       false, ""},
      {"more record types than the request holds",
       header(none).i32(1).boolean(false).i32(0).i32(0).string("x").i32(1).i32(3).raw(defect).bytes(), false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZrRpc::ExecuteFullTextSearchArgs args;
    unsigned used = 0;
    EXPECT_EQ(decode_with(
                  c.request, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used),
              c.ok);
    if (c.ok) {
      // The number of bytes used is compared only for accepted requests, since a refused one stops
      // somewhere in the middle.
      EXPECT_EQ(used, c.request.size());
      EXPECT_EQ(args.trace_string(), c.trace);
      EXPECT_TRUE(utf8_text(args.arm_uri()).empty());
    }
  }
}

TEST(FullTextSearchOnSample, HitsComePageByPageUnderTheSearchHandle) {
  // The installation has to exist before a client logs on, and being declared first it is also
  // destroyed after the client.
  zrstore::SampleHome home;
  Client alice(u"alice", u"sample-alice", u"DEFCT", u"SAMPL");
  // Hits carry database ids, so the expected ones are read from the object model instead of being
  // written down as constants.
  const int project = alice.type_dbid(u"Project");
  const int defect = alice.type_dbid(u"Defect");
  const int tavserver = alice.record_dbid(u"Project", u"Tavserver");
  const int crash = alice.record_dbid(u"Defect", u"DEFCT00000001");
  const std::string none = zrrpc_test::none_handle();

  // The first call wants one hit: the search stays open under a handle.
  std::shared_ptr<SearchState> state;
  // A page size of 0 leaves the choice to the object model. Two records match and one is wanted,
  // so one hit remains and the reply must close with a real handle.
  std::string reply = alice.call(first_call(alice.handle(), {1, 0, 0, "server", 1, {}}), &state);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->is_done());
  const std::string handle = handle_bytes(state);
  EXPECT_EQ(hex(reply), hex(Reply()
                                .start(2, "server")
                                .record_type("Project", {"Name"})
                                .hit("Project", project, "Tavserver", tavserver, 3, {"Tavserver"})
                                .end(handle)
                                .bytes()));
  EXPECT_EQ(ZrRpc::find_pointer_entry(state->oid()), state);

  // The continuation names it and gets the rest; the search is done and leaves the registry.
  reply = alice.call(continuation(alice.handle(), 5, handle));
  // A continuation does not repeat item 0. The Defect names appear only now because this is the
  // first hit of that type in the search.
  EXPECT_EQ(hex(reply), hex(Reply()
                                .record_type("Defect", {"id", "Headline"})
                                .hit("Defect", defect, "DEFCT00000001", crash, 2,
                                     {"DEFCT00000001", "Server crashes on an empty request"})
                                .end(none)
                                .bytes()));
  EXPECT_TRUE(state->is_done());
  // Being done is not enough: the entry must have left the registry, which happens when the
  // iterator inside call is destroyed.
  EXPECT_EQ(ZrRpc::find_pointer_entry(state->oid()), nullptr);
  state.reset();

  // The second page of one hit each: the hit of row 2 and no handle.
  reply = alice.call(first_call(alice.handle(), {5, 1, 0, "server", 2, {}}), &state);
  // Five hits are wanted, but the page holds one and a search never runs on into the next page, so
  // it is done after that hit.
  EXPECT_EQ(hex(reply), hex(Reply()
                                .start(2, "server")
                                .record_type("Defect", {"id", "Headline"})
                                .hit("Defect", defect, "DEFCT00000001", crash, 2,
                                     {"DEFCT00000001", "Server crashes on an empty request"})
                                .end(none)
                                .bytes()));
  EXPECT_EQ(state->result()->GetPage(), 2);

  // A start row past the hits of its page ends the search at once instead of leaving it open for ever.
  reply = alice.call(first_call(alice.handle(), {5, 10, 0, "server", 5, {}}));
  // Row 5 is position 4 on page 1, which holds just two hits. The total still reports both,
  // although none is written.
  EXPECT_EQ(hex(reply), hex(Reply().start(2, "server").end(none).bytes()));

  // No hit: item 0 with total 0, then no handle.
  reply = alice.call(first_call(alice.handle(), {5, 0, 0, "nosuchword", 1, {}}));
  EXPECT_EQ(hex(reply), hex(Reply().start(0, "nosuchword").end(none).bytes()));

  // request_num 0 writes no hit; hits remain, so the search stays open until the client deletes it.
  reply = alice.call(first_call(alice.handle(), {0, 0, 0, "server", 1, {}}), &state);
  EXPECT_EQ(hex(reply), hex(Reply().start(2, "server").end(handle_bytes(state)).bytes()));
  EXPECT_EQ(ZrRpc::find_pointer_entry(state->oid()), state);
  // The test stands in for the client's delete here; otherwise the open search would stay
  // registered after the test.
  EXPECT_TRUE(ZrRpc::remove_pointer_entry(state->oid()));
}

// An installation with enough hits for several pages: 32 titled items and one untitled, in a database with
// a hard query limit of 200; one with a limit of 100; one without text search.
std::string many_items_fixture() {
  const std::string item_type =
      "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/>"
      "<field name=\"Title\" type=\"short-string\"/><field name=\"Notes\" type=\"multiline-string\"/>"
      "<action name=\"Submit\" type=\"submit\" to=\"New\"/></record-type>";
  std::string items;
  for (int i = 1; i <= 32; ++i) {
    items += "<record type=\"Item\" state=\"New\"><value field=\"Title\">Widget " + std::to_string(i) +
             "</value></record>";
  }
  // The untitled item comes last and matches "widget" through its notes, so it is row 33 of that
  // search and has other display fields than the 32 before it. LOWLIM holds no records, and Other
  // is there so that a search can name two different types.
  return "<installation><dbset name=\"FTS\">"
         "<userdb name=\"MANY\" text-search=\"true\" hard-query-limit=\"200\">" +
         item_type +
         "<record-type name=\"Other\" kind=\"stateless\">"
         "<field name=\"Label\" type=\"short-string\" unique-key=\"true\"/></record-type>" +
         items +
         "<record type=\"Item\" state=\"New\"><value field=\"Notes\">a widget without a "
         "title</value></record>"
         "</userdb>"
         "<userdb name=\"LOWLIM\" text-search=\"true\" hard-query-limit=\"100\">" +
         item_type + "</userdb>" + "<userdb name=\"NOTEXT\">" + item_type + "</userdb>" +
         "<user login=\"tess\" password=\"pw-tess\" subscribe-all=\"true\"/>"
         "</dbset></installation>";
}

// 65 distinct terms, one more than a search may have.
std::string many_terms() {
  std::string terms;
  for (int i = 0; i <= 64; ++i) {
    terms += "t" + std::to_string(i) + " ";
  }
  return terms;
}

// The installation and its main client are built once and shared by the tests of this fixture,
// which therefore must not log many_ off or change the records.
class ManyItems : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new zrstore::TestHome();
    home_->build(many_items_fixture());
    many_ = new Client(u"tess", u"pw-tess", u"MANY", u"FTS");
  }
  static void TearDownTestSuite() {
    // The client goes first, since its session belongs to the installation deleted after it.
    delete many_;
    delete home_;
  }

  // Record names number the items in the order they were created, so item 25 is MANY00000025. That
  // is 12 characters and the terminator, which fits the buffer.
  static std::string item_name(int i) {
    char name[16];
    snprintf(name, sizeof name, "MANY%08d", i);
    return name;
  }

  static zrstore::TestHome* home_;
  static Client* many_;
};

zrstore::TestHome* ManyItems::home_ = nullptr;
Client* ManyItems::many_ = nullptr;

TEST_F(ManyItems, StartRowPicksItsPageAndPosition) {
  const int item = many_->type_dbid(u"Item");
  std::shared_ptr<SearchState> state;
  std::string reply = many_->call(first_call(many_->handle(), {100, 10, 0, "widget", 25, {}}), &state);
  // Row 25 is the fifth hit of page 3; the page ends the search after its tenth hit.
  Reply expected;
  expected.start(33, "widget").record_type("Item", {"id", "Title"});
  // Up to 100 hits are wanted, but page 3 ends with row 3 * 10 = 30, so six are written.
  for (int row = 25; row <= 30; ++row) {
    expected.hit("Item", item, item_name(row),
                 many_->record_dbid(u"Item", ZrRpc::om_text(utext(item_name(row)))), 1,
                 {item_name(row), "Widget " + std::to_string(row)});
  }
  EXPECT_EQ(hex(reply), hex(expected.end(zrrpc_test::none_handle()).bytes()));
  EXPECT_EQ(state->result()->GetPage(), 3);
  // page_of takes an index from 0, so row 25 is asked for as 24, and 24 / 10 + 1 = 3.
  EXPECT_EQ(state->page_of(24), 3);
}

TEST_F(ManyItems, DifferingDisplayFieldsEndThePageWithAnError) {
  const int item = many_->type_dbid(u"Item");
  // A page of 40 holds all 33 hits, so starting at row 31 gives two titled items and then reaches
  // the untitled one on the same page.
  std::string reply = many_->call(first_call(many_->handle(), {10, 40, 0, "widget", 31, {}}));
  Reply expected;
  expected.start(33, "widget").record_type("Item", {"id", "Title"});
  for (int row = 31; row <= 32; ++row) {
    expected.hit("Item", item, item_name(row),
                 many_->record_dbid(u"Item", ZrRpc::om_text(utext(item_name(row)))), 1,
                 {item_name(row), "Widget " + std::to_string(row)});
  }
  // Reply has no method for an error item, so the reply is checked in three parts: the bytes
  // before it, the error body read field by field, and the closing item.
  const std::string before = expected.bytes();
  // The tail is cut off at this length below, so the test stops here if the reply has nothing
  // beyond the hits.
  ASSERT_GT(reply.size(), before.size());
  EXPECT_EQ(hex(reply.substr(0, before.size())), hex(before));
  XdrReader in(reply.substr(before.size()));
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.i32(), 4);
  zrrpc_test::ErrorBody error = zrrpc_test::read_error_body(in);
  EXPECT_EQ(error.reason, 40);
  EXPECT_EQ(error.message,
            "TXLSV0769E Internal Error: Field names/values returned in random order across hits");
  EXPECT_EQ(error.cause_count, 0);
  // The error ends the search: no handle is offered, even though ten hits were wanted and two were
  // written.
  EXPECT_EQ(in.rest(), Reply().end(zrrpc_test::none_handle()).bytes());
}

TEST_F(ManyItems, FailureWhileWritingHitsTravelsInTheReply) {
  // This client is logged off halfway through, so the test uses one of its own and leaves the
  // shared many_ usable.
  Client client(u"tess", u"pw-tess", u"MANY", u"FTS");
  ZrRpc::ExecuteFullTextSearchArgs args;
  ASSERT_TRUE(decode_with(first_call(client.handle(), {5, 10, 0, "widget", 1, {}}),
                          [&](XDR* xdrs) { return args.xdr(xdrs); }));
  std::shared_ptr<SearchState> state;
  std::string reply;
  {
    // The inner scope destroys the iterator before the checks at the end, because its destructor
    // is what takes a finished state out of the registry.
    ZrRpc::ExecuteFullTextSearchIter iter;
    iter.init_state(args);
    state = iter.state();
    // The session ends between the handler and the encoding of its reply: the hits cannot be read.
    client.log_off();
    bool ok = false;
    reply = encode_object(iter, &ok);
    // Encoding still succeeds. The failure becomes item 4 inside a well-formed reply, which the
    // client can read to its end.
    EXPECT_TRUE(ok);
  }
  // The search had already run in init_state, so the total of 33 still goes out; the first hit is
  // what fails, before any record type is announced.
  const std::string before = Reply().start(33, "widget").bytes();
  EXPECT_EQ(hex(reply.substr(0, before.size())), hex(before));
  XdrReader in(reply.substr(before.size()));
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.i32(), 4);
  zrrpc_test::ErrorBody error = zrrpc_test::read_error_body(in);
  EXPECT_EQ(error.reason, 40);
  EXPECT_EQ(error.message, "TXLSV0769E Internal Error: The session is not logged on.");
  EXPECT_EQ(in.rest(), Reply().end(zrrpc_test::none_handle()).bytes());
  EXPECT_TRUE(state->is_done());
  // Leaving the registry also clears the state's identifier, so no handle can lead to this search
  // any more.
  EXPECT_TRUE(state->oid().is_nil());
}

TEST_F(ManyItems, HardQueryLimitCapsTheRequestedPageSize) {
  Client low(u"tess", u"pw-tess", u"LOWLIM", u"FTS");
  struct Case {
    Client* client;
    int requested;
    int page_size;
  };
  // MANY has a limit of 200, which cuts 500 but not 150. The limit of LOWLIM is 100, which is not
  // above 100, so 500 passes unchanged.
  const Case cases[] = {
      {many_, 500, 200}, {&low, 500, 500}, {many_, 150, 150}, {many_, 0, 20},  // the object model's default
  };
  for (const Case& c : cases) {
    std::shared_ptr<SearchState> state;
    // With request_num 0 no hits are written, so a search that has some stays open and is removed
    // at the end of the loop body.
    c.client->call(first_call(c.client->handle(), {0, c.requested, 0, "widget", 1, {}}), &state);
    EXPECT_EQ(state->result()->GetPageSize(), c.page_size) << c.requested;
    ZrRpc::remove_pointer_entry(state->oid());
  }
}

TEST_F(ManyItems, RefusedSearches) {
  Client notext(u"tess", u"pw-tess", u"NOTEXT", u"FTS");
  const std::string item = rectype_by_name("Item");
  const std::string item_by_id = rectype_by_id(many_->type_dbid(u"Item"));
  const std::string login = many_->handle();
  struct Case {
    const char* what;
    Client* client;
    std::string request;
    int reason;
    std::string message;  // its beginning
  };
  // An item named once by name and once by id counts as a duplicate, so types are compared after
  // they are resolved. INT_MIN has to be refused before 1 is subtracted from it, which would
  // overflow. A login's handle does find an entry, but one of the wrong kind, and so gets another
  // message than the handle of none.
  const Case cases[] = {
      {"text search not enabled", &notext, first_call(notext.handle(), {5, 10, 0, "widget", 1, {}}), 4,
       "TXLSV0894E Full-text search not enabled."},
      {"one record type twice", many_, first_call(login, {5, 10, 0, "widget", 1, {item, item}}), 4,
       "TXLSV0895E Duplicate record type: 'Item'."},
      {"by name and by id", many_, first_call(login, {5, 10, 0, "widget", 1, {item, item_by_id}}), 4,
       "TXLSV0895E Duplicate record type: 'Item'."},
      {"two record types", many_,
       first_call(login, {5, 10, 0, "widget", 1, {item, rectype_by_name("Other")}}), 0, ""},
      {"start row 0", many_, first_call(login, {5, 10, 0, "widget", 0, {}}), 4,
       "TXLSV1093E Full-text search start row 0 is not valid"},
      {"lowest start row", many_, first_call(login, {5, 10, 0, "widget", INT_MIN, {}}), 4,
       "TXLSV1093E Full-text search start row"},
      {"negative page size", many_, first_call(login, {5, -5, 0, "widget", 1, {}}), 4,
       "TXLSV1093E Full-text search page size -5 is not valid"},
      {"an object-model failure", many_, first_call(login, {5, 10, 0, many_terms(), 1, {}}), 40,
       "TXLSV0769E Internal Error: The search string has more than 64 terms."},
      {"no such record type", many_, first_call(login, {5, 10, 0, "widget", 1, {rectype_by_name("Nope")}}),
       53, ""},
      {"a record is no record type", many_,
       first_call(login, {5, 10, 0, "widget", 1, {XdrWriter().i32(32).i32(2).u32(1).u32(1).bytes()}}), 40,
       ""},
      {"continuation naming a login", many_, continuation(login, 5, login), 40,
       "TXLSV0748E expected 'SearchState' object in dynamic_cast"},
      {"continuation naming nothing", many_, continuation(login, 5, zrrpc_test::none_handle()), 40,
       "TXLSV0748E expected 'non-null' object in dynamic_cast"},
  };
  // Counted after notext has logged on, because its constructor registers a login of its own.
  const size_t registered = ZrRpc::pointer_entry_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Refusal refusal = c.client->refusal_of(c.request);
    EXPECT_EQ(refusal.reason, c.reason);
    // Only the beginning is compared, so an empty expected message accepts any text and such a
    // case checks the reason alone.
    EXPECT_EQ(refusal.message.substr(0, c.message.size()), c.message);
  }
  // A refused search registers nothing.
  EXPECT_EQ(ZrRpc::pointer_entry_count(), registered);
}

}  // namespace

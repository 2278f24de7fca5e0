// The fetch reply's items and framing, byte for byte: every item alone and inside lists, the continuation
// booleans, meta items, an error inside (nested) lists, the fatal item and a refused write.
#include "server/tav/tavrpc/props/fetch_props_iter.h"

#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/props/props_test_support.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"

#include <gtest/gtest.h>

#include "lib/keshxml/xml_doc.h"
#include "lib/keshxml/xml_doc_elem.h"
#include "lib/pellutil/tav_exception.h"

namespace {

using tavrpc_test::error_body;
using tavrpc_test::fetch_reply;
using tavrpc_test::ScriptedProvider;
using tavrpc_test::words;
using tavrpc_test::XdrWriter;
using Sink = TavRpc::FetchPropResponses;

// The codes are spelled out instead of taken from the server's constants, so a changed constant
// makes these tests fail rather than change the expectation along with the reply.
constexpr int32_t kString = 100001, kEmpty = 100002, kEnum = 100003, kOid = 100004, kInt = 100005,
                  kBool = 100006, kDate = 100007, kListStart = 100008, kListEnd = 100009, kName = 100010,
                  kUnsupported = 100011, kUnavailable = 100012, kError = 100013, kFatal = 100014,
                  kInt64 = 100017, kXml = 100019, kRange = 100022;

Kesh::UString text(const char* utf8) { return Kesh::UString(Kesh::Utf8String(std::string(utf8))); }

// Four different words, so that a swapped or repeated word shows in the encoded identifier.
Kesh::Oid oid_1234() {
  Kesh::Oid oid;
  oid.bits().word[0] = 1;
  oid.bits().word[1] = 2;
  oid.bits().word[2] = 3;
  oid.bits().word[3] = 4;
  return oid;
}

// The text contains a character that is special in XML, so the expected item covers a document
// whose content needs escaping.
Kesh::XmlDoc small_document() {
  Kesh::XmlDoc::Elem root(Kesh::XmlTag::TEAM_COMMENT);
  root.add_elem(Kesh::XmlTag::TEAM_DISPLAY_NAME, text("a < b"), true);
  return Kesh::XmlDoc(root);
}

// Stands for a provider that gives up halfway: the exception leaves the answer function with its
// lists still open.
[[noreturn]] void fail_property() {
  throw Kesh::TAVException(63, Kesh::UMessage::nil, nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

// Pairs what a provider calls with the words expected for it. The items leave out the
// continuation, so the same case serves alone and inside a list, where the test adds each TRUE
// itself.
struct ItemCase {
  const char* name;
  ScriptedProvider::Answer answer;
  // The items of the one property, after its TRUE.
  std::function<void(XdrWriter&)> items;
};

// Runs each case twice, at depth 0 and inside a list. For the int -7 the lone reply is TRUE,
// 100005, -7, FALSE; in the list each of the two items is followed by one more TRUE.
TEST(FetchPropsIter, EachItemAloneAndInsideAListCarriesItsContinuationOnlyInTheList) {
  // Values are picked to show mistakes in the encoding: 0x100000002 must come out as the words 1
  // and 2, high word first, -2 must keep its sign across both words, and 0xFFFFFFFF must pass as
  // unsigned. The two-byte character in the text case checks that the string is sent as UTF-8.
  const ItemCase cases[] = {
      {"unsupported", [](Sink& s) { s.unsupported_property(); }, [](XdrWriter& w) { w.i32(kUnsupported); }},
      {"unavailable", [](Sink& s) { s.unavailable_property(); }, [](XdrWriter& w) { w.i32(kUnavailable); }},
      {"empty", [](Sink& s) { s.record_empty(967); }, [](XdrWriter& w) { w.i32(kEmpty).i32(967); }},
      {"name as text", [](Sink& s) { s.record_property_name(text("x:y")); },
       [](XdrWriter& w) { w.i32(kName).boolean(false).string("x:y"); }},
      {"name as id", [](Sink& s) { s.record_property_name(656); },
       [](XdrWriter& w) { w.i32(kName).boolean(true).i32(656); }},
      {"text", [](Sink& s) { s.record_ustring(text("h\xC3\xA9llo")); },
       [](XdrWriter& w) { w.i32(kString).string("h\xC3\xA9llo"); }},
      {"enum", [](Sink& s) { s.record_enum(1146); }, [](XdrWriter& w) { w.i32(kEnum).i32(1146); }},
      {"identifier", [](Sink& s) { s.record_oid(oid_1234()); },
       [](XdrWriter& w) { w.i32(kOid).u32(1).u32(2).u32(3).u32(4); }},
      {"int", [](Sink& s) { s.record_int(-7); }, [](XdrWriter& w) { w.i32(kInt).i32(-7); }},
      {"bool", [](Sink& s) { s.record_bool(true); }, [](XdrWriter& w) { w.i32(kBool).boolean(true); }},
      {"date 0", [](Sink& s) { s.record_time_value(0); },
       [](XdrWriter& w) { w.i32(kDate).string("1970-01-01T00:00:00Z"); }},
      {"property type", [](Sink& s) { s.record_property_type(kString); },
       [](XdrWriter& w) { w.i32(kName).i32(kString); }},
      {"int64", [](Sink& s) { s.record_int64(0x100000002LL); },
       [](XdrWriter& w) { w.i32(kInt64).i32(1).i32(2); }},
      {"negative int64", [](Sink& s) { s.record_int64(-2); },
       [](XdrWriter& w) { w.i32(kInt64).u32(0xFFFFFFFF).u32(0xFFFFFFFE); }},
      {"xml", [](Sink& s) { s.record_xml(small_document()); },
       [](XdrWriter& w) { w.i32(kXml).string(small_document().str().utf8_str().std_str()); }},
      {"range", [](Sink& s) { s.record_range(3, 0xFFFFFFFF); },
       [](XdrWriter& w) { w.i32(kRange).u32(3).u32(0xFFFFFFFF); }},
      {"error", [](Sink& s) { s.property_error(Kesh::TAVException(63, Kesh::UMessage::nil)); },
       [](XdrWriter& w) { error_body(w.i32(kError), 63, ""); }},
  };
  for (const ItemCase& c : cases) {
    auto* alone = new ScriptedProvider;
    // The property id 7 is arbitrary; it only has to match the id requested below, and it does not
    // appear in the reply.
    alone->answers[7] = c.answer;
    XdrWriter expected;
    expected.boolean(true);
    c.items(expected);
    expected.boolean(false);
    // The case name is attached to the comparison because all cases share this line, and a
    // mismatch would not otherwise tell which item failed.
    EXPECT_EQ(words(fetch_reply(alone, {{7, {}}})), words(expected.bytes())) << c.name;

    // In a list of two (a list start carries its TRUE after the element code; the end none).
    auto* listed = new ScriptedProvider;
    // The case is captured by reference, which holds because the reply is encoded within the same
    // pass of the loop. The answer is given twice to show that the continuation follows each item
    // and not just the last one.
    listed->answers[7] = [&c](Sink& s) {
      s.start_list_property_values(kString);
      c.answer(s);
      c.answer(s);
      s.end_list_property_values();
    };
    XdrWriter in_list;
    in_list.boolean(true).i32(kListStart).i32(kString).boolean(true);
    c.items(in_list);
    in_list.boolean(true);
    c.items(in_list);
    // The TRUE belongs to the second item; the FALSE after the list end already closes the list of
    // entries.
    in_list.boolean(true).i32(kListEnd).boolean(false);
    EXPECT_EQ(words(fetch_reply(listed, {{7, {}}})), words(in_list.bytes())) << c.name << " in a list";
  }
}

// Covers framing that single items cannot show: a list without items, a list inside a list, and an
// entry with two meta ids.
TEST(FetchPropsIter, EmptyAndNestedListsAndMetaItems) {
  auto* provider = new ScriptedProvider;
  provider->answers[1] = [](Sink& s) {
    s.start_list_property_values(kString);
    s.end_list_property_values();
  };
  // The depth goes 1, 2, 1, 0. The boolean comes after the inner list has closed, so its
  // continuation shows that the depth fell back to 1 and not to 0.
  provider->answers[2] = [](Sink& s) {
    s.start_list_property_values(kListStart);
    s.start_list_property_values(kInt);
    s.record_int(5);
    s.end_list_property_values();
    s.record_bool(false);
    s.end_list_property_values();
  };
  provider->answers[3] = [](Sink& s) { s.record_int(9); };
  XdrWriter expected;
  // An empty list still carries the TRUE after its element code, followed directly by the list
  // end.
  expected.boolean(true).i32(kListStart).i32(kString).boolean(true).i32(kListEnd);
  expected.boolean(true).i32(kListStart).i32(kListStart).boolean(true);
  // No TRUE stands between the inner list end and the boolean item, although the outer list is
  // open at that point.
  expected.i32(kListStart).i32(kInt).boolean(true).i32(kInt).i32(5).boolean(true).i32(kListEnd);
  expected.i32(kBool).boolean(false).boolean(true).i32(kListEnd);
  // Meta ids 942 and 943 after one TRUE: the property itself, then unsupported.
  expected.boolean(true).i32(kInt).i32(9).i32(kUnsupported);
  expected.boolean(false);
  EXPECT_EQ(words(fetch_reply(provider, {{1, {}}, {2, {}}, {3, {942, 943}}})), words(expected.bytes()));
}

// Fails once at depth 1 after an item and once at depth 2 before any item. The third property
// answers normally, which shows that the depth is back at 0: its int has no continuation.
TEST(FetchPropsIter, AFailureInsideListsBecomesTheErrorItemAndClosesEveryListItOpened) {
  auto* provider = new ScriptedProvider;
  provider->answers[1] = [](Sink& s) {
    s.start_list_property_values(kString);
    s.record_ustring(text("a"));
    fail_property();
  };
  provider->answers[2] = [](Sink& s) {
    s.start_list_property_values(kListStart);
    s.start_list_property_values(kString);
    fail_property();
  };
  provider->answers[3] = [](Sink& s) { s.record_int(1); };
  XdrWriter expected;
  expected.boolean(true).i32(kListStart).i32(kString).boolean(true).i32(kString).string("a").boolean(true);
  // The item written before the failure stays in the reply. The error item follows it as another
  // element of the list, with its own TRUE, and one list end closes the list.
  error_body(expected.i32(kError), 63, "").boolean(true).i32(kListEnd);
  expected.boolean(true)
      .i32(kListStart)
      .i32(kListStart)
      .boolean(true)
      .i32(kListStart)
      .i32(kString)
      .boolean(true);
  // One error item but two list ends, one for each list opened; the ends carry no TRUE.
  error_body(expected.i32(kError), 63, "").boolean(true).i32(kListEnd).i32(kListEnd);
  expected.boolean(true).i32(kInt).i32(1);
  expected.boolean(false);
  EXPECT_EQ(words(fetch_reply(provider, {{1, {}}, {2, {}}, {3, {}}})), words(expected.bytes()));
}

// Separates the two outcomes of a marshalling exception: a text gives a complete reply that ends
// in the fatal item, no text gives no reply at all.
TEST(FetchPropsIter, AMarshallingFailureWithATextEndsTheReplyAndOneWithoutFailsIt) {
  std::vector<std::string> asked;
  auto* provider = new ScriptedProvider;
  provider->answers[1] = [](Sink& s) { s.record_int(1); };
  provider->answers[2] = [](Sink&) { TavRpc::PropertyValueMarshallingException::raise(text("boom")); };
  // Records that it was called, so the test can tell a property that was never fetched from one
  // whose answer was merely not written.
  provider->answers[3] = [&asked](Sink&) { asked.push_back("3"); };
  XdrWriter expected;
  expected.boolean(true).i32(kInt).i32(1);
  expected.boolean(true).i32(kFatal);
  // The expected bytes stop after the error body: neither the FALSE that normally ends the entries
  // nor the third entry follows. The raised text appears at the end of the longer message.
  error_body(expected, 40, "TXLSV0816E TXLSV0818E Property value marshalling error: boom");
  EXPECT_EQ(words(fetch_reply(provider, {{1, {}}, {2, {}}, {3, {}}})), words(expected.bytes()));
  EXPECT_TRUE(asked.empty());

  auto* silent = new ScriptedProvider;
  silent->answers[1] = [](Sink&) { TavRpc::PropertyValueMarshallingException::raise(); };
  EXPECT_EQ(fetch_reply(silent, {{1, {}}}), "<failed>");

  // A stream too short for an item: the write is refused and the encoding fails.
  auto* long_answer = new ScriptedProvider;
  // 200 characters cannot fit into the 64 bytes given to the encoder below, so the refusal comes
  // from the stream and not from the provider.
  long_answer->answers[1] = [](Sink& s) { s.record_ustring(Kesh::UString(std::u16string(200, u'x'))); };
  std::vector<TavRpc::PropRequest> requests = {{1, {}}};
  // The reply object is built directly because the test has to choose the size of the stream it is
  // encoded into.
  tavrpc_test::DirectFetchPropsIter reply(long_answer, &requests, 0, TavRpc::StateItemPtr());
  EXPECT_EQ(tavrpc_test::encoded([&](XDR* xdrs) { return reply.xdr(xdrs); }, 64), "<failed>");
}

// The routine writes the code and the error body but no continuation, which the caller adds when a
// list is open.
TEST(FetchPropsIter, TheErrorItemAloneIsAnEncodeOnlyRoutine) {
  const Kesh::TAVException error(63, Kesh::UMessage::nil);
  XdrWriter expected;
  error_body(expected.i32(kError), 63, "");
  EXPECT_EQ(
      words(tavrpc_test::encoded([&](XDR* xdrs) { return TavRpc::xdr_property_error_item(xdrs, &error); })),
      words(expected.bytes()));
  // Even the very bytes the routine has just produced are refused when decoding.
  EXPECT_FALSE(tavrpc_test::decoded(
      expected.bytes(), [&](XDR* xdrs) { return TavRpc::xdr_property_error_item(xdrs, &error); }));
}

}  // namespace

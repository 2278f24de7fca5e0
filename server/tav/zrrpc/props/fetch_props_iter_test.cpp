// The fetch reply stream over a scripted provider: item layouts, the exception boundary and list recovery.
#include "server/tav/zrrpc/props/fetch_props_iter.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/property_value_marshalling_exception.h"
#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/props/requested_prop.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/pellutil/tav_exception.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "platform/zrstore/zr_exceptions.h"

namespace {

using zrrpc_test::XdrReader;

// Answers each id with a scripted writer; other ids as the base.
class ScriptedProvider : public ZrRpc::PropsResource {
 public:
  typedef std::function<void(ZrRpc::FetchPropResponses&)> Script;
  explicit ScriptedProvider(std::map<int, Script> scripts)
      : PropsResource(nullptr), scripts_(std::move(scripts)) {}

  void fetch_prop(ZrRpc::FetchPropResponses& responses, int prop_id) override {
    // An unknown id must not be looked up with operator[], which would insert an empty function,
    // and calling that throws std::bad_function_call. With find, ids such as 595 and 1103 that
    // have no script reach the base class.
    auto script = scripts_.find(prop_id);
    if (script != scripts_.end()) {
      script->second(responses);
    } else {
      PropsResource::fetch_prop(responses, prop_id);
    }
  }

 private:
  std::map<int, Script> scripts_;
};

// The reply body the iterator writes (without the leading FALSE of the result encoder).
std::string encode(ScriptedProvider* provider, const std::vector<ZrRpc::RequestedProp>& props, size_t room,
                   bool* ok) {
  // The iterator takes the provider, so a test hands in one made with new and neither deletes it
  // nor passes it to a second call. The entries are only pointed to and must live until xdr
  // returns, which a temporary argument does.
  ZrRpc::FetchPropsIter iter(provider, &props);
  std::vector<char> buffer(room);
  XDR xdrs;
  // The buffer has a fixed size, so room is the limit at which the stream starts to refuse writes.
  // A test of a full reply needs ample room, while a test of refusal passes too little on purpose.
  xdrmem_create(&xdrs, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
  *ok = iter.xdr(&xdrs) != 0;
  // The stream position is the number of bytes written. Cutting the buffer there drops its unused
  // tail, without which the at_end checks of the tests would fail.
  return std::string(buffer.data(), XDR_GETPOS(&xdrs));
}

// With no meta ids the property itself is asked for once; otherwise the entry gets one answer per
// meta id, in the order given here.
ZrRpc::RequestedProp entry(int id, std::vector<int> meta = {}) {
  ZrRpc::RequestedProp p;
  p.id = id;
  p.nested = std::move(meta);
  return p;
}

const std::string kUnexpected = "TXLSV0751E Server error: Unexpected exception: ";

TEST(FetchPropsIter, WritesEachEntryAfterTrueAndEndsWithFalse) {
  auto* provider = new ScriptedProvider({
      {1, [](ZrRpc::FetchPropResponses& r) { r.record_int64((1LL << 32) | 2); }},
      {2,
       [](ZrRpc::FetchPropResponses& r) {
         Kesh::Oid::bits_t bits = {{0x01020304u, 5u, 6u, 0xFFFFFFFFu}};
         r.record_oid(Kesh::Oid(bits));
       }},
      {3,
       [](ZrRpc::FetchPropResponses& r) {
         r.start_list_property_values(ZrRpc::FVT_PROPERTY_NAME);
         // A property name goes out either as text or as a number. The flag after its type item
         // tells them apart: 0 before the string here, 1 before the id 595 in the next call.
         r.record_property_name(ZrRpc::utext("FLD:Headline"));
         r.record_property_name(595);
         r.end_list_property_values();
       }},
      {4,
       [](ZrRpc::FetchPropResponses& r) {
         // Both calls pass the same four ids, so the difference in output comes from the kind
         // alone: 44 writes 31, 7, 9 and 40 writes 31, 7. The attachment id 11 appears for
         // neither.
         r.record_resource(44, 31, 7, 9, 11);
         r.record_resource(40, 31, 7, 9, 11);
         r.record_range(3, 4);
       }},
  });
  bool ok = false;
  std::string body =
      encode(provider, {entry(1), entry(2), entry(3), entry(4), entry(595, {942, 941})}, 4096, &ok);
  ASSERT_TRUE(ok);
  XdrReader in(body);
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.u32(), 100017u);
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.u32(), 2u);
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.u32(), 100004u);
  EXPECT_EQ(in.u32(), 0x01020304u);
  EXPECT_EQ(in.u32(), 5u);
  EXPECT_EQ(in.u32(), 6u);
  EXPECT_EQ(in.u32(), 0xFFFFFFFFu);
  EXPECT_EQ(in.u32(), 1u);
  // A list: start, element type, TRUE; each element and TRUE; end without a flag.
  const std::vector<uint32_t> list = {100008, 100010, 1, 100010, 0};
  for (uint32_t word : list) {
    EXPECT_EQ(in.u32(), word);
  }
  EXPECT_EQ(in.string(), "FLD:Headline");
  EXPECT_EQ(in.u32(), 1u);
  // The first five words finish the list: type item, flag 1 for a numeric name, the id 595, the
  // TRUE after the element, and the list end 100009. The two resources and the range that follow
  // stand outside a list, so no TRUE comes after them.
  const std::vector<uint32_t> rest = {100010, 1, 595, 1, 100009,
                                      // entry 4: an attachment folder takes three ids, a form two
                                      1, 44, 31, 7, 9, 40, 31, 7, 100022, 3, 4,
                                      // meta 942 fetches the property; any other meta id is unsupported
                                      1, 100002, 967, 100011,
                                      // the end
                                      0};
  for (uint32_t word : rest) {
    EXPECT_EQ(in.u32(), word);
  }
  // Both halves are needed: at_end catches surplus bytes after the closing FALSE, and failed
  // catches a read that went wrong on the way.
  EXPECT_TRUE(in.at_end() && !in.failed());
}

// The object-model writers put the same bytes as the general ones do after the text's conversion to a
// server string: the units before a zero unit, nothing for a broken surrogate among them, the reply form
// of a date-time, in a list as outside one.
TEST(FetchPropsIter, ObjectModelTextsAreWrittenAsTheirServerStrings) {
  // The zero unit is built by count because a string made from a literal pointer would stop at the
  // zero and come out empty.
  const std::u16string zero(1, u'\0');
  const std::u16string lone(1, static_cast<char16_t>(0xD800));
  // The position of the zero unit decides the result. In "abcdefghij", zero, lone surrogate, the
  // broken unit lies behind the cut and the ten letters are written; in "abc", lone surrogate,
  // zero, it lies before the cut and the text becomes empty. The date 2038-01-19 03:14:08, read as
  // UTC, is one second past the largest signed 32-bit time.
  const std::u16string texts[] = {u"",
                                  u"Defect/DEFCT00000001",
                                  u"D\u00e9j\u00e0 vu \u20ac",
                                  u"abcdefghij" + zero + u"klm",
                                  u"abcdefghij" + zero + lone,
                                  u"abc" + lone + zero + u"x",
                                  u"  padded text\t",
                                  std::u16string(600, u'x') + zero + lone,
                                  u"2007-01-05 10:00:00",
                                  u"2007-01-05 10:00:00" + zero + u"x",
                                  u"2038-01-19 03:14:08",
                                  u"2007-01-05 10:00:0" + lone,
                                  u"01/05/2007 10:00:00"};
  typedef void (ZrRpc::FetchPropResponses::*Writer)(const std::u16string&);
  const Writer writers[] = {&ZrRpc::FetchPropResponses::record_om_ustring,
                            &ZrRpc::FetchPropResponses::record_om_cstring,
                            &ZrRpc::FetchPropResponses::record_om_time_value};
  // The entry: the value, then a list holding it.
  auto reply = [](const std::function<void(ZrRpc::FetchPropResponses&)>& write) {
    bool ok = false;
    const std::string body = encode(new ScriptedProvider({{1,
                                                           [&](ZrRpc::FetchPropResponses& r) {
                                                             // The same writer runs twice, first with no list
                                                             // open and then inside one, because an element in a
                                                             // list is followed by a TRUE that a lone value must
                                                             // not have.
                                                             write(r);
                                                             r.start_list_property_values(100001);
                                                             write(r);
                                                             r.end_list_property_values();
                                                           }}}),
                                    {entry(1)}, 8192, &ok);
    EXPECT_TRUE(ok);
    return body;
  };
  for (const std::u16string& text : texts) {
    for (Writer writer : writers) {
      const std::string general = reply([&](ZrRpc::FetchPropResponses& r) {
        if (writer == &ZrRpc::FetchPropResponses::record_om_time_value) {
          r.record_time_value(ZrRpc::from_om_text(text));
        } else {
          // This branch also serves record_om_cstring, so both object-model string writers are
          // held to the bytes of record_ustring, value type included.
          r.record_ustring(ZrRpc::from_om_text(text));
        }
      });
      // The member pointer names the base class method, but the call is still virtual and so runs
      // the iterator's own override.
      EXPECT_EQ(reply([&](ZrRpc::FetchPropResponses& r) { (r.*writer)(text); }), general)
          << std::string(text.begin(), text.end());
    }
  }
}

// A record name selector of object-model texts is written as the general writer writes the server strings
// made of them and of the type's dbid.
TEST(FetchPropsIter, ObjectModelRecordNameSelectorsAreWrittenAsTheirServerStrings) {
  const std::u16string zero(1, u'\0');
  const std::u16string lone(1, static_cast<char16_t>(0xDC00));
  struct Case {
    std::u16string type_name;
    std::u16string name;
    long type_id;
    std::u16string id;
  };
  // The type ids run to both ends of a 64-bit long. The smallest is written as a subtraction
  // because its positive counterpart does not fit in a long, so a minus sign in front of that
  // literal would not give it. The texts put zero units and broken surrogates into each of the
  // three strings in turn.
  const Case cases[] = {
      {u"Project", u"Alpha", 16777240, u"33554433"},
      {u"Project", u"", 0, u"0"},
      {u"Pr\u00f6ject", u"Gamma \u20ac", -1, u"12"},
      {u"Project" + zero + lone, u"Alpha" + zero + u"x", 2147483647L, u"7" + zero + u"8"},
      {u"Project", u"Al" + lone + u"pha", -9223372036854775807L - 1, u"1" + lone},
      {std::u16string(700, u'p'), std::u16string(40, u'n') + zero, 9223372036854775807L, u""},
  };
  auto reply = [](const std::function<void(ZrRpc::FetchPropResponses&)>& write) {
    bool ok = false;
    const std::string body = encode(new ScriptedProvider({{1,
                                                           [&](ZrRpc::FetchPropResponses& r) {
                                                             write(r);
                                                             r.start_list_property_values(33);
                                                             write(r);
                                                             // A second element shows that the mark is written
                                                             // after every selector in the list and not just
                                                             // after the first.
                                                             write(r);
                                                             r.end_list_property_values();
                                                           }}}),
                                    {entry(1)}, 16384, &ok);
    EXPECT_TRUE(ok);
    return body;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply([&](ZrRpc::FetchPropResponses& r) {
                r.record_om_record_name_selector(c.type_name, c.name, c.type_id, c.id);
              }),
              reply([&](ZrRpc::FetchPropResponses& r) {
                // The qualified name switches off virtual dispatch and runs the base class
                // version, which gives the expected bytes. Without the qualifier both sides would
                // run the iterator's override and the comparison could no longer fail.
                r.FetchPropResponses::record_om_record_name_selector(c.type_name, c.name, c.type_id, c.id);
              }))
        << std::string(c.name.begin(), c.name.end()) << " " << c.type_id;
  }
}

TEST(FetchPropsIter, AFailureInNestedListsBecomesTheErrorItemAndClosesEveryList) {
  auto* provider = new ScriptedProvider({
      {1,
       [](ZrRpc::FetchPropResponses& r) {
         // Two lists are open when the exception leaves the script, and the script closes neither.
         // The iterator has to do it from its own list depth, here 2, or the client could not tell
         // where the next entry starts.
         r.start_list_property_values(7);
         r.start_list_property_values(ZrRpc::FVT_STRING);
         r.record_ustring(ZrRpc::utext("a"));
         ZrRpc::raise_not_found(ZrRpc::utext("gone"));
       }},
      {2, [](ZrRpc::FetchPropResponses&) { throw PaMsgException(13224, u"no such field"); }},
      {3, [](ZrRpc::FetchPropResponses&) { throw ZRException(13405, u"logged off"); }},
  });
  bool ok = false;
  std::string body = encode(provider, {entry(1), entry(2), entry(3), entry(1103)}, 8192, &ok);
  ASSERT_TRUE(ok);
  XdrReader in(body);
  // The first 1 opens the entry. Then 100008, 7, 1 starts the outer list, 100008, 100001, 1 starts
  // the inner one, and the last 100001 is the type item of the string "a".
  const std::vector<uint32_t> opening = {1, 100008, 7, 1, 100008, 100001, 1, 100001};
  for (uint32_t word : opening) {
    EXPECT_EQ(in.u32(), word);
  }
  EXPECT_EQ(in.string(), "a");
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.u32(), 100013u);
  // The provider's own reason does not pass the boundary.
  zrrpc_test::ErrorBody e = zrrpc_test::read_error_body(in);
  EXPECT_EQ(e.reason, 39);
  EXPECT_EQ(e.message, kUnexpected);
  EXPECT_EQ(in.u32(), 1u) << "the error item is a list element";
  // One list end is expected for each open list, and no TRUE stands between them.
  EXPECT_EQ(in.u32(), 100009u);
  EXPECT_EQ(in.u32(), 100009u);
  struct Next {
    int reason;
    std::string message;
  };
  // Here the exception's own text does follow the prefix, unlike "gone" above. The reason depends
  // on the exception's class: 40 for PaMsgException and 39 for ZRException.
  const Next next[] = {{40, kUnexpected + "no such field"}, {39, kUnexpected + "logged off"}};
  for (const Next& n : next) {
    EXPECT_EQ(in.u32(), 1u);
    EXPECT_EQ(in.u32(), 100013u);
    e = zrrpc_test::read_error_body(in);
    EXPECT_EQ(e.reason, n.reason);
    EXPECT_EQ(e.message, n.message);
  }
  // The entries after the failures are answered: 1103 lists the base's ids.
  const std::vector<uint32_t> last = {1, 100008, 100010, 1,      100010, 1,    595, 1,      100010,
                                      1, 656,    1,      100010, 1,      1103, 1,   100009, 0};
  for (uint32_t word : last) {
    EXPECT_EQ(in.u32(), word);
  }
  EXPECT_TRUE(in.at_end() && !in.failed());
}

TEST(FetchPropsIter, AStreamThatRefusesAWriteEndsTheReply) {
  auto* provider = new ScriptedProvider({
      {1, [](ZrRpc::FetchPropResponses& r) { r.record_ustring(ZrRpc::utext(std::string(200, 'x'))); }},
  });
  // Starting from true makes sure that the false checked below was set by encode.
  bool ok = true;
  encode(provider, {entry(1)}, 64, &ok);
  EXPECT_FALSE(ok);
}

TEST(FetchPropsIter, AMarshallingFailureWithATextEndsTheStreamWithTheFatalItem) {
  auto* provider = new ScriptedProvider({
      {1,
       [](ZrRpc::FetchPropResponses&) {
         throw ZrRpc::PropertyValueMarshallingException(ZrRpc::utext("value too large"));
       }},
  });
  bool ok = false;
  std::string body = encode(provider, {entry(1), entry(595)}, 4096, &ok);
  // The encoding still counts as successful, because the stream took every write; the client
  // learns of the failure from the fatal item 100014. That differs from a refused write, where xdr
  // itself returns false.
  ASSERT_TRUE(ok);
  XdrReader in(body);
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.u32(), 100014u);
  zrrpc_test::ErrorBody e = zrrpc_test::read_error_body(in);
  EXPECT_EQ(e.reason, 40);
  // The message has two prefixes: the exception's own text already begins with TXLSV1095E, and the
  // implementation error puts TXLSV1093E before it.
  EXPECT_EQ(e.message, "TXLSV1093E TXLSV1095E Property value marshalling error: value too large");
  EXPECT_TRUE(in.at_end()) << "no further entry and no closing FALSE";
}

TEST(PropertyValueMarshallingException, TextFormCarriesMessage161) {
  ZrRpc::PropertyValueMarshallingException plain;
  EXPECT_EQ(plain.tav_reason_code(), 40);
  EXPECT_TRUE(plain.msg().empty());
  ZrRpc::PropertyValueMarshallingException with_text(ZrRpc::utext("short write"));
  // The clone is handed over as a raw pointer to the base class, so unique_ptr takes charge of
  // deleting it. The cast below then shows that the copy kept its derived type.
  std::unique_ptr<Kesh::TAVException> copy(with_text.clone());
  EXPECT_NE(dynamic_cast<ZrRpc::PropertyValueMarshallingException*>(copy.get()), nullptr);
  EXPECT_EQ(ZrRpc::utf8_text(copy->msg()), "TXLSV1095E Property value marshalling error: short write");
}

}  // namespace

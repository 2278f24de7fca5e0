// The framework body of the property requests, decoded from the bytes a client sends: the property
// requests with their meta ids and closing enum, the dynamic names, the put values of every framework class,
// the options, and the requests that fail the decode.
#include "server/tav/tavrpc/props/fetch_props_args.h"
#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/tavrpc/props/props_test_support.h"
#include "server/tav/tavrpc/props/put_props_args.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"

#include <gtest/gtest.h>

#include "lib/keshxml/dom_parser.h"

namespace {

using tavrpc_test::decoded;
using tavrpc_test::XdrWriter;

// The framework body alone: no header and an empty target.
template <class Base>
class BodyOnly : public Base {
 public:
  bool_t xdr(XDR* xdrs) override { return this->xdr_operation(xdrs); }
  // Reads nothing, so the first word of the test bytes is the item count.
  bool_t xdr_target(XDR*) override { return 1; }
  TavRpc::PropsResource* make_props_resource() override { return nullptr; }
  bool_t xdr_domain_bool(XDR*) override { return 1; }
};
using FetchBody = BodyOnly<TavRpc::FetchPropsArgs>;
using PutBody = BodyOnly<TavRpc::PutPropsArgs>;

// Decodes `bytes`; true only when the decode succeeded and took every byte.
template <class Args>
bool decode_whole(Args& args, const std::string& bytes) {
  // Kept apart from the decode result, because a decode can succeed and still leave bytes over.
  // The position is taken inside the callback, where the stream is at hand.
  bool whole = false;
  const bool ok = decoded(bytes, [&](XDR* xdrs) {
    if (!args.xdr(xdrs)) return false;
    whole = XDR_GETPOS(xdrs) == bytes.size();
    return true;
  });
  return ok && whole;
}

// Appends what follows the closing enum of a fetch: a dynamic name count of 0, then two false
// flags, the first of which says that no context follows.
XdrWriter& no_names_fetch_options(XdrWriter& out) { return out.i32(0).boolean(false).boolean(false); }

// In the third case the count is 2 and the first id is 10. The next word, 20, is not -1, so 10 has
// no meta ids and 20 is already the second id. The -1 after it opens its meta list, 942 and 943
// fill it, -2 ends it, and the final 0 is the closing enum. In the last case -2 follows -1
// directly, which gives an empty meta list.
TEST(FetchPropsArgs, ReadsEachEntryWithItsMetaIdsAndOneClosingEnum) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<TavRpc::PropRequest> expected;
  };
  const Case cases[] = {
      {"no entries still carry one enum", no_names_fetch_options(XdrWriter().i32(0).i32(77)).bytes(), {}},
      {"a negative count is no entries", no_names_fetch_options(XdrWriter().i32(-3).i32(77)).bytes(), {}},
      {"two entries, the second with meta ids",
       no_names_fetch_options(XdrWriter().i32(2).i32(10).i32(20).i32(-1).i32(942).i32(943).i32(-2).i32(0))
           .bytes(),
       {{10, {}}, {20, {942, 943}}}},
      {"meta ids that end at once",
       no_names_fetch_options(XdrWriter().i32(1).i32(10).i32(-1).i32(-2).i32(5)).bytes(),
       {{10, {}}}},
  };
  for (const Case& c : cases) {
    FetchBody args;
    ASSERT_TRUE(decode_whole(args, c.bytes)) << c.name;
    ASSERT_EQ(args.props().size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(args.props()[i].id, c.expected[i].id) << c.name;
      EXPECT_EQ(args.props()[i].metas, c.expected[i].metas) << c.name;
    }
    // The closing enum is read but is not the fetch option: the option is 0 even where the enum
    // was 77 or 5.
    EXPECT_EQ(args.fetch_option(), 0);
    EXPECT_FALSE(args.state());
  }
}

// Most of these bodies stop being valid at one point only. The first ends right after its count of
// 0, without the enum that even an empty list carries; the third opens a meta list and runs out
// before -2.
TEST(FetchPropsArgs, RefusesWhatTheFrameworkFormCannotHold) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"no closing enum", XdrWriter().i32(0).bytes()},
      {"a count beyond the bytes sent",
       no_names_fetch_options(XdrWriter().i32(100000000).i32(1).i32(0)).bytes()},
      {"meta ids without their end", XdrWriter().i32(1).i32(10).i32(-1).i32(942).bytes()},
      {"a context", XdrWriter().i32(0).i32(0).i32(0).boolean(true).boolean(false).bytes()},
      {"a name count beyond the bytes sent", XdrWriter().i32(0).i32(0).i32(50000000).bytes()},
  };
  for (const Case& c : cases) {
    FetchBody args;
    EXPECT_FALSE(decode_whole(args, c.bytes)) << c.name;
  }
}

// The bytes are one entry with id 1000001, the closing enum 0, then two name pairs. The entry
// refers to the second pair before any pair has been read, so the decode has to accept a dynamic
// id without looking it up.
TEST(PropsOpArgs, DynamicNamesTakeTheIdsFromAMillionInTheOrderSent) {
  FetchBody args;
  const std::string bytes = XdrWriter()
                                .i32(1)
                                .i32(1000001)
                                .i32(0)
                                .i32(2)
                                .string("TEAM:")
                                .string("first")
                                .string("NOPE:")
                                .string("second")
                                .boolean(false)
                                .boolean(false)
                                .bytes();
  ASSERT_TRUE(decode_whole(args, bytes));
  ASSERT_EQ(args.dynamic_props().size(), 2u);
  EXPECT_EQ(args.dynamic_props().find(1000000)->first, Kesh::XmlTag::NS_TEAM);
  EXPECT_EQ(args.dynamic_props().find(1000000)->second, Kesh::UString(std::u16string(u"first")));
  // "NOPE:" is no known abbreviation; the pair is kept with NO_NS and its local name intact.
  EXPECT_EQ(args.dynamic_props().find(1000001)->first, Kesh::XmlTag::NO_NS);
  EXPECT_EQ(args.dynamic_props().find(1000001)->second, Kesh::UString(std::u16string(u"second")));
  EXPECT_EQ(args.props()[0].id, 1000001);
}

// Appends what follows the values of a put: a dynamic name count of 0, then the two flags.
XdrWriter& put_tail(XdrWriter& out, bool atomic = false, bool callback = false) {
  return out.i32(0).boolean(atomic).boolean(callback);
}

// Each value is its property id, its type code and then the payload of that code. Codes 100002 and
// 100015 have no payload, so the next property id follows them at once. Value 8 is a list of two
// texts, and value 9 sends the count -1, which must decode as an empty list.
TEST(PutPropsArgs, MakesTheValueClassOfEachCodeAndReadsItsPayload) {
  const std::string bytes = put_tail(XdrWriter()
                                         .i32(9)
                                         .i32(1)
                                         .i32(100001)
                                         .string("text")
                                         .i32(2)
                                         .i32(100007)
                                         .string("2024-01-02T03:04:05Z")
                                         .i32(3)
                                         .i32(100002)
                                         .i32(4)
                                         .i32(100015)
                                         .i32(5)
                                         .i32(100003)
                                         .i32(1146)
                                         .i32(6)
                                         .i32(100006)
                                         .boolean(true)
                                         .i32(7)
                                         .i32(100019)
                                         .string("<a/>")
                                         .i32(8)
                                         .i32(100021)
                                         .i32(2)
                                         .string("x")
                                         .string("y")
                                         .i32(9)
                                         .i32(100021)
                                         .i32(-1),
                                     true, true)
                                .bytes();
  PutBody args;
  ASSERT_TRUE(decode_whole(args, bytes));
  EXPECT_TRUE(args.atomic());
  EXPECT_TRUE(args.register_callback());
  const auto& values = args.values();
  ASSERT_EQ(values.size(), 9u);
  // The ids were sent as 1 to 9. A payload reader that took too few or too many bytes would shift
  // the ids after it, so this also checks the length of each payload but the last.
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i]->prop_id(), static_cast<int32_t>(i + 1));
  EXPECT_EQ(TavRpc::prop_value_string(*values[0]), Kesh::UString(std::u16string(u"text")));
  EXPECT_EQ(TavRpc::prop_value_string(*values[1]), Kesh::UString(std::u16string(u"2024-01-02T03:04:05Z")));
  EXPECT_TRUE(values[2]->is_empty_value());
  EXPECT_TRUE(values[3]->is_absent_value());
  EXPECT_EQ(TavRpc::prop_value_tag_id(*values[4]), 1146);
  EXPECT_TRUE(TavRpc::prop_value_bool(*values[5]));
  // XML and list values have no accessor of their own in the framework, so the test casts to the
  // class that the code should have produced.
  auto* xml = dynamic_cast<TavRpc::PropValue<TavRpc::XmlPropValue>*>(values[6]);
  ASSERT_NE(xml, nullptr);
  Kesh::DomParser& parser = xml->value().dom_parser();
  // Asking twice must give the same parser object, so a caller may keep the reference across
  // calls.
  EXPECT_EQ(&parser, &xml->value().dom_parser());
  EXPECT_FALSE(parser.root().is_nil());
  auto* list = dynamic_cast<TavRpc::ListPropValue<Kesh::UString>*>(values[7]);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->values().size(), 2u);
  auto* empty_list = dynamic_cast<TavRpc::ListPropValue<Kesh::UString>*>(values[8]);
  ASSERT_NE(empty_list, nullptr);
  EXPECT_TRUE(empty_list->values().empty());
}

// Code 4 is refused because only the framework's own codes are known to this body. The list count
// of 70000000 would need at least 280000000 bytes at four per entry, and the last case announces a
// text of 40 bytes but sends none of them.
TEST(PutPropsArgs, RefusesUnknownCodesAndCountsBeyondTheBytesSent) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"unknown value type", put_tail(XdrWriter().i32(1).i32(1).i32(100099)).bytes()},
      {"a resource code the framework does not know",
       put_tail(XdrWriter().i32(1).i32(1).i32(4).i32(0)).bytes()},
      {"a value count beyond the bytes sent", put_tail(XdrWriter().i32(100000).i32(1).i32(100002)).bytes()},
      {"a list count beyond the bytes sent",
       put_tail(XdrWriter().i32(1).i32(1).i32(100021).i32(70000000)).bytes()},
      {"a payload cut short", XdrWriter().i32(1).i32(1).i32(100001).u32(40).bytes()},
  };
  for (const Case& c : cases) {
    PutBody args;
    EXPECT_FALSE(decode_whole(args, c.bytes)) << c.name;
  }
}

// The two mismatches also cover both forms of the message: the code for text has a name to print,
// while the one for a tag id is shown as <unknown>.
TEST(PropValue, CheckedAccessorsNameTheExpectedTypeAndMarkTheValueUsed) {
  TavRpc::PropValue<bool> flag(1, 100006);
  try {
    TavRpc::prop_value_string(flag);
    // Reached only if the accessor returned instead of throwing.
    ADD_FAILURE() << "a boolean read as text";
  } catch (const TavRpc::PropertyValueTypeException& e) {
    EXPECT_EQ(e.tav_reason_code(), 61);
    EXPECT_EQ(e.msg(),
              Kesh::UString(std::u16string(u"TXLSV0815E Incompatible value type: expected: string")));
  }
  // The type check comes before the marking, so a failed read leaves the value unused.
  EXPECT_FALSE(flag.used());
  TavRpc::PropValue<Kesh::UString> text(2, 100001);
  try {
    TavRpc::prop_value_tag_id(text);
    ADD_FAILURE() << "a text read as a tag id";
  } catch (const TavRpc::PropertyValueTypeException& e) {
    EXPECT_EQ(e.msg(),
              Kesh::UString(std::u16string(u"TXLSV0815E Incompatible value type: expected: <unknown>")));
  }
  // The flag was never decoded, so it still holds the false that its constructor gave it. The
  // earlier failed read does not stop this one, and only now is the value marked used.
  EXPECT_TRUE(TavRpc::prop_value_bool(flag) == false);
  EXPECT_TRUE(flag.used());
}

}  // namespace

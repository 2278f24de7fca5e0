// The put values a client sends, decoded by the program's value factory: references and lists of
// references beside the framework's classes, and the texts providers hand to the libraries.
#include "server/tav/wqrpc/messages/put_props_args.h"

#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/tavrpc/tavrpc_test_support.h"
#include "server/tav/wqrpc/props/prop_value_sum_string.h"
#include "server/tav/wqrpc/props/target_prop_value.h"

#include <gtest/gtest.h>

namespace {

using tavrpc_test::XdrWriter;

// A put_props request on the domain server with these values.
std::string put_request(int32_t count, const std::string& values) {
  // The words before the count are the correlator, the domain flag and the target, whose type is
  // 49. The count is written as given and not compared with `values`, so a case can claim more
  // than it sends. The three fields after the values close the framework's body.
  return XdrWriter()
      .u32(0)
      .boolean(true)
      .i32(49)
      .i32(0)
      .i32(count)
      .raw(values)
      .i32(0)
      .boolean(false)
      .boolean(false)
      .bytes();
}

// Success also needs the stream position to equal the request's length. A decoder that stops early
// and leaves bytes behind fails here just as one that runs out of bytes does.
bool decode(WqRpc::PutPropsArgs& args, const std::string& bytes) {
  return tavrpc_test::decoded(bytes,
                              [&](XDR* xdrs) { return args.xdr(xdrs) && XDR_GETPOS(xdrs) == bytes.size(); });
}

// Each value is a property id, a type code and then a body whose form depends on the code.
// Property 1 has code 1, so its body is a reference: target type 2, marshal kind 1 and the text.
// Property 3 has code 100016, so its body is a count of 2 followed by two references of type 7 and
// kind 6, with two texts each.
TEST(PutPropsArgs, ReferenceCodesAreTargetsAndTheOthersTheFrameworksValues) {
  const std::string values = XdrWriter()
                                 .i32(1)
                                 .i32(1)
                                 .i32(2)
                                 .i32(1)
                                 .string("/sample")
                                 .i32(2)
                                 .i32(4)
                                 .i32(5)
                                 .i32(2)
                                 .string("bob_base")
                                 .i32(3)
                                 .i32(100016)
                                 .i32(2)
                                 .i32(7)
                                 .i32(6)
                                 .string("sample")
                                 .string("fix_greeting")
                                 .i32(7)
                                 .i32(6)
                                 .string("sample")
                                 .string("tidy_docs")
                                 .i32(4)
                                 .i32(100016)
                                 .i32(0)
                                 .i32(5)
                                 .i32(100001)
                                 .string("plain")
                                 .bytes();
  WqRpc::PutPropsArgs args;
  ASSERT_TRUE(decode(args, put_request(5, values)));
  ASSERT_EQ(args.values().size(), 5u);
  auto* vob = dynamic_cast<WqRpc::TargetPropValue*>(args.values()[0]);
  ASSERT_NE(vob, nullptr);
  EXPECT_EQ(vob->value().type(), 2);
  EXPECT_EQ(vob->value().marshal_kind(), 1);
  auto* view = dynamic_cast<WqRpc::TargetPropValue*>(args.values()[1]);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->value().type(), 5);
  auto* activities = dynamic_cast<WqRpc::TargetListPropValue*>(args.values()[2]);
  ASSERT_NE(activities, nullptr);
  ASSERT_EQ(activities->values().size(), 2u);
  // The second element is checked because it decodes properly only if the first consumed exactly
  // its own fields, both texts included.
  EXPECT_EQ(activities->values()[1].type(), 7);
  EXPECT_EQ(activities->values()[1].record<WqRpc::TargetResourceArg::NameRecord>()->name,
            Kesh::UString(std::u16string(u"tidy_docs")));
  // A count of 0 must still make a list object with no elements, not a missing value.
  auto* none = dynamic_cast<WqRpc::TargetListPropValue*>(args.values()[3]);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->values().empty());
  // Code 100001 is not one of the program's reference codes, so this value comes from the
  // framework's factory.
  EXPECT_EQ(std::string(WqRpc::prop_value_sum_string(*args.values()[4]).string()), "plain");
  // A value must count as used once its text has been taken.
  EXPECT_TRUE(args.values()[4]->used());
}

TEST(PutPropsArgs, RefusesReferencesCutShortAndListsBeyondTheBytesSent) {
  struct Case {
    const char* name;
    std::string values;
  };
  // The first case ends right after the type code. The second announces 90000000 references and
  // sends none, so it must fail for lack of bytes. Code 3 matches no reference code, falls through
  // to the framework's factory and must be refused there too.
  const Case cases[] = {
      {"a reference without its target", XdrWriter().i32(1).i32(1).bytes()},
      {"a list count beyond the bytes sent", XdrWriter().i32(1).i32(100016).i32(90000000).bytes()},
      {"a code neither side knows", XdrWriter().i32(1).i32(3).i32(0).bytes()},
  };
  for (const Case& c : cases) {
    WqRpc::PutPropsArgs args;
    EXPECT_FALSE(decode(args, put_request(1, c.values))) << c.name;
  }
  // Apart from the false domain flag this is a complete request with no values, so the flag alone
  // can be the reason for the refusal.
  WqRpc::PutPropsArgs flagged;
  EXPECT_FALSE(decode(
      flagged,
      XdrWriter().u32(0).boolean(false).i32(49).i32(0).i32(0).i32(0).boolean(false).boolean(false).bytes()))
      << "domain flag false";
}

// The type code matters as well as the class: two plain base values differ only in their code, yet
// 100002 gives the empty text and 100015 throws. A bool value throws too, as it is not turned into
// text.
TEST(PropValueSumString, AnEmptyValueIsTheEmptyTextAndAnyOtherClassIsNotAText) {
  TavRpc::BasePropValue empty(1, 100002);
  EXPECT_EQ(std::string(WqRpc::prop_value_sum_string(empty).string()), "");
  EXPECT_TRUE(empty.used());
  TavRpc::BasePropValue absent(1, 100015);
  EXPECT_THROW(WqRpc::prop_value_sum_string(absent), TavRpc::PropertyValueTypeException);
  TavRpc::PropValue<bool> flag(1, 100006);
  EXPECT_THROW(WqRpc::prop_value_sum_string(flag), TavRpc::PropertyValueTypeException);
}

}  // namespace

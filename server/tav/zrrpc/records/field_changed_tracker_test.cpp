/*
 * Checks the bytes a change list encodes to and the cases in which encoding or decoding must fail.
 * Every tracker here has a null record item, which works because mark_changed and xdr never touch
 * it and tracking is never started, so the destructor returns at once.
 */
#include "server/tav/zrrpc/records/field_changed_tracker.h"

#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using ZrRpc::utext;
using zrrpc_test::decode_with;
using zrrpc_test::encode_object;
using zrrpc_test::hex;
using zrrpc_test::XdrWriter;

TEST(FieldChangedTracker, WritesEachChangedFieldOnceInNameOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int>> marks;  // field name, field type, in the order reported
    std::string wire;
  };
  // mark_changed sets only the value bit, so each entry ends in 1. In the four-field case the
  // marks arrive as Submitted, Count, Project, Related, and the map's key order writes Count first
  // and Submitted last.
  const Case cases[] = {
      // The same four bytes as FALSE.
      {"nothing changed", {}, XdrWriter().i32(0).bytes()},
      {"one string field", {{"Headline", 1}}, XdrWriter().i32(1).string("Headline").i32(970).u32(1).bytes()},
      {"sorted by name, not by change",
       {{"Submitted", 4}, {"Count", 3}, {"Project", 5}, {"Related", 6}},
       XdrWriter()
           .i32(4)
           .string("Count")
           .i32(956)
           .u32(1)
           .string("Project")
           .i32(966)
           .u32(1)
           .string("Related")
           .i32(967)
           .u32(1)
           .string("Submitted")
           .i32(951)
           .u32(1)
           .bytes()},
      // A second report of the same field keeps one entry and takes the newer field type.
      {"a field changed twice",
       {{"Owner", 1}, {"Owner", 5}},
       XdrWriter().i32(1).string("Owner").i32(966).u32(1).bytes()},
  };
  for (const Case& c : cases) {
    ZrRpc::FieldChangedTracker tracker(nullptr);
    for (const auto& mark : c.marks) {
      tracker.mark_changed(utext(mark.first), mark.second);
    }
    bool ok = false;
    EXPECT_EQ(hex(encode_object(tracker, &ok)), hex(c.wire)) << c.what;
    EXPECT_TRUE(ok) << c.what;
  }
}

TEST(FieldChangedTracker, OnlyEncodesAndRefusesAFieldTypeWithoutValueTag) {
  ZrRpc::FieldChangedTracker tracker(nullptr);
  tracker.mark_changed(utext("Odd"), 15);
  EXPECT_THROW(encode_object(tracker), ZrRpc::ZRInternalErrorException);

  ZrRpc::FieldChangedTracker empty(nullptr);
  // The bytes are a well-formed empty list, so the refusal comes from the direction alone.
  EXPECT_FALSE(decode_with(XdrWriter().i32(0).bytes(), [&](XDR* xdrs) { return empty.xdr(xdrs); }));
  // A stream too short for the list fails the encoding.
  ZrRpc::FieldChangedTracker one(nullptr);
  // The list needs 24 bytes: 4 for the count, 12 for the name with its length, 4 for the tag and 4
  // for the bits. Eight hold only the count and the name's length.
  one.mark_changed(utext("Headline"), 1);
  bool ok = true;
  zrrpc_test::encode_object(one, &ok, 8);
  EXPECT_FALSE(ok);
}

}  // namespace

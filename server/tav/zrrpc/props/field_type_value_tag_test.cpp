#include "server/tav/zrrpc/props/field_type_value_tag.h"

#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(FieldTypeValueTag, EveryFieldTypeHasItsPropertyTypeTag) {
  // Index: the object model's field type; value: the tag id, or 0 where the type is refused.
  const int expected[] = {0, 970, 970, 956, 951, 966, 967, 967, 970, 970, 970, 956, 970, 966, 970, 0};
  for (int type = -1; type <= 15; ++type) {
    int want = type >= 0 ? expected[type] : 0;
    if (want != 0) {
      EXPECT_EQ(ZrRpc::field_type_value_tag(type), want) << type;
      continue;
    }
    try {
      ZrRpc::field_type_value_tag(type);
      ADD_FAILURE() << "type " << type << " accepted";
    } catch (const ZrRpc::ZRInternalErrorException& e) {
      EXPECT_EQ(e.tav_reason_code(), 40);
      EXPECT_TRUE(e.causes().empty());
    }
  }
}

}  // namespace

// Uuid and oid text forms: both forms written, every form read, anything else refused.
#include "platform/vcstore/base/tbs_uuid.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The bytes 0x02, 0x04 and 0x06 and the leading 0 of time_low would reveal a writer that drops
// leading zeros.
const tbs_uuid_t kSample = {0x0123abcd, 0x4567, 0x89ef, 0xa1, 0x02, {0xb3, 0x04, 0xc5, 0x06, 0xd7, 0xe8}};

TEST(TbsUuid, BothFormsAreWrittenInLowerCaseHex) {
  char dotted[TBS_UUID_STR_SIZE], dense[TBS_UUID_DSTR_SIZE];
  EXPECT_STREQ(tbs_uuid_to_str(&kSample, dotted), "0123abcd.456789ef.a102.b3:04:c5:06:d7:e8");
  EXPECT_STREQ(tbs_uuid_to_dstr(&kSample, dense), "0123abcd456789efa102b304c506d7e8");
  tbs_oid_t oid;
  tbs_uuid_to_oid(&kSample, &oid);
  EXPECT_STREQ(tbs_oid_to_str(&oid, dotted), "0123abcd.456789ef.a102.b3:04:c5:06:d7:e8");
  EXPECT_STREQ(tbs_oid_to_dstr(&TBS_OID_NULL, dense), "00000000000000000000000000000000");
}

TEST(TbsUuid, ReadersTakeEachWholeFormAndNothingElse) {
  struct Case {
    const char* text;
    int result;
  };
  // Refused are a text one digit short, a space at either end, a letter that is no hex digit, and
  // the empty text.
  const Case cases[] = {
      {"0123abcd.456789ef.a102.b3:04:c5:06:d7:e8", 0},   {"0123ABCD.456789EF.A102.B3:04:C5:06:D7:E8", 0},
      {"0123abcd456789efa102b304c506d7e8", 0},           {"0123abcd-4567-89ef-a102-b304c506d7e8", 0},
      {"0123abcd.456789ef.a102.b3:04:c5:06:d7:e", 1072}, {"0123abcd.456789ef.a102.b3:04:c5:06:d7:e8 ", 1072},
      {"0123abcd456789efa102b304c506d7e", 1072},         {"0123abcd456789efa102b304c506d7g8", 1072},
      {" 0123abcd456789efa102b304c506d7e8", 1072},       {"", 1072},
  };
  for (const Case& c : cases) {
    // Starts from a value other than null, so the check after a refusal proves that the reader
    // cleared the record.
    tbs_uuid_t u = kSample;
    EXPECT_EQ(tbs_str_to_uuid(c.text, &u), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_TRUE(tbs_uuid_eq(&u, &kSample)) << c.text;
    } else {
      EXPECT_TRUE(tbs_uuid_eq(&u, &TBS_UUID_NULL)) << c.text;
    }
    tbs_oid_t oid;
    EXPECT_EQ(tbs_dstr_to_oid(c.text, &oid), c.result);
  }
  // A null record is refused too, without being written to.
  EXPECT_EQ(tbs_str_to_uuid(nullptr, nullptr), 1072);
}

TEST(TbsUuid, OidsCompareFieldByField) {
  tbs_oid_t a{}, b{};
  tbs_uuid_to_oid(&kSample, &a);
  tbs_uuid_to_oid(&kSample, &b);
  EXPECT_EQ(tbs_oid_cmp(&a, &b), 0);
  EXPECT_TRUE(tbs_oid_eq(&a, &b));
  // Raises the last node byte from 0xe8 to 0xe9, the field compared last, so a now comes before b.
  b.obj_uuid.node[5] = 0xe9;
  EXPECT_LT(tbs_oid_cmp(&a, &b), 0);
  // 0x01 is below 0x0123abcd, and time_low outweighs the larger node byte, so the order turns
  // round.
  b.obj_uuid.time_low = 0x01;
  EXPECT_GT(tbs_oid_cmp(&a, &b), 0);
  EXPECT_FALSE(tbs_oid_eq(&a, &TBS_OID_NULL));
  tbs_uuid_t back;
  tbs_oid_to_uuid(&a, &back);
  EXPECT_TRUE(tbs_uuid_eq(&back, &kSample));
}

}  // namespace

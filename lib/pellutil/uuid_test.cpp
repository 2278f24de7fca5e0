/*
 * Pins down how identifiers are written, parsed, converted to records and generated. The
 * fixed-value tests start from one known identifier read through from_string, so a parsing error
 * shows up in several of them. The last test compares the text forms with the tbs string functions
 * in both directions, so that either side can read what the other writes.
 */
#include "lib/pellutil/uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/test_support.h"
#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/tbs_uuid.h"

namespace {

using Kesh::Uuid;
using kesh_test::utf8;

// All sixteen bytes of this value differ, so a swapped, repeated or dropped byte changes the
// result.
const char k_dense[] = "0123456789abcdef0011223344556677";
const char k_dotted[] = "01234567.89abcdef.0011.22:33:44:55:66:77";
const char k_dashed[] = "01234567-89ab-cdef-0011-223344556677";

TEST(Uuid, NilIsSixteenZeroBytes) {
  Uuid nil;
  EXPECT_TRUE(nil.is_nil());
  EXPECT_EQ(nil.std_str(true), "00000000000000000000000000000000");
  EXPECT_EQ(nil.std_str(false), "00000000.00000000.0000.00:00:00:00:00:00");
  EXPECT_FALSE(Uuid::from_string(k_dense).is_nil());
}

TEST(Uuid, WritesDenseAndDottedForms) {
  Uuid id = Uuid::from_string(k_dense);
  EXPECT_EQ(id.std_str(true), k_dense);
  EXPECT_EQ(id.std_str(false), k_dotted);
  EXPECT_EQ(utf8(id.str(true)), k_dense);
  EXPECT_EQ(utf8(id.str()), k_dotted);
  EXPECT_EQ(utf8(id.dense_str()), k_dense);
}

struct ParseCase {
  const char* name;
  const char* text;
  const char* dense;  // null: the text is refused
};

TEST(Uuid, ParsesEveryFormLeniently) {
  // A short field ends at the first character that is not a hex digit, so a lone 2 before a colon
  // gives 02. With a dotted field missing, the dotted scan stops after ten fields and the other
  // two formats after one, at the first dot.
  const ParseCase cases[] = {
      {"dense", k_dense, k_dense},
      {"dotted", k_dotted, k_dense},
      {"dashed", k_dashed, k_dense},
      {"upper-case digits", "0123456789ABCDEF0011223344556677", k_dense},
      {"upper-case dashed", "01234567-89AB-CDEF-0011-223344556677", k_dense},
      {"leading white space", "  \t0123456789abcdef0011223344556677", k_dense},
      {"characters after the last field", "0123456789abcdef0011223344556677 trailing", k_dense},
      {"31 digits: the last byte takes the one digit left", "0123456789abcdef001122334455667",
       "0123456789abcdef0011223344556607"},
      {"dotted with one-digit bytes", "01234567.89abcdef.0011.2:3:4:5:6:7",
       "0123456789abcdef0011020304050607"},
      {"30 digits", "0123456789abcdef00112233445566", nullptr},
      {"empty", "", nullptr},
      {"words", "not an identifier", nullptr},
      {"dotted with a field missing", "01234567.89abcdef.0011.22:33:44:55:66", nullptr},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dense != nullptr) {
      EXPECT_EQ(Uuid::from_string(c.text).std_str(true), c.dense);
    } else {
      try {
        Uuid::from_string(c.text);
        // Reached only when nothing was thrown; the failure is not fatal, so the remaining cases
        // still run.
        ADD_FAILURE() << "parsed " << c.text;
      } catch (const Kesh::IllegalArgException& e) {
        EXPECT_EQ(utf8(e.msg()), std::string("TXLSV0657E Invalid Oid/Uuid format for arg: '") + c.text +
                                     "' with value: '" + c.text + "'");
      }
    }
  }
}

TEST(Uuid, FieldsAreHeldInHostOrderAndConvertByteForByte) {
  Uuid id = Uuid::from_string(k_dense);
  tbs_uuid_s record = id;
  // The numeric fields equal the leading digits on a host of either byte order; node[5] is the
  // last of the 16 bytes.
  EXPECT_EQ(record.time_low, 0x01234567u);
  EXPECT_EQ(record.time_mid, 0x89abu);
  EXPECT_EQ(record.time_hi_and_version, 0xcdefu);
  EXPECT_EQ(record.clock_seq_hi_and_reserved, 0x00u);
  EXPECT_EQ(record.node[5], 0x77u);
  EXPECT_EQ(Uuid(record), id);
  tbs_oid_s object = id;
  EXPECT_EQ(std::memcmp(&object, &record, 16), 0);
  EXPECT_EQ(Uuid(object), id);
}

TEST(Uuid, GeneratesRandomVersion4Identifiers) {
  Uuid a = Uuid::gen(), b = Uuid::gen();
  EXPECT_NE(a, b);
  for (const Uuid& id : {a, b}) {
    std::string dense = id.std_str(true);
    // Digit 12 opens the third field and holds the version; digit 16 opens the eight bytes, where
    // top bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(dense[12], '4') << dense;
    EXPECT_NE(std::string("89ab").find(dense[16]), std::string::npos) << dense;
  }
}

TEST(Uuid, TextFormsAgreeWithTheVersionControlLibraries) {
  for (int i = 0; i < 50; ++i) {
    // The first round covers the nil value, which a version 4 identifier can't be.
    const Kesh::Uuid id = i == 0 ? Kesh::Uuid() : Kesh::Uuid::gen();
    const tbs_uuid_s record = id;
    char dotted[TBS_UUID_STR_SIZE], dense[TBS_UUID_DSTR_SIZE];
    EXPECT_EQ(id.std_str(), tbs_uuid_to_str(&record, dotted));
    EXPECT_EQ(id.std_str(true), tbs_uuid_to_dstr(&record, dense));
    tbs_uuid_s back{};
    // Fatal, since there is no parsed value to compare when the call fails.
    ASSERT_EQ(tbs_str_to_uuid(id.std_str().c_str(), &back), 0);
    EXPECT_EQ(Kesh::Uuid(back), id);
    EXPECT_EQ(Kesh::Uuid::from_string(dense), id);
  }
}

}  // namespace

/*
 * Builds ARM sub-buffer records with Kesh::ArmBuffer and its collectors, then reads them back
 * through the conversion to arm_buffer4_t, as an ARM call would receive them. A typical test fills
 * a collector or passes plain values, calls add_buffer, casts the block to its sub-buffer type and
 * compares the fields, arrays and texts. Refusals are compared by the full text of the raised
 * exception. Where a collector is moved into the buffer, the test also checks what the source
 * still holds. The shared string pool outlives each test, so texts whose absence from it matters
 * must be used nowhere else.
 */
#include "lib/pellutil/arm/arm_buffer.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/pellutil/arm/arm_app_context_buffer.h"
#include "lib/pellutil/arm/arm_app_identy_buffer.h"
#include "lib/pellutil/arm/arm_metric_bindings_buffer.h"
#include "lib/pellutil/arm/arm_metric_values_buffer.h"
#include "lib/pellutil/arm/arm_trans_context_buffer.h"
#include "lib/pellutil/arm/arm_trans_identy_buffer.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/test_support.h"

namespace {

using Kesh::ArmAppContextBuffer;
using Kesh::ArmAppIdentyBuffer;
using Kesh::ArmBuffer;
using Kesh::ArmMetricBindingsBuffer;
using Kesh::ArmMetricValuesBuffer;
using Kesh::ArmTransContextBuffer;
using Kesh::ArmTransIdentyBuffer;
using Kesh::TAVException;
using Kesh::UString;

using kesh_test::utf8;

// Fills the whole id with one byte value, so a test can recognise an id by looking at a single
// byte, such as the first or the last.
arm_id_t id_of(unsigned char fill) {
  arm_id_t id;
  std::memset(&id, fill, sizeof id);
  return id;
}

// The cast relies on each sub-buffer type starting with the common header that subbuffer_array
// points to. Nothing checks that T matches the stored format, so the caller has to name the right
// type. The position must be below the count, and the buffer must not be empty, because the record
// is then null.
template <typename T>
const T& sub_buffer(const ArmBuffer& buffer, int i) {
  const arm_buffer4_t* record = buffer;
  return *reinterpret_cast<const T*>(record->subbuffer_array[i]);
}

// Reads only the common header, so it works before the concrete type of the sub-buffer is known.
int format_of(const ArmBuffer& buffer, int i) {
  const arm_buffer4_t* record = buffer;
  return record->subbuffer_array[i]->format;
}

// Runs the action and answers the text of the TAVException it raised (empty when none), checking the reason.
std::string refusal(const std::function<void()>& action) {
  // Only TAVException is caught; another exception type escapes and fails the calling test. The
  // reason check is non-fatal, so the text is still returned and compared when the reason differs.
  try {
    action();
  } catch (const TAVException& e) {
    EXPECT_EQ(e.tav_reason_code(), TAVException::REASON_INTERNAL_ERROR);
    return utf8(e.msg());
  }
  // An accepted action ends here, which is why accepted cases expect an empty text.
  return std::string();
}

// The catalogue text ends its argument with a full stop of its own.
const std::string k_arm_error = "TXLSV0670E Application Resource Measurement (ARM) error: ";

// Follows one buffer from empty to filled and back: the conversion answers null, then a record
// with count 1, then null again after clear.
TEST(ArmBuffer, EmptyBufferPassesNoRecord) {
  ArmBuffer buffer(false);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(static_cast<const arm_buffer4_t*>(buffer), nullptr);
  buffer.add_buffer();
  const arm_buffer4_t* record = buffer;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->count, 1);
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(static_cast<const arm_buffer4_t*>(buffer), nullptr);
}

// Fills a buffer to its limit and tries each add_buffer overload as the fifth. The collectors are
// left empty, since the refusal depends on the number of sub-buffers and not on their contents.
TEST(ArmBuffer, FifthSubBufferOfAnyKindIsRefused) {
  struct Case {
    const char* kind;
    std::function<void(ArmBuffer&)> add;
    const char* operation;
  };
  // Declared before the cases because some of their lambdas capture it by reference and run later
  // in this test.
  const arm_id_t id = id_of(1);
  const std::vector<Case> cases = {
      {"charset", [](ArmBuffer& b) { b.add_buffer(); }, "add_charset_buffer"},
      {"user", [&](ArmBuffer& b) { b.add_buffer(UString(L"joe"), true, id); }, "add_buffer"},
      {"arrival", [](ArmBuffer& b) { b.add_buffer(arm_arrival_time_t(7)); }, "add_buffer"},
      {"metrics",
       [](ArmBuffer& b) {
         ArmMetricValuesBuffer m;
         b.add_buffer(m);
       },
       "add_buffer"},
      {"address",
       [&](ArmBuffer& b) {
         const arm_uint8_t ip[4] = {127, 0, 0, 1};
         b.add_buffer(1, 4, ip, false, id);
       },
       "add_buffer"},
      {"diag", [](ArmBuffer& b) { b.add_buffer(UString(L"detail")); }, "add_buffer"},
      {"app identity",
       [](ArmBuffer& b) {
         ArmAppIdentyBuffer i;
         b.add_buffer(i);
       },
       "add_buffer"},
      {"app context",
       [](ArmBuffer& b) {
         ArmAppContextBuffer c;
         b.add_buffer(c);
       },
       "add_buffer"},
      {"tran identity",
       [](ArmBuffer& b) {
         ArmTransIdentyBuffer i;
         b.add_buffer(i);
       },
       "add_buffer"},
      {"tran context",
       [](ArmBuffer& b) {
         ArmTransContextBuffer c;
         b.add_buffer(c);
       },
       "add_buffer"},
      {"bindings",
       [](ArmBuffer& b) {
         ArmMetricBindingsBuffer m;
         b.add_buffer(m);
       },
       "add_buffer"},
  };
  for (const Case& c : cases) {
    ArmBuffer buffer(false);
    for (int i = 0; i < ArmBuffer::MAX_SUB_BUFFERS; ++i) {
      // The loop index serves as the arrival time, so the four sub-buffers hold 0, 1, 2 and 3 and
      // any lost, replaced or reordered one shows up below.
      buffer.add_buffer(arm_arrival_time_t(i));
    }
    // The argument passed here already ends in a full stop, so together with the catalogue's own
    // the expected text ends in two. The charset overload reports its own operation name, hence
    // the separate column in the cases.
    EXPECT_EQ(refusal([&] { c.add(buffer); }),
              k_arm_error + "ArmBuffer::" + c.operation + "():  Max Buffer count exceeded..")
        << c.kind;
    // Fatal on purpose: the loop below reads four entries of the array, which is only valid when
    // the count is still 4.
    ASSERT_EQ(buffer.count(), 4) << c.kind;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(format_of(buffer, i), ARM_SUBBUFFER_ARRIVAL_TIME) << c.kind;
      EXPECT_EQ(sub_buffer<arm_subbuffer_arrival_time_t>(buffer, i).opaque_time, i) << c.kind;
    }
  }
}

// Covers the sub-buffers without arrays. The values are picked to expose loss on the way: a letter
// outside ASCII, an id with every byte set, and a time too large for 32 bits.
TEST(ArmBuffer, FixedSubBuffersCarryTheirFields) {
  ArmBuffer buffer(false);
  const arm_id_t user_id = id_of(0xab);
  buffer.add_buffer();
  buffer.add_buffer(UString(L"J\u00f6rg"), true, user_id);
  buffer.add_buffer(arm_arrival_time_t(1234567890123LL));
  ASSERT_EQ(buffer.count(), 3);

  const auto& charset = sub_buffer<arm_subbuffer_charset_t>(buffer, 0);
  EXPECT_EQ(charset.header.format, ARM_SUBBUFFER_CHARSET);
  EXPECT_EQ(charset.charset, 106);
  EXPECT_EQ(charset.flags, 0);

  const auto& user = sub_buffer<arm_subbuffer_user_t>(buffer, 1);
  EXPECT_EQ(user.header.format, ARM_SUBBUFFER_USER);
  // The one character U+00F6 becomes the two UTF-8 bytes C3 B6, so the five-byte name comes from a
  // four-character text.
  EXPECT_STREQ(user.name, "J\xc3\xb6rg");
  EXPECT_EQ(user.id_valid, 1);
  EXPECT_EQ(std::memcmp(&user.id, &user_id, sizeof user_id), 0);

  const auto& arrival = sub_buffer<arm_subbuffer_arrival_time_t>(buffer, 2);
  EXPECT_EQ(arrival.header.format, ARM_SUBBUFFER_ARRIVAL_TIME);
  EXPECT_EQ(arrival.opaque_time, 1234567890123LL);
}

TEST(ArmBuffer, SystemAddressIsCopiedIntoTheBlock) {
  ArmBuffer buffer(false);
  arm_uint8_t address[6] = {10, 1, 2, 3, 0x1f, 0x90};
  buffer.add_buffer(2, 6, address, true, id_of(3));
  // Overwrites the caller's array after the call; a sub-buffer that merely pointed to it would now
  // show zeros instead of the expected bytes.
  std::memset(address, 0, sizeof address);
  buffer.add_buffer(2, -5, address, false, id_of(4));
  buffer.add_buffer(2, 4, nullptr, false, id_of(5));

  const auto& copied = sub_buffer<arm_subbuffer_system_address_t>(buffer, 0);
  EXPECT_EQ(copied.header.format, ARM_SUBBUFFER_SYSTEM_ADDRESS);
  EXPECT_EQ(copied.address_format, 2);
  // Fatal, because the comparison below reads six bytes from the copied address.
  ASSERT_EQ(copied.address_length, 6);
  const arm_uint8_t expected[6] = {10, 1, 2, 3, 0x1f, 0x90};
  EXPECT_EQ(std::memcmp(copied.address, expected, 6), 0);
  EXPECT_EQ(copied.id_valid, 1);
  // The id was filled with 3 throughout, so its byte at index 15 stands for the whole id having
  // arrived.
  EXPECT_EQ(copied.id.id_u.uint8[15], 3);
  // A negative length or a missing address gives an empty address rather than a read of unknown memory.
  for (int i = 1; i < 3; ++i) {
    const auto& empty = sub_buffer<arm_subbuffer_system_address_t>(buffer, i);
    EXPECT_EQ(empty.address_length, 0);
    EXPECT_EQ(empty.address, nullptr);
  }
}

// Checks both sides of the limit: 5000 characters are cut to 4095, while exactly 4095 and a short
// text pass unchanged.
TEST(ArmBuffer, DiagnosticDetailIsCutTo4095Characters) {
  struct Case {
    const char* what;
    UString text;
    std::string expected;
  };
  // The text has 4094 + 2 = 4096 UTF-16 units. Keeping the first 4095 would leave half of the pair
  // at the end, which has no valid UTF-8 form, so the expected result drops the pair and has 4094
  // characters.
  std::u16string pair_at_cut(4094, u'x');
  pair_at_cut += u"\U0001F600";  // units 4094 and 4095: the cut would split the pair
  const std::vector<Case> cases = {
      {"5000 characters", UString(std::u16string(5000, u'd')), std::string(4095, 'd')},
      {"exactly 4095", UString(std::u16string(4095, u'e')), std::string(4095, 'e')},
      {"short", UString(L"short text"), "short text"},
      {"pair at the cut", UString(pair_at_cut), std::string(4094, 'x')},
  };
  for (const Case& c : cases) {
    ArmBuffer buffer(false);
    buffer.add_buffer(c.text);
    const auto& diag = sub_buffer<arm_subbuffer_diag_detail_t>(buffer, 0);
    EXPECT_EQ(diag.header.format, ARM_SUBBUFFER_DIAG_DETAIL) << c.what;
    EXPECT_EQ(std::string(diag.diag_detail), c.expected) << c.what;
  }
}

// Compares pointers rather than contents, since the promise under test is that equal texts share
// one stable copy.
TEST(ArmBuffer, PoolingReusesCopiesAndPrefersTheSharedPool) {
  ArmBuffer::str_pool_t pool;
  const UString text(L"pool-me-once");
  const char* first = ArmBuffer::pool_string(text, pool);
  // A second UString object with the same characters must find the first copy: the pool is keyed
  // by content, not by object.
  const char* second = ArmBuffer::pool_string(UString(L"pool-me-once"), pool);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "pool-me-once");
  EXPECT_EQ(pool.size(), 1u);

  const char* shared = ArmBuffer::pool_string(UString(L"shared-text-for-pooling"));
  EXPECT_EQ(ArmBuffer::pool_string(UString(L"shared-text-for-pooling")), shared);
  ArmBuffer::str_pool_t private_pool;
  // The private pool is empty, but the shared pool has the text, so its copy is answered and
  // nothing is added to the private pool.
  EXPECT_EQ(ArmBuffer::pool_string(UString(L"shared-text-for-pooling"), private_pool), shared);
  EXPECT_TRUE(private_pool.empty());

  // A buffer pools into the pool its flag selects.
  ArmBuffer shared_buffer(true);
  ArmBuffer private_buffer(false);
  // Must come before the lookup through private_buffer, which can only answer the shared copy once
  // that copy exists.
  const char* in_shared = ArmBuffer::pool_string(UString(L"flag-selects-shared"), shared_buffer);
  EXPECT_EQ(ArmBuffer::g_str_pool.count(UString(L"flag-selects-shared")), 1u);
  EXPECT_EQ(ArmBuffer::pool_string(UString(L"flag-selects-shared"), private_buffer), in_shared);
  // This text must not be put into the shared pool anywhere in the test program, or the count of 0
  // expected next would fail, as shared entries stay until the process ends.
  ArmBuffer::pool_string(UString(L"flag-selects-private"), private_buffer);
  EXPECT_EQ(ArmBuffer::g_str_pool.count(UString(L"flag-selects-private")), 0u);
}

TEST(ArmBuffer, SharedPoolTextsOutliveTheBuffer) {
  const char* user = nullptr;
  {
    ArmBuffer buffer(true);
    buffer.add_buffer(UString(L"registration-user"), false, id_of(0));
    // The name pointer is taken out while the block still exists, because clear frees the block
    // that holds the field. The characters themselves belong to the shared pool.
    user = sub_buffer<arm_subbuffer_user_t>(buffer, 0).name;
    buffer.clear();
  }
  EXPECT_STREQ(user, "registration-user");
  // Getting the same address shows that the entry itself survived, not just that an equal text
  // could be made again.
  EXPECT_EQ(ArmBuffer::pool_string(UString(L"registration-user")), user);
}

TEST(ArmBuffer, IdentitySubBuffersListPropertiesAndContextNames) {
  // Properties and context names are added alternately, so the record must separate them into two
  // arrays while keeping the order within each: host, port and user, db.
  ArmTransIdentyBuffer tran;
  tran.add_identity_prop(L"host", L"alpha");
  tran.add_context_prop(L"user");
  tran.add_identity_prop(L"port", L"5150");
  tran.add_context_prop(L"db");
  tran.set_uri(L"zr://db/record/7");
  // An identity with nothing in it is still accepted and takes up a sub-buffer, with zero counts
  // and null arrays.
  ArmAppIdentyBuffer bare;

  ArmBuffer buffer(false);
  buffer.add_buffer(tran);
  buffer.add_buffer(bare);

  const auto& t = sub_buffer<arm_subbuffer_tran_identity_t>(buffer, 0);
  EXPECT_EQ(t.header.format, ARM_SUBBUFFER_TRAN_IDENTITY);
  ASSERT_EQ(t.identity_property_count, 2);
  EXPECT_STREQ(t.identity_property_array[0].name, "host");
  EXPECT_STREQ(t.identity_property_array[0].value, "alpha");
  EXPECT_STREQ(t.identity_property_array[1].name, "port");
  EXPECT_STREQ(t.identity_property_array[1].value, "5150");
  ASSERT_EQ(t.context_name_count, 2);
  EXPECT_STREQ(t.context_name_array[0], "user");
  EXPECT_STREQ(t.context_name_array[1], "db");
  EXPECT_STREQ(t.uri, "zr://db/record/7");

  const auto& a = sub_buffer<arm_subbuffer_app_identity_t>(buffer, 1);
  EXPECT_EQ(a.header.format, ARM_SUBBUFFER_APP_IDENTITY);
  EXPECT_EQ(a.identity_property_count, 0);
  EXPECT_EQ(a.identity_property_array, nullptr);
  EXPECT_EQ(a.context_name_count, 0);
  EXPECT_EQ(a.context_name_array, nullptr);

  // The identity moved into the buffer; its URI and its name-to-position map stay.
  EXPECT_TRUE(tran.strings().empty());
  EXPECT_EQ(tran.num_identity_props(), 0);
  EXPECT_EQ(tran.num_context_props(), 0);
  EXPECT_EQ(utf8(tran.uri()), "zr://db/record/7");
  EXPECT_EQ(tran.ctx_indicies().size(), 2u);
}

// An identity fixes the position of each context name, and a context places its values by that
// map. Here a is at position 0 and b at position 1.
TEST(ArmBuffer, ContextValuesLineUpWithTheContextNames) {
  ArmAppIdentyBuffer identity;
  identity.add_identity_prop(L"p1", L"v1");
  identity.add_identity_prop(L"p2", L"v2");
  identity.add_context_prop(L"a");
  identity.add_context_prop(L"b");
  // Reading the map from this application identity empties it there, so it is taken once and the
  // local copy is given to both contexts.
  const ArmAppIdentyBuffer::ctx_indicies_t map = identity.ctx_indicies();
  EXPECT_TRUE(identity.ctx_indicies().empty());  // handed over

  ArmAppContextBuffer context(map);
  // Only b is set. Its position is 1, so the list gets two entries and the one for a stays null;
  // without that gap the value would be matched to the wrong name.
  context.add_ctx_prop(L"b", L"value-of-b");
  ArmTransContextBuffer tran;
  tran.set_ctx_indicies(map);
  tran.add_ctx_prop(L"a", L"value-of-a");
  tran.add_ctx_prop(L"b", L"second");
  tran.set_uri(L"zr://query/5");
  // Has neither map, values nor URI, and must yield a count of 0 with a null array and a null URI.
  ArmTransContextBuffer no_uri;

  ArmBuffer buffer(false);
  buffer.add_buffer(context);
  buffer.add_buffer(tran);
  buffer.add_buffer(no_uri);

  const auto& c = sub_buffer<arm_subbuffer_app_context_t>(buffer, 0);
  EXPECT_EQ(c.header.format, ARM_SUBBUFFER_APP_CONTEXT);
  ASSERT_EQ(c.context_value_count, 2);
  EXPECT_EQ(c.context_value_array[0], nullptr);
  EXPECT_STREQ(c.context_value_array[1], "value-of-b");

  const auto& t = sub_buffer<arm_subbuffer_tran_context_t>(buffer, 1);
  EXPECT_EQ(t.header.format, ARM_SUBBUFFER_TRAN_CONTEXT);
  ASSERT_EQ(t.context_value_count, 2);
  EXPECT_STREQ(t.context_value_array[0], "value-of-a");
  EXPECT_STREQ(t.context_value_array[1], "second");
  EXPECT_STREQ(t.uri, "zr://query/5");

  const auto& n = sub_buffer<arm_subbuffer_tran_context_t>(buffer, 2);
  EXPECT_EQ(n.context_value_count, 0);
  EXPECT_EQ(n.context_value_array, nullptr);
  EXPECT_EQ(n.uri, nullptr);

  // The values moved into the buffer; the URI stays set and the context can be filled again.
  EXPECT_EQ(tran.num_context_values(), 0);
  EXPECT_TRUE(tran.strings().empty());
  EXPECT_EQ(utf8(tran.uri()), "zr://query/5");
  // The map also survives the move, otherwise the name a would be refused as unknown. It sits at
  // position 0, so the list has one entry, whereas setting b alone above gave two.
  tran.add_ctx_prop(L"a", L"again");
  EXPECT_EQ(tran.num_context_values(), 1);
}

// Runs each action through refusal, pairing cases just past a limit with cases that just reach it.
TEST(ArmBuffer, CollectorLimitsAreRefused) {
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string expected;  // empty: accepted
  };
  // Builds an application identity with the given numbers of properties and context names,
  // numbering the texts so that each one is distinct.
  const auto identity_with = [](int props, int names) {
    ArmAppIdentyBuffer b;
    for (int i = 0; i < props; ++i) {
      b.add_identity_prop(UString(L"p") + UString(std::to_wstring(i)), L"v");
    }
    for (int i = 0; i < names; ++i) {
      b.add_context_prop(UString(L"c") + UString(std::to_wstring(i)));
    }
    return b;
  };
  // Properties and context names count against one common limit. 10 + 9 = 19 entries leave no room
  // for either kind, 19 + 0 leaves none for a name, and 18 + 0 still takes one more.
  const std::string too_many = k_arm_error + "ArmIdentityBuffer:: trying to register too many properties.";
  // Numeric metrics may use slots up to 5. The cases go through each numeric overload with a slot
  // above that, and slot 5 itself is accepted.
  const std::string bad_slot = k_arm_error + "ArmMetricValuesBuffer:: illegal slot # for non-string metric.";
  const std::vector<Case> cases = {
      {"10 + 9, one more property", [&] { identity_with(10, 9).add_identity_prop(L"x", L"y"); }, too_many},
      {"10 + 9, one more name", [&] { identity_with(10, 9).add_context_prop(L"x"); }, too_many},
      {"19 properties, one more name", [&] { identity_with(19, 0).add_context_prop(L"x"); }, too_many},
      {"18 + 0, the 19th", [&] { identity_with(18, 0).add_context_prop(L"x"); }, ""},
      {"unknown context name",
       [] {
         ArmAppContextBuffer c;
         c.add_ctx_prop(L"nobody", L"v");
       },
       k_arm_error + "ArmContextBuffer:: trying to add unknown context property."},
      {"numeric slot 6, 32 bits",
       [] {
         ArmMetricValuesBuffer m;
         // The cast on the last argument selects the 32-bit overload; the next case uses a 64-bit
         // cast to reach the other one.
         m.add_value(6, ARM_METRIC_FORMAT_GAUGE32, 0, true, arm_int32_t(1));
       },
       bad_slot},
      {"numeric slot 6, 64 bits",
       [] {
         ArmMetricValuesBuffer m;
         m.add_value(6, ARM_METRIC_FORMAT_COUNTER64, 0, true, arm_int64_t(1));
       },
       bad_slot},
      {"counter with divisor in slot 9",
       [] {
         ArmMetricValuesBuffer m;
         m.add_value(9, 0, true, arm_metric_cntrdivr32_t{1, 2});
       },
       bad_slot},
      {"gauge with divisor in slot 7",
       [] {
         ArmMetricValuesBuffer m;
         m.add_value(7, 0, true, arm_metric_gaugedivr32_t{1, 2});
       },
       bad_slot},
      {"numeric slot 5",
       [] {
         ArmMetricValuesBuffer m;
         m.add_value(5, ARM_METRIC_FORMAT_GAUGE32, 0, true, arm_int32_t(1));
       },
       ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.action), c.expected) << c.what;
  }
}

// Adds one metric through each add_value overload and checks that the array keeps their order,
// slots and values.
TEST(ArmBuffer, MetricValuesBecomeAMetricArray) {
  ArmMetricValuesBuffer m;
  m.add_value(0, ARM_METRIC_FORMAT_COUNTER32, 1, true, arm_int32_t(-17));
  // Marked not valid, yet it is still stored with its value. 1 << 40 does not fit in 32 bits, so a
  // narrowed copy would be noticed.
  m.add_value(1, ARM_METRIC_FORMAT_GAUGE64, 0, false, arm_int64_t(1LL << 40));
  m.add_value(2, 2, true, arm_metric_cntrdivr32_t{30, 4});
  m.add_value(3, 0, true, arm_metric_gaugedivr32_t{50, 6});
  // In this overload the first argument is the usage, not a slot: the text goes to slot 6 by
  // itself. The 40 characters are cut to 32.
  m.add_value(0, true, UString(std::u16string(40, u's')));
  // The collector has to be checked before add_buffer, which empties it.
  ASSERT_EQ(m.values().size(), 5u);
  EXPECT_EQ(utf8(m.string_metric()), std::string(32, 's'));

  ArmBuffer buffer(false);
  buffer.add_buffer(m);
  const auto& sb = sub_buffer<arm_subbuffer_metric_values_t>(buffer, 0);
  EXPECT_EQ(sb.header.format, ARM_SUBBUFFER_METRIC_VALUES);
  ASSERT_EQ(sb.count, 5);
  // Points into the sub-buffer's block, so it may be used only while the buffer keeps its
  // contents.
  const arm_metric_t* v = sb.metric_value_array;
  EXPECT_EQ(v[0].slot, 0);
  EXPECT_EQ(v[0].format, ARM_METRIC_FORMAT_COUNTER32);
  EXPECT_EQ(v[0].usage, 1);
  EXPECT_EQ(v[0].valid, 1);
  EXPECT_EQ(v[0].metric_u.counter32, -17);
  EXPECT_EQ(v[1].valid, 0);
  EXPECT_EQ(v[1].metric_u.gauge64, 1LL << 40);
  EXPECT_EQ(v[2].format, ARM_METRIC_FORMAT_CNTRDIVR32);
  EXPECT_EQ(v[2].metric_u.counterdivisor32.counter, 30);
  EXPECT_EQ(v[2].metric_u.counterdivisor32.divisor, 4);
  EXPECT_EQ(v[3].format, ARM_METRIC_FORMAT_GAUGEDIVR32);
  EXPECT_EQ(v[3].metric_u.gaugedivisor32.gauge, 50);
  EXPECT_EQ(v[4].slot, 6);
  EXPECT_EQ(v[4].format, ARM_METRIC_FORMAT_STRING32);
  EXPECT_EQ(std::string(v[4].metric_u.string32), std::string(32, 's'));

  // Moved, not copied: the collector is empty and the buffer keeps its own pooled text.
  EXPECT_TRUE(m.values().empty());
  EXPECT_TRUE(m.string_metric().empty());
  EXPECT_EQ(std::string(v[4].metric_u.string32), std::string(32, 's'));
}

// Copies a value whose two halves differ, so the result shows how many bytes were taken: 4, 8 or
// none.
TEST(ArmBuffer, MetricValueCopiesOnlyTheBytesOfItsFormat) {
  struct Case {
    arm_metric_format_t format;
    arm_int64_t expected;  // what the copy holds of 0x1111111122222222
  };
  // For the 32-bit formats the expected half is the one stored first in memory, which is the low
  // half on a little-endian machine. The formats RESERVED and 9 have no size of their own, so
  // nothing is copied and the zeroed value remains.
  const Case cases[] = {
      {ARM_METRIC_FORMAT_COUNTER32, 0x22222222},
      {ARM_METRIC_FORMAT_GAUGE32, 0x22222222},
      {ARM_METRIC_FORMAT_NUMERICID32, 0x22222222},
      {ARM_METRIC_FORMAT_COUNTER64, 0x1111111122222222LL},
      {ARM_METRIC_FORMAT_CNTRDIVR32, 0x1111111122222222LL},
      {ARM_METRIC_FORMAT_GAUGE64, 0x1111111122222222LL},
      {ARM_METRIC_FORMAT_GAUGEDIVR32, 0x1111111122222222LL},
      {ARM_METRIC_FORMAT_NUMERICID64, 0x1111111122222222LL},
      {ARM_METRIC_FORMAT_RESERVED, 0},
      {9, 0},
  };
  for (const Case& c : cases) {
    ArmMetricValuesBuffer::value_t v;
    v.slot = 2;
    v.format = c.format;
    v.usage = 3;
    v.valid = true;
    // Writes all eight bytes whatever the format is, so the source holds more than a 32-bit copy
    // may take.
    v.value.i64 = 0x1111111122222222LL;
    const ArmMetricValuesBuffer::value_t copy(v);
    EXPECT_EQ(copy.value.i64, c.expected) << int(c.format);
    // Assignment is checked apart from copy construction, along with the plain fields that are
    // copied for every format.
    ArmMetricValuesBuffer::value_t assigned;
    assigned = v;
    EXPECT_EQ(assigned.value.i64, c.expected) << int(c.format);
    EXPECT_EQ(assigned.slot, 2);
    EXPECT_EQ(assigned.usage, 3);
    EXPECT_TRUE(assigned.valid);
  }
}

// The slots 1 and 4 are not adjacent: the array is packed and each entry carries its slot, so an
// entry's index says nothing about its slot.
TEST(ArmBuffer, MetricBindingsAreCopied) {
  ArmMetricBindingsBuffer m;
  m.add_binding(1, id_of(0x41));
  m.add_binding(4, id_of(0x42));
  ArmBuffer buffer(false);
  buffer.add_buffer(m);
  EXPECT_TRUE(m.bindings().empty());
  const auto& sb = sub_buffer<arm_subbuffer_metric_bindings_t>(buffer, 0);
  EXPECT_EQ(sb.header.format, ARM_SUBBUFFER_METRIC_BINDINGS);
  ASSERT_EQ(sb.count, 2);
  EXPECT_EQ(sb.metric_binding_array[0].slot, 1);
  EXPECT_EQ(sb.metric_binding_array[0].id.id_u.uint8[0], 0x41);
  EXPECT_EQ(sb.metric_binding_array[1].slot, 4);
  EXPECT_EQ(sb.metric_binding_array[1].id.id_u.uint8[15], 0x42);
}

}  // namespace

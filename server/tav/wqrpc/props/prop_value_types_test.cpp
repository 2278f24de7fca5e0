// The mappings between object kinds, value types and target types, in both directions, and what lies
// outside them.
#include "server/tav/wqrpc/props/prop_value_types.h"

#include "server/tav/tavrpc/tavrpc_exceptions.h"

#include <gtest/gtest.h>

namespace {

// Expectations are plain numbers instead of the header's constants, so a changed enum value fails
// the test instead of changing both sides alike.
struct Row {
  int32_t mtype, well_known, value_type, target_type;
};

const Row kRows[] = {{1, 0, 1, 2},    {2, 0, 17, 18},   {3, 0, 18, 19},   {5, 0, 20, 21},   {8, 0, 21, 22},
                     {10, 0, 23, 24}, {11, 0, 53, 50},  {12, 0, 25, 26},  {13, 0, 19, 20},  {14, 0, 16, 17},
                     {15, 0, 15, 16}, {16, 0, 22, 23},  {17, 0, 28, 27},  {20, 0, 24, 25},  {24, 0, 26, 33},
                     {28, 34, 8, 7},  {28, 55, 12, 13}, {28, 56, 13, 14}, {28, 57, 14, 15}, {28, 61, 10, 9},
                     {33, 0, 9, 8}};

TEST(PropValueTypes, EveryRowMapsBothWays) {
  for (const Row& r : kRows) {
    EXPECT_EQ(WqRpc::map_vob_mtype_to_prop_value_types(r.mtype, r.well_known), r.value_type) << r.mtype;
    EXPECT_EQ(WqRpc::map_vob_mtype_to_target_types(r.mtype, r.well_known), r.target_type) << r.mtype;
    // The reverse checks compare the mtype alone, because the five rows of mtype 28 cannot be told
    // apart by it.
    EXPECT_EQ(WqRpc::map_prop_values_type_to_vob_mtype(r.value_type), r.mtype) << r.value_type;
    EXPECT_EQ(WqRpc::map_target_types_to_vob_mtype(r.target_type), r.mtype) << r.target_type;
  }
}

TEST(PropValueTypes, PairsOutsideTheTableAreRefusedOrZero) {
  struct Pair {
    int32_t mtype, well_known;
  };
  // The pairs with 28 have a known mtype and miss on the well-known type; 0, 4 and 99 match no row
  // whatever the second number is.
  for (const Pair& p : {Pair{0, 0}, Pair{4, 0}, Pair{28, 0}, Pair{28, 62}, Pair{99, 0}}) {
    try {
      WqRpc::map_vob_mtype_to_prop_value_types(p.mtype, p.well_known);
      // Reached when the mapping returned instead of throwing; the failure is recorded and the
      // loop goes on to the next pair.
      ADD_FAILURE() << p.mtype << "/" << p.well_known << " mapped";
    } catch (const TavRpc::InternalErrorException& e) {
      EXPECT_EQ(e.tav_reason_code(), 40);
      EXPECT_EQ(e.msg().utf8_str().std_str(), "TXLSV0814E Internal error: Unknown mtype to PVT_ mapping");
    }
    EXPECT_EQ(WqRpc::map_vob_mtype_to_target_types(p.mtype, p.well_known), 0);
  }
  // Some of these, such as 2, 7 and 27, are valid target types, so a search of the wrong column
  // would return a nonzero mtype and fail here.
  for (int32_t code : {0, 2, 4, 5, 6, 7, 11, 27, 46, 100016}) {
    EXPECT_EQ(WqRpc::map_prop_values_type_to_vob_mtype(code), 0) << code;
  }
  // Likewise 1, 10, 12 and 28 are valid value types but not target types.
  for (int32_t kind : {0, 1, 3, 4, 5, 6, 10, 11, 12, 28, 32, 34, 49, 51}) {
    EXPECT_EQ(WqRpc::map_target_types_to_vob_mtype(kind), 0) << kind;
  }
}

}  // namespace

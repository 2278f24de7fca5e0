// The value-type codes with which the program's fetch items and put values type resource references, and
// the mappings between repository object kinds (mtype, and for an Oxa object of kind 28 the well-known
// type of its type), value types and target types:
//
//   mtype  type  object               value type  target type
//   1            repository           1           2
//   2            directory element    17          18
//   3            directory version    18          19
//   5            file element         20          21
//   8            file version         21          22
//   10           hyperlink            23          24
//   11           branch               53          50
//   12           storage pool         25          26
//   13           element type         19          20
//   14           branch type          16          17
//   15           attribute type       15          16
//   16           hyperlink type       22          23
//   17           trigger type         28          27
//   20           label type           24          25
//   24           replica              26          33
//   28     34    Oxa activity         8           7
//   28     55    Oxa folder           12          13
//   28     56    Oxa project          13          14
//   28     57    Oxa stream           14          15
//   28     61    Oxa component        10          9
//   33           Oxa baseline         9           8
#ifndef WQRPC_PROPS_PROP_VALUE_TYPES_H
#define WQRPC_PROPS_PROP_VALUE_TYPES_H

#include <cstdint>

namespace WqRpc {

enum PropValueType {
  PVT_REGISTRY_REGION = 0,
  PVT_VOB = 1,
  PVT_VOB_TAG = 2,
  PVT_VIEW = 4,
  PVT_VIEW_TAG = 5,
  PVT_VIEW_RESIDENT = 6,
  // The element type announced for the merge-contributor list of a version.
  PVT_MERGE_CONTRIBUTOR = 7,
  PVT_ACTIVITY = 8,
  PVT_BASELINE = 9,
  PVT_COMPONENT = 10,
  // A view-resident object named by its view and path.
  PVT_VIEW_RESIDENT_OBJECT = 11,
  PVT_FOLDER = 12,
  PVT_PROJECT = 13,
  PVT_STREAM = 14,
  PVT_ATTRIBUTE_TYPE = 15,
  PVT_BRANCH_TYPE = 16,
  PVT_DIRECTORY_ELEMENT = 17,
  PVT_DIRECTORY_VERSION = 18,
  PVT_ELEMENT_TYPE = 19,
  PVT_FILE_ELEMENT = 20,
  PVT_FILE_VERSION = 21,
  PVT_HYPERLINK_TYPE = 22,
  PVT_HYPERLINK = 23,
  PVT_LABEL_TYPE = 24,
  PVT_POOL = 25,
  PVT_REPLICA = 26,
  PVT_TRIGGER_TYPE = 28,
  PVT_ZR_DATABASE = 46,
  PVT_ZR_RECORD = 47,
  PVT_ZR_RECORD_TYPE = 48,
  PVT_BRANCH = 53,
  // A put value holding a list of activities: the list code 100008 plus 8.
  PVT_ACTIVITY_LIST = 100016,
};

// The value type of an object kind; any pair outside the table raises the framework's internal error
// "Unknown mtype to PVT_ mapping".
int32_t map_vob_mtype_to_prop_value_types(int32_t mtype, int32_t well_known_type);
// The mtype of a value type (the Oxa value types 8, 10, 12, 13, 14 all give 28); 0 for any other.
int32_t map_prop_values_type_to_vob_mtype(int32_t value_type);
// The target type of an object kind; 0 for any pair outside the table.
int32_t map_vob_mtype_to_target_types(int32_t mtype, int32_t well_known_type);
// The mtype of a target type (the Oxa target types 7, 9, 13, 14, 15 all give 28); 0 for any other.
int32_t map_target_types_to_vob_mtype(int32_t target_type);

}  // namespace WqRpc

#endif

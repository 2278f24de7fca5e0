/*
 * Translates between repository object kinds, value types and target types by linear search of one
 * constant table, so both directions of a mapping come from the same row. The two forward
 * functions share a lookup that also weighs the well-known type, while the reverse functions scan
 * their own column and return the mtype alone. On a miss the forward mapping to value types raises
 * an error, and the other three return their NONE code.
 */
#include "server/tav/wqrpc/props/prop_value_types.h"

#include "platform/vcstore/vob/types/vob_mtype.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/targets/target_types.h"
#include "server/tav/wqrpc/wq_status.h"

namespace WqRpc {

namespace {

struct KindRow {
  int32_t mtype;
  int32_t well_known_type;  // 0 unless the mtype is VOB_MTYPE_OXA_OBJECT
  int32_t value_type;
  int32_t target_type;
};

// No value type and no target type occurs in two rows, so a reverse scan has one possible answer.
// A new row must keep it so, because the first match wins and a later duplicate would never be
// found in reverse.
constexpr KindRow kKinds[] = {
    {VOB_MTYPE_VOB, 0, PVT_VOB, ARG_VOB},
    {VOB_MTYPE_DIR_ELEM, 0, PVT_DIRECTORY_ELEMENT, ARG_DIRECTORY_ELEMENT},
    {VOB_MTYPE_DIR_VERSION, 0, PVT_DIRECTORY_VERSION, ARG_DIRECTORY_VERSION},
    {VOB_MTYPE_FILE_ELEM, 0, PVT_FILE_ELEMENT, ARG_FILE_ELEMENT},
    {VOB_MTYPE_FILE_VERSION, 0, PVT_FILE_VERSION, ARG_FILE_VERSION},
    {VOB_MTYPE_HLINK, 0, PVT_HYPERLINK, ARG_HYPERLINK},
    {VOB_MTYPE_BRANCH, 0, PVT_BRANCH, ARG_BRANCH},
    {VOB_MTYPE_POOL, 0, PVT_POOL, ARG_POOL},
    {VOB_MTYPE_ELTYPE, 0, PVT_ELEMENT_TYPE, ARG_ELEMENT_TYPE},
    {VOB_MTYPE_BRTYPE, 0, PVT_BRANCH_TYPE, ARG_BRANCH_TYPE},
    {VOB_MTYPE_ATTYPE, 0, PVT_ATTRIBUTE_TYPE, ARG_ATTRIBUTE_TYPE},
    {VOB_MTYPE_HLTYPE, 0, PVT_HYPERLINK_TYPE, ARG_HYPERLINK_TYPE},
    {VOB_MTYPE_TRTYPE, 0, PVT_TRIGGER_TYPE, ARG_TRIGGER_TYPE},
    {VOB_MTYPE_LBTYPE, 0, PVT_LABEL_TYPE, ARG_LABEL_TYPE},
    {VOB_MTYPE_REPLICA, 0, PVT_REPLICA, ARG_REPLICA},
    {VOB_MTYPE_OXA_OBJECT, VOB_WKTYPE_ACTIVITY, PVT_ACTIVITY, ARG_ACTIVITY},
    {VOB_MTYPE_OXA_OBJECT, VOB_WKTYPE_FOLDER, PVT_FOLDER, ARG_FOLDER},
    {VOB_MTYPE_OXA_OBJECT, VOB_WKTYPE_PROJECT, PVT_PROJECT, ARG_PROJECT},
    {VOB_MTYPE_OXA_OBJECT, VOB_WKTYPE_STREAM, PVT_STREAM, ARG_STREAM},
    {VOB_MTYPE_OXA_OBJECT, VOB_WKTYPE_COMPONENT, PVT_COMPONENT, ARG_COMPONENT},
    {VOB_MTYPE_OXA_BASELINE, 0, PVT_BASELINE, ARG_BASELINE},
};

// The row of an object kind: the well-known type counts only for Oxa objects.
const KindRow* row_of_kind(int32_t mtype, int32_t well_known_type) {
  for (const KindRow& row : kKinds) {
    // For example, (28, 55) passes over the activity row and stops at the folder row, and (28, 0)
    // matches nothing. (1, 99) still finds the VOB row, since the second argument is ignored
    // there.
    if (row.mtype == mtype && (mtype != VOB_MTYPE_OXA_OBJECT || row.well_known_type == well_known_type)) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

int32_t map_vob_mtype_to_prop_value_types(int32_t mtype, int32_t well_known_type) {
  WqStatus status("WqRpc::map_vob_mtype_to_prop_value_types");
  const KindRow* row = row_of_kind(mtype, well_known_type);
  if (row == nullptr) {
    // This call must not return: row is null here and is dereferenced right after the block.
    TavRpc::InternalErrorException::raise(
        Kesh::UString(Kesh::Utf8String(std::string("Unknown mtype to PVT_ mapping"))));
  }
  return row->value_type;
}

// The way back loses detail for Oxa objects: (28, 55) maps forward to 12, but 12 gives just 28, so
// a caller that needs the folder kind must keep the well-known type itself.
int32_t map_prop_values_type_to_vob_mtype(int32_t value_type) {
  WqStatus status("WqRpc::map_prop_values_type_to_vob_mtype");
  for (const KindRow& row : kKinds) {
    if (row.value_type == value_type) return row.mtype;
  }
  return VOB_MTYPE_NONE;
}

int32_t map_vob_mtype_to_target_types(int32_t mtype, int32_t well_known_type) {
  WqStatus status("WqRpc::map_vob_mtype_to_target_types");
  const KindRow* row = row_of_kind(mtype, well_known_type);
  return row != nullptr ? row->target_type : ARG_NONE;
}

int32_t map_target_types_to_vob_mtype(int32_t target_type) {
  WqStatus status("WqRpc::map_target_types_to_vob_mtype");
  for (const KindRow& row : kKinds) {
    if (row.target_type == target_type) return row.mtype;
  }
  return VOB_MTYPE_NONE;
}

}  // namespace WqRpc

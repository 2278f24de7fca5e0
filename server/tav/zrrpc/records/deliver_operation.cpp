/*
 * Decodes the operations of a deliver_change_context request and describes each one for ARM timing
 * and for tracing. A kind number selects the class through make_deliver_operation, and that
 * object's xdr then reads the body in wire order, failing at the first part that cannot be read.
 * State items are held by handle id rather than by pointer: decoding takes the entry, and later
 * uses look it up again in the handle registry. An item consumed by an earlier operation of the
 * same run is therefore absent when a later one asks for it.
 */
#include "server/tav/zrrpc/records/deliver_operation.h"

#include "server/tav/common/handle_table.h"
#include "server/tav/zrrpc/arm_registrars.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace ZrRpc {

namespace {

// The smallest wire form of a string: its byte count alone.
constexpr long long kShortestStringBytes = 4;

const char* flag_text(bool value) { return value ? "T" : "F"; }

// Goes through an enum_t because xdr_enum needs a pointer to that type; *value stays unchanged
// when the read fails.
bool_t xdr_int_enum(XDR* xdrs, int* value) {
  enum_t wire = *value;
  if (!xdr_enum(xdrs, &wire)) {
    return 0;
  }
  *value = wire;
  return 1;
}

// Reads `count` strings onto the end of `values`; a negative count reads none. The list grows with what is
// read, never ahead of it.
bool_t xdr_value_list(XDR* xdrs, int count, std::vector<Kesh::UString>* values) {
  if (count <= 0) {
    return 1;
  }
  // Refuses a count the rest of the stream cannot hold before reading anything: 1000 strings need
  // at least 4000 bytes, so with 100 left the read fails here. The long long constant keeps the
  // product from overflowing for large counts. A negative remainder skips this check, leaving the
  // loop to stop at the first failed string.
  const long long remaining = XDR_REMAINING(xdrs);
  if (remaining >= 0 && count * kShortestStringBytes > remaining) {
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    Kesh::UString value;
    if (!xdr_ustring(xdrs, &value)) {
      return 0;
    }
    values->push_back(value);
  }
  return 1;
}

}  // namespace

bool_t DeliverHandle::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  // The item is taken for the call now, as every handle of a request is, though it is looked up again
  // when the operation is performed.
  StateItemPtr item;
  // The id must be decoded before the entry can be taken. The local pointer ends with this call,
  // so only oid_ is kept.
  return TavCommon::xdr_handle_oid(xdrs, &oid_) && take_pointer_entry(oid_, &item);
}

// A nil id gives null without a lookup. Otherwise the answer can differ from one call to the next,
// so callers must test it each time.
StateItemPtr DeliverHandle::item() const { return oid_.is_nil() ? StateItemPtr() : find_pointer_entry(oid_); }

std::string DeliverHandle::text() const {
  StateItemPtr found = item();
  return found ? found->oid_string() : std::string("NULL");
}

void DeliverOperation::add_arm_data(Kesh::ArmBuffer& buffer) { (void)buffer; }

std::string DeliverOperation::to_string() { return "op:" + std::to_string(kind_); }

// Kinds that share a class pass their number on so the object can tell them apart. An unknown
// kind, such as 12, gives null, which the caller must check before decoding a body.
std::unique_ptr<DeliverOperation> make_deliver_operation(int kind) {
  switch (kind) {
    case 0:
    case 1: return std::make_unique<MakeQueryOperation>(kind);
    case 2:
    case 3: return std::make_unique<ModifyQueryOperation>(kind);
    case 4: return std::make_unique<DeleteQueryOperation>();
    case 5:
    case 6: return std::make_unique<RecordOperation>(kind);
    case 7: return std::make_unique<DeleteRecordOperation>();
    case 8:
    case 9: return std::make_unique<MakeModifyAttachmentOperation>(kind);
    case 10: return std::make_unique<DeleteAttachmentOperation>();
    case 11: return std::make_unique<ModifyDynamicListOperation>();
    default: return nullptr;
  }
}

bool_t MakeQueryOperation::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  // The chain fixes the wire order: parent, name, item handle, type, overwrite flag.
  return xdr_ustring(xdrs, &parent_) && xdr_ustring(xdrs, &name_) && item_.xdr(xdrs) &&
         xdr_int_enum(xdrs, &item_type_) && xdr_cpp_bool(xdrs, &overwrite_);
}

const arm_id_t& MakeQueryOperation::arm_transaction_id() const { return arm_make_query_commit.op_id(); }

std::string MakeQueryOperation::to_string() {
  return "parant:" + utf8_text(parent_) + " :: name:" + utf8_text(name_) + " :: item:" + item_.text() +
         " :: type:" + std::to_string(item_type_) + " :: overwite:" + flag_text(overwrite_) +
         " :: " + DeliverOperation::to_string();
}

bool_t ModifyQueryOperation::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  return item_.xdr(xdrs) && xdr_int_enum(xdrs, &item_type_);
}

const arm_id_t& ModifyQueryOperation::arm_transaction_id() const { return arm_modify_query_commit.op_id(); }

std::string ModifyQueryOperation::to_string() {
  return "item:" + item_.text() + " :: type:" + std::to_string(item_type_) +
         " :: " + DeliverOperation::to_string();
}

bool_t DeleteQueryOperation::xdr(XDR* xdrs) { return target_.xdr(xdrs) && xdr_cpp_bool(xdrs, &recursive_); }

const arm_id_t& DeleteQueryOperation::arm_transaction_id() const { return arm_delete_query_commit.op_id(); }

std::string DeleteQueryOperation::to_string() {
  return "query:(" + target_.trace_string() + ") :: recursive:" + flag_text(recursive_) +
         " :: " + DeliverOperation::to_string() + ")";
}

bool_t RecordOperation::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  return item_.xdr(xdrs);
}

const arm_id_t& RecordOperation::arm_transaction_id() const {
  // make_deliver_operation builds this class for kinds 5 and 6 only, so the second branch means 6.
  return kind() == 5 ? arm_make_record_commit.op_id() : arm_modify_record_commit.op_id();
}

std::string RecordOperation::to_string() {
  return "item:" + item_.text() + " :: " + DeliverOperation::to_string();
}

bool_t DeleteRecordOperation::xdr(XDR* xdrs) { return record_.xdr(xdrs) && action_.xdr(xdrs); }

const arm_id_t& DeleteRecordOperation::arm_transaction_id() const { return arm_delete_record_commit.op_id(); }

std::string DeleteRecordOperation::to_string() {
  return "rec:(" + record_.trace_string() + ") :: action:(" + action_.trace_string() +
         ") :: " + DeliverOperation::to_string() + ")";
}

bool_t MakeModifyAttachmentOperation::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  // The record handle comes first on the wire, although the trace text prints the attachment
  // first.
  return record_item_.xdr(xdrs) && attachment_item_.xdr(xdrs);
}

const arm_id_t& MakeModifyAttachmentOperation::arm_transaction_id() const {
  return kind() == 8 ? arm_make_attachment_commit.op_id() : arm_modify_attachment_commit.op_id();
}

std::string MakeModifyAttachmentOperation::to_string() {
  return "item:" + attachment_item_.text() + " :: rec_item:" + record_item_.text() +
         " :: " + DeliverOperation::to_string();
}

bool_t DeleteAttachmentOperation::xdr(XDR* xdrs) { return attachment_.xdr(xdrs); }

const arm_id_t& DeleteAttachmentOperation::arm_transaction_id() const {
  return arm_delete_attachment_commit.op_id();
}

std::string DeleteAttachmentOperation::to_string() {
  return "attach:" + attachment_.trace_string() + " :: " + DeliverOperation::to_string();
}

bool_t ModifyDynamicListOperation::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE || !list_.xdr(xdrs)) {
    return 0;
  }
  int removed = 0;
  if (!xdr_int(xdrs, &removed)) {
    return 0;
  }
  // A count of -1 means remove everything, and no strings follow it: -1, 2, "BSD", "Plan 9" sets
  // the flag and adds two values. Other negative counts, such as -2, remove nothing.
  if (removed == -1) {
    remove_all_ = true;
  } else if (!xdr_value_list(xdrs, removed, &values_to_remove_)) {
    return 0;
  }
  int added = 0;
  // Here -1 has no special meaning and simply adds nothing.
  return xdr_int(xdrs, &added) && xdr_value_list(xdrs, added, &values_to_add_);
}

const arm_id_t& ModifyDynamicListOperation::arm_transaction_id() const {
  return arm_modify_dynamic_list_commit.op_id();
}

std::string ModifyDynamicListOperation::to_string() {
  return "list:(" + list_.trace_string() + ") :: remove_all:" + flag_text(remove_all_) +
         " :: " + DeliverOperation::to_string();
}

}  // namespace ZrRpc

/*
 * Decodes the requests that work on single records, resolves their targets to records and encodes
 * the replies. Where a request has a target, its xdr_operation reads that first and its own fields
 * after it, stopping at the first failure; the accessors and trace_string then work on what was
 * decoded. A target held by handle leads to the record inside its RecordStateItem, while one given
 * by name is looked up, refused or answered with null, depending on the request. families_of and
 * revert_record_edit turn object model exceptions into the ones raised to callers here.
 */
#include "server/tav/zrrpc/calls/record_messages.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/selector.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

constexpr int MSG_REVERT_NOT_ACTIONABLE = 145;
constexpr int MSG_REVERT_FAILED = 146;

constexpr int REASON_REVERT_FAILED = 4;
// validate_record_props works only on a record the client holds by handle.
constexpr int REASON_RECORD_NOT_HELD = 51;

const char* flag_text(bool value) { return value ? "T" : "F"; }

// "<label>:<0|1>", followed by " :: <name>:<target text>" when the flag is set.
std::string optional_target_text(const char* label, const char* name, bool present, GenericOpArgs& target) {
  std::string text = std::string(label) + ":" + (present ? "1" : "0");
  if (present) {
    text += std::string(" :: ") + name + ":" + target.trace_string();
  }
  return text;
}

// Reads a boolean and, when it is true, the target behind it.
bool_t xdr_flagged_target(XDR* xdrs, bool* present, GenericOpArgs* target) {
  if (!xdr_cpp_bool(xdrs, present)) {
    return 0;
  }
  // A false flag ends the field: no target is read, so the next field starts right after the flag
  // and the target stays as constructed.
  return !*present || target->xdr(xdrs);
}

// The record of a reference by handle, whose item must be a RecordStateItem.
AdEntityPtr held_record(const GenericOpArgs& target) {
  // The local pointer keeps the item alive while its raw pointer is cast and asked for the record.
  // An item of another kind makes checked_cast raise instead of giving a null.
  StateItemPtr item = target.state_item();
  return checked_cast<RecordStateItem>(item.get(), "RecordStateItem")->entity();
}

Kesh::UString decimal(int value) { return utext(std::to_string(value)); }

}  // namespace

Kesh::UString RecordTargetArgs::arm_uri() {
  return login_session_ptr() ? target().arm_uri(ad_session_or_null()) : Kesh::UString();
}

std::string RecordTargetArgs::trace_string() { return header_text() + " :: " + target_text(); }

bool_t CreateTempArgs::xdr_operation(XDR* xdrs) {
  return GenericOpArgs::xdr(xdrs) && xdr_flagged_target(xdrs, &has_action_, &action_) &&
         xdr_flagged_target(xdrs, &has_duplicate_, &duplicate_);
}

std::string CreateTempArgs::trace_string() {
  return header_text() + " :: " + target_text() +
         " :: " + optional_target_text("has_action", "action", has_action_, action_) +
         " :: " + optional_target_text("has_duplicate", "duplicate", has_duplicate_, duplicate_);
}

AdEntityPtr CreateTempArgs::source_record() {
  // The flag has to be tested first, because without it duplicate_ holds no decoded reference to
  // resolve.
  if (!has_duplicate_) {
    return AdEntityPtr();
  }
  if (duplicate_.is_state_item()) {
    return held_record(duplicate_);
  }
  return duplicate_.record(ad_session());
}

bool_t ValidateActionArgs::xdr_operation(XDR* xdrs) {
  enum_t type = 0;
  if (!GenericOpArgs::xdr(xdrs) || !action_.xdr(xdrs) || !xdr_enum(xdrs, &type)) {
    return 0;
  }
  // Stored only once the whole request has been read, so a failed decode leaves the type at 0.
  action_type_ = type;
  return 1;
}

std::string ValidateActionArgs::trace_string() {
  return "(" + header_text() + ") (" + target_text() + ") :: (action:" + action_.trace_string() +
         " :: type:" + std::to_string(action_type_) + ")";
}

AdEntityPtr ValidateRecordPropsArgs::record() {
  if (!is_state_item()) {
    raise_reason(REASON_RECORD_NOT_HELD, Kesh::UMessage());
  }
  return held_record(*this);
}

bool_t FireHookArgs::xdr_operation(XDR* xdrs) {
  return GenericOpArgs::xdr(xdrs) && hook_.xdr(xdrs) && xdr_ustring(xdrs, &param_) &&
         xdr_cpp_bool(xdrs, &get_side_effects_);
}

std::string FireHookArgs::trace_string() {
  return header_text() + " :: " + target_text() + " :: (hook:" + hook_.trace_string() +
         " :: param:" + utf8_text(param_) + " :: get_side_effects:" + flag_text(get_side_effects_) + ")";
}

std::shared_ptr<RecordStateItem> FireHookArgs::record_state_item() {
  std::shared_ptr<RecordStateItem> item;
  if (is_state_item()) {
    // Uses held_item with a dynamic cast rather than held_record, so that a handle with no item
    // behind it and an item of another kind both leave item null and end in the same error as a
    // target given by name.
    item = std::dynamic_pointer_cast<RecordStateItem>(target().held_item());
  }
  if (!item) {
    raise_internal_error(utext("was expecting a temporary record"), nullptr);
  }
  return item;
}

bool_t FireScriptAliasArgs::xdr_operation(XDR* xdrs) { return GenericOpArgs::xdr(xdrs) && action_.xdr(xdrs); }

std::string FireScriptAliasArgs::trace_string() {
  return header_text() + " :: " + target_text() + " :: action:" + action_.trace_string();
}

AdEntityPtr FireScriptAliasArgs::record() {
  if (!is_state_item()) {
    return GenericOpArgs::record(ad_session());
  }
  auto item = std::dynamic_pointer_cast<RecordStateItem>(state_item());
  // The cast gives null for an item of another kind. The dereference below relies on
  // raise_internal_error not returning.
  if (!item) {
    raise_internal_error(utext("Expecting temporary record"), nullptr);
  }
  return item->entity();
}

bool_t GetRecFamilyInfoArgs::xdr_operation(XDR* xdrs) {
  (void)xdrs;
  // Succeeds without touching the stream, since the request has no fields after its session
  // header.
  return 1;
}

AdEntityPtr RevertRecordArgs::record() { return is_state_item() ? held_record(*this) : AdEntityPtr(); }

bool_t CreateTempResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  return xdr_state_handle(xdrs, &item_) && xdr_ustring(xdrs, &name_) && xdr_ustring(xdrs, &id_);
}

FireHookResp::FireHookResp(const Kesh::UString& result, bool has_record,
                           const std::shared_ptr<RecordStateItem>& item, bool owns_item,
                           std::unique_ptr<FieldChangedTracker> tracker)
    : result_(result),
      has_record_(has_record),
      owns_item_(owns_item),
      tracker_(std::move(tracker)),
      item_(item) {}

FireHookResp::~FireHookResp() {
  // Members are destroyed in reverse order of declaration, which would let go of item_ before
  // tracker_. The tracker refers to the item, so it is released explicitly first; keep these two
  // resets in this order.
  tracker_.reset();
  item_.reset();
}

bool_t FireHookResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  bool has_record = has_record_;
  if (!xdr_ustring(xdrs, &result_) || !xdr_cpp_bool(xdrs, &has_record)) {
    return 0;
  }
  if (has_record) {
    // A reply that announces a record it does not hold cannot be written.
    if (!item_ || !item_->entity()) {
      return 0;
    }
    // xdr_state_handle takes a pointer to a StateItemPtr, so the RecordStateItem pointer is
    // converted into a local of that type.
    StateItemPtr item = item_;
    if (!xdr_state_handle(xdrs, &item)) {
      return 0;
    }
    const AdEntityPtr& record = item_->entity();
    // Only the record's name is escaped; the type name and the slash go in as they are, as in
    // "Defect/DEFCT00000001".
    Kesh::UString name = from_om_text(record->GetEntityDefName()) + utext("/") +
                         Kesh::Selector::encode_segment(from_om_text(record->GetDisplayName()));
    Kesh::UString id = decimal(record->GetEntityDef()->GetDbId()) + utext("/") + decimal(record->GetDbId());
    if (!xdr_ustring(xdrs, &name) || !xdr_ustring(xdrs, &id)) {
      return 0;
    }
  }
  // This flag is written with or without a record. It tells whether there is a tracker, not
  // whether anything changed: a tracker that saw no change still sends TRUE and an empty list.
  bool has_changes = tracker_ != nullptr;
  if (!xdr_cpp_bool(xdrs, &has_changes)) {
    return 0;
  }
  return !has_changes || tracker_->xdr(xdrs);
}

bool_t FireScriptAliasResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  return xdr_ustring(xdrs, &result_);
}

std::vector<GetRecFamilyInfoResp::Family> GetRecFamilyInfoResp::families_of(
    const GetRecFamilyInfoArgs& args) {
  // Fetched outside the try block so that the refusal for a request without a login session
  // reaches the caller unchanged. Only a PaMsgException from reading the schema becomes an
  // internal error.
  AdSessionPtr session = args.ad_session();
  std::vector<Family> families;
  try {
    for (const AdEntityDef* type : GetEntityDefs(session)) {
      if (!type->IsFamily()) {
        continue;
      }
      Family family;
      family.name = from_om_text(type->GetName());
      family.dbid = static_cast<unsigned>(type->GetDbId());
      for (const AdEntityDef* member : type->GetFamilyMembers()) {
        family.members.emplace_back(from_om_text(member->GetName()),
                                    static_cast<unsigned>(member->GetDbId()));
      }
      families.push_back(std::move(family));
    }
  } catch (const PaMsgException& e) {
    throw ZRInternalErrorException(core_exception_text(e), nullptr);
  }
  return families;
}

bool_t GetRecFamilyInfoResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  for (Family& family : families_) {
    // TRUE announces one more family and the FALSE after the loop ends the list, so no family
    // count is sent, while the members are preceded by theirs. With no families the whole reply is
    // a single FALSE.
    bool more = true;
    int count = static_cast<int>(family.members.size());
    if (!xdr_cpp_bool(xdrs, &more) || !xdr_ustring(xdrs, &family.name) || !xdr_u_int(xdrs, &family.dbid) ||
        !xdr_int(xdrs, &count)) {
      return 0;
    }
    for (auto& member : family.members) {
      if (!xdr_ustring(xdrs, &member.first) || !xdr_u_int(xdrs, &member.second)) {
        return 0;
      }
    }
  }
  bool more = false;
  return xdr_cpp_bool(xdrs, &more);
}

void revert_record_edit(const AdEntityPtr& record, const AdSessionPtr& /*session*/) {
  if (!record) {
    return;
  }
  // Tested before Revert so that a record not being edited gets its own message instead of being
  // reported as a failed revert.
  if (!record->IsEditable()) {
    raise_internal_error(Kesh::UMessage(zrrpc_catalogue, MSG_REVERT_NOT_ACTIONABLE));
  }
  try {
    record->Revert();
  } catch (const PaMsgException& e) {
    throw Kesh::TAVException(
        REASON_REVERT_FAILED,
        Kesh::UMessage(zrrpc_catalogue, MSG_REVERT_FAILED,
                       Kesh::UMessage::Arg(from_om_text(e.GetMessageText())), Kesh::UMessage::Arg::nil),
        nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
  }
}

}  // namespace ZrRpc

#include "server/tav/zrrpc/calls/property_messages.h"

#include "server/tav/common/xdr_block_reader.h"
#include "server/tav/zrrpc/calls/query_messages.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/name_id_fetcher.h"
#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace ZrRpc {

namespace {

// Markers around the nested ids of a requested property.
constexpr int kNestedBegin = -1;
constexpr int kNestedEnd = -2;
// Entries made room for ahead when the length of the rest of the request is not known.
constexpr long long kReserveUnknown = 64;

}  // namespace

bool_t FetchPropsArgs::xdr_prop_names(XDR* xdrs, int count) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  // Every entry and marker costs a read of four bytes, so a large count ends at the end of the request
  // instead of growing the list past it; room is made ahead only for as many entries as the rest of the
  // request can hold after the enum read ahead.
  if (count > 0) {
    const long long remaining = XDR_REMAINING(xdrs);
    const long long fit = remaining >= 0 ? remaining / 4 : kReserveUnknown;
    props_.reserve(props_.size() + static_cast<size_t>(std::min<long long>(count, fit)));
  }
  // The list takes at least the enum read ahead and one more per entry: those are read in one block where
  // the stream's buffer holds them.
  TavCommon::EnumBlockReader in(xdrs, count > 0 ? static_cast<unsigned>(count) + 1 : 1);
  enum_t ahead = 0;
  if (!in.read(&ahead)) {
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    RequestedProp& prop = props_.emplace_back();
    prop.id = ahead;
    if (!in.read(&ahead)) {
      props_.pop_back();
      return 0;
    }
    if (ahead == kNestedBegin) {
      for (;;) {
        enum_t nested = 0;
        if (!in.read(&nested)) {
          props_.pop_back();
          return 0;
        }
        if (nested == kNestedEnd) {
          break;
        }
        prop.nested.push_back(nested);
      }
      if (!in.read(&ahead)) {
        props_.pop_back();
        return 0;
      }
    }
  }
  return 1;
}

bool_t FetchPropsArgs::xdr_options(XDR* xdrs) {
  bool reserved = false;
  if (!xdr_cpp_bool(xdrs, &reserved) || reserved) {
    return 0;
  }
  bool has_state = false;
  if (!xdr_cpp_bool(xdrs, &has_state)) {
    return 0;
  }
  return !has_state || xdr_state_handle(xdrs, &state_handle_);
}

std::string FetchPropsArgs::trace_string() { return PropsOpArgs::trace_string(); }

// ---- PutPropsArgs and the requests built on it

namespace {

const char* flag_text(bool value) { return value ? "T" : "F"; }

// A value takes at least its property id and its value-type code.
constexpr long long kShortestValueBytes = 8;
// A reference takes at least its resource type.
constexpr long long kShortestTargetBytes = 4;

// Reads a count and checks it against the most entries allowed and the bytes left at `entry_bytes` each.
bool_t xdr_bounded_count(XDR* xdrs, int* count, int most, long long entry_bytes) {
  if (!xdr_int(xdrs, count)) {
    return 0;
  }
  if (*count < 0 || *count > most) {
    return 0;
  }
  const long long remaining = XDR_REMAINING(xdrs);
  return remaining < 0 || *count * entry_bytes <= remaining;
}

}  // namespace

PutPropsArgs::PutPropsArgs() : atomic_(false), register_callback_(false) {}

PutPropsArgs::~PutPropsArgs() {
  for (BasePropValue* value : values_) {
    delete value;
  }
}

bool_t PutPropsArgs::xdr_values(XDR* xdrs, int count) {
  if (xdrs->x_op != XDR_DECODE || count < 0) {
    return 0;
  }
  // The list grows as values arrive; a count the request cannot hold fails before the first one.
  const long long remaining = XDR_REMAINING(xdrs);
  if (remaining >= 0 && count * kShortestValueBytes > remaining) {
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    enum_t prop_id = 0;
    enum_t value_type = 0;
    if (!xdr_enum(xdrs, &prop_id) || !xdr_enum(xdrs, &value_type)) {
      return 0;
    }
    BasePropValue* value = xdr_value(xdrs, prop_id, value_type);
    if (value == nullptr) {
      return 0;
    }
    values_.push_back(value);
  }
  return 1;
}

BasePropValue* PutPropsArgs::xdr_value(XDR* xdrs, int prop_id, int value_type) {
  ZRRPC_TRACE(4, "PutPropsArgs::xdr_value: (name:%d :: type:%d)", prop_id, value_type);
  std::unique_ptr<BasePropValue> value(make_prop_value(prop_id, value_type));
  if (!value || !value->xdr(xdrs)) {
    return nullptr;
  }
  return value.release();
}

bool_t PutPropsArgs::xdr_put_options(XDR* xdrs) {
  return xdr_cpp_bool(xdrs, &atomic_) && xdr_cpp_bool(xdrs, &register_callback_);
}

std::string PutPropsArgs::trace_string() {
  return "(" + PropsOpArgs::trace_string() + ") (atomic:" + flag_text(atomic_) +
         " :: register_callback:" + flag_text(register_callback_) + ")";
}

// ---- CreateResourceArgs

CreateResourceArgs::CreateResourceArgs() : resource_type_(0), has_parent_(false) {}

bool_t CreateResourceArgs::xdr_operation(XDR* xdrs) {
  if (!GenericOpArgs::xdr(xdrs)) {
    return 0;
  }
  enum_t type = 0;
  if (!xdr_enum(xdrs, &type) || !xdr_cpp_bool(xdrs, &has_parent_)) {
    return 0;
  }
  resource_type_ = type;
  if (has_parent_ && !m_parent_.xdr(xdrs)) {
    return 0;
  }
  // A record is named by its fields, not by a path: its request carries no name.
  if (resource_type_ != RT_RECORD && !xdr_ustring(xdrs, &full_name_)) {
    return 0;
  }
  return xdr_props_lists(xdrs);
}

AdBucketPtr CreateResourceArgs::parent_bucket() { return m_parent_.target().bucket(ad_session()); }

std::string CreateResourceArgs::trace_string() {
  return std::string("(has_parent:") + flag_text(has_parent_) + " :: full_name:" + utf8_text(full_name_) +
         " :: m_parent: (" + m_parent_.trace_string() + ") (" + PutPropsArgs::trace_string() + "))";
}

// ---- CopyQueryArgs

CopyQueryArgs::CopyQueryArgs() = default;

CopyQueryArgs::~CopyQueryArgs() = default;

bool_t CopyQueryArgs::xdr_operation(XDR* xdrs) {
  if (!GenericOpArgs::xdr(xdrs) || !xdr_ustring(xdrs, &name_)) {
    return 0;
  }
  int count = 0;
  if (!xdr_bounded_count(xdrs, &count, MAX_COPY_QUERY_DONOTCOPY, 4)) {
    return 0;
  }
  donotcopy_.reserve(count);
  for (int i = 0; i < count; ++i) {
    int dbid = 0;
    if (!xdr_int(xdrs, &dbid)) {
      return 0;
    }
    donotcopy_.push_back(dbid);
  }
  if (!xdr_bounded_count(xdrs, &count, MAX_COPY_QUERY_NEW_OR_MODIFIED, kShortestTargetBytes)) {
    return 0;
  }
  new_or_modified_.reserve(count);
  for (int i = 0; i < count; ++i) {
    new_or_modified_.emplace_back();
    if (!xdr_typed_target(xdrs, &new_or_modified_.back())) {
      return 0;
    }
  }
  return xdr_props_lists(xdrs);
}

std::string CopyQueryArgs::source_text() const {
  std::string bucket =
      source_bucket_ ? describe_object_by_name("AdBucket", source_bucket_.get()) : "AdBucket(not set)";
  return describe_object_by_name("AdQueryDef", query_def_.get()) + " :: " + bucket;
}

QueryItemStateItem* CopyQueryArgs::source_item() const {
  return checked_cast<QueryItemStateItem>(state_item().get(), "QueryItemStateItem");
}

AdBucketPtr CopyQueryArgs::source_bucket() {
  if (!source_bucket_) {
    source_bucket_ = target().bucket(ad_session());
  }
  return source_bucket_;
}

AdQueryDefPtr CopyQueryArgs::source_query_def() {
  if (target_type() == RT_QUERY_FOLDER) {
    return AdQueryDefPtr();
  }
  if (is_state_item()) {
    return source_item()->query_def();
  }
  bucket_query_def(source_bucket(), query_def_);
  return query_def_;
}

int CopyQueryArgs::source_item_type() {
  if (target_type() == RT_QUERY_FOLDER) {
    return QueryItemStateItem::KIND_FOLDER;
  }
  if (is_state_item()) {
    return source_item()->kind();
  }
  AdBucketPtr bucket = source_bucket();
  bucket_query_def(bucket, query_def_);
  return static_cast<int>(bucket->GetType());
}

ZRSmartPtr<ZRReportDef> CopyQueryArgs::source_report_def() {
  if (is_state_item()) {
    return source_item()->report_def();
  }
  const int dbid = source_bucket()->GetDbId();
  return login_session().session()->GetWorkSpace()->GetReportDefByDbId(dbid);
}

Kesh::UString CopyQueryArgs::source_name() {
  if (is_state_item()) {
    return source_item()->name();
  }
  return bucket_path_name(ad_session(), source_bucket());
}

bool CopyQueryArgs::has_dbid(int dbid) const {
  return std::find(donotcopy_.begin(), donotcopy_.end(), dbid) != donotcopy_.end();
}

std::string CopyQueryArgs::trace_string() {
  std::string ids;
  for (size_t i = 0; i < donotcopy_.size(); ++i) {
    ids += (i == 0 ? "" : " ") + std::to_string(donotcopy_[i]);
  }
  std::string items;
  for (const TargetResourceArg& item : new_or_modified_) {
    items += "(" + item.trace_string() + ")";
  }
  return PutPropsArgs::trace_string() + " :: " + source_text() + " :: dest:" + utf8_text(name_) +
         " :: donotcopy[" + ids + "] :: new_or_modified[" + items + "]";
}

// ---- CreateUserArgs

bool_t CreateUserArgs::xdr_operation(XDR* xdrs) {
  if (!GenericOpArgs::xdr(xdrs) || !xdr_ustring(xdrs, &name_)) {
    return 0;
  }
  return xdr_props_lists(xdrs);
}

std::string CreateUserArgs::trace_string() {
  return PutPropsArgs::trace_string() + " :: name:" + utf8_text(name_);
}

// ---- the replies

CreateResourceResp::CreateResourceResp(NameIdFetcher* fetcher, const StateItemPtr& new_item,
                                       PropsResource* provider, const Values* values, bool register_callback)
    : PutPropsIter(provider, values, register_callback), fetcher_(fetcher), new_item_(new_item) {}

CreateResourceResp::~CreateResourceResp() = default;

bool_t CreateResourceResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE;
  }
  // Writing the handle registers the new item; from then on the registry holds it for the client.
  if (!xdr_state_handle(xdrs, &new_item_) || !PutPropsIter::xdr(xdrs)) {
    return 0;
  }
  bool has_ids = fetcher_ != nullptr;
  if (!xdr_cpp_bool(xdrs, &has_ids)) {
    return 0;
  }
  if (!has_ids) {
    return 1;
  }
  Kesh::UString name = fetcher_->name();
  Kesh::UString id = fetcher_->id();
  return xdr_ustring(xdrs, &name) && xdr_ustring(xdrs, &id);
}

CopyQueryResp::CopyQueryResp(const Items& copied_items, const Items& copied_new_or_modified,
                             PropsResource* provider, const Values* values)
    : PutPropsIter(provider, values, false),
      copied_items_(copied_items),
      copied_new_or_modified_(copied_new_or_modified) {}

CopyQueryResp::~CopyQueryResp() = default;

bool_t CopyQueryResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE;
  }
  int count = static_cast<int>(copied_items_.size());
  if (!xdr_int(xdrs, &count)) {
    return 0;
  }
  for (CopiedItem& entry : copied_items_) {
    enum_t type = entry.item_type;
    if (!xdr_state_handle(xdrs, &entry.item) || !xdr_ustring(xdrs, &entry.name) || !xdr_enum(xdrs, &type)) {
      return 0;
    }
  }
  count = static_cast<int>(copied_new_or_modified_.size());
  if (!xdr_int(xdrs, &count)) {
    return 0;
  }
  // Name first in this list: clients read the two lists in their two orders.
  for (CopiedItem& entry : copied_new_or_modified_) {
    enum_t type = entry.item_type;
    if (!xdr_ustring(xdrs, &entry.name) || !xdr_state_handle(xdrs, &entry.item) || !xdr_enum(xdrs, &type)) {
      return 0;
    }
  }
  return PutPropsIter::xdr(xdrs);
}

CreateUserResp::CreateUserResp(PropsResource* provider, const Values* values, const ZRSmartPtr<ZRUser>& user)
    : PutPropsIter(provider, values, false), user_(user) {}

CreateUserResp::~CreateUserResp() = default;

}  // namespace ZrRpc

/*
 * Reads the requests and writes the replies of the type-resolving, folder-listing and
 * record-finding calls as XDR. A find request decodes in two steps: the scalar fields come first
 * and bound the location count, then that many targets are read into a vector. The replies do work
 * only when encoding: freeing succeeds without touching anything, and decoding is refused. The
 * folder reply holds no list of its own; it walks the object model while it writes, so the process
 * lock and model failures are handled inside the encode.
 */
#include "server/tav/zrrpc/calls/query_messages.h"

#include "platform/zrstore/metadata/ad_metadata.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <utility>

#include "lib/pellutil/critical_section.h"

namespace ZrRpc {

namespace {

// The shortest record-type reference on the wire is its type alone.
constexpr long long kShortestTargetBytes = 4;

// The marshall kind of a reference by database ids.
constexpr int kByDbIds = 2;

// Writes one entry of the descendent list: TRUE, the resource type code, the database id.
bool_t write_descendent(XDR* xdrs, const AdBucketPtr& item) {
  // XDR filters take pointers and serve both directions, so the values are copied into locals
  // first. The chain stops at the first write that fails.
  bool more = true;
  enum_t kind = bucket_resource_type(item);
  unsigned dbid = static_cast<unsigned>(item->GetDbId());
  return xdr_cpp_bool(xdrs, &more) && xdr_enum(xdrs, &kind) && xdr_u_int(xdrs, &dbid);
}

}  // namespace

bool_t FindRecordArgs::xdr_find_fields(XDR* xdrs) {
  if (!xdr_cpp_bool(xdrs, &is_dbid_)) {
    return 0;
  }
  // One flag picks the form, so a single identifier is on the wire. The member that is not read
  // keeps its earlier value, which is 0 or the empty string in a fresh object.
  bool_t read = is_dbid_ ? xdr_int(xdrs, &dbid_) : xdr_ustring(xdrs, &name_);
  if (!read || !xdr_enum(xdrs, &find_mode_) || !xdr_int(xdrs, &num_loc_)) {
    return 0;
  }
  // The range checks below protect the reservation made while decoding, so other directions leave
  // here.
  if (xdrs->x_op != XDR_DECODE) {
    return 1;
  }
  if (num_loc_ < 0 || num_loc_ > MAX_FIND_RECORD_LOCATIONS) {
    return 0;
  }
  // A negative remainder skips this check. Otherwise 4 locations need at least 16 bytes, so a
  // request with 12 bytes left is refused before memory is reserved for it.
  const long long remaining = XDR_REMAINING(xdrs);
  return remaining < 0 || num_loc_ * kShortestTargetBytes <= remaining;
}

Kesh::UString ResolveTypeArg::arm_uri() {
  return login_session_ptr() ? target().arm_uri(ad_session_or_null()) : Kesh::UString();
}

std::string ResolveTypeArg::trace_string() {
  return SessionArg::trace_string() + " :: " + GenericOpArgs::trace_string();
}

std::string GetFolderDescendentsArgs::trace_string() {
  return SessionArg::trace_string() + " :: " + GenericOpArgs::trace_string();
}

bool_t FindRecordArgs::xdr_operation(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE || !xdr_find_fields(xdrs)) {
    return 0;
  }
  // The count was bounded by the bytes left before this reservation.
  locs_.clear();
  locs_.reserve(static_cast<size_t>(num_loc_));
  for (int i = 0; i < num_loc_; ++i) {
    // The target is decoded in place in the vector; a failure leaves the ones read so far in
    // locs_, and the whole request fails.
    locs_.emplace_back();
    if (!xdr_typed_target(xdrs, &locs_.back())) {
      return 0;
    }
  }
  return 1;
}

std::string FindRecordArgs::trace_string() {
  std::string locs;
  for (TargetResourceArg& loc : locs_) {
    locs += "(" + loc.trace_string() + ")";
  }
  return SessionArg::trace_string() + " :: is_dbid:" + (is_dbid_ ? "T" : "F") +
         " :: dbid:" + std::to_string(dbid_) + " :: name:" + utf8_text(name_) +
         " :: find_mode:" + std::to_string(find_mode_) + " :: num_loc:" + std::to_string(num_loc_) +
         " :: locs:(" + locs + ")";
}

bool_t ResolveTypeResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  enum_t kind = kind_;
  return xdr_enum(xdrs, &kind) && xdr_ustring(xdrs, &path_) && xdr_ustring(xdrs, &dbid_);
}

bool_t GetFolderDescendentsResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  // Held until return, so it covers the walk and the writes made from its callback.
  Kesh::CriticalSection hold(process_lock());
  try {
    if (!for_each_descendent(root_, DESCENDENT_TYPE_MASK,
                             [xdrs](const AdBucketPtr& item) { return write_descendent(xdrs, item) != 0; })) {
      return 0;
    }
  } catch (const PaMsgException& e) {
    server_trace(0, "GetFolderDescendentsResp::xdr: %s",
                 utf8_text(Kesh::UString(e.GetMessageText())).c_str());
    return 0;
  }
  bool more = false;
  return xdr_cpp_bool(xdrs, &more);
}

bool_t FindRecordResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  bool found = static_cast<bool>(record_);
  if (!xdr_cpp_bool(xdrs, &found)) {
    return 0;
  }
  if (!found) {
    return 1;
  }
  // A found record takes four units of 4 bytes, 16 in all, counting the flag already written.
  enum_t kind = kByDbIds;
  int type_dbid = record_->GetEntityDef()->GetDbId();
  int record_dbid = record_->GetDbId();
  return xdr_enum(xdrs, &kind) && xdr_int(xdrs, &type_dbid) && xdr_int(xdrs, &record_dbid);
}

}  // namespace ZrRpc

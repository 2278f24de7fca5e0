/*
 * Answers the properties that the type providers share. Each derived class supplies its object
 * through get_sum_named_object, and the library calls here use the handle and database id of the
 * provider. For two of the properties the kind of type decides first whether the library is asked
 * at all or a fixed answer is given. Ids not handled here go on to VobObjectProps.
 */
#include "server/tav/wqrpc/props/types/vob_object_type_props.h"

#include "platform/vcstore/vob/types/vob_type.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

constexpr int kMessageUnknownConstraint = 76;
constexpr int kMessageUnknownGlobalness = 77;
constexpr int kSharedMastership = 1;

// This and asks_scope overlap without being equal: kinds 15, 16 and 20 pass both, 27 and 29 only
// this one, 13 and 14 only the other.
bool asks_mastership(int mtype) {
  return mtype == 15 || mtype == 16 || mtype == 20 || mtype == 27 || mtype == 29;
}

bool asks_scope(int mtype) { return (mtype >= 13 && mtype <= 16) || mtype == 20; }

// Takes the line from the caller, since __LINE__ in here would always name this helper. The status
// is zeroed so that the error rests on the catalogue message and not on a library code.
[[noreturn]] void raise_message(WqStatus& status, int message, int line) {
  status.status = 0;
  status.raise(__FILE__, line, Kesh::UMessage(wqrpc_catalogue, message));
}

}  // namespace

VobObjectTypeProps::VobObjectTypeProps() = default;

VobObjectTypeProps::~VobObjectTypeProps() = default;

// Lets the base work on the object of the derived class, so a new type provider has to supply just
// the one method.
SUM_VobObject VobObjectTypeProps::get_sum_vob_object() { return get_sum_named_object(); }

void VobObjectTypeProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("VobObjectTypeProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_HAS_SHARED_MASTERSHIP: {
      if (!asks_mastership(get_mtype())) {
        sink.record_bool(false);
        return;
      }
      int kind = 0;
      WQRPC_CHECK(status, vob_type_get_master_kind(vob_handle(), get_dbid(), &kind));
      // Any kind other than 1 counts as not shared; unlike the two properties below, an unknown
      // number is no error here.
      sink.record_bool(kind == kSharedMastership);
      return;
    }
    case Tag::WQ_INSTANCE_CONSTRAINT: {
      int occurs = 0;
      WQRPC_CHECK(status, vob_type_get_occurs(vob_handle(), get_dbid(), &occurs));
      switch (occurs) {
        case 0: sink.record_enum(Tag::WQ_INSTANCE_CONSTRAINT_NONE); return;
        case 1: sink.record_enum(Tag::WQ_INSTANCE_CONSTRAINT_ELEMENT); return;
        case 2: sink.record_enum(Tag::WQ_INSTANCE_CONSTRAINT_BRANCH); return;
        case 3: sink.record_enum(Tag::WQ_INSTANCE_CONSTRAINT_VERSION); return;
        // The helper is marked noreturn, so an unknown number, such as 4, cannot run on into the
        // scope case.
        default: raise_message(status, kMessageUnknownConstraint, __LINE__);
      }
    }
    case Tag::CTG_VOB_TYPE_SCOPE: {
      // Kinds that are not asked get the same answer as a library result of 0.
      if (!asks_scope(get_mtype())) {
        sink.record_enum(Tag::CTG_VOB_TYPE_SCOPE_NONE);
        return;
      }
      int globalness = 0;
      WQRPC_CHECK(status, vob_type_get_globalness(vob_handle(), get_dbid(), &globalness));
      switch (globalness) {
        case 0: sink.record_enum(Tag::CTG_VOB_TYPE_SCOPE_NONE); return;
        case 1: sink.record_enum(Tag::CTG_VOB_TYPE_SCOPE_GLOBAL); return;
        case 2: sink.record_enum(Tag::CTG_VOB_TYPE_SCOPE_LOCAL); return;
        default: raise_message(status, kMessageUnknownGlobalness, __LINE__);
      }
    }
    default: VobObjectProps::fetch_prop(sink, prop_id);
  }
}

const std::set<int32_t>& VobObjectTypeProps::supported_properties() const {
  // Built once for the class; a derived provider copies this set and adds its own ids, as the
  // element type does.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = VobObjectProps::supported_properties();
    own.insert({Tag::WQ_HAS_SHARED_MASTERSHIP, Tag::WQ_INSTANCE_CONSTRAINT, Tag::CTG_VOB_TYPE_SCOPE});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc

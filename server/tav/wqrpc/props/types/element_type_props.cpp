/*
 * Answers the merge type and the type manager of an element type from the VOB libraries and leaves
 * other properties to the base class. Both calls find the type through the base's handle and
 * database id.
 */
#include "server/tav/wqrpc/props/types/element_type_props.h"

#include "platform/vcstore/vob/types/vob_eltype.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/provider_support.h"

#include "lib/pellutil/xmltag.h"

#include <string>

namespace WqRpc {

using Tag = Kesh::XmlTag;

ElementTypeProps::ElementTypeProps(const SUM_NamedObject& type) : type_(type) {}

ElementTypeProps::~ElementTypeProps() = default;

SUM_NamedObject ElementTypeProps::get_sum_named_object() { return type_; }

void ElementTypeProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("ElementTypeProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_MERGE_TYPE: {
      int merge = 0;
      WQRPC_CHECK(status, vob_eltype_get_mergetype(vob_handle(), get_dbid(), &merge));
      // The library's number is turned into an enum tag, so 3 is answered as copy. The raise for
      // other numbers has to leave the method, as control would otherwise run on into the type
      // manager case.
      switch (merge) {
        case 0: sink.record_enum(Tag::WQ_MERGE_TYPE_AUTO); return;
        case 1: sink.record_enum(Tag::WQ_MERGE_TYPE_USER); return;
        case 2: sink.record_enum(Tag::WQ_MERGE_TYPE_NEVERO); return;
        case 3: sink.record_enum(Tag::WQ_MERGE_TYPE_COPY); return;
        default:
          TavRpc::InternalErrorException::raise(
              Kesh::UString(Kesh::Utf8String(std::string("unknown mergetype"))));
      }
    }
    case Tag::WQ_TYPE_MANAGER: {
      // The library gets the buffer's size along with it, and the name is recorded while the
      // buffer still exists.
      char name[256];
      WQRPC_CHECK(status, vob_type_find_mgr_name(vob_handle(), get_dbid(), sizeof name, name));
      sink.record_native_string(name);
      return;
    }
    default: VobObjectTypeProps::fetch_prop(sink, prop_id);
  }
}

const std::set<int32_t>& ElementTypeProps::supported_properties() const {
  // Starts from the base's set and is built once for the class, so it must not depend on a
  // particular type.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = VobObjectTypeProps::supported_properties();
    own.insert({Tag::WQ_MERGE_TYPE, Tag::WQ_TYPE_MANAGER});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc

/*
 * Answers whether a directory is its repository's root and what its entries are called, and hands
 * every other id to the base shared with files. Child list and child map take one path: the view
 * supplies the names, which are then written between a start and an end call, as plain handles or
 * as bindings.
 */
#include "server/tav/wqrpc/props/view/view_resident_directory_props.h"

#include "server/tav/common/fetch_value_type.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/util.h"
#include "server/tav/wqrpc/views/view.h"
#include "server/tav/wqrpc/wq_status.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

// The value type of a child-map entry: a name bound to a view-resident object.
constexpr int32_t kResidentFileBinding = 100020;

}  // namespace

ViewResidentDirectoryProps::ViewResidentDirectoryProps(const FsoHandle& handle)
    : ViewResidentNonSlinkProps(handle) {}

ViewResidentDirectoryProps::~ViewResidentDirectoryProps() = default;

void ViewResidentDirectoryProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("ViewResidentDirectoryProps::fetch_prop");
  switch (prop_id) {
    // This case has to stay here: the default would end in ViewResidentFsoProps, which reports
    // false without looking at the object.
    case Tag::NO_NS_IS_VOB_ROOT: sink.record_bool(Util::is_vob_root(vob_object())); return;
    case Tag::CTG_CHILD_LIST:
    case Tag::CTG_CHILD_MAP: {
      // The names of the directory map, in its order; the map's handles are not reported, so the names are
      // read without looking each entry up.
      View view(handle_.view());
      std::vector<SUM_String> names;
      view.child_names(handle_, names);
      const bool list = prop_id == Tag::CTG_CHILD_LIST;
      if (names.empty()) {
        // The marker depends on the property asked for, and the return means that a list is never
        // opened without entries.
        sink.record_empty(list ? Tag::MPT_RESOURCE_LIST : Tag::MPT_CHILD_MAP);
        return;
      }
      sink.start_list_property_values(list ? PVT_VIEW_RESIDENT : kResidentFileBinding);
      for (const SUM_String& entry : names) {
        const Kesh::UString name = ustring_from_native(entry.string());
        if (list) {
          sink.record_fso_handle(name);
        } else {
          // The code that opened the list is repeated with each binding, so the two uses must
          // change together.
          sink.record_resident_file_binding(kResidentFileBinding, name);
        }
      }
      sink.end_list_property_values();
      return;
    }
    default: ViewResidentNonSlinkProps::fetch_prop(sink, prop_id);
  }
}

const std::set<int32_t>& ViewResidentDirectoryProps::supported_properties() const {
  // Built on the first call and then shared by all instances; this is captured only to reach the
  // base's set. The root id is already in that set, and inserting it again changes nothing.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = ViewResidentNonSlinkProps::supported_properties();
    own.insert({Tag::NO_NS_IS_VOB_ROOT, Tag::CTG_CHILD_LIST, Tag::CTG_CHILD_MAP});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc

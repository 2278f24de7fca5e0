/*
 * Answers an element's type, its path in the view and its display name, and passes other
 * properties to VobObjectProps. The element and the view come from the derived class through
 * get_sum_element and get_sum_view. The two view properties check for a null view before they ask
 * the libraries for a path.
 */
#include "server/tav/wqrpc/props/objects/element_props.h"

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/props/util.h"
#include "server/tav/wqrpc/views/fso_handle.h"

#include "lib/pellutil/xmltag.h"

#include <algorithm>
#include <string>

namespace WqRpc {

using Tag = Kesh::XmlTag;

ElementProps::ElementProps() = default;

ElementProps::~ElementProps() = default;

SUM_VobObject ElementProps::get_sum_vob_object() { return get_sum_element(); }

// The view's tag selects the version, and the version's handle in that view gives the path, for
// example "sample/src/hello.c". A failing step is reported through the caller's status.
Kesh::UString ElementProps::selected_version_path(WqStatus& status) {
  const SUM_View view = get_sum_view();
  SUM_String tag;
  WQRPC_CHECK(status, view.tag(tag));
  // The root is read for its failure alone: a view without one has no paths to give.
  SUM_String root;
  WQRPC_CHECK(status, view.view_root(root));
  SUM_Version version;
  WQRPC_CHECK(status, SUM_Version::construct_from_element(get_sum_element(), tag, version));
  FsoHandle handle(view, ViewFsoHandle(version));
  return native_text(handle.view_relative_path().string());
}

void ElementProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("ElementProps::fetch_props");
  switch (prop_id) {
    case Tag::WQ_ELEMENT_ELEMENT_TYPE: {
      const SUM_Element element = get_sum_element();
      vob_dbid_t type = 0;
      WQRPC_CHECK(status, vob_obj_get_type(element.vob(), element.dbid(), &type));
      sink.record_vob_object(SUM_VobObject(element.vob(), type));
      return;
    }
    case Tag::WQ_ELEMENT_VIEW_RELATIVE_PATH:
      if (get_sum_view().is_null()) raise_no_view_context(status, __FILE__, __LINE__);
      sink.record_pathname(selected_version_path(status));
      return;
    case Tag::TEAM_DISPLAY_NAME: {
      const SUM_View view = get_sum_view();
      if (view.is_null()) raise_no_view_context(status, __FILE__, __LINE__);
      // The repository's root directory has no segment of its own to show, so its whole
      // view-relative path is the name.
      if (Util::is_vob_root(get_sum_element())) {
        const NativeString path(selected_version_path(status));
        sink.record_native_string(path.get() != nullptr ? path.get() : "");
        return;
      }
      SUM_String path;
      WQRPC_CHECK(status, get_sum_element().pathname(view, 0, path));
      // The version suffix is stripped in place, which needs a writable copy. At most 1023 bytes
      // are copied so that the terminator fits.
      char stripped[1024];
      std::string text = path.string();
      if (text.size() >= sizeof stripped) text.resize(sizeof stripped - 1);
      std::copy(text.begin(), text.end(), stripped);
      stripped[text.size()] = '\0';
      tbs_strip_ver_ext_chars(stripped);
      char resolved[1024];
      // Dots are resolved before the last segment is taken, or a path that ends in one would be
      // named after it.
      if (fileutl_remove_embedded_dots(stripped, resolved, sizeof resolved) != 0) {
        // The path helper's result is not a library status, so the failure is raised with status
        // 0.
        status.status = 0;
        status.raise(__FILE__, __LINE__);
      }
      sink.record_native_string(last_segment(resolved).c_str());
      return;
    }
    default: VobObjectProps::fetch_prop(sink, prop_id);
  }
}

const std::set<int32_t>& ElementProps::supported_properties() const {
  // Built on the first call and shared by the element providers that use this set.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = VobObjectProps::supported_properties();
    own.insert({Tag::WQ_ELEMENT_ELEMENT_TYPE, Tag::WQ_ELEMENT_VIEW_RELATIVE_PATH, Tag::TEAM_DISPLAY_NAME});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc

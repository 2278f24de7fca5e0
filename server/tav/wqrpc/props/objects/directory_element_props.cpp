/*
 * Adds one case to ElementProps: the display name of a directory that is the root of a component.
 * That name comes from the component and needs no view. Other directories and properties go on to
 * ElementProps, which reads the element and view back through the two getters.
 */
#include "server/tav/wqrpc/props/objects/directory_element_props.h"

#include "platform/vcstore/oxa/sum_oxa.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/provider_support.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

constexpr int kCrdeFlags = 1;

}  // namespace

DirectoryElementProps::DirectoryElementProps(const SUM_Element& element, const SUM_View& view)
    : element_(element), view_(view) {}

DirectoryElementProps::~DirectoryElementProps() = default;

SUM_Element DirectoryElementProps::get_sum_element() { return element_; }

SUM_View DirectoryElementProps::get_sum_view() { return view_; }

void DirectoryElementProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("DirectoryElementProps::fetch_props");
  if (prop_id == Tag::TEAM_DISPLAY_NAME) {
    bool crde = false;
    // Asked for the display name alone, so that other properties do not pay for the lookup or fail
    // with it.
    WQRPC_CHECK(status, element_.is_crde(&crde));
    if (crde) {
      // A component's root directory is named after the component's root directory path, whatever path
      // the view shows it under.
      SUM_Component component;
      WQRPC_CHECK(status, SUM_Component::construct_from_crde(element_, kCrdeFlags, component));
      SUM_String path;
      WQRPC_CHECK(status, component.crde_path(path));
      sink.record_native_string(last_segment(path.string()).c_str());
      return;
    }
  }
  // An ordinary directory gets here for its display name too, and then the view is required.
  ElementProps::fetch_prop(sink, prop_id);
}

const std::set<int32_t>& DirectoryElementProps::supported_properties() const {
  // Built once for all directory providers, from the base's set.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = ElementProps::supported_properties();
    own.insert(Tag::TEAM_DISPLAY_NAME);
    return own;
  }();
  return ids;
}

}  // namespace WqRpc

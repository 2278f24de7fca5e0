/*
 * Answers fetches of one component's initial baseline and root directory by calling the held
 * SUM_Component and recording the result in the sink. Other ids go to OxaNamedObjectProps, which
 * gets the component back through get_sum_named_object. Puts are not overridden, so they take the
 * inherited path.
 */
#include "server/tav/wqrpc/props/oxa/oxa_component_props.h"

#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/provider_support.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

constexpr int kNotFound = 1002;

}  // namespace

OxaComponentProps::OxaComponentProps(const SUM_Component& component) : component_(component) {}

OxaComponentProps::~OxaComponentProps() = default;

SUM_NamedObject OxaComponentProps::get_sum_named_object() { return component_; }

const std::set<int32_t>& OxaComponentProps::supported_properties() const {
  // Built once, on the first call. The base set is fetched by qualified name, as a virtual call
  // would re-enter this initialisation.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = {Tag::WQ_HAS_ROOT_DIRECTORY_ELEMENT, Tag::WQ_INITIAL_BASELINE,
                             Tag::WQ_ROOT_DIRECTORY_ELEMENT};
    const std::set<int32_t>& base = VobObjectProps::supported_properties();
    own.insert(base.begin(), base.end());
    return own;
  }();
  return ids;
}

void OxaComponentProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("OxaComponentProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_HAS_ROOT_DIRECTORY_ELEMENT: {
      bool answer = false;
      WQRPC_CHECK(status, component_.has_crde(&answer));
      sink.record_bool(answer);
      return;
    }
    case Tag::WQ_INITIAL_BASELINE: {
      SUM_Baseline baseline;
      WQRPC_CHECK(status, component_.initial_baseline(baseline));
      sink.record_vob_object(baseline);
      return;
    }
    case Tag::WQ_ROOT_DIRECTORY_ELEMENT: {
      SUM_Element root;
      // A component without a root directory is a normal answer, so kNotFound becomes the empty
      // resource and other failures are raised.
      status.status = component_.root_directory(root);
      if (status.status == kNotFound) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.record_vob_object(root);
      return;
    }
    default: OxaNamedObjectProps::fetch_prop(sink, prop_id);
  }
}

}  // namespace WqRpc

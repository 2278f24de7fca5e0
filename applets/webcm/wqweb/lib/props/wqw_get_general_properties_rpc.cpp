/*
 * Answers a request for properties of one resource by taking child elements out of the request.
 * The resource and the optional view are read first, since each evaluation is passed both; then
 * one property element at a time is parsed and evaluated into the same root element before the
 * next is taken.
 */
#include "applets/webcm/wqweb/lib/props/wqw_get_general_properties_rpc.h"

#include "applets/webcm/wqweb/lib/props/wqw_nested_prop.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_evaluation.h"
#include "applets/webcm/wqweb/lib/props/wqw_resource.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void WQW_GetGeneralPropertiesRpc::handle_request(XML_Element& request, const SUM_String& name,
                                                 const SUM_String& version, XmlResponseElement& root) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_GetGeneralPropertiesRpc", "handle_request");
  if (!(name == SUM_String(rpc_name())) || !(version == SUM_String("1.0"))) {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  const XML_Element resource_element = take_child_element(request, "resource");
  if (resource_element.is_null()) {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  WQW_Resource resource;
  if (!status()->set_status(WQW_Resource::construct_from_xml(resource_element, resource))) return;
  const XML_Element view_element = take_child_element(request, "name-resolver-view");
  if (!view_element.is_null()) {
    WQW_Resource view;
    if (!status()->set_status(WQW_Resource::construct_from_xml(view_element, view))) return;
    // A resource of another type can be read without error yet holds no view, so it is caught
    // here.
    if (view.view().is_null()) {
      WQW_RPC_INTERNAL_ERROR(*status());
      return;
    }
    name_resolver_view_ = view.view();
  }
  // Taking an element removes it from the request, which is what moves the loop on and ends it.
  for (XML_Element element = take_child_element(request, "property"); !element.is_null();
       element = take_child_element(request, "property")) {
    WQW_NestedProp property;
    if (!status()->set_status(WQW_NestedProp::parse(element, property))) return;
    // Whatever one property comes to, the next is evaluated.
    WQW_PropEvaluation(resource, property, name_resolver_view_, &root).evaluate();
  }
}

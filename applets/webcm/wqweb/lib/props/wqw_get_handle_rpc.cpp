/*
 * Resolves an object from a selector or from a path in a view and writes one element describing
 * the outcome. The two resolving methods only fill a resource and return a code; the request
 * handler collects the messages printed meanwhile and turns the code into the answer. The
 * request's status is therefore touched only by a bad request or by a failure to build, write or
 * flush that answer.
 */
#include "applets/webcm/wqweb/lib/props/wqw_get_handle_rpc.h"

#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_error.h"
#include "applets/webcm/wqweb/lib/props/wqw_resource.h"
#include "applets/webcm/wqweb/lib/props/xml_response_element.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_class[] = "WQW_GetHandleRpc";

// Returns a copy, since the element found is a temporary that is gone when the function returns.
std::string child_text(const XML_Element& request, const char* name) {
  return WQW_XmlRpc::find_child_element(request, name).text();
}

}  // namespace

void WQW_GetHandleRpc::handle_request(XML_Element& request, const SUM_String& name, const SUM_String& version,
                                      XmlResponseElement& root) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "handle_request");
  if (!(name == SUM_String(rpc_name())) || !(version == SUM_String("1.0"))) {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  const std::string selector = child_text(request, "object-selector");
  const std::string path = child_text(request, "view-relative-path");
  const std::string view_tag = child_text(request, "view-tag");
  const std::string view_selector = child_text(request, "view-selector");

  WQW_Resource resource;
  int result = 0;
  std::string messages;
  {
    // The block bounds the capture: the text is copied out before the redirector is destroyed, and
    // messages printed later are not part of the answer.
    SUM_ImsgRedirector capture;
    result = !selector.empty()
                 ? handle_object_selector(selector.c_str(), resource)
                 : handle_view_relative_path(view_tag.c_str(), view_selector.c_str(), path.c_str(), resource);
    messages = capture.text();
  }
  // Stripping works in place and can shorten the text, so the string is then cut at its first
  // terminator; otherwise its length would still count the leftover characters.
  imsg_strip_style_chars(&messages[0], messages.c_str());
  messages.resize(std::strlen(messages.c_str()));

  XML_Element answer;
  if (result == 0) {
    if (!status()->set_status(resource.to_xml(answer))) return;
  } else if (result == TBS_ST_NOT_FOUND) {
    answer = XML_Element("object-not-found", "");
  } else {
    answer = XML_Element("exception", messages.c_str());
  }
  if (status()->set_status(root.write_child(answer))) status()->set_status(root.flush());
}

// Works on a copy because the conversion rewrites its argument in place; a null selector is read
// as empty.
int WQW_GetHandleRpc::handle_object_selector(const char* selector, WQW_Resource& resource) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "handle_object_selector");
  std::string local(selector != nullptr ? selector : "");
  WQW_WQase::convert_pname_to_local(&local[0]);
  return WQW_Resource::construct_from_selector(local.c_str(), resource);
}

int WQW_GetHandleRpc::handle_view_relative_path(const char* view_tag, const char* view_selector,
                                                const char* path, WQW_Resource& resource) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "handle_view_relative_path");
  // A request with neither selector nor path ends here, and so is answered as an exception, not as
  // object-not-found.
  if (path == nullptr || *path == '\0') return WQW_PROP_INTERNAL_ERROR();
  SUM_View view;
  // A tag wins: when one is given, the view selector is not read, even if the tag fails.
  if (view_tag != nullptr && *view_tag != '\0') {
    if (int code = SUM_View::construct_from_tag(view_tag, view)) return code;
  } else {
    if (view_selector == nullptr || *view_selector == '\0') return WQW_PROP_INTERNAL_ERROR();
    WQW_Resource designated;
    if (int code = WQW_Resource::construct_from_selector(view_selector, designated)) return code;
    view = designated.view();
  }
  SUM_String root;
  if (int code = view.view_root(root)) return code;
  // The client's path is joined to the root only inside the view: a ".." name or a link leading out of it
  // is refused before anything is resolved, its message among the captured ones.
  char full[1024];
  WCM_Status joined;
  if (!WQW_WQase::get_view_pname(root.string(), path, full, joined)) {
    // Printed so that the caller's capture picks it up; the returned code alone would leave the
    // exception without this text.
    imsg_print(IMSG_KIND_ERROR, "%s", IMSG_NO_CATALOGUE, joined.text());
    return joined.status();
  }
  WQW_WQase::convert_pname_to_local(full);
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  if (int code = vob_resolve_l_vob_obj(full, 1, &vob, &dbid)) return code;
  const SUM_VobObject object(vob, dbid);
  // An object of a type unknown to the resource table is a failure, although it was resolved.
  const WQW_ResourceType* type = WQW_ResourceType::for_vob_object(object);
  if (type == nullptr) return TBS_ST_ERROR;
  resource = WQW_Resource(object, type);
  return 0;
}

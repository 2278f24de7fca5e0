/*
 * Answers an XML request with an XML document sent as parts of the response. The request text is
 * parsed, its name and version are taken off, and the subclass fills a root element with the
 * answer. That root writes through a writer which calls back into the three document methods here,
 * so control runs from this object to root to writer and back. The request's status ties them
 * together: a document call that finds it nonzero makes the writer stop.
 */
#include "applets/webcm/wqweb/lib/props/wqw_xml_rpc.h"

#include <cstring>
#include <memory>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/props/xml_response_element.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_XmlRpc";
// "An invalid argument was used for "%s"\n"
constexpr int k_rpcs_invalid_argument = 0;

// Looks at direct children only and gives the index of the first match, or -1; a later child of
// the same name is not seen.
int index_of_child(const XML_Element& element, const char* name) {
  const XML_ElementList& children = element.children();
  for (int i = 0; i < children.count(); ++i) {
    if (std::strcmp(children.at(i).name(), name) == 0) return i;
  }
  return -1;
}

}  // namespace

WQW_XmlRpc::WQW_XmlRpc(const char* request_name, WQW_Request* request, void* context, WCM_MemPool* pool,
                       WCM_Status* status, std::ostream* out, WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade), request_name_(request_name) {}

WQW_XmlRpc::~WQW_XmlRpc() = default;

void WQW_XmlRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* text = args.text_lines("xmlRequest");
  if (!args.ok()) return;
  XML_Element request;
  // Nothing of the document is sent before the root is opened, so a request refused by the checks
  // up to there gets no "xmlStartDocument" part.
  if (!status()->set_status(XML_Element::parse(text, std::strlen(text), "xmlreq:request", request))) return;
  const XML_Element name = take_child_element(request, "xmlreq:name");
  const XML_Element version = take_child_element(request, "xmlreq:version");
  // A missing child comes back as a null element, so this test relies on the text of such an
  // element reading as an empty string.
  if (std::strcmp(request.name(), "xmlreq:request") != 0 || *name.text() == '\0' || *version.text() == '\0') {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  std::unique_ptr<XmlResponseElement> root(XmlResponseElement::open_root("xmlreq:response", this));
  if (!root) {
    status()->set_status(WCM_STATUS_ERROR);
    return;
  }
  handle_request(request, SUM_String(name.text()), SUM_String(version.text()), *root);
  // Closing must come before the two checks below, because the close tag counts towards the bound
  // too: with 10 bytes left, the 19 bytes of "</xmlreq:response>" and its line feed set
  // too_large() only here.
  root->close();
  // A text the document cannot carry fails the request as the frame's other faults do.
  if (root->writer()->refused_text() && status()->is_ok()) WQW_RPC_INTERNAL_ERROR(*status());
  // A document cut at its bound is a refused request, not an answer.
  if (root->writer()->too_large() && status()->is_ok()) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_invalid_argument, "xmlRequest");
  }
  // Deleting the root finishes its writer: "xmlEndDocument" unless a document call failed.
}

int WQW_XmlRpc::start_xml_response_document() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "start_xml_response_document");
  WQW_ResultPart part("xmlStartDocument");
  write_part(part, false);
  return status()->status();
}

// When the handler has set a nonzero status, the part is still written but that status is
// answered, which detaches the writer: this text goes out and no further document part follows it.
int WQW_XmlRpc::continue_xml_response_document(const char* text) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "continue_xml_response_document");
  const char* body = text != nullptr ? text : "";
  WQW_ResultPart part("xmlContinueDocument", body, static_cast<int64_t>(std::strlen(body)));
  write_part(part, false);
  return status()->status();
}

int WQW_XmlRpc::end_xml_response_document() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "end_xml_response_document");
  WQW_ResultPart part("xmlEndDocument");
  write_part(part, false);
  return status()->status();
}

XML_Element WQW_XmlRpc::find_child_element(const XML_Element& element, const char* name) {
  const int i = index_of_child(element, name);
  return i >= 0 ? element.children().at(i) : XML_Element();
}

XML_Element WQW_XmlRpc::take_child_element(XML_Element& element, const char* name) {
  const int i = index_of_child(element, name);
  if (i < 0) return XML_Element();
  XML_Element found = element.children().at(i);
  // The child is copied out before it is removed. Only the first match goes: of two "xmlreq:name"
  // children the second stays in the request the handler sees.
  element.children().remove(i);
  return found;
}

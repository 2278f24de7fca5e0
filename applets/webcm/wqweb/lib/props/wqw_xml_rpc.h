// The base of the operations that take an XML request document and answer with one (the general-properties,
// handle and echo requests). rpcargs holds one line, "xmlRequest=" and the document with every newline
// written "%0A":
//
//   <xmlreq:request> <xmlreq:name>GetHandle</xmlreq:name> <xmlreq:version>1.0</xmlreq:version> ... </...>
//
// send_response_body reads and parses it, takes the first "xmlreq:name" and "xmlreq:version" children out of
// it (both must be there and not empty, and the root named "xmlreq:request": else an internal error, 1072),
// opens the response document with its root "xmlreq:response" and hands the rest of the request to the
// subclass's handle_request, which checks the name and version it answers and writes children into the
// root. Closing the root sends its close tag, and the writer's end sends "xmlEndDocument" unless a document
// call failed. The parts: "xmlStartDocument", "xmlContinueDocument" (zero or more, their bodies joined are
// the document), "xmlEndDocument", then the usual "Status" part.
#ifndef WQWEB_PROPS_WQW_XML_RPC_H
#define WQWEB_PROPS_WQW_XML_RPC_H

#include "applets/webcm/wqweb/lib/props/xml_response_writer.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/base/xml_element.h"

class XmlResponseElement;

class WQW_XmlRpc : public WQW_AbstractRpc, public XmlResponseSink {
 public:
  WQW_XmlRpc(const char* request_name, WQW_Request* request, void* context, WCM_MemPool* pool,
             WCM_Status* status, std::ostream* out, WQW_WQase* facade);
  ~WQW_XmlRpc() override;

  void send_response_body() override;
  // The request element without its "xmlreq:name" and "xmlreq:version" children, their texts, and the
  // root of the response document.
  virtual void handle_request(XML_Element& request, const SUM_String& name, const SUM_String& version,
                              XmlResponseElement& root) = 0;

  // The document parts. Each writes its part and answers the request's status (not whether the write
  // succeeded).
  int start_xml_response_document() override;
  int continue_xml_response_document(const char* text) override;
  int end_xml_response_document() override;

  // A copy of the first sub-element of that name (exact comparison), or a null element.
  static XML_Element find_child_element(const XML_Element& element, const char* name);
  // The same, and that sub-element is removed from `element`.
  static XML_Element take_child_element(XML_Element& element, const char* name);

 private:
  SUM_String request_name_;
};

#endif  // WQWEB_PROPS_WQW_XML_RPC_H

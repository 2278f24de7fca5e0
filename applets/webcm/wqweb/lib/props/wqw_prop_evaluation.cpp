/*
 * Answers one requested property of one resource by writing elements into a shared response. The
 * handler made for the name decides the path: evaluate_single reads once, evaluate_list writes a
 * header and then reads entry by entry, and both pass a value to write_value and a failed read to
 * write_exception. write_value recurses, building a new evaluation on the resource its value
 * designates, with the same root_ and view_. Output therefore comes depth first, and a failed
 * write unwinds through the levels above it.
 */
#include "applets/webcm/wqweb/lib/props/wqw_prop_evaluation.h"

#include <cstring>
#include <memory>
#include <vector>

#include "applets/webcm/wqweb/lib/props/wqw_prop_handler.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_value.h"
#include "applets/webcm/wqweb/lib/props/wqw_resource.h"
#include "applets/webcm/wqweb/lib/props/xml_response_element.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

// The messages collected so far, without the libraries' style characters (no byte 0x01 may stand in an XML
// document); the capture starts afresh.
std::string take_messages(SUM_ImsgRedirector& capture) {
  // Copied with its terminating zero, so "abc" takes 4 bytes and an empty capture still gives a
  // valid string; stripping then works in place on the copy.
  std::vector<char> text(capture.text(), capture.text() + std::strlen(capture.text()) + 1);
  imsg_strip_style_chars(text.data(), text.data());
  capture.clear();
  return text.data();
}

XML_Element text_element(const char* name, const char* text) { return XML_Element(name, text); }

}  // namespace

int WQW_PropEvaluation::evaluate() {
  WQW_PropContext context{property_.name(), resource_, view_};
  std::unique_ptr<WQW_PropHandler> handler(WQW_PropHandler::create_handler(context));
  // Null covers a registry that could not be filled as well as an unknown name; both are answered
  // as not supported.
  if (!handler) return write_not_supported();
  // The casts rely on is_list alone, so a handler must derive from the base whose answer it gives.
  return handler->is_list() ? evaluate_list(static_cast<WQW_ListValuedPropHandler&>(*handler))
                            : evaluate_single(static_cast<WQW_SingleValuedPropHandler&>(*handler));
}

int WQW_PropEvaluation::evaluate_single(WQW_SingleValuedPropHandler& handler) {
  WQW_PropValue value;
  int code = 0;
  std::string messages;
  {
    SUM_ImsgRedirector capture;
    code = handler.get_value(value);
    messages = take_messages(capture);
  }
  return code != 0 ? write_exception(messages) : write_value(value, messages, true);
}

int WQW_PropEvaluation::evaluate_list(WQW_ListValuedPropHandler& handler) {
  // One capture spans the walk: what fetch prints is still held at the first next_value and goes
  // with the first entry's element.
  SUM_ImsgRedirector capture;
  if (int result = write_list_header()) return result;
  // A list that cannot be read is only its header.
  if (handler.fetch(resource_) != 0) return 0;
  while (handler.has_next()) {
    WQW_PropValue value;
    // A failed entry does not end the walk: with the second of three failing, the elements are
    // header, value, exception, value. Messages are taken on both outcomes, or a failed entry's
    // text would turn up with the next one.
    const int code = handler.next_value(value);
    const std::string messages = take_messages(capture);
    const int result = code != 0 ? write_exception(messages) : write_value(value, messages, true);
    if (result != 0) return result;
  }
  return 0;
}

int WQW_PropEvaluation::write(const XML_Element& element) {
  if (int result = root_->write_child(element)) return result;
  return root_->flush();
}

int WQW_PropEvaluation::write_value(const WQW_PropValue& value, const std::string& messages,
                                    bool nesting_allowed) {
  // Built first, appended last: a resource that cannot be turned into XML stops here with nothing
  // written.
  XML_Element resource;
  if (int code = resource_.to_xml(resource)) return code;
  XML_Element element("property", "");
  element.children().append(text_element("property:name", property_.name().string()));
  element.children().append(text_element("property:value", value.value().string()));
  element.children().append(text_element("property:type", value.type().string()));
  if (!messages.empty())
    element.children().append(text_element("property:status-messages", messages.c_str()));
  element.children().append(resource);
  if (int result = write(element)) return result;
  // The list header comes with nesting off, as its empty value designates no resource.
  if (!nesting_allowed || !property_.has_more()) return 0;

  // Each value starts again at the first nested property.
  WQW_NestedProp nested = property_;
  const WQW_ResourceType* type = WQW_ResourceType::find(value.type().string());
  WQW_Resource designated;
  // The value element is already flushed here, so a value that designates no resource ends the
  // evaluation after it, including the rest of a list.
  if (type == nullptr || type->from_selector(value.value().string(), designated) != 0) return TBS_ST_ERROR;
  while (nested.has_more()) {
    WQW_NestedProp next;
    if (int code = nested.next(next)) return code;
    if (int result = WQW_PropEvaluation(designated, next, view_, root_).evaluate()) return result;
  }
  return 0;
}

int WQW_PropEvaluation::write_list_header() {
  WQW_PropValue header;
  header.set_list();
  return write_value(header, std::string(), false);
}

int WQW_PropEvaluation::write_exception(const std::string& messages) {
  XML_Element resource;
  if (int code = resource_.to_xml(resource)) return code;
  XML_Element element("property", "");
  element.children().append(text_element("property:name", property_.name().string()));
  element.children().append(text_element("property:exception", ""));
  if (!messages.empty())
    element.children().append(text_element("property:status-messages", messages.c_str()));
  element.children().append(resource);
  return write(element);
}

int WQW_PropEvaluation::write_not_supported() {
  XML_Element resource;
  if (int code = resource_.to_xml(resource)) return code;
  XML_Element element("property", "");
  element.children().append(text_element("property:name", property_.name().string()));
  element.children().append(text_element("property:prop-not-supported", ""));
  element.children().append(resource);
  return write(element);
}

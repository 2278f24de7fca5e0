#include "applets/webcm/wqweb/lib/props/xml_response_writer.h"

#include <new>

#include "applets/webcm/wqweb/lib/rpcs/wqw_xml_rpc.h"

XmlResponseWriter* XmlResponseWriter::create(WQW_XmlRpc* operation) {
  if (operation == nullptr || operation->start_xml_response_document() != 0) return nullptr;
  return new (std::nothrow) XmlResponseWriter(operation);
}

XmlResponseWriter::~XmlResponseWriter() { finish(); }

int XmlResponseWriter::append(const std::string& text) {
  if (operation_ != nullptr && status_ == 0) buffer_ += text;
  return status_;
}

int XmlResponseWriter::flush() {
  if (operation_ != nullptr && status_ == 0 && !buffer_.empty()) {
    const int result = operation_->continue_xml_response_document(buffer_.c_str());
    if (result != 0) {
      status_ = result;
      operation_ = nullptr;
    }
  }
  buffer_.clear();
  return status_;
}

int XmlResponseWriter::finish() {
  if (operation_ != nullptr) {
    flush();
    if (operation_ != nullptr && status_ == 0) {
      const int result = operation_->end_xml_response_document();
      if (result != 0) status_ = result;
    }
  }
  operation_ = nullptr;
  buffer_.clear();
  return status_;
}

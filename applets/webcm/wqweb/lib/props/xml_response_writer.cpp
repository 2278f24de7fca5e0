#include "applets/webcm/wqweb/lib/props/xml_response_writer.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/wqw_xml_rpc.h"

namespace {

constexpr long long k_default_max_bytes = 256LL << 20;

long long max_document_bytes() {
  const char* text = std::getenv("WQWEB_XML_RESPONSE_MAX_BYTES");
  if (text == nullptr || *text == '\0') return k_default_max_bytes;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value > 0 ? value : k_default_max_bytes;
}

}  // namespace

XmlResponseWriter::XmlResponseWriter(WQW_XmlRpc* operation)
    : operation_(operation), max_bytes_(max_document_bytes()) {}

XmlResponseWriter* XmlResponseWriter::create(WQW_XmlRpc* operation) {
  if (operation == nullptr || operation->start_xml_response_document() != 0) return nullptr;
  return new (std::nothrow) XmlResponseWriter(operation);
}

XmlResponseWriter::~XmlResponseWriter() { finish(); }

int XmlResponseWriter::append(const std::string& text) {
  if (operation_ == nullptr || status_ != 0) return status_;
  if (static_cast<long long>(text.size()) > max_bytes_ - written_) {
    too_large_ = true;
    status_ = WCM_STATUS_ERROR;
    operation_ = nullptr;
    buffer_.clear();
    return status_;
  }
  buffer_ += text;
  written_ += static_cast<long long>(text.size());
  return status_;
}

int XmlResponseWriter::refuse_text() {
  if (operation_ == nullptr || status_ != 0) return status_;
  refused_text_ = true;
  status_ = WCM_STATUS_TEXT_TOO_LONG;
  operation_ = nullptr;
  buffer_.clear();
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

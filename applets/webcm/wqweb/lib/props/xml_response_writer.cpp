/*
 * Buffers document text and hands it to a sink in parts, holding the whole document to a size
 * bound. Creation sends the start, each flush sends what has been collected, and finishing sends
 * the end. A null operation_ means detached: it follows the first failure or the finish, and stops
 * all sending.
 */
#include "applets/webcm/wqweb/lib/props/xml_response_writer.h"

#include <climits>
#include <new>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "platform/envsettings/env_setting.h"

namespace {

constexpr long long k_default_max_bytes = 256LL << 20;

const envsettings::NumberSetting k_max_bytes("WQWEB_XML_RESPONSE_MAX_BYTES", {1, LLONG_MAX},
                                             k_default_max_bytes);

long long max_document_bytes() { return k_max_bytes.value(); }

}  // namespace

XmlResponseWriter::XmlResponseWriter(XmlResponseSink* sink)
    : operation_(sink), max_bytes_(max_document_bytes()) {}

XmlResponseWriter* XmlResponseWriter::create(XmlResponseSink* sink) {
  if (sink == nullptr || sink->start_xml_response_document() != 0) return nullptr;
  return new (std::nothrow) XmlResponseWriter(sink);
}

XmlResponseWriter::~XmlResponseWriter() { finish(); }

int XmlResponseWriter::append(const std::string& text) {
  // After a clean finish the status is still 0, so text appended then is dropped and 0 is
  // answered.
  if (operation_ == nullptr || status_ != 0) return status_;
  // Subtracting avoids the overflow that adding to written_ could cause with a bound near
  // LLONG_MAX. With a bound of 100 and 90 written, 10 more bytes fit and 11 fail.
  if (static_cast<long long>(text.size()) > max_bytes_ - written_) {
    too_large_ = true;
    status_ = WCM_STATUS_ERROR;
    operation_ = nullptr;
    buffer_.clear();
    return status_;
  }
  buffer_ += text;
  // Not reduced by a flush, so the bound covers the whole document and not one part.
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
    // Tested again because the flush just above may have failed and detached the writer.
    if (operation_ != nullptr && status_ == 0) {
      const int result = operation_->end_xml_response_document();
      if (result != 0) status_ = result;
    }
  }
  operation_ = nullptr;
  buffer_.clear();
  return status_;
}

// Report format documents: the layout file a report lays its rows out with, kept as the content of a
// report-format item of the workspace. Failures are thrown as PaMsgException.
#ifndef ZRSTORE_AD_REPORT_FORMAT_H
#define ZRSTORE_AD_REPORT_FORMAT_H

#include "platform/zrstore/session/ad_session.h"

#include <memory>
#include <string>
#include <vector>

class AdReportFormat;
using AdReportFormatPtr = std::shared_ptr<AdReportFormat>;

class AdReportFormat {
 public:
  // A document over the bytes of a layout file, such as the content a copied item carries before it is
  // stored.
  explicit AdReportFormat(std::vector<unsigned char> content) : content_(std::move(content)) {}

  const std::vector<unsigned char>& GetContent() const { return content_; }
  // Writes the document into the file at path (UTF-8 on this platform), replacing what the file held. The
  // error text stays empty on success and says what went wrong otherwise; nothing is thrown.
  void WriteReportFile(const std::u16string& path, std::u16string& error) const;

 private:
  std::vector<unsigned char> content_;
};

// The document of a report-format item; an empty handle when the item is of another type or holds no
// document. A missing item fails with zr_msg::kInvalidArgument.
AdReportFormatPtr GetReportFormat(const AdBucketPtr& bucket);

#endif  // ZRSTORE_AD_REPORT_FORMAT_H

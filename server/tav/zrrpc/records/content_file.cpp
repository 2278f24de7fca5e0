#include "server/tav/zrrpc/records/content_file.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

// The report format's document is missing or cannot be written.
constexpr int REASON_REPORT_FORMAT = 71;
// "TXLSV0860E Report Format has no definition."
constexpr int MSG_NO_DEFINITION = 123;
// "TXLSV0861E Report Format could not be written: %s."
constexpr int MSG_NOT_WRITTEN = 124;
// "TXLSV0862E Cannot load Report Format."
constexpr int MSG_CANNOT_LOAD = 125;

}  // namespace

ContentFile::ContentFile(const unsigned char* content, int length) : has_content_(true) {
  if (content != nullptr && length > 0) {
    content_.assign(content, content + length);
  }
}

void ContentFile::write_report() {
  AdReportFormatPtr document;
  try {
    if (has_content_) {
      // Like a stored item without bytes, an empty layout is no document.
      if (!content_.empty()) {
        document = std::make_shared<AdReportFormat>(content_);
      }
    } else if (source_) {
      document = GetReportFormat(source_);
    }
  } catch (const PaMsgException&) {
    throw ZRInternalErrorException(Kesh::UMessage(zrrpc_catalogue, MSG_CANNOT_LOAD));
  }
  if (!document) {
    throw Kesh::TAVException(REASON_REPORT_FORMAT, Kesh::UMessage(zrrpc_catalogue, MSG_NO_DEFINITION));
  }
  std::u16string error;
  document->WriteReportFile(om_text(path()), error);
  if (!error.empty()) {
    throw Kesh::TAVException(REASON_REPORT_FORMAT, Kesh::UMessage(zrrpc_catalogue, MSG_NOT_WRITTEN,
                                                                  Kesh::UMessage::Arg(from_om_text(error))));
  }
}

}  // namespace ZrRpc

/*
 * Carries a report layout between a workspace item and a file on disk as raw bytes, which are
 * neither parsed nor converted on the way.
 */
#include "platform/zrstore/query/ad_report_format.h"

#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_types.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void AdReportFormat::WriteReportFile(const std::u16string& path, std::u16string& error) const {
  error.clear();
  const std::string narrow = zrstore::to_utf8(path);
  // An empty path is never opened, so errno would be whatever an earlier call left; the message
  // below uses ENOENT for it instead.
  std::FILE* file = path.empty() ? nullptr : std::fopen(narrow.c_str(), "wb");
  if (!file) {
    error = u"cannot open " + path + u": " + zrstore::from_utf8(std::strerror(path.empty() ? ENOENT : errno));
    return;
  }
  const size_t written = content_.empty() ? 0 : std::fwrite(content_.data(), 1, content_.size(), file);
  // Kept before fclose, which may set errno itself and hide why the write fell short.
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  // A failed close counts as a failed write, since buffered bytes may reach the disk only then. A
  // short write is reported first.
  if (written != content_.size())
    error = u"cannot write " + path + u": " + zrstore::from_utf8(std::strerror(write_errno));
  else if (!closed)
    error = u"cannot write " + path + u": " + zrstore::from_utf8(std::strerror(errno));
}

AdReportFormatPtr GetReportFormat(const AdBucketPtr& bucket) {
  return zrstore::ad_read_entry([&]() -> AdReportFormatPtr {
    if (!bucket) throw PaMsgException(zr_msg::kInvalidArgument, u"No report format item was given.");
    if (bucket->GetType() != zr_bucket_type::kReportFormat || bucket->GetContent().empty()) return nullptr;
    return std::make_shared<AdReportFormat>(bucket->GetContent());
  });
}

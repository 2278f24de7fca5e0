#include "applets/webcm/wqweb/lib/rpcs/checkin/upload_bundle_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/cgi_input.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_view_confined_path.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/wqgzip.h"

namespace {

const char k_class[] = "UploadBundleReader";

enum { k_msg_no_upload = 5 };

const char k_premature[] = "Premature EOF occurred while uploading files.\n";

// At most this many characters before a header's zero byte.
constexpr size_t k_header_max = 255;
// More digits than any bundle's size can have.
constexpr size_t k_size_digits_max = 19;
// The buffer entries are inflated through: half of it takes the compressed bytes, half the inflated ones.
constexpr size_t k_block = 256 * 1024;

bool read_at(int fd, void* buffer, size_t size, uint64_t offset, size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n =
        ::pread(fd, static_cast<char*>(buffer) + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".")
         : slash == 0               ? std::string("/")
                                    : path.substr(0, slash);
}

int64_t bundle_limit() {
  const int64_t set = upload_limit();
  return set > 0 ? set : default_upload_limit();
}

}  // namespace

UploadBundleReader::UploadBundleReader(const char* upload_path, const char* view_root, WCM_Status& status)
    : upload_path_(upload_path != nullptr ? upload_path : ""),
      upload_folder_(folder_of(upload_path_)),
      view_root_(view_root != nullptr ? view_root : ""),
      status_(status) {}

UploadBundleReader::~UploadBundleReader() { close(); }

void UploadBundleReader::fail(int code, bool premature) {
  status_.set_status(code);
  status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_upload);
  if (premature) status_.add_text(k_premature);
}

bool UploadBundleReader::read_header(uint64_t offset, Entry& entry, bool& at_end) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "read_header");
  at_end = offset >= size_;
  if (at_end) return false;
  char header[k_header_max + 1];
  size_t got = 0;
  if (!read_at(fd_, header, sizeof header, offset, got)) {
    fail(tbs_errno2status(errno), false);
    return false;
  }
  const char* end = static_cast<const char*>(std::memchr(header, '\0', got));
  if (end == nullptr) {
    // A header the bundle ends in is a bundle cut short; one longer than a header may be is no header.
    fail(WCM_STATUS_ERROR, got < sizeof header);
    return false;
  }
  const std::string text(header, static_cast<size_t>(end - header));
  // Fields between "|", leading separators skipped, a run of them counting as one.
  std::vector<std::string> fields;
  for (size_t at = 0; at < text.size() && fields.size() < 2;) {
    while (at < text.size() && text[at] == '|') ++at;
    const size_t stop = text.find('|', at);
    if (at < text.size())
      fields.push_back(text.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
    at = stop == std::string::npos ? text.size() : stop;
  }
  size_t digits = 0;
  while (!fields.empty() && digits < fields[0].size() && fields[0][digits] >= '0' &&
         fields[0][digits] <= '9') {
    ++digits;
  }
  if (fields.size() < 2 || digits == 0 || fields[1].empty()) {
    fail(WCM_STATUS_ERROR, false);
    return false;
  }
  entry.path = fields[1];
  const uint64_t data = offset + text.size() + 1;
  const uint64_t left = size_ - data;
  entry.offset = data;
  entry.size = digits > k_size_digits_max ? UINT64_MAX
                                          : std::strtoull(fields[0].substr(0, digits).c_str(), nullptr, 10);
  if (entry.size > left) {
    fail(WCM_STATUS_ERROR, true);
    return false;
  }
  // The path stays in the view and passes no link; what is there is a file or nothing.
  char target[1024];
  if (!wqw_view_confined_path(view_root_.c_str(), entry.path.c_str()) ||
      !WQW_WQase::get_view_pname(view_root_.c_str(), entry.path.c_str(), target, status_)) {
    fail(WCM_STATUS_ERROR, false);
    return false;
  }
  struct stat st;
  if (::lstat(target, &st) == 0 && !S_ISREG(st.st_mode)) {
    fail(WCM_STATUS_ERROR, false);
    return false;
  }
  entry.key = wqw_view_path_key(entry.path.c_str());
  return true;
}

bool UploadBundleReader::stage(Entry& entry, size_t index, std::vector<unsigned char>& buffer,
                               uint64_t& budget) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "stage");
  const std::string staged = upload_folder_ + "/stage_" + std::to_string(index);
  const int out = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    fail(WCM_STATUS_ERROR, false);
    return false;
  }
  entry.staged = staged;
  uint64_t written = 0;
  int code = wqgzip_fd_uncompress_range(fd_, entry.offset, entry.size, out, budget, buffer.data(),
                                        buffer.size(), &written);
  budget -= written;
  if (::close(out) != 0 && code == 0) code = tbs_errno2status(errno);
  if (code != 0) {
    // The whole bundle holds more than a request may upload: refused as an upload that cannot be taken.
    fail(code == TBS_ST_FILE_TOO_LARGE ? WCM_STATUS_ERROR : code, false);
    return false;
  }
  return true;
}

void UploadBundleReader::unpack() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unpack");
  fd_ = upload_path_.empty() ? -1 : ::open(upload_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(WCM_STATUS_ERROR, false);
    return;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  // Every header first: a bundle that cannot be read whole changes nothing.
  for (uint64_t offset = 0;;) {
    Entry entry{};
    bool at_end = false;
    if (!read_header(offset, entry, at_end)) {
      if (at_end) break;
      return;
    }
    offset = entry.offset + entry.size;
    entries_.push_back(entry);
  }
  if (entries_.empty()) return;
  // One buffer for every entry; the inflated bytes of all entries together count against the upload limit.
  std::vector<unsigned char> buffer(k_block);
  uint64_t budget = static_cast<uint64_t>(bundle_limit());
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!stage(entries_[i], i, buffer, budget)) {
      remove_staged();
      return;
    }
  }
  // A path named twice takes its last entry's text, as a file written twice keeps the last.
  for (const Entry& entry : entries_) staged_by_key_[entry.key] = entry.staged;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("Unpacked %d files.\n", static_cast<int>(entries_.size()));
  }
}

const char* UploadBundleReader::contents_of(const char* relative) const {
  const auto found = staged_by_key_.find(wqw_view_path_key(relative));
  return found != staged_by_key_.end() ? found->second.c_str() : nullptr;
}

bool UploadBundleReader::names_only(const std::set<std::string>& keys) const {
  for (const auto& entry : staged_by_key_) {
    if (keys.count(entry.first) == 0) return false;
  }
  return true;
}

void UploadBundleReader::remove_staged() {
  staged_by_key_.clear();
  for (Entry& entry : entries_) {
    if (!entry.staged.empty()) ::unlink(entry.staged.c_str());
    entry.staged.clear();
  }
}

void UploadBundleReader::close() {
  remove_staged();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!upload_path_.empty()) {
    ::unlink(upload_path_.c_str());
    upload_path_.clear();
  }
}

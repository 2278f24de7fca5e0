/*
 * Unpacks an uploaded bundle, a run of entries each made of a text header, a zero byte and
 * compressed data, into files of the view. unpack works in three passes: read_header checks each
 * header and works out where its data lies, stage uncompresses each entry to a temporary file
 * beside its target, and the last pass moves those files into place. A failure in the first two
 * passes leaves the view's own files as they were. Temporary names stay in the entries until used,
 * so remove_staged can delete what is left, and close removes the upload too.
 */
#include "applets/webcm/wqweb/lib/rpcs/upload_bundle_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/cgi_input.h"
#include "applets/webcm/wqweb/lib/rpcs/wqw_view_confined_path.h"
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
constexpr size_t k_block = 64 * 1024;

// True with got below size means the file ended there; false means a read error, with errno set.
// pread leaves the file position alone, so headers and data can be read from one descriptor by
// offset.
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

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// "a/b.c" gives "a", "b.c" gives "." and "/b.c" gives an empty text, which still works as the
// callers append "/" and a name.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Bounds one entry after uncompressing, not the bundle as a whole; a set limit of 0 or less means
// the default.
int64_t entry_limit() {
  const int64_t set = upload_limit();
  return set > 0 ? set : default_upload_limit();
}

}  // namespace

UploadBundleReader::UploadBundleReader(const char* upload_path, const char* view_root, WQW_WQase* facade,
                                       WCM_Status& status)
    : upload_path_(upload_path != nullptr ? upload_path : ""),
      view_root_(view_root != nullptr ? view_root : ""),
      facade_(facade),
      status_(status) {}

UploadBundleReader::~UploadBundleReader() { close(); }

void UploadBundleReader::fail(int code, bool premature) {
  status_.set_status(code);
  status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_upload);
  if (premature) status_.add_text(k_premature);
}

// False means either the end of the bundle or a failure, told apart by at_end. With the header
// "12|src/a.c" at offset 0, the zero byte is at 10, the data starts at 11 and, being 12 bytes
// long, puts the next header at 23.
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
  // "||12||src/a.c|x" gives the fields "12" and "src/a.c"; what follows the second is ignored.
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
  // Nineteen digits fit into 64 bits, so strtoull cannot overflow; a longer number becomes the
  // largest value, which the next check refuses.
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
  entry.target = target;
  return true;
}

bool UploadBundleReader::stage(Entry& entry) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "stage");
  // The compressed data goes to the request's own folder, never beside a file of the view it could replace.
  std::string packed = folder_of(upload_path_) + "/bundle_entry_XXXXXX";
  const int out = ::mkstemp(&packed[0]);
  if (out < 0) {
    fail(WCM_STATUS_ERROR, false);
    return false;
  }
  bool copied = true;
  std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(k_block, entry.size > 0 ? entry.size : 1)));
  for (uint64_t done = 0; copied && done < entry.size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), entry.size - done));
    size_t got = 0;
    copied = read_at(fd_, block.data(), want, entry.offset + done, got) && got == want &&
             write_all(out, block.data(), got);
    done += got;
  }
  // close runs even after a failed copy, and its own failure counts, since a write error may be
  // reported only there.
  copied = ::close(out) == 0 && copied;
  if (!copied) {
    ::unlink(packed.c_str());
    fail(WCM_STATUS_ERROR, false);
    return false;
  }
  // Beside the target, because rename cannot cross file systems. The folder has to exist already;
  // mkstemp makes none.
  std::string staged = folder_of(entry.target) + "/.wqw_bundle_XXXXXX";
  const int fd = ::mkstemp(&staged[0]);
  if (fd < 0) {
    ::unlink(packed.c_str());
    fail(WCM_STATUS_ERROR, false);
    return false;
  }
  ::close(fd);
  // Recorded before uncompressing, so that remove_staged finds the file if that fails.
  entry.staged = staged;
  const int code =
      wqgzip_file_uncompress_limited(packed.c_str(), staged.c_str(), static_cast<uint64_t>(entry_limit()));
  ::unlink(packed.c_str());
  if (code != 0) {
    fail(code, false);
    return false;
  }
  // mkstemp creates files with mode 0600, so the staged file takes over the mode of the file it
  // replaces, or 0644 for a new one.
  struct stat st;
  (void)::chmod(staged.c_str(), ::stat(entry.target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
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
    // Grows by at least the header's zero byte, so the loop ends even for entries of size 0.
    offset = entry.offset + entry.size;
    entries_.push_back(entry);
  }
  for (Entry& entry : entries_) {
    if (!stage(entry)) {
      remove_staged();
      return;
    }
  }
  // When two entries name one path, the later one wins, as its turn unlinks what the earlier one
  // put there.
  for (Entry& entry : entries_) {
    // The old file goes first: replacing a file by a rename makes the file system write the new data out at
    // once (its safeguard for replace-by-rename), which costs the check-in that follows, and removes these
    // files again, dearly on a busy disk. Nothing else writes the view meanwhile.
    if (::unlink(entry.target.c_str()) != 0 && errno != ENOENT) {
      fail(tbs_errno2status(errno), false);
      remove_staged();
      return;
    }
    if (::rename(entry.staged.c_str(), entry.target.c_str()) != 0) {
      fail(tbs_errno2status(errno), false);
      remove_staged();
      return;
    }
    // The name is gone after the rename; cleared so that remove_staged passes over it.
    entry.staged.clear();
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("Unpacked %d files.\n", static_cast<int>(entries_.size()));
  }
}

void UploadBundleReader::remove_staged() {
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
  // Clearing the path makes a second call, such as the destructor's after an explicit close, leave
  // the file system alone.
  if (!upload_path_.empty()) {
    ::unlink(upload_path_.c_str());
    upload_path_.clear();
  }
}

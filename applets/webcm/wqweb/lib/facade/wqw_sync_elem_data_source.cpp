/*
 * Settles the body once, in the constructor, and describes it through length_, content_type_ and
 * gzip_path_. A non-empty gzip_path_ means that a finished copy exists and belongs to this object:
 * open() then reads it in place of the file, and the destructor removes it. Callers open the body
 * first and read it through stream() afterwards.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_sync_elem_data_source.h"

#include <cerrno>
#include <cstdio>

#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqw_trash_folder.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/wqgzip.h"

namespace {

// Removal flag of the libraries: a copy already gone is no failure.
constexpr int k_rm_quiet = 16;

}  // namespace

// path_ keeps the caller's pointer, so that text must outlive the object. The initial values
// describe the plain file, which is why every early return leaves a complete answer.
SyncElemDataSource::SyncElemDataSource(const char* path, int64_t size, bool accept_compressed)
    : path_(path != nullptr ? path : ""),
      size_(size),
      accept_compressed_(accept_compressed),
      gzip_path_(),
      length_(size),
      content_type_(wqw_mp::APPLICATION_OCTET_STREAM) {
  WQW_Trace trace(WQW_Trace::WQRC, "SyncElemDataSource", "SyncElemDataSource");
  const int64_t threshold =
      static_cast<int64_t>(WQW_Config::getInstance().download_compression_threshold()) * 1024;
  // With a threshold of 4 KiB, 4095 bytes go as they are and 4096 are compressed.
  if (!accept_compressed_ || size_ < threshold) {
    return;
  }
  // Made in the process's trash folder, which the next start sweeps when this server ends at once.
  const std::string temporary_folder = WQW_TrashFolder::folder();
  FILE* made = fileutl_tmpfile_ext_binary(temporary_folder.empty() ? nullptr : temporary_folder.c_str(),
                                          "WQW_WsSyncFetch", ".gz", gzip_path_, sizeof gzip_path_);
  if (made == nullptr) {
    gzip_path_[0] = '\0';
    return;
  }
  // Only the name is needed from here on, since the compressor is given the path.
  std::fclose(made);
  fileutl_stat_t st;
  if (wqgzip_file_compress(path_, gzip_path_) != 0 || fileutl_stat(gzip_path_, 1, &st) != 0) {
    // Emptying the name as well makes compressed() false and keeps the destructor from removing it
    // again.
    fileutl_rm(gzip_path_, k_rm_quiet);
    gzip_path_[0] = '\0';
    return;
  }
  length_ = st.size;
  content_type_ = wqw_mp::APPLICATION_X_GZIP;
}

SyncElemDataSource::~SyncElemDataSource() {
  if (in_.is_open()) {
    in_.close();
  }
  if (gzip_path_[0] != '\0') {
    fileutl_rm(gzip_path_, k_rm_quiet);
  }
}

bool SyncElemDataSource::open() {
  errno = 0;
  in_.open(compressed() ? gzip_path_ : path_, std::ios::in | std::ios::binary);
  return in_.is_open();
}

// The body of one "SyncElemData" part: an element's contents, sent as they are or, when the client accepts
// compressed contents and they are at least the configured threshold (WQW_Config's
// download_compression_threshold, in KiB), as a gzip copy made for the part. The copy is a new owner-only
// temporary file (name starting "WQW_WsSyncFetch") and goes with the object, however the part ended.
#ifndef WQWEB_WQW_SYNC_ELEM_DATA_SOURCE_H
#define WQWEB_WQW_SYNC_ELEM_DATA_SOURCE_H

#include <cstdint>
#include <fstream>

class SyncElemDataSource {
 public:
  // Chooses the body for the file `path` of `size` bytes; a copy that cannot be made or measured leaves
  // the file itself as the body.
  SyncElemDataSource(const char* path, int64_t size, bool accept_compressed);
  virtual ~SyncElemDataSource();
  SyncElemDataSource(const SyncElemDataSource&) = delete;
  SyncElemDataSource& operator=(const SyncElemDataSource&) = delete;

  // Opens the body for reading: false (errno set) when it cannot be.
  bool open();
  std::istream* stream() { return &in_; }
  int64_t length() const { return length_; }
  // "application/x-gzip" for the copy, else "application/octet-stream".
  const char* content_type() const { return content_type_; }
  bool compressed() const { return gzip_path_[0] != '\0'; }

 private:
  const char* path_;
  int64_t size_;
  bool accept_compressed_;
  char gzip_path_[1024];
  std::ifstream in_;
  int64_t length_;
  const char* content_type_;
};

#endif  // WQWEB_WQW_SYNC_ELEM_DATA_SOURCE_H

// The upload bundle of the atomic check-in: the new contents of several files of a view in one uploaded file.
// Entries follow one another, each
//
//   <size>|<path>\0<size bytes: the file's contents in the gzip format>
//
// the size in decimal, the path relative to the view root (at most 255 characters before the zero byte); the
// bundle ends where the next header would begin (an empty bundle holds none).
//
// unpack reads the whole bundle before anything else: every header must be whole, name a path that stays in
// the view without passing a link (a file or nothing there), and announce no more bytes than the bundle still
// holds. Then each entry is inflated straight from the bundle into a file of its own in the request's upload
// folder, the bytes of all entries together held to the request's upload limit. The view is never written:
// the check-in reads each file's new text from its entry (contents_of), so that another client of the same
// view writing the files meanwhile changes nothing of what this request checks in, and a refused check-in
// leaves no trace of the bundle in the view. What a process ending at once leaves goes with its upload folder
// at the next server's start.
//
// Any failure is status 1001 (or the library's code) with "wqw_rpcs" 5, and a bundle cut short adds
// "Premature EOF occurred while uploading files.\n". close removes the bundle and the inflated entries; the
// destructor closes too.
#ifndef WQWEB_RPCS_UPLOAD_BUNDLE_READER_H
#define WQWEB_RPCS_UPLOAD_BUNDLE_READER_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class WCM_Status;

class UploadBundleReader {
 public:
  // `upload_path` is the request's uploaded file, as the request parser stored it in its upload folder.
  UploadBundleReader(const char* upload_path, const char* view_root, WCM_Status& status);
  ~UploadBundleReader();
  UploadBundleReader(const UploadBundleReader&) = delete;
  UploadBundleReader& operator=(const UploadBundleReader&) = delete;

  void unpack();
  // The inflated new text of the view path `relative` (compared by wqw_view_path_key), the last entry naming
  // it; null when no entry does.
  const char* contents_of(const char* relative) const;
  // Whether every entry names one of the view paths (wqw_view_path_key of each).
  bool names_only(const std::set<std::string>& keys) const;
  void close();

 private:
  struct Entry {
    uint64_t offset;  // of its data in the bundle
    uint64_t size;
    std::string path;    // as the header gives it
    std::string key;     // wqw_view_path_key of the path
    std::string staged;  // the inflated file
  };

  // Reads the header at `offset`: false at the bundle's end (nothing more), or with the status set.
  bool read_header(uint64_t offset, Entry& entry, bool& at_end);
  bool stage(Entry& entry, size_t index, std::vector<unsigned char>& buffer, uint64_t& budget);
  void fail(int code, bool premature);
  void remove_staged();

  std::string upload_path_;
  std::string upload_folder_;
  std::string view_root_;
  WCM_Status& status_;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<Entry> entries_;
  // The inflated file of each path once every entry is inflated (wqw_view_path_key: the last entry's file).
  std::map<std::string, std::string> staged_by_key_;
};

#endif  // WQWEB_RPCS_UPLOAD_BUNDLE_READER_H

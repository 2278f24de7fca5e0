// The upload bundle of the atomic check-in: the new contents of several files of a view in one uploaded file.
// Entries follow one another, each
//
//   <size>|<path>\0<size bytes: the file's contents in the gzip format>
//
// the size in decimal, the path relative to the view root (at most 255 characters before the zero byte); the
// bundle ends where the next header would begin (an empty bundle holds none).
//
// unpack reads the whole bundle before the view changes: every header must be whole, name a path that stays
// in the view without passing a link (a file or nothing there), and announce no more bytes than the bundle
// still holds. Then each entry is inflated straight from the bundle into a staged file, the bytes of all
// entries together held to the request's upload limit, and once every entry is staged each staged file is
// renamed over its target: at every moment a target holds its old contents or its new ones. Staged files
// lie in the request's own upload folder, or, for a target on another file system, in a private folder made
// beside it and noted in the upload folder (cgi_note_outside_folder), so that whatever a process ending at
// once leaves staged goes with its upload folder at the next server's start.
//
// Any failure before the renames leaves the view as it was; it is status 1001 (or the library's code) with
// "wqw_rpcs" 5, and a bundle cut short adds "Premature EOF occurred while uploading files.\n". close removes
// the bundle and whatever unpack left staged; the destructor closes too.
#ifndef WQWEB_RPCS_UPLOAD_BUNDLE_READER_H
#define WQWEB_RPCS_UPLOAD_BUNDLE_READER_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class WCM_Status;
class WQW_WQase;

class UploadBundleReader {
 public:
  // `upload_path` is the request's uploaded file, as the request parser stored it in its upload folder.
  UploadBundleReader(const char* upload_path, const char* view_root, WQW_WQase* facade, WCM_Status& status);
  ~UploadBundleReader();
  UploadBundleReader(const UploadBundleReader&) = delete;
  UploadBundleReader& operator=(const UploadBundleReader&) = delete;

  void unpack();
  void close();

 private:
  struct Entry {
    uint64_t offset;  // of its data in the bundle
    uint64_t size;
    std::string path;    // as the header gives it
    std::string target;  // joined to the view root
    mode_t mode;         // the target's permissions, or those of a new file
    dev_t device;        // of the target's folder
    std::string staged;  // the inflated file, until it replaces the target
  };

  // Reads the header at `offset`: false at the bundle's end (nothing more), or with the status set.
  bool read_header(uint64_t offset, Entry& entry, bool& at_end);
  // The folder an entry is staged in, on its target's file system: "" when none can be made.
  std::string staging_folder(const Entry& entry);
  bool stage(Entry& entry, size_t index, std::vector<unsigned char>& buffer, uint64_t& budget);
  void fail(int code, bool premature);
  void remove_staged();

  std::string upload_path_;
  std::string upload_folder_;
  bool upload_device_known_ = false;
  dev_t upload_device_ = 0;
  std::string view_root_;
  WQW_WQase* facade_;
  WCM_Status& status_;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<Entry> entries_;
  // Private folders made beside targets on other file systems than the upload folder's: device and path.
  std::vector<std::pair<dev_t, std::string>> outside_folders_;
};

#endif  // WQWEB_RPCS_UPLOAD_BUNDLE_READER_H

// A file generated for a download: the document of a report format written into a temporary file, then sent
// as a chunk stream (see file_marshaller.h).
#ifndef ZRRPC_CONTENT_FILE_H
#define ZRRPC_CONTENT_FILE_H

#include "server/tav/zrrpc/records/file_marshaller.h"

#include <vector>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class ContentFile {
 public:
  // The report format stored in a workspace item; an empty handle stands for an item with no document.
  explicit ContentFile(const AdBucketPtr& source) : source_(source) {}
  // A report format that is not stored yet: the layout bytes a query item carries (a copy is kept).
  ContentFile(const unsigned char* content, int length);

  // Destroying the object leaves the file: delete_tmp_file removes it.
  ~ContentFile() = default;
  ContentFile(const ContentFile&) = delete;
  ContentFile& operator=(const ContentFile&) = delete;

  const AdBucketPtr& source() const { return source_; }
  // The file's path, a new temporary file on first use.
  const Kesh::UString& path() { return marshaller_.path(); }

  // Writes the report format's document into path(). Raises Kesh::TAVException: reason 71 with "Report
  // Format has no definition." when there is no document, reason 71 with "Report Format could not be
  // written: %s." when writing fails, an internal error "Cannot load Report Format." when the object
  // model fails, and whatever the temporary-file service raises when no file can be made.
  void write_report();

  bool_t marshall(XDR* xdrs, int chunk_size) { return marshaller_.marshall(xdrs, chunk_size); }
  void delete_tmp_file() { marshaller_.delete_tmp_file(); }

 private:
  AdBucketPtr source_;
  bool has_content_ = false;
  std::vector<unsigned char> content_;
  FileMarshaller marshaller_;
};

}  // namespace ZrRpc

#endif
